// A client of the shared module libVorex.so, built as a program using the component is: it
// links the COM stand-in and the interface GUIDs, never the engine. The module is registered
// by opening it and calling DllRegisterServer in a separate process (as a registration tool
// would), then the classes are created by ProgID, which loads the registered module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "com/halvira_interfaces.h"
#include "com_standin/com_activation.h"

namespace {

typedef HRESULT (*EntryPoint)();

const char* const kModulePath = VOREX_MODULE_PATH;

// {00020400-0000-0000-C000-000000000046}
const IID kIID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {DF0B3D60-548F-101B-8E65-08002B2BD119}
const IID kIID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// WGS-84 as the engine holds it.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84B = 6356752.3142;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A counted interface pointer released at the end of its scope.
template <typename T>
class Held {
  public:
    Held() = default;
    ~Held() { reset(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    void** out() {
        reset();
        return reinterpret_cast<void**>(&m_pointer);
    }
    void reset() {
        if (m_pointer != nullptr) m_pointer->Release();
        m_pointer = nullptr;
    }

  private:
    T* m_pointer = nullptr;
};

// The module as this process has it loaded, or null; the loader's count is given back.
void* loadedModule() {
    void* module = dlopen(kModulePath, RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module;
}

// Runs one of the module's entry points in a child process that opens the module itself;
// the child's exit code is 0 for S_OK.
int runEntryInChild(const char* name) {
    const pid_t child = fork();
    if (child == 0) {
        void* module = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
        EntryPoint entry =
            module != nullptr ? reinterpret_cast<EntryPoint>(dlsym(module, name)) : nullptr;
        _exit(entry != nullptr && entry() == S_OK ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The string value name (null: the default value) of HKEY_CLASSES_ROOT\path, or "<absent>".
std::string classesText(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, wide(path).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return "<absent>";
    }
    const std::u16string valueName = name != nullptr ? wide(name) : std::u16string();
    BYTE data[4096] = {};
    DWORD size = sizeof(data) - 2;
    DWORD type = 0;
    const LONG error = RegQueryValueExW(key, name != nullptr ? valueName.c_str() : nullptr, nullptr,
                                        &type, data, &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS || type != REG_SZ) return "<absent>";
    std::string text;
    for (DWORD i = 0; i + 1 < size && (data[i] != 0 || data[i + 1] != 0); i += 2) {
        text += static_cast<char>(data[i]);
    }
    return text;
}

std::string braced(REFGUID guid) {
    OLECHAR text[39];
    StringFromGUID2(guid, text, 39);
    return std::string(text, text + 38);
}

HRESULT createByProgId(const char* progId, REFIID iid, void** object) {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(wide(progId).c_str(), &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

// Every hive of this process and of the module (each holds its own copy of the stand-in)
// lives under a temporary configuration directory; the module is registered there before
// each test and unregistered after it.
class SharedModuleClient : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/vorex-module-client-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        configDirectory() = pattern;
        ASSERT_EQ(mkdir((configDirectory() + "/vorex").c_str(), 0700), 0);
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", configDirectory().c_str(), 1), 0);
    }
    static void TearDownTestSuite() {
        std::remove((configDirectory() + "/vorex/registry-classes").c_str());
        std::remove((configDirectory() + "/vorex/registry-user").c_str());
        rmdir((configDirectory() + "/vorex").c_str());
        rmdir(configDirectory().c_str());
    }
    static std::string& configDirectory() {
        static std::string directory;
        return directory;
    }

    void SetUp() override { ASSERT_EQ(runEntryInChild("DllRegisterServer"), 0); }
    void TearDown() override { EXPECT_EQ(runEntryInChild("DllUnregisterServer"), 0); }

    // An entry point of the module as this process has loaded it.
    static EntryPoint entry(const char* name) {
        void* module = loadedModule();
        return module != nullptr ? reinterpret_cast<EntryPoint>(dlsym(module, name)) : nullptr;
    }
};

TEST_F(SharedModuleClient, TransformerByProgIdLoadsTheRegisteredModule) {
    ASSERT_EQ(loadedModule(), nullptr) << "the module must be loaded by activation";
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(kModulePath, resolved), nullptr);

    const std::string clsidKey = "CLSID\\" + braced(CLSID_CoordinateTransformer);
    EXPECT_EQ(classesText(clsidKey + "\\InprocServer32", nullptr), resolved);
    EXPECT_EQ(classesText(clsidKey + "\\InprocServer32", "ThreadingModel"), "Both");

    Held<ICoordinateTransformer> transformer;
    ASSERT_EQ(createByProgId("Morvane.Vesk.Geodetic.CoordinateTransformer",
                             IID_ICoordinateTransformer, transformer.out()),
              S_OK);
    ASSERT_NE(transformer.get(), nullptr);
    EXPECT_NE(loadedModule(), nullptr);

    Held<ICoordinateTransformerInternals> internals;
    EXPECT_EQ(transformer->QueryInterface(IID_ICoordinateTransformerInternals, internals.out()),
              S_OK);
    EXPECT_NE(internals.get(), nullptr);
    Held<ICoordinateTransformerDatabase> database;
    EXPECT_EQ(transformer->QueryInterface(IID_ICoordinateTransformerDatabase, database.out()),
              S_OK);
    EXPECT_NE(database.get(), nullptr);
    for (const IID* refused : {&kIID_IDispatch, &kIID_ISupportErrorInfo}) {
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(transformer->QueryInterface(*refused, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
    }

    EntryPoint canUnloadNow = entry("DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    internals.reset();
    database.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the transformer is still held";
    transformer.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(SharedModuleClient, ConvertsThroughTheModulesObjects) {
    Held<ICoordinateTransformer> transformer;
    ASSERT_EQ(createByProgId("Morvane.Vesk.Geodetic.CoordinateTransformer",
                             IID_ICoordinateTransformer, transformer.out()),
              S_OK);

    // The built-in coordinate system is WGS-84 itself: geodetic to ECEF in closed form.
    const double latitude = 52.0 * kDegree;
    const double longitude = 5.0 * kDegree;
    const double height = 100.0;
    const double e2 = 1.0 - (kWgs84B * kWgs84B) / (kWgs84A * kWgs84A);
    const double n = kWgs84A / std::sqrt(1.0 - e2 * std::sin(latitude) * std::sin(latitude));
    const double x = (n + height) * std::cos(latitude) * std::cos(longitude);
    const double y = (n + height) * std::cos(latitude) * std::sin(longitude);
    const double z = (n * (1.0 - e2) + height) * std::sin(latitude);

    double to[3] = {};
    TransformationErrorCodes code = hvrTransformationFail;
    ASSERT_EQ(transformer->Transform(hvrWGS84LLH, latitude, longitude, height, hvrWGS84XYZ, &to[0],
                                     &to[1], &to[2], &code),
              S_OK);
    EXPECT_EQ(code, hvrTransformationOK);
    EXPECT_NEAR(to[0], x, 1e-6);
    EXPECT_NEAR(to[1], y, 1e-6);
    EXPECT_NEAR(to[2], z, 1e-6);

    double back[3] = {};
    ASSERT_EQ(transformer->Transform(hvrWGS84XYZ, x, y, z, hvrWGS84LLH, &back[0], &back[1],
                                     &back[2], &code),
              S_OK);
    EXPECT_EQ(code, hvrTransformationOK);
    EXPECT_NEAR(back[0], latitude, 1e-11);
    EXPECT_NEAR(back[1], longitude, 1e-11);
    EXPECT_NEAR(back[2], height, 1e-6);

    // A cache object of the same module, attached to the transformer, gives the same point.
    Held<ICoordinateCache> cache;
    ASSERT_EQ(
        createByProgId("Morvane.Vesk.Geodetic.CoordinateCache", IID_ICoordinateCache, cache.out()),
        S_OK);
    ASSERT_EQ(cache->putref_CoordinateTransformer(transformer.get()), S_OK);
    ASSERT_EQ(cache->SetCoordinate(hvrWGS84LLH, latitude, longitude, height), S_OK);
    double cached[3] = {};
    ASSERT_EQ(cache->GetCoordinate(hvrWGS84XYZ, &cached[0], &cached[1], &cached[2], &code), S_OK);
    EXPECT_EQ(code, hvrTransformationOK);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cached[i], to[i]) << "axis " << i;
}

TEST_F(SharedModuleClient, GeometryAnswersItsOwnInterfacesOnly) {
    Held<ICoordinateGeometry> geometry;
    ASSERT_EQ(createByProgId("Morvane.Vesk.Geodetic.CoordinateGeometry.1", IID_ICoordinateGeometry,
                             geometry.out()),
              S_OK);
    Held<ICoordinateGeometry3D> geometry3D;
    EXPECT_EQ(geometry->QueryInterface(IID_ICoordinateGeometry3D, geometry3D.out()), S_OK);
    Held<ICoordinateTransformer> transformer;
    EXPECT_EQ(geometry->QueryInterface(IID_ICoordinateTransformer, transformer.out()),
              E_NOINTERFACE);
}

TEST_F(SharedModuleClient, UnregistrationEndsCreationByProgId) {
    ASSERT_EQ(runEntryInChild("DllUnregisterServer"), 0);
    CLSID clsid;
    for (const char* progId :
         {"Morvane.Vesk.Geodetic.CoordinateTransformer", "Morvane.Vesk.Geodetic.CoordinateCache.1",
          "Morvane.Vesk.Geodetic.CoordinateGeometry"}) {
        EXPECT_EQ(CLSIDFromProgID(wide(progId).c_str(), &clsid), CO_E_CLASSSTRING) << progId;
    }
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_CoordinateTransformer, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICoordinateTransformer, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS)
        << "the CLSID key itself stays";
    if (key != nullptr) RegCloseKey(key);
}

// Only the four entry points leave the module: its copies of the engine and of the stand-in
// runtime must not bind to, or stand in for, the client's.
TEST(SharedModuleExports, OnlyTheFourEntryPoints) {
    const pid_t child = fork();
    if (child == 0) {
        void* module = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) _exit(10);
        const char* const exported[] = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                                        "DllUnregisterServer"};
        for (const char* name : exported) {
            if (dlsym(module, name) == nullptr) _exit(11);
        }
        const char* const hidden[] = {
            "_ZN11HALVIRAImpl13moduleStartupEPv", "_ZN11HALVIRAImpl14moduleShutdownEv",
            "_Z26standinRegistrySetHiveFileP6HKEY__PKc",
            "_Z16CoCreateInstanceRK4GUIDP8IUnknownjS1_PPv", "_ZN5vorex14allocateMemoryEj"};
        for (const char* name : hidden) {
            if (dlsym(module, name) != nullptr) _exit(12);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not loaded, 11: entry point missing, 12: exported";
}

}  // namespace
