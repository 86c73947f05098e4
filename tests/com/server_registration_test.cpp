// The module's entry points: class registration in HKEY_CLASSES_ROOT, unregistration,
// creation by ProgID, class objects, aggregation and the unload test. A small widget class
// of the test's own goes through the same class table as the component's classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "com/component_object.h"
#include "com/engine_lock.h"
#include "com/halvira_interfaces.h"
#include "com/module_counts.h"
#include "com/server_module.h"
#include "com_standin/com_activation.h"
#include "engine/base/platform.h"

namespace {

using namespace HALVIRAImpl;

// {00020400-0000-0000-C000-000000000046}
const IID kIID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID kCLSID_Widget = {
    0x5B8E2C31, 0x4F0A, 0x4D6B, {0x9E, 0x21, 0x7C, 0x33, 0x10, 0xA4, 0x58, 0x02}};
const IID kIID_IWidget = {
    0x5B8E2C32, 0x4F0A, 0x4D6B, {0x9E, 0x21, 0x7C, 0x33, 0x10, 0xA4, 0x58, 0x02}};
const CLSID kCLSID_Unbuilt = {
    0x5B8E2C33, 0x4F0A, 0x4D6B, {0x9E, 0x21, 0x7C, 0x33, 0x10, 0xA4, 0x58, 0x02}};

struct IWidget : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Twice(long value, long* result) = 0;
};

class CWidget : public IWidget, public ComponentObject {
  public:
    explicit CWidget(IUnknown* outer) : ComponentObject(outer) {}
    HALVIRA_DELEGATING_IUNKNOWN
    HRESULT STDMETHODCALLTYPE Twice(long value, long* result) override {
        *result = 2 * value;
        return S_OK;
    }

  private:
    void* findInterface(REFIID iid) override {
        return iid == kIID_IWidget ? static_cast<IWidget*>(this) : nullptr;
    }
};

const ClassRegistration kTestClasses[] = {
    {&kCLSID_Widget, "Vorex.Test.Widget", "Widget Class", &createComponentObject<CWidget>},
    {&kCLSID_Unbuilt, "Vorex.Test.Unbuilt", "Unbuilt Class", nullptr},
};

// An outer object that aggregates a widget and answers IWidget through it.
class Outer : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner != nullptr && iid == kIID_IWidget) return inner->QueryInterface(iid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG remaining = --references;
        if (remaining == 0 && inner != nullptr) {
            IUnknown* held = inner;
            inner = nullptr;
            held->Release();
        }
        return remaining;
    }

    IUnknown* inner = nullptr;
    std::atomic<ULONG> references{1};
};

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string braced(const GUID& guid) {
    OLECHAR text[39];
    EXPECT_EQ(StringFromGUID2(guid, text, 39), 39);
    return std::string(text, text + 38);
}

std::string executablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// One value of a hive file: its type and, for strings, the text without its terminator;
// terminated is whether the stored bytes end with exactly one zero unit.
struct StoredValue {
    unsigned long type;
    std::string text;
    bool terminated;
    bool operator==(const StoredValue& other) const {
        return type == other.type && text == other.text && terminated == other.terminated;
    }
};
typedef std::map<std::string, std::map<std::string, StoredValue>> HiveContents;

std::ostream& operator<<(std::ostream& out, const StoredValue& value) {
    return out << value.type << ":\"" << value.text << "\"" << (value.terminated ? "" : "!");
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Keys (by path, with the hive's own key left out) and their values, as the hive file
// holds them: "[path]" lines, then "name=type:hexbytes" lines; "@" is the default value.
HiveContents readHive(const std::string& file) {
    HiveContents keys;
    std::ifstream in(file);
    std::string line;
    std::map<std::string, StoredValue>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string path = unescape(line.substr(1, line.size() - 2));
            current = path.empty() ? nullptr : &keys[path];
            continue;
        }
        const size_t equals = line.find('=');
        const size_t colon = line.find(':', equals == std::string::npos ? 0 : equals);
        if (current == nullptr || equals == std::string::npos || colon == std::string::npos) {
            continue;
        }
        StoredValue value{std::stoul(line.substr(equals + 1, colon - equals - 1)), "", false};
        const std::string hex = line.substr(colon + 1);
        std::u16string units;
        for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
            const int low = std::stoi(hex.substr(i, 2), nullptr, 16);
            const int high = std::stoi(hex.substr(i + 2, 2), nullptr, 16);
            units += static_cast<char16_t>(low | (high << 8));
        }
        value.terminated = hex.size() % 4 == 0 && !units.empty() && units.back() == 0 &&
                           units.find(u'\0') == units.size() - 1;
        for (char16_t unit : units) {
            if (unit != 0) value.text += static_cast<char>(unit);
        }
        (*current)[unescape(line.substr(0, equals))] = value;
    }
    return keys;
}

StoredValue text(const std::string& value) { return StoredValue{REG_SZ, value, true}; }

// The entries registration must write for one class, and nothing else.
void addClassEntries(HiveContents* keys, const ClassRegistration& entry,
                     const std::string& modulePath) {
    const std::string clsid = braced(*entry.clsid);
    const std::string progId = entry.progId;
    const std::string versioned = progId + ".1";
    const std::string classKey = "CLSID\\" + clsid;
    (*keys)["CLSID"];
    (*keys)[versioned]["@"] = text(entry.description);
    (*keys)[versioned + "\\CLSID"]["@"] = text(clsid);
    (*keys)[progId]["@"] = text(entry.description);
    (*keys)[progId + "\\CLSID"]["@"] = text(clsid);
    (*keys)[progId + "\\CurVer"]["@"] = text(versioned);
    (*keys)[classKey]["@"] = text(entry.description);
    (*keys)[classKey + "\\ProgID"]["@"] = text(versioned);
    (*keys)[classKey + "\\VersionIndependentProgID"]["@"] = text(progId);
    (*keys)[classKey + "\\Programmable"];
    (*keys)[classKey + "\\InprocServer32"]["@"] = text(modulePath);
    (*keys)[classKey + "\\InprocServer32"]["ThreadingModel"] = text("Both");
    (*keys)[classKey + "\\TypeLib"]["@"] = text(braced(LIBID_HALVIRALib));
}

void writeKey(const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, wide(path).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string data = wide(value);
    const std::u16string valueName = name != nullptr ? wide(name) : std::u16string();
    EXPECT_EQ(RegSetValueExW(key, name != nullptr ? valueName.c_str() : nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class ServerModule : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorex-classes-XXXXXX";
        const int descriptor = mkstemp(pattern);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        hive = pattern;
        standinRegistrySetHiveFile(HKEY_CLASSES_ROOT, hive.c_str());
        ASSERT_TRUE(moduleStartup(nullptr));
        setClassTable(kTestClasses, sizeof(kTestClasses) / sizeof(kTestClasses[0]));
    }
    void TearDown() override {
        setClassTable(nullptr, 0);
        moduleShutdown();
        standinRegistrySetHiveFile(HKEY_CLASSES_ROOT, nullptr);
        std::remove(hive.c_str());
        EXPECT_EQ(moduleObjectCount(), 0) << "an object of the test was not released";
        EXPECT_EQ(moduleLockCount(), 0);
    }

    IClassFactory* classObject(REFCLSID clsid) {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    std::string hive;
};

TEST_F(ServerModule, RegistrationWritesExactlyTheClassEntries) {
    setClassTable(nullptr, 0);  // the component's own classes
    ASSERT_EQ(DllRegisterServer(), S_OK);
    HiveContents expected;
    for (size_t i = 0; i < kComponentClassCount; ++i) {
        addClassEntries(&expected, kComponentClasses[i], executablePath());
    }
    EXPECT_EQ(readHive(hive), expected);

    // The names clients use.
    EXPECT_STREQ(kComponentClasses[0].progId, "Morvane.Vesk.Geodetic.CoordinateTransformer");
    EXPECT_STREQ(kComponentClasses[1].progId, "Morvane.Vesk.Geodetic.CoordinateCache");
    EXPECT_STREQ(kComponentClasses[2].progId, "Morvane.Vesk.Geodetic.CoordinateGeometry");
    EXPECT_STREQ(kComponentClasses[0].description, "CoordinateTransformer Class");
    EXPECT_STREQ(kComponentClasses[1].description, "CoordinateCache Class");
    EXPECT_STREQ(kComponentClasses[2].description, "CoordinateGeometry Class");
    const struct {
        const char* progId;
        const CLSID* clsid;
    } kProgIds[] = {
        {"Morvane.Vesk.Geodetic.CoordinateTransformer", &CLSID_CoordinateTransformer},
        {"Morvane.Vesk.Geodetic.CoordinateTransformer.1", &CLSID_CoordinateTransformer},
        {"Morvane.Vesk.Geodetic.CoordinateCache", &CLSID_CoordinateCache},
        {"Morvane.Vesk.Geodetic.CoordinateGeometry.1", &CLSID_CoordinateGeometry},
    };
    for (const auto& entry : kProgIds) {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(wide(entry.progId).c_str(), &clsid), S_OK) << entry.progId;
        EXPECT_TRUE(clsid == *entry.clsid) << entry.progId;
    }

    // Registering again changes nothing.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(readHive(hive), expected);
}

TEST_F(ServerModule, UnregistrationRemovesTheClassesAndKeepsTheClsidKey) {
    // Another server's class, and a subkey added to ours after registration.
    writeKey("CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr, "Other Class");
    writeKey("Other.Server", nullptr, "Other Class");
    ASSERT_EQ(DllRegisterServer(), S_OK);
    writeKey("CLSID\\" + braced(kCLSID_Widget) + "\\Implemented Categories\\{0}", nullptr, "x");

    EXPECT_EQ(DllUnregisterServer(), S_OK);
    HiveContents expected;
    expected["CLSID"];
    expected["CLSID\\{11111111-2222-3333-4444-555555555555}"]["@"] = text("Other Class");
    expected["Other.Server"]["@"] = text("Other Class");
    EXPECT_EQ(readHive(hive), expected);

    // Nothing left to remove: still S_OK, and the CLSID key still stays.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(readHive(hive), expected);
}

TEST_F(ServerModule, FailedRegistrationIsReported) {
    standinRegistrySetHiveFile(HKEY_CLASSES_ROOT, "/proc/vorex-no-such-dir/classes");
    EXPECT_TRUE(FAILED(DllRegisterServer()));
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST_F(ServerModule, CreationByProgIdFollowsTheRegistration) {
    CLSID clsid = GUID_NULL;
    IWidget* widget = nullptr;
    EXPECT_EQ(CLSIDFromProgID(u"Vorex.Test.Widget", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(kCLSID_Widget, nullptr, CLSCTX_INPROC_SERVER, kIID_IWidget,
                               reinterpret_cast<void**>(&widget)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(widget, nullptr);

    ASSERT_EQ(DllRegisterServer(), S_OK);
    for (const char16_t* progId : {u"Vorex.Test.Widget", u"Vorex.Test.Widget.1"}) {
        clsid = GUID_NULL;
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_TRUE(clsid == kCLSID_Widget);
    }
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIID_IWidget,
                               reinterpret_cast<void**>(&widget)),
              S_OK);
    long result = 0;
    EXPECT_EQ(widget->Twice(21, &result), S_OK);
    EXPECT_EQ(result, 42);
    IUnknown* dispatch = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(widget->QueryInterface(kIID_IDispatch, reinterpret_cast<void**>(&dispatch)),
              E_NOINTERFACE);
    EXPECT_EQ(dispatch, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // A registered class whose object cannot be built.
    IUnknown* unknown = nullptr;
    EXPECT_EQ(CoCreateInstance(kCLSID_Unbuilt, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              CLASS_E_CLASSNOTAVAILABLE);

    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"Vorex.Test.Widget", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(kCLSID_Widget, nullptr, CLSCTX_INPROC_SERVER, kIID_IWidget,
                               reinterpret_cast<void**>(&widget)),
              REGDB_E_CLASSNOTREG);
}

// The component's own classes, created by ProgID as a client creates them.
TEST_F(ServerModule, ComponentClassesByProgId) {
    setClassTable(nullptr, 0);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(u"Morvane.Vesk.Geodetic.CoordinateTransformer", &clsid), S_OK);
    ICoordinateTransformer* transformer = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICoordinateTransformer,
                               reinterpret_cast<void**>(&transformer)),
              S_OK);
    for (const IID* answered :
         {&IID_ICoordinateTransformerInternals, &IID_ICoordinateTransformerDatabase}) {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(transformer->QueryInterface(*answered, reinterpret_cast<void**>(&unknown)), S_OK);
        if (unknown != nullptr) unknown->Release();
    }
    for (const IID* refused : {&kIID_IDispatch, &IID_ISupportErrorInfo, &IID_ICoordinateCache,
                               &IID_ICoordinateGeometry}) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(transformer->QueryInterface(*refused, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(transformer->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Aggregated, it answers ICoordinateTransformer through its outer object.
    Outer outer;
    ASSERT_EQ(CoCreateInstance(CLSID_CoordinateTransformer, &outer, CLSCTX_INPROC_SERVER,
                               IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    IUnknown* inner = outer.inner;
    ICoordinateTransformer* aggregated = nullptr;
    ASSERT_EQ(
        inner->QueryInterface(IID_ICoordinateTransformer, reinterpret_cast<void**>(&aggregated)),
        S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(aggregated->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    aggregated->Release();
    EXPECT_EQ(outer.references.load(), 1u);
    outer.Release();

    ICoordinateCache* cache = nullptr;
    ASSERT_EQ(CLSIDFromProgID(u"Morvane.Vesk.Geodetic.CoordinateCache", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICoordinateCache,
                               reinterpret_cast<void**>(&cache)),
              S_OK);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(cache->QueryInterface(IID_ICoordinateTransformer, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(cache->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Registrations that lead nowhere fail with the activation errors, never with an object.
TEST_F(ServerModule, BrokenRegistrationsFailActivation) {
    const CLSID kMissingModule = {
        0x5B8E2C34, 0x4F0A, 0x4D6B, {0x9E, 0x21, 0x7C, 0x33, 0x10, 0xA4, 0x58, 0x02}};
    writeKey("CLSID\\" + braced(kMissingModule) + "\\InprocServer32", nullptr,
             "/nonexistent/vorex-module.so");
    writeKey("Vorex.Test.Garbled\\CLSID", nullptr, "{not-a-guid}");
    writeKey("Vorex.Test.Braceless\\CLSID", nullptr, "5B8E2C31-4F0A-4D6B-9E21-7C3310A45802");

    IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(kMissingModule, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              CO_E_DLLNOTFOUND);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(CoCreateInstance(kMissingModule, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              REGDB_E_CLASSNOTREG);
    CLSID clsid = kCLSID_Widget;
    EXPECT_EQ(CLSIDFromProgID(u"Vorex.Test.Garbled", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Vorex.Test.Braceless", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    EXPECT_TRUE(clsid == kCLSID_Widget);  // untouched on failure

    // The text form reads back what it writes, in either case.
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(kCLSID_Widget, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{5B8E2C31-4F0A-4D6B-9E21-7C3310A45802}");
    EXPECT_EQ(StringFromGUID2(kCLSID_Widget, text, 38), 0);
    ASSERT_EQ(CLSIDFromString(u"{5b8e2c31-4f0a-4d6b-9e21-7c3310a45802}", &clsid), S_OK);
    EXPECT_TRUE(clsid == kCLSID_Widget);
    EXPECT_EQ(CLSIDFromString(u"{5B8E2C31-4F0A-4D6B-9E21-7C3310A45802}x", &clsid),
              CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{5B8E2C31-4F0A-4D6B-9E21-7C3310A4580}", &clsid), CO_E_CLASSSTRING);
}

TEST_F(ServerModule, ClassObjectsOfKnownClassesOnly) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_CoordinateTransformer, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);  // not in the test's class table
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(kCLSID_Unbuilt, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllGetClassObject(kCLSID_Widget, IID_IClassFactory, nullptr), E_POINTER);
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(kCLSID_Widget, kIID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ServerModule, ClassObjectAnswersIUnknownAndIClassFactoryOnly) {
    IClassFactory* factory = classObject(kCLSID_Widget);
    ASSERT_NE(factory, nullptr);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(factory));
    unknown->Release();
    IClassFactory* again = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, factory);
    again->Release();
    for (const IID* refused : {&kIID_IDispatch, &kIID_IWidget, &IID_ISupportErrorInfo}) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->QueryInterface(*refused, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ServerModule, StandAloneObjectIsItsOwnIdentity) {
    IClassFactory* factory = classObject(kCLSID_Widget);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, kIID_IWidget, nullptr), E_POINTER);
    IWidget* widget = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kIID_IWidget, reinterpret_cast<void**>(&widget)),
              S_OK);
    factory->Release();
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(first, second);
    IWidget* back = nullptr;
    ASSERT_EQ(first->QueryInterface(kIID_IWidget, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, widget);
    // Four references now: creation, two IUnknown queries, one IWidget query.
    EXPECT_EQ(back->Release(), 3u);
    EXPECT_EQ(second->Release(), 2u);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(moduleObjectCount(), 1);
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(moduleObjectCount(), 0);
}

TEST_F(ServerModule, AggregationRules) {
    IClassFactory* factory = classObject(kCLSID_Widget);
    ASSERT_NE(factory, nullptr);
    Outer outer;

    // With an outer object only the inner IUnknown may be asked for.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, kIID_IWidget, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(moduleObjectCount(), 1);  // the class object only

    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    factory->Release();
    ASSERT_NE(outer.inner, nullptr);
    EXPECT_NE(outer.inner, static_cast<IUnknown*>(&outer));

    // Through the outer object: the widget's interface, counted on the outer object.
    IWidget* widget = nullptr;
    ASSERT_EQ(outer.QueryInterface(kIID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(outer.references.load(), 2u);
    long result = 0;
    EXPECT_EQ(widget->Twice(4, &result), S_OK);
    EXPECT_EQ(result, 8);
    // The widget's interfaces answer IUnknown with the outer object's identity.
    IUnknown* identity = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.references.load(), 3u);
    identity->Release();
    // And ask the outer object for what it does not expose.
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(widget->QueryInterface(kIID_IDispatch, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(widget->AddRef(), 3u);
    EXPECT_EQ(widget->Release(), 2u);
    widget->Release();
    EXPECT_EQ(outer.references.load(), 1u);

    // The inner object lives until the outer object releases it.
    EXPECT_EQ(moduleObjectCount(), 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    outer.Release();
    EXPECT_EQ(outer.inner, nullptr);
    EXPECT_EQ(moduleObjectCount(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ServerModule, UnloadWaitsForObjectsClassObjectsAndLocks) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* factory = classObject(kCLSID_Widget);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a held class object

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // two locks
    factory = classObject(kCLSID_Widget);
    ASSERT_NE(factory, nullptr);
    IWidget* widget = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kIID_IWidget, reinterpret_cast<void**>(&widget)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the object
    widget->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // An unlock without a lock is ignored: a later lock still holds the module.
    factory = classObject(kCLSID_Widget);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    moduleLockServer(false);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ServerModule, StartupCreatesTheEngineLockAndEmptyPlatformState) {
    ASSERT_NE(engineLock(), nullptr);
    EXPECT_EQ(vorex::dataDirectory(), nullptr);
    // Nested starts share the lock; the outermost stop closes it.
    Mutex* lock = engineLock();
    ASSERT_TRUE(moduleStartup(nullptr));
    EXPECT_EQ(engineLock(), lock);
    moduleShutdown();
    EXPECT_EQ(engineLock(), lock);

    // The lock keeps a second thread out until it is released.
    std::atomic<bool> entered{false};
    std::thread other;
    {
        EngineLockHolder hold;
        other = std::thread([&entered] {
            EngineLockHolder inner;
            entered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load());
    }
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(ServerModuleLifetime, ShutdownClosesTheEngineLock) {
    ASSERT_TRUE(moduleStartup(nullptr));
    EXPECT_NE(engineLock(), nullptr);
    moduleShutdown();
    EXPECT_EQ(engineLock(), nullptr);
    moduleShutdown();  // an extra stop does nothing
    EXPECT_EQ(engineLock(), nullptr);
}

}  // namespace
