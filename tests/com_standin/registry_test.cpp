// Registry stand-in: Win32 return conventions, case-insensitive names, one file per hive.
#include "registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/temp_directory.h"

namespace {

// Runs the registry calls against hive files in a scratch folder and compares status codes, sizes
// and dispositions with Win32 rules. The fixture points three root keys at their own files before
// each test and returns them to their default place afterwards. Its helpers create keys and write
// and read strings, reporting a failed read as text so that one comparison covers both outcomes.
// Some tests also read the hive file itself to see what was stored; a missing file reads as empty
// text, so a search in it fails.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every hive in a scratch file for the length of a test.
class Registry : public ::testing::Test {
  protected:
    // All three roots are redirected before a test body runs; otherwise tests would change the
    // real per-user stores.
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        standinRegistrySetHiveFile(HKEY_CURRENT_USER, userFile().c_str());
        standinRegistrySetHiveFile(HKEY_LOCAL_MACHINE, scratch_.file("machine").c_str());
        standinRegistrySetHiveFile(HKEY_CLASSES_ROOT, scratch_.file("classes").c_str());
    }
    // A null file name selects the default location again. This runs before scratch_ is destroyed,
    // so no hive is left pointing into a removed folder.
    void TearDown() override {
        standinRegistrySetHiveFile(HKEY_CURRENT_USER, nullptr);
        standinRegistrySetHiveFile(HKEY_LOCAL_MACHINE, nullptr);
        standinRegistrySetHiveFile(HKEY_CLASSES_ROOT, nullptr);
    }
    std::string userFile() const { return scratch_.file("user"); }

    // Creates or opens a key, which the caller must close. A failure is recorded without stopping
    // the test, and the returned handle is whatever the call left, starting from null.
    HKEY create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS,
                DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }
    static LSTATUS setText(HKEY key, const char16_t* name, const std::u16string& text) {
        // The byte count includes the terminating zero: "abcdef" is stored as (6 + 1) * 2 = 14
        // bytes.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }
    // Reads a string value; "<status N>" when the read fails.
    static std::u16string text(HKEY key, const char16_t* name) {
        // Room for 128 characters with the terminator; a longer value comes back as a status text.
        char16_t buffer[128];
        DWORD type = 0;
        DWORD size = sizeof buffer;
        const LSTATUS status =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        if (status != ERROR_SUCCESS) {
            const std::string message = "<status " + std::to_string(status) + ">";
            return std::u16string(message.begin(), message.end());
        }
        // Takes off the terminator counted in size: 14 / 2 - 1 = 6 characters. Values read here
        // must therefore have been stored with one, as setText does.
        return std::u16string(buffer, size / sizeof(char16_t) - 1);
    }

    TempDirectory scratch_;
};

TEST_F(Registry, ValuesSurviveInTheHiveFile) {
    HKEY key = create(HKEY_CURRENT_USER, u"SOFTWARE\\Morvane\\Share");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(setText(key, u"CurrentGeoDataDirectory", u"C:\\Geo Data"), ERROR_SUCCESS);
    const DWORD number = 0xDEADBEEF;
    ASSERT_EQ(RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof number),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Another file, then back: what is read comes from the file.
    standinRegistrySetHiveFile(HKEY_CURRENT_USER, scratch_.file("elsewhere").c_str());
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Morvane\\Share", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // key still held the closed handle's value, so null shows that a failed open clears its
    // output.
    EXPECT_EQ(key, nullptr);
    standinRegistrySetHiveFile(HKEY_CURRENT_USER, userFile().c_str());
    // Both the path here and the value names below differ in case from those used at creation;
    // lookups must ignore that.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\MORVANE\\share", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(text(key, u"currentgeodatadirectory"), u"C:\\Geo Data");
    DWORD type = 0;
    DWORD read = 0;
    DWORD size = sizeof read;
    ASSERT_EQ(
        RegQueryValueExW(key, u"COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, sizeof read);
    EXPECT_EQ(read, number);
    RegCloseKey(key);
    // Names keep the case they were created with.
    EXPECT_NE(fileText(userFile()).find("Morvane"), std::string::npos);
}

TEST_F(Registry, QuerySizesFollowWin32) {
    HKEY key = create(HKEY_CURRENT_USER, u"Sizes");
    ASSERT_EQ(setText(key, u"Name", u"abcdef"), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // No buffer: the size is reported.
    ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 14u);
    // A buffer too small: ERROR_MORE_DATA with the size needed, the buffer untouched.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    // Only 8 bytes are offered for a value of 14. size is both input and output, so it must be set
    // again before each query with a buffer.
    size = sizeof small;
    EXPECT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(small[0], u'x');
    // A buffer without a size, and a reserved pointer, are refused.
    EXPECT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), nullptr),
        ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Name", &reserved, nullptr, nullptr, &size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, DefaultValueHasTheEmptyName) {
    HKEY key = create(HKEY_CLASSES_ROOT, u"Morvane.Vesk.Geodetic.CoordinateTransformer");
    // A null name and an empty one mean the same value. The test writes through one and reads
    // through the other, then swaps them.
    ASSERT_EQ(setText(key, nullptr, u"CoordinateTransformer Class"), ERROR_SUCCESS);
    EXPECT_EQ(text(key, u""), u"CoordinateTransformer Class");
    ASSERT_EQ(setText(key, u"", u"Replaced"), ERROR_SUCCESS);
    EXPECT_EQ(text(key, nullptr), u"Replaced");
    RegCloseKey(key);
}

TEST_F(Registry, CreateReportsNewOrExistingAndOpensItsOwnKey) {
    DWORD disposition = 0;
    HKEY key =
        create(HKEY_CLASSES_ROOT, u"CLSID\\{1234}\\InprocServer32", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    key = create(HKEY_CLASSES_ROOT, u"clsid\\{1234}", KEY_ALL_ACCESS, &disposition);
    // This key was made implicitly as the parent of InprocServer32 above, so it already exists,
    // even when spelled in lower case.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Relative to an open key, and with an empty path the key itself.
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, u"InprocServer32", 0, KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    // The empty path gives another handle to the same key, which needs its own close.
    EXPECT_EQ(RegOpenKeyExW(key, u"", 0, KEY_READ, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    // A subkey path must not begin with a backslash.
    EXPECT_EQ(RegOpenKeyExW(key, u"\\InprocServer32", 0, KEY_READ, &child), ERROR_BAD_PATHNAME);
    RegCloseKey(key);
}

TEST_F(Registry, HivesAreSeparate) {
    HKEY key = create(HKEY_CURRENT_USER, u"SOFTWARE\\Morvane\\Share");
    RegCloseKey(key);
    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Morvane\\Share", 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"SOFTWARE", 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
    // Failed lookups must not leave an empty hive file behind.
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("machine")));
}

TEST_F(Registry, ReadOnlyKeyRefusesChanges) {
    // The key has to exist first, since opening does not create it; the handle with full access is
    // closed so that only the read-only one is used.
    RegCloseKey(create(HKEY_CURRENT_USER, u"Locked"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Locked", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(setText(key, u"Name", u"x"), ERROR_ACCESS_DENIED);
    // The value was never stored, so access denied instead of file not found shows that the
    // handle's rights are checked first.
    EXPECT_EQ(RegDeleteValueW(key, u"Name"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(key, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(Registry, DeletingKeysAndValues) {
    HKEY key = create(HKEY_CLASSES_ROOT, u"CLSID\\{ABCD}\\ProgID");
    ASSERT_EQ(setText(key, u"", u"Morvane.Vesk.Geodetic.CoordinateCache.1"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"Extra", u"x"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"EXTRA"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Extra"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(create(HKEY_CLASSES_ROOT, u"CLSID\\{ABCD}\\TypeLib"));
    // A sibling whose name is one character longer, to show that deletion compares whole names.
    RegCloseKey(create(HKEY_CLASSES_ROOT, u"CLSID\\{ABCDE}"));

    // A key with subkeys is not deleted by RegDeleteKeyW.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{ABCD}"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{ABCD}\\TypeLib"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{ABCD}\\TypeLib"), ERROR_FILE_NOT_FOUND);
    // ProgID is still there, so only the tree form can remove this key.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"clsid\\{abcd}"), ERROR_SUCCESS);

    // The open handle now names a deleted key; the neighbour with a longer name stays.
    EXPECT_EQ(text(key, u""), u"<status 1018>");
    RegCloseKey(key);
    HKEY left = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{ABCDE}", 0, KEY_READ, &left),
              ERROR_SUCCESS);
    RegCloseKey(left);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{ABCD}", 0, KEY_READ, &left),
              ERROR_FILE_NOT_FOUND);
    // A null path is refused, so it cannot stand for the root itself.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ReservedCharactersInNamesRoundTrip) {
    // Names with separators, brackets, percent signs, a tab and characters beyond ASCII, one of
    // them a surrogate pair in UTF-16. Each is also stored as its own value, so one loop checks
    // names and data together.
    const char16_t* names[] = {u"a=b",        u"@",   u"100%",
                               u"with space", u"[x]", u"\u00E9t\u00E9 \u2603 \U0001F30D",
                               u"tab\there"};
    // The backslash splits this into two nested keys. The inner one is reopened below in lower
    // case, so case folding must also cover accented letters.
    HKEY key = create(HKEY_CURRENT_USER, u"Odd = [key] @ 100%\\\u00C9T\u00C9");
    for (const char16_t* name : names) ASSERT_EQ(setText(key, name, name), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"odd = [KEY] @ 100%\\\u00E9t\u00E9", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    for (const char16_t* name : names) EXPECT_EQ(text(key, name), std::u16string(name));
    RegCloseKey(key);
}

TEST_F(Registry, HandlesAreChecked) {
    // Closing a predefined root succeeds without invalidating it, as the next create shows.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    HKEY key = create(HKEY_CURRENT_USER, u"Closed");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle already closed must be recognised as invalid on the second close.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Closed", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, WriteFailureIsReportedAndNothingChanges) {
    // An ordinary file now stands where the hive's parent folder would have to be, so creating the
    // hive fails whatever rights the test runs with.
    scratch_.write("not-a-folder", "file");
    standinRegistrySetHiveFile(HKEY_CURRENT_USER, scratch_.file("not-a-folder/user").c_str());
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, u"Key", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(key, nullptr);
    EXPECT_NE(setText(HKEY_CURRENT_USER, u"Name", u"x"), ERROR_SUCCESS);
    // Status 2 is ERROR_FILE_NOT_FOUND: the value that could not be saved must not linger in
    // memory and be readable.
    EXPECT_EQ(text(HKEY_CURRENT_USER, u"Name"), u"<status 2>");
}

// Sets an environment variable for the length of a scope.
class ScopedEnvironment {
  public:
    // A null value removes the variable. The name is kept as a pointer and must outlive this
    // object, as a string literal does.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        // Copied at once, because the setenv call below may invalidate the pointer from getenv.
        if (hadValue_) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // The flag keeps a variable that was unset apart from one that was set but empty, so each
        // returns to its exact earlier state.
        if (hadValue_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool hadValue_ = false;
    std::string old_;
};

TEST_F(Registry, PerUserStoresLiveInTheConfigurationFolder) {
    {
        // Set before the hives go back to their defaults, so that the keys land in the scratch
        // folder and not in the user's own configuration. The temporary path string may end with
        // this statement because setenv copies it.
        ScopedEnvironment config("XDG_CONFIG_HOME", scratch_.file("config").c_str());
        standinRegistrySetHiveFile(HKEY_CURRENT_USER, nullptr);
        standinRegistrySetHiveFile(HKEY_CLASSES_ROOT, nullptr);
        RegCloseKey(create(HKEY_CURRENT_USER, u"UserKey"));
        RegCloseKey(create(HKEY_CLASSES_ROOT, u"ClassKey"));
    }
    EXPECT_NE(fileText(scratch_.file("config/vorex/registry-user")).find("UserKey"),
              std::string::npos);
    EXPECT_NE(fileText(scratch_.file("config/vorex/registry-classes")).find("ClassKey"),
              std::string::npos);
    {
        // Without XDG_CONFIG_HOME the path falls back to .config under HOME. The hive is not reset
        // here, so finding HomeKey there shows that the default path is worked out again on later
        // use and not fixed at the first.
        ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
        ScopedEnvironment home("HOME", scratch_.file("home").c_str());
        RegCloseKey(create(HKEY_CURRENT_USER, u"HomeKey"));
    }
    EXPECT_NE(fileText(scratch_.file("home/.config/vorex/registry-user")).find("HomeKey"),
              std::string::npos);
}

}  // namespace
