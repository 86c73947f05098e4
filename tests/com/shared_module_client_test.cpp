// A client of the shared module libVorex.so, built as a program using the component is: it
// links the COM stand-in runtime and the interface GUIDs, never the engine. The module is
// registered by opening it and calling DllRegisterServer in a separate process (as a
// registration tool would), then the classes are created by ProgID, which loads the
// registered module. Module and client share the one stand-in runtime of the process, as a
// Windows module and its client share the system runtime.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// Runs check in a child process that opens the module itself; its exit code is returned
// (-1 when the child did not end normally).
template <typename Check>
int checkInChild(Check check) {
    const pid_t child = fork();
    if (child == 0) {
        void* module = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
        _exit(module == nullptr ? 10 : check(module));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs one of the module's entry points in a child process that opens the module itself;
// the child's exit code is 0 for S_OK.
int runEntryInChild(const char* name) {
    return checkInChild([name](void* module) {
        EntryPoint entry = reinterpret_cast<EntryPoint>(dlsym(module, name));
        return entry != nullptr && entry() == S_OK ? 0 : 1;
    });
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

std::u16string bstrText(BSTR text) {
    return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// The calling thread's error object as the client's runtime hands it over.
struct ThreadError {
    bool present = false;
    std::u16string description;
    std::u16string source;
};

ThreadError takeThreadError() {
    ThreadError error;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return error;
    error.present = true;
    BSTR text = nullptr;
    if (info->GetDescription(&text) == S_OK) error.description = bstrText(text);
    SysFreeString(text);
    text = nullptr;
    if (info->GetSource(&text) == S_OK) error.source = bstrText(text);
    SysFreeString(text);
    info->Release();
    return error;
}

HRESULT createByProgId(const char* progId, REFIID iid, void** object) {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(wide(progId).c_str(), &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

// Every hive of the process (the module reads and writes them through the client's own
// stand-in runtime) lives under a temporary configuration directory; the module is
// registered there before each test and unregistered after it.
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

// A failure inside the module is reported through the calling thread's error object and
// last-error value, and the client reads both through its own runtime: there is one of each
// per thread in the process. The last error is the HRESULT of the failing status, which the
// call itself need not return (a conversion fails through its result code, a refused CSIB
// with E_FAIL).
TEST_F(SharedModuleClient, FailuresInsideTheModuleReachTheClientsErrorInformation) {
    Held<ICoordinateTransformer> transformer;
    ASSERT_EQ(createByProgId("Morvane.Vesk.Geodetic.CoordinateTransformer",
                             IID_ICoordinateTransformer, transformer.out()),
              S_OK);

    // The built-in system has no projection: no grid coordinate can be formed.
    SetLastError(0);
    SetErrorInfo(0, nullptr);
    double to[3] = {};
    TransformationErrorCodes code = hvrTransformationOK;
    EXPECT_EQ(transformer->Transform(hvrWGS84LLH, 52.0 * kDegree, 5.0 * kDegree, 100.0,
                                     hvrNormalizedNEH, &to[0], &to[1], &to[2], &code),
              S_OK);
    EXPECT_EQ(code, hvrTransformationFail);
    EXPECT_EQ(GetLastError(), 0x80040006u);  // no projection
    ThreadError error = takeThreadError();
    ASSERT_TRUE(error.present) << "the module's error object is the client's";
    EXPECT_EQ(error.description, u"hvrCSIBFail");
    EXPECT_EQ(error.source, u"MorvaneGeodeticComponent.SetupExtendedErrorInfo");
    IErrorInfo* again = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE) << "the error object is handed over once";
    EXPECT_EQ(again, nullptr);

    // The first half of the transformer's own CSIB is refused as invalid.
    VARIANT csib;
    VariantInit(&csib);
    ASSERT_EQ(transformer->get_CSIB(&csib), S_OK);
    ASSERT_EQ(csib.vt, VT_ARRAY | VT_UI1);
    LONG upper = -1;
    ASSERT_EQ(SafeArrayGetUBound(csib.parray, 1, &upper), S_OK);
    ASSERT_GT(upper, 2);
    const ULONG half = static_cast<ULONG>(upper + 1) / 2;
    VARIANT cut;
    VariantInit(&cut);
    cut.vt = VT_ARRAY | VT_UI1;
    cut.parray = SafeArrayCreateVector(VT_UI1, 0, half);
    ASSERT_NE(cut.parray, nullptr);
    void* from = nullptr;
    void* into = nullptr;
    ASSERT_EQ(SafeArrayAccessData(csib.parray, &from), S_OK);
    ASSERT_EQ(SafeArrayAccessData(cut.parray, &into), S_OK);
    std::memcpy(into, from, half);
    SafeArrayUnaccessData(cut.parray);
    SafeArrayUnaccessData(csib.parray);

    VARIANT errorData;
    VariantInit(&errorData);
    CSIBErrorCodes csibCode = hvrCSIBOK;
    EXPECT_EQ(transformer->LoadCSIB(cut, &errorData, &csibCode), E_FAIL);
    EXPECT_EQ(csibCode, hvrCSIBInvalid);
    EXPECT_EQ(GetLastError(), 0x80070057u);  // E_INVALIDARG: a cut record
    error = takeThreadError();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, u"hvrCSIBInvalid");
    EXPECT_EQ(error.source, u"MorvaneGeodeticComponent.SetupExtendedErrorInfo");
    VariantClear(&errorData);
    VariantClear(&cut);
    VariantClear(&csib);
}

// The error information belongs to the thread that failed, across the module as inside it.
TEST_F(SharedModuleClient, ErrorInformationStaysWithTheFailingThread) {
    Held<ICoordinateTransformer> transformer;
    ASSERT_EQ(createByProgId("Morvane.Vesk.Geodetic.CoordinateTransformer",
                             IID_ICoordinateTransformer, transformer.out()),
              S_OK);
    SetLastError(12345);
    SetErrorInfo(0, nullptr);

    TransformationErrorCodes code = hvrTransformationOK;
    DWORD otherLastError = 0;
    ThreadError otherError;
    std::thread other([&] {
        double to[3] = {};
        transformer->Transform(hvrWGS84LLH, 0.9, 0.1, 0.0, hvrOrientatedNEH, &to[0], &to[1], &to[2],
                               &code);
        otherLastError = GetLastError();
        otherError = takeThreadError();
    });
    other.join();
    EXPECT_EQ(code, hvrTransformationFail);
    EXPECT_EQ(otherLastError, 0x80040006u);
    EXPECT_TRUE(otherError.present);
    EXPECT_EQ(otherError.description, u"hvrCSIBFail");

    EXPECT_EQ(GetLastError(), 12345u);
    EXPECT_FALSE(takeThreadError().present);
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

// The shared object holding address, with its path resolved; empty when unknown.
std::string holderOf(const void* address) {
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Only the four entry points leave the module: its engine and component code must not bind
// to, or stand in for, a client's. The stand-in functions it calls are those of the one
// runtime of the process, the client's own, not a copy inside the module.
TEST(SharedModuleExports, OnlyTheFourEntryPointsAndTheProcessRuntime) {
    const int result = checkInChild([](void* module) {
        char resolved[PATH_MAX];
        if (realpath(kModulePath, resolved) == nullptr) return 11;
        const std::string modulePath = resolved;
        const char* const exported[] = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                                        "DllUnregisterServer"};
        for (const char* name : exported) {
            if (holderOf(dlsym(module, name)) != modulePath) return 12;
        }
        const char* const hidden[] = {
            "_ZN11HALVIRAImpl13moduleStartupEPv", "_ZN11HALVIRAImpl14moduleShutdownEv",
            "_ZN11HALVIRAImpl22SetupExtendedErrorInfoEs", "_ZN5vorex14allocateMemoryEj"};
        for (const char* name : hidden) {
            if (dlsym(module, name) != nullptr) return 13;
        }
        const char* const runtime[] = {"_Z26standinRegistrySetHiveFileP6HKEY__PKc",
                                       "_Z16CoCreateInstanceRK4GUIDP8IUnknownjS1_PPv",
                                       "_Z12GetErrorInfojPP10IErrorInfo", "_Z12SetLastErrorj",
                                       "_Z22standinAddInprocServerPKDsPFiRK4GUIDS3_PPvE"};
        for (const char* name : runtime) {
            void* seen = dlsym(module, name);
            if (seen == nullptr || seen != dlsym(RTLD_DEFAULT, name)) return 14;
            if (holderOf(seen).empty() || holderOf(seen) == modulePath) return 15;
        }
        return 0;
    });
    EXPECT_EQ(result, 0) << "10: not loaded, 11: no path, 12: entry point missing, "
                            "13: exported, 14: not the client's runtime, 15: runtime in the module";
}

// The module finds the runtime beside itself, so that a client which has not loaded the
// runtime (one that only opens the module) gets it from the module's own directory.
TEST(SharedModuleExports, FindsTheRuntimeBesideItself) {
    const int result = checkInChild([](void* module) {
        char resolved[PATH_MAX];
        if (realpath(kModulePath, resolved) == nullptr) return 11;
        const std::string directory = directoryOf(resolved);
        const std::string runtime =
            holderOf(dlsym(module, "_Z16CoCreateInstanceRK4GUIDP8IUnknownjS1_PPv"));
        if (runtime.empty() || directoryOf(runtime) != directory) return 12;

        // The directories the loader searches for the module's own dependencies.
        Dl_serinfo size;
        if (dlinfo(module, RTLD_DI_SERINFOSIZE, &size) != 0) return 13;
        std::vector<unsigned char> buffer(size.dls_size);
        Dl_serinfo* search = reinterpret_cast<Dl_serinfo*>(buffer.data());
        if (dlinfo(module, RTLD_DI_SERINFOSIZE, search) != 0 ||
            dlinfo(module, RTLD_DI_SERINFO, search) != 0) {
            return 13;
        }
        for (unsigned int i = 0; i < search->dls_cnt; ++i) {
            const char* name = search->dls_serpath[i].dls_name;
            if (realpath(name, resolved) != nullptr && directory == resolved) return 0;
        }
        return 14;
    });
    EXPECT_EQ(result, 0) << "10: not loaded, 11: no path, 12: runtime not beside the module, "
                            "13: no search path, 14: the module's directory not searched";
}

}  // namespace
