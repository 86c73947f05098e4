// The data directory and the lookup of data files: the data directory first, then the
// name as given; the directory comes from the per-user store, else the machine store, read
// through the registry reader that the COM surface gives the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "com/registry_reader.h"
#include "com_standin/registry.h"
#include "engine/base/platform.h"
#include "engine/base/temp_directory.h"

namespace vorex {
namespace {

// Exercises how the engine chooses its data directory and looks up files, using real files in a
// scratch directory. A test either sets the directory itself or stores a registry value and
// refreshes, then compares the directory in force, the file opened and the paths tried. The
// directory, search list, registry reader, allocation failure countdown and working directory
// outlive a single call, so the fixture sets them up before each test and puts them back
// afterwards. Live allocation counts are compared with an earlier reading, which shows that
// replaced or rejected copies are freed.
std::u16string lastPath() { return std::u16string(lastAttemptedPath()); }

std::u16string currentDirectory() {
    // An unset directory is null, and building a string from null is undefined. The marker gives
    // the comparison an ordinary string that fails readably.
    const char16_t* directory = dataDirectory();
    return directory != nullptr ? std::u16string(directory) : std::u16string(u"<none>");
}

// Runs each test with fresh platform state, inside a scratch current directory, with both
// registry stores in scratch files read through the stand-in's reader.
class DataDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        // Saved before the change below. Bare file names in the tests resolve against the scratch
        // cwd folder, and TearDown returns here before scratch_ is destroyed.
        saved_ = std::filesystem::current_path();
        std::filesystem::create_directories(scratch_.file("cwd"));
        std::filesystem::current_path(scratch_.file("cwd"));
        // Both stores are redirected before the reader is installed, so a refresh in a test sees
        // only values written to these scratch files.
        standinRegistrySetHiveFile(HKEY_CURRENT_USER, scratch_.file("user-store").c_str());
        standinRegistrySetHiveFile(HKEY_LOCAL_MACHINE, scratch_.file("machine-store").c_str());
        platformStartup();
        setRegistryReader(&HALVIRAImpl::readRuntimeRegistry);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave the countdown armed. Zero switches it off
        // before the shutdown and before the next test.
        setAllocationFailureAfter(0);
        setRegistryReader(nullptr);
        // Some tests have already called platformShutdown themselves, so it has to accept a second
        // call with nothing left to free.
        platformShutdown();
        standinRegistrySetHiveFile(HKEY_CURRENT_USER, nullptr);
        standinRegistrySetHiveFile(HKEY_LOCAL_MACHINE, nullptr);
        std::filesystem::current_path(saved_);
    }

    // Stores the data directory value in one store, as raw bytes of the given type.
    void storeValue(HKEY store, DWORD type, const void* bytes, DWORD size) {
        // The size goes to the registry unchanged, which lets tests store malformed text such as
        // an odd length or a missing terminator. A failed ASSERT in this helper returns only from
        // the helper, and the calling test carries on.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(store, u"SOFTWARE\\Morvane\\Share", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"CurrentGeoDataDirectory", 0, type,
                                 static_cast<const BYTE*>(bytes), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void storeText(HKEY store, const std::u16string& text, DWORD type = REG_SZ) {
        // The terminating zero is part of the stored size: a text of 5 units is written as (5 + 1)
        // * 2 = 12 bytes.
        storeValue(store, type, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }

    TempDirectory scratch_;
    std::filesystem::path saved_;
};

TEST_F(DataDirectory, SetAppendsOneBackslash) {
    // The backslash is added even after a path written with forward slashes. A path that already
    // ends with one is kept as it is, and null clears the directory.
    ASSERT_EQ(setDataDirectory(u"/data/geo"), kStatusOk);
    EXPECT_EQ(currentDirectory(), u"/data/geo\\");
    ASSERT_EQ(setDataDirectory(u"C:\\Geo\\"), kStatusOk);
    EXPECT_EQ(currentDirectory(), u"C:\\Geo\\");
    ASSERT_EQ(setDataDirectory(nullptr), kStatusOk);
    EXPECT_EQ(dataDirectory(), nullptr);
}

TEST_F(DataDirectory, CurrentDirectoryMayBeSetAgain) {
    ASSERT_EQ(setDataDirectory(u"/data/geo"), kStatusOk);
    // The argument points into the engine's own stored copy, so the setter must copy it before
    // freeing the old one. The trailing backslash already there must not be doubled either.
    ASSERT_EQ(setDataDirectory(dataDirectory()), kStatusOk);
    EXPECT_EQ(currentDirectory(), u"/data/geo\\");
}

TEST_F(DataDirectory, SetWithoutMemoryLeavesItUnset) {
    ASSERT_EQ(setDataDirectory(u"/old"), kStatusOk);
    const uint32_t before = liveAllocationCount();
    // A count of 1 makes the next allocation fail. The setter then drops the old directory too:
    // after a failure there is no directory, rather than the previous one.
    setAllocationFailureAfter(1);
    EXPECT_EQ(setDataDirectory(u"/new"), kStatusOutOfMemory);
    setAllocationFailureAfter(0);
    EXPECT_EQ(dataDirectory(), nullptr);
    EXPECT_EQ(liveAllocationCount(), before - 1);  // the old copy was freed, not leaked
}

TEST_F(DataDirectory, ShutdownFreesTheDirectory) {
    const uint32_t before = liveAllocationCount();
    ASSERT_EQ(setDataDirectory(u"/data"), kStatusOk);
    // A stored directory costs exactly one live allocation, which is what lets the other tests
    // reason in steps of one.
    EXPECT_EQ(liveAllocationCount(), before + 1);
    platformShutdown();
    EXPECT_EQ(dataDirectory(), nullptr);
    EXPECT_EQ(liveAllocationCount(), before);
}

TEST_F(DataDirectory, FileInTheDataDirectoryIsFoundFirst) {
    scratch_.write("geo/grid.bin", "in data directory");
    scratch_.write("cwd/grid.bin", "in current directory");
    const std::u16string directory = widen(scratch_.file("geo"));
    ASSERT_EQ(setDataDirectory(directory.c_str()), kStatusOk);
    // Setting a directory records no attempt, and the last path is then an empty string, not null.
    EXPECT_EQ(lastPath(), u"");  // nothing attempted yet
    FileHandle file = openDataFile("grid.bin", "rb");
    ASSERT_NE(file, nullptr);
    // Both files begin with the same three bytes. The fourth, 'd' or 'c', tells which of them was
    // opened.
    EXPECT_EQ(readByte(file), 'i');
    EXPECT_EQ(readByte(file), 'n');
    EXPECT_EQ(readByte(file), ' ');
    EXPECT_EQ(readByte(file), 'd');
    EXPECT_EQ(closeFile(file), 0);
    EXPECT_EQ(lastPath(), directory + u"\\grid.bin");
}

// The search directories come first, in their order, then the data directory, then the
// name as given; every path tried is kept in order for the caller's message.
TEST_F(DataDirectory, SearchDirectoriesComeBeforeTheDataDirectory) {
    scratch_.write("first/a.bin", "1");
    scratch_.write("second/a.bin", "2");
    scratch_.write("second/b.bin", "2");
    scratch_.write("geo/a.bin", "g");
    scratch_.write("geo/c.bin", "g");
    scratch_.write("cwd/d.bin", "c");
    const std::u16string first = widen(scratch_.file("first"));
    // This one already ends with a backslash and must come back unchanged, while the first gains
    // one.
    const std::u16string second = widen(scratch_.file("second")) + u"\\";
    const std::u16string geo = widen(scratch_.file("geo"));
    ASSERT_EQ(setDataDirectory(geo.c_str()), kStatusOk);
    const char16_t* const paths[] = {first.c_str(), second.c_str()};
    const uint32_t before = liveAllocationCount();
    ASSERT_EQ(setSearchDirectories(paths, 2), kStatusOk);
    // The whole list takes a single allocation however many paths it holds, so it is also released
    // as one.
    EXPECT_EQ(liveAllocationCount(), before + 1);
    ASSERT_EQ(searchDirectoryCount(), 2u);
    EXPECT_EQ(std::u16string(searchDirectory(0)), first + u"\\");
    EXPECT_EQ(std::u16string(searchDirectory(1)), second);
    EXPECT_EQ(searchDirectory(2), nullptr);

    const struct {
        const char* name;
        // No byte can have the value -2, so a missing file cannot be mistaken for content.
        int expected;  // first byte, or -2 when the file is not found
        // The search stops at the first hit: a.bin exists in three places but records one path,
        // while c.bin records three. Both d.bin and e.bin record four, and only the opened file
        // tells success from failure.
        std::vector<std::u16string> tried;
    } cases[] = {
        {"a.bin", '1', {first + u"\\a.bin"}},
        {"b.bin", '2', {first + u"\\b.bin", second + u"b.bin"}},
        {"c.bin", 'g', {first + u"\\c.bin", second + u"c.bin", geo + u"\\c.bin"}},
        {"d.bin", 'c', {first + u"\\d.bin", second + u"d.bin", geo + u"\\d.bin", u"d.bin"}},
        {"e.bin", -2, {first + u"\\e.bin", second + u"e.bin", geo + u"\\e.bin", u"e.bin"}},
    };
    for (const auto& c : cases) {
        FileHandle file = openDataFile(c.name, "rb");
        EXPECT_EQ(file == nullptr ? -2 : readByte(file), c.expected) << c.name;
        if (file != nullptr) closeFile(file);
        // The record starts afresh with each lookup: after the two paths for b.bin, c.bin must
        // show exactly three. The count is asserted first because the loop below reads by index.
        ASSERT_EQ(attemptedPathCount(), c.tried.size()) << c.name;
        for (uint32_t i = 0; i < c.tried.size(); ++i)
            EXPECT_EQ(std::u16string(attemptedPath(i)), c.tried[i]) << c.name << " " << i;
        EXPECT_EQ(attemptedPath(attemptedPathCount()), nullptr);
        EXPECT_EQ(lastPath(), c.tried.back()) << c.name;
    }

    // The current directories may be given again; more than the limit, or no memory,
    // leaves none; shutdown frees them.
    const char16_t* const again[] = {searchDirectory(1)};
    // The path passed in lives inside the list being replaced, so it must be copied before the old
    // list is freed. It moves from index 1 to index 0.
    ASSERT_EQ(setSearchDirectories(again, 1), kStatusOk);
    EXPECT_EQ(std::u16string(searchDirectory(0)), second);
    const char16_t* const many[kMaxSearchDirectories + 1] = {u"a", u"b", u"c", u"d",
                                                            u"e", u"f", u"g"};
    // A list that is too long is refused whole, not shortened, and the valid list set just before
    // is dropped with it.
    EXPECT_EQ(setSearchDirectories(many, kMaxSearchDirectories + 1), kStatusMissingOutput);
    EXPECT_EQ(searchDirectoryCount(), 0u);
    setAllocationFailureAfter(1);
    EXPECT_EQ(setSearchDirectories(many, 2), kStatusOutOfMemory);
    setAllocationFailureAfter(0);
    EXPECT_EQ(searchDirectoryCount(), 0u);
    // Only the list's allocation has gone. The data directory was already counted in the earlier
    // reading and is still held.
    EXPECT_EQ(liveAllocationCount(), before);
    ASSERT_EQ(setSearchDirectories(many, 3), kStatusOk);
    platformShutdown();
    EXPECT_EQ(searchDirectoryCount(), 0u);
    EXPECT_EQ(liveAllocationCount(), before - 1);  // the data directory went too
}

TEST_F(DataDirectory, NameAsGivenIsTheSecondAttempt) {
    scratch_.write("cwd/only-here.bin", "c");
    // The data directory exists but is empty, so the joined path fails first and the bare name is
    // then found in the current directory.
    std::filesystem::create_directories(scratch_.file("geo"));
    ASSERT_EQ(setDataDirectory(widen(scratch_.file("geo")).c_str()), kStatusOk);
    FileHandle file = openDataFile("only-here.bin", "rt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readByte(file), 'c');
    EXPECT_EQ(closeFile(file), 0);
    EXPECT_EQ(lastPath(), u"only-here.bin");
}

TEST_F(DataDirectory, FailedLookupLeavesTheBareName) {
    // This folder is never created. Setting a directory does not check that it exists, unlike
    // taking one from the registry.
    ASSERT_EQ(setDataDirectory(widen(scratch_.file("geo")).c_str()), kStatusOk);
    EXPECT_EQ(openDataFile("missing.grd", "rb"), nullptr);
    EXPECT_EQ(lastPath(), u"missing.grd");
    ASSERT_EQ(setDataDirectory(nullptr), kStatusOk);
    EXPECT_EQ(openDataFile("other.grd", "rb"), nullptr);
    EXPECT_EQ(lastPath(), u"other.grd");
}

TEST_F(DataDirectory, EmptyNameFailsWithoutAnAttempt) {
    EXPECT_EQ(openDataFile("missing", "rb"), nullptr);
    EXPECT_EQ(openDataFile("", "rb"), nullptr);
    EXPECT_EQ(openDataFile(nullptr, "rb"), nullptr);
    // Empty and null names are turned away before the record of attempts is reset, so the path
    // from the first lookup is still there.
    EXPECT_EQ(lastPath(), u"missing");
}

TEST_F(DataDirectory, WindowsSeparatorsOpenNativeFiles) {
    scratch_.write("geo/sub/grid.bin", "s");
    // A directory already ending with a backslash, and a name with a backslash in it.
    const std::u16string directory = widen(scratch_.file("geo")) + u"\\";
    ASSERT_EQ(setDataDirectory(directory.c_str()), kStatusOk);
    // The file opens through native separators, yet the recorded path keeps the backslashes
    // exactly as they were joined.
    FileHandle file = openDataFile("sub\\grid.bin", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(closeFile(file), 0);
    EXPECT_EQ(lastPath(), directory + u"sub\\grid.bin");
}

TEST_F(DataDirectory, DirectoriesAreNotDataFiles) {
    // Opening a directory for reading can succeed on Linux, so the lookup has to reject one
    // explicitly.
    std::filesystem::create_directories(scratch_.file("cwd/folder.grd"));
    EXPECT_EQ(openDataFile("folder.grd", "rb"), nullptr);
}

TEST_F(DataDirectory, NameBytesAreLatin1Units) {
    scratch_.write("cwd/\xC3\xA9t\xC3\xA9.grd", "e");  // "été.grd" in UTF-8
    // Each byte becomes the UTF-16 unit of the same value, so E9 turns into U+00E9. On disk that
    // character is the two UTF-8 bytes C3 A9.
    FileHandle file = openDataFile("\xE9t\xE9.grd", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(closeFile(file), 0);
    EXPECT_EQ(lastPath(), u"\u00E9t\u00E9.grd");
}

TEST_F(DataDirectory, NameIsCutAt255Bytes) {
    const std::string name(300, 'n');
    EXPECT_EQ(openDataFile(name.c_str(), "rb"), nullptr);
    // The cut is silent: the lookup goes on with the shortened name and fails here only because no
    // such file exists.
    EXPECT_EQ(lastPath(), std::u16string(kMaxDataFileNameUnits, u'n'));
}

// A data directory longer than any registry value can give is never joined with a name
// beyond the path buffer; the name alone is still tried.
TEST_F(DataDirectory, OverlongDataDirectoryFallsBackToTheName) {
    scratch_.write("cwd/here.bin", "h");
    const std::u16string directory = u"/" + std::u16string(600, u'd');
    ASSERT_EQ(setDataDirectory(directory.c_str()), kStatusOk);
    FileHandle file = openDataFile("here.bin", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(closeFile(file), 0);
    EXPECT_EQ(lastPath(), u"here.bin");
    // The longest directory and the longest name still share the buffer.
    const std::u16string longest = u"/" + std::u16string(kMaxDataDirectoryUnits - 2, u'd');
    ASSERT_EQ(setDataDirectory(longest.c_str()), kStatusOk);
    const std::string name(kMaxDataFileNameUnits, 'n');
    EXPECT_EQ(openDataFile(name.c_str(), "rb"), nullptr);
    EXPECT_EQ(lastPath(), widen(name));
}

TEST_F(DataDirectory, PerUserValueComesBeforeMachineValue) {
    std::filesystem::create_directories(scratch_.file("user-geo"));
    std::filesystem::create_directories(scratch_.file("machine-geo"));
    storeText(HKEY_LOCAL_MACHINE, widen(scratch_.file("machine-geo")));
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), widen(scratch_.file("machine-geo")) + u"\\");
    // The machine value is still stored, so the change of directory shows both that each refresh
    // reads again and that the per-user store wins.
    storeText(HKEY_CURRENT_USER, widen(scratch_.file("user-geo")));
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), widen(scratch_.file("user-geo")) + u"\\");
}

TEST_F(DataDirectory, ValueEndingWithBackslashGetsNoSecondOne) {
    std::filesystem::create_directories(scratch_.file("geo"));
    storeText(HKEY_CURRENT_USER, widen(scratch_.file("geo")) + u"\\");
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), widen(scratch_.file("geo")) + u"\\");
}

TEST_F(DataDirectory, ExpandableStringIsUsedUnexpanded) {
    // A folder literally named %HOME% exists, so the unexpanded text passes the existence check.
    // Expanding it would give a different path.
    std::filesystem::create_directories(scratch_.file("%HOME%"));
    storeText(HKEY_CURRENT_USER, widen(scratch_.file("%HOME%")), REG_EXPAND_SZ);
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), widen(scratch_.file("%HOME%")) + u"\\");
}

TEST_F(DataDirectory, NoValueLeavesTheDirectoryAsItWas) {
    ASSERT_EQ(setDataDirectory(u"/earlier"), kStatusOk);
    // Finding no value counts as success, so a caller cannot tell from the status whether the
    // directory changed.
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), u"/earlier\\");
    platformShutdown();
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(dataDirectory(), nullptr);
}

// The engine alone has no registry here: every read fails as for a missing value.
TEST_F(DataDirectory, WithoutARegistryReaderTheDirectoryStaysAsItWas) {
    std::filesystem::create_directories(scratch_.file("geo"));
    storeText(HKEY_CURRENT_USER, widen(scratch_.file("geo")));
    ASSERT_EQ(setDataDirectory(u"/earlier"), kStatusOk);
    // The stored value is good and only the reader is missing. Installing the reader again below
    // proves that the value would otherwise have been taken.
    setRegistryReader(nullptr);
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), u"/earlier\\");
    setRegistryReader(&HALVIRAImpl::readRuntimeRegistry);
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), widen(scratch_.file("geo")) + u"\\");
}

// What the engine asks of a reader: the key and value names, the per-user store before the
// machine store, and a buffer of 260 units; the reader's data is checked by the engine.
struct ReaderCall {
    RegistryStore store;
    // Key and name are copied into strings, so the record does not depend on the engine's pointers
    // staying valid after the call.
    std::u16string key;
    std::u16string name;
    // Taken from the size argument on entry, before the reader overwrites it with the size of the
    // data.
    uint32_t capacity;
};
// The reader is a plain function pointer with no context argument, so its input and its record
// have to be globals. The test clears the record before use.
std::vector<ReaderCall> gReaderCalls;
std::u16string gMachineValue;

bool machineOnlyReader(RegistryStore store, const char16_t* key, const char16_t* name,
                       uint32_t* type, void* data, uint32_t* bytes) {
    gReaderCalls.push_back({store, key, name, *bytes});
    // Refusing the per-user store makes the engine go on to the machine store, so one refresh
    // shows both requests.
    if (store != kRegistryLocalMachine) return false;
    const uint32_t size = static_cast<uint32_t>((gMachineValue.size() + 1) * sizeof(char16_t));
    if (size > *bytes) return false;
    std::memcpy(data, gMachineValue.c_str(), size);
    *type = 1;
    *bytes = size;
    return true;
}

TEST_F(DataDirectory, ReaderIsAskedForThePerUserValueThenTheMachineValue) {
    std::filesystem::create_directories(scratch_.file("machine-geo"));
    gMachineValue = widen(scratch_.file("machine-geo"));
    gReaderCalls.clear();
    setRegistryReader(&machineOnlyReader);
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), gMachineValue + u"\\");
    // Exactly one call for each store: a failed read is not repeated.
    ASSERT_EQ(gReaderCalls.size(), 2u);
    const RegistryStore stores[] = {kRegistryCurrentUser, kRegistryLocalMachine};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(gReaderCalls[i].store, stores[i]);
        EXPECT_EQ(gReaderCalls[i].key, u"SOFTWARE\\Morvane\\Share");
        EXPECT_EQ(gReaderCalls[i].name, u"CurrentGeoDataDirectory");
        // The capacity is in bytes, not units: 260 * 2 = 520.
        EXPECT_EQ(gReaderCalls[i].capacity, kMaxDataDirectoryUnits * sizeof(char16_t));
    }
}

// Builds a path of exactly units UTF-16 units that exists as a directory.
std::string existingPathOfLength(const TempDirectory& scratch, size_t units) {
    const std::string base = scratch.file("long-");
    // A scratch path that is already too long cannot be padded to the target. The empty result
    // makes the caller's ASSERT stop the test.
    if (base.size() >= units) return std::string();
    std::string path = base + std::string(units - base.size(), 'L');
    // One name may hold at most 255 bytes; split the tail over two folders.
    const size_t split = base.size() + (units - base.size()) / 2;
    path[split] = '/';
    std::filesystem::create_directories(path);
    return path;
}

TEST_F(DataDirectory, ValueOf259UnitsIsTheLongestAccepted) {
    // With its terminator this value fills the 260-unit buffer exactly. The backslash is added
    // afterwards and does not count against the limit.
    const std::string fits = existingPathOfLength(scratch_, kMaxDataDirectoryUnits - 1);
    ASSERT_FALSE(fits.empty());
    storeText(HKEY_CURRENT_USER, widen(fits));
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), widen(fits) + u"\\");
}

struct UnusableValue {
    const char* what;
    DWORD type;
    std::u16string units;  // stored with their terminator unless noted
    // Bytes added to the size of the text with its terminator: -2 leaves the terminator out, 1
    // adds half a unit, and -2 on empty text stores no bytes at all.
    int32_t byteAdjustment;
};

// With no machine value, every unusable per-user value leaves the earlier directory in force.
TEST_F(DataDirectory, UnusableValuesLeaveTheDirectoryUnchanged) {
    std::filesystem::create_directories(scratch_.file("geo"));
    const std::u16string geo = widen(scratch_.file("geo"));
    // The path exists on disk, so its rejection can only come from its length. In the same way,
    // most rows use the existing folder to leave just the named defect.
    const std::string tooLong = existingPathOfLength(scratch_, kMaxDataDirectoryUnits);
    ASSERT_FALSE(tooLong.empty());
    const UnusableValue cases[] = {
        {"a number", REG_DWORD, u"", 0},
        {"binary data", REG_BINARY, geo, 0},
        {"multiple strings type", 7, geo, 0},
        {"odd byte length", REG_SZ, geo, 1},
        {"no terminating zero", REG_SZ, geo, -2},
        {"empty byte string", REG_SZ, u"", -2},
        {"260 units and terminator", REG_SZ, widen(tooLong), 0},
        {"empty text", REG_SZ, u"", 0},
        {"directory that does not exist", REG_SZ, geo + u"-missing", 0},
    };
    for (const UnusableValue& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each row, so a value wrongly accepted in one row cannot affect the next.
        ASSERT_EQ(setDataDirectory(u"/earlier"), kStatusOk);
        if (c.type == REG_DWORD) {
            const DWORD number = 42;
            storeValue(HKEY_CURRENT_USER, c.type, &number, sizeof number);
        } else {
            // Room for an odd trailing byte past the terminator.
            std::u16string padded = c.units + u'\0' + u'\0';
            // For 10 units the full size is 22 bytes, and the adjusted sizes are 23 and 20. The
            // sum is signed because the adjustment may be negative, and the second zero in the
            // padding keeps the odd byte inside the string.
            const int64_t bytes =
                static_cast<int64_t>((c.units.size() + 1) * sizeof(char16_t)) + c.byteAdjustment;
            storeValue(HKEY_CURRENT_USER, c.type, padded.data(), static_cast<DWORD>(bytes));
        }
        // An unusable value is not reported as an error: the status is the same as when no value
        // is stored.
        EXPECT_EQ(refreshDataDirectory(), kStatusOk);
        EXPECT_EQ(currentDirectory(), u"/earlier\\");
    }
}

// A per-user value that cannot be read lets the machine value through; a per-user value
// that reads well but names no existing directory does not.
TEST_F(DataDirectory, MachineValueIsTakenWhenThePerUserReadFails) {
    std::filesystem::create_directories(scratch_.file("machine-geo"));
    storeText(HKEY_LOCAL_MACHINE, widen(scratch_.file("machine-geo")));
    const DWORD number = 1;
    storeValue(HKEY_CURRENT_USER, REG_DWORD, &number, sizeof number);
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), widen(scratch_.file("machine-geo")) + u"\\");

    // The machine directory is in force at this point. Replacing it makes a wrong fall-through to
    // the machine value visible in the last check.
    ASSERT_EQ(setDataDirectory(u"/earlier"), kStatusOk);
    storeText(HKEY_CURRENT_USER, widen(scratch_.file("user-missing")));
    ASSERT_EQ(refreshDataDirectory(), kStatusOk);
    EXPECT_EQ(currentDirectory(), u"/earlier\\");
}

TEST_F(DataDirectory, RefreshWithoutMemoryReportsIt) {
    std::filesystem::create_directories(scratch_.file("geo"));
    storeText(HKEY_CURRENT_USER, widen(scratch_.file("geo")));
    setAllocationFailureAfter(1);
    // Running out of memory is the failure a refresh does report, unlike a missing or unusable
    // value.
    EXPECT_EQ(refreshDataDirectory(), kStatusOutOfMemory);
    setAllocationFailureAfter(0);
    EXPECT_EQ(dataDirectory(), nullptr);
}

}  // namespace
}  // namespace vorex
