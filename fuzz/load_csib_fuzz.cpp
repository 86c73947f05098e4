// Fuzz target of LoadCSIB on a CoordinateTransformer made through the module's class object:
// the input goes in as a byte array and again as the bytes of a BSTR. Each load must report
// what the reader's own outcome maps to; a load that fails must keep the CSIB loaded before it (the
// built-in default or the first load); a load that succeeds must hand back exactly the bytes given
// and answer the conversions, factors, range test, flags and names. Every object is released and
// the engine's count of live blocks comes back to where it started.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/com_platform.h"
#include "com/coordinate_transformer_impl.h"
#include "com/halvira_interfaces.h"
#include "com/result_codes.h"
#include "com/server_module.h"
#include "engine/base/csib_reader.h"
#include "engine/base/fp_guard.h"
#include "engine/base/platform.h"
#include "registry.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void require(bool condition) {
    if (!condition) std::abort();
}

ICoordinateTransformer* createTransformer() {
    IClassFactory* factory = nullptr;
    require(DllGetClassObject(CLSID_CoordinateTransformer, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory)) == S_OK);
    ICoordinateTransformer* transformer = nullptr;
    require(factory->CreateInstance(nullptr, IID_ICoordinateTransformer,
                                    reinterpret_cast<void**>(&transformer)) == S_OK);
    factory->Release();
    return transformer;
}

// The transformer's current CSIB equals bytes[0, size).
bool holdsCsib(ICoordinateTransformer* transformer, const uint8_t* bytes, size_t size) {
    VARIANT csib;
    VariantInit(&csib);
    if (transformer->get_CSIB(&csib) != S_OK) return false;
    bool same = false;
    if (csib.vt == (VT_ARRAY | VT_UI1) && csib.parray != nullptr &&
        csib.parray->rgsabound[0].cElements == size) {
        void* data = nullptr;
        if (SafeArrayAccessData(csib.parray, &data) == S_OK) {
            same = size == 0 || std::memcmp(data, bytes, size) == 0;
            SafeArrayUnaccessData(csib.parray);
        }
    }
    VariantClear(&csib);
    return same;
}

void useRecord(ICoordinateTransformer* transformer) {
    TransformationErrorCodes code = hvrTransformationOK;
    double x = 0.0, y = 0.0, z = 0.0;
    const CoordinateTypes pairs[][2] = {{hvrWGS84LLH, hvrOrientatedNEH},
                                        {hvrOrientatedNEE, hvrWGS84XYZ},
                                        {hvrLocalLLE, hvrNormalizedNEE},
                                        {hvrWGS84XYZ, hvrLocalLLH}};
    const double starts[][3] = {{0.8, 0.2, 100.0},
                                {500.0, 500000.0, 10.0},
                                {0.1, 0.1, 0.0},
                                {3980581.0, 102000.0, 4966824.0}};
    for (int i = 0; i < 4; ++i) {
        transformer->Transform(pairs[i][0], starts[i][0], starts[i][1], starts[i][2], pairs[i][1],
                               &x, &y, &z, &code);
    }
    double value = 0.0;
    transformer->ScaleFactor(0.8, 0.2, &value, &code);
    transformer->Convergence(0.8, 0.2, &value, &code);
    transformer->CombinedFactor(0.8, 0.2, 300.0, &value, &code);
    transformer->ElevationScaleFactor(0.8, 0.2, 300.0, &value, &code);
    VARIANT_BOOL flag = VARIANT_FALSE;
    transformer->WithinValidRange(0.8, -0.1, &flag);
    transformer->get_IsSiteDefined(&flag);
    transformer->get_IsMapProjectionDefined(&flag);
    transformer->get_IsMapProjectionConformal(&flag);
    transformer->get_IsGeoidDefined(&flag);
    transformer->get_IsSouthAzimuth(&flag);
    transformer->get_IsSouthGridAxis(&flag);
    transformer->get_IsWestGridAxis(&flag);
    HRESULT(STDMETHODCALLTYPE ICoordinateTransformer::*const names[])
    (BSTR*) = {&ICoordinateTransformer::get_SiteName,
               &ICoordinateTransformer::get_CoordinateSystemName,
               &ICoordinateTransformer::get_ZoneName,
               &ICoordinateTransformer::get_DatumName,
               &ICoordinateTransformer::get_EllipsoidName,
               &ICoordinateTransformer::get_GeoidName};
    for (auto name : names) {
        BSTR text = nullptr;
        (transformer->*name)(&text);
        SysFreeString(text);
    }
}

// What LoadCSIB must report for the bytes: the reader's own outcome under the
// floating-point guard, mapped to the error code and HRESULT.
HALVIRAImpl::CsibLoadResult expectedResult(const uint8_t* bytes, size_t size) {
    vorex::CoordinateSystemRecord* record = nullptr;
    vorex::fpGuardBegin();
    vorex::EngineStatus status = vorex::readCsib(&record, bytes, static_cast<uint32_t>(size));
    if (vorex::fpGuardEnd()) status = vorex::kStatusFloatingPointFault;
    vorex::releaseRecord(&record);
    return HALVIRAImpl::csibLoadResult(status);
}

// Loads the variant; checks the outcome and what the transformer holds afterwards.
void load(ICoordinateTransformer* transformer, VARIANT* csib, const uint8_t* bytes, size_t size,
          const uint8_t* previous, size_t previousSize) {
    const HALVIRAImpl::CsibLoadResult expected = expectedResult(bytes, size);
    VARIANT errorData;
    VariantInit(&errorData);
    CSIBErrorCodes code = hvrCSIBOK;
    const HRESULT hr = transformer->LoadCSIB(*csib, &errorData, &code);
    require(code == expected.code && hr == expected.hr);
    require(!expected.namesFile || errorData.vt == VT_BSTR);
    VariantClear(&errorData);
    if (code == hvrCSIBOK) {
        require(hr == S_OK);
        require(holdsCsib(transformer, bytes, size));
        useRecord(transformer);
    } else {
        require(FAILED(hr));
        require(holdsCsib(transformer, previous, previousSize));
    }
}

// The data directory of the run: VOREX_FUZZ_DATA_DIRECTORY (written by make_seed_corpus),
// so that CSIBs naming data files reach the file-backed methods. None when it is not set.
void useDataDirectory() {
    const char* directory = std::getenv("VOREX_FUZZ_DATA_DIRECTORY");
    if (directory == nullptr || directory[0] == 0) return;
    std::u16string path;
    for (const char* c = directory; *c != 0; ++c) path.push_back(static_cast<unsigned char>(*c));
    path.push_back(u'/');
    require(vorex::setDataDirectory(path.c_str()) == vorex::kStatusOk);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No data directory: the registry hives are files that do not exist.
    standinRegistrySetHiveFile(HKEY_CURRENT_USER, "/nonexistent/vorex-fuzz/registry-user");
    standinRegistrySetHiveFile(HKEY_LOCAL_MACHINE, "/nonexistent/vorex-fuzz/registry-machine");
    require(HALVIRAImpl::moduleStartup(nullptr));
    // After the module start, which empties the platform state; the registry has no value,
    // so LoadCSIB keeps this directory.
    useDataDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const uint32_t liveBefore = vorex::liveAllocationCount();
    ICoordinateTransformer* transformer = createTransformer();
    require(holdsCsib(transformer, vorex::kDefaultCsib, vorex::kDefaultCsibSize));

    // As a byte array.
    VARIANT csib;
    VariantInit(&csib);
    csib.vt = VT_ARRAY | VT_UI1;
    csib.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    require(csib.parray != nullptr);
    if (size > 0) {
        void* target = nullptr;
        require(SafeArrayAccessData(csib.parray, &target) == S_OK);
        std::memcpy(target, data, size);
        SafeArrayUnaccessData(csib.parray);
    }
    load(transformer, &csib, data, size, vorex::kDefaultCsib, vorex::kDefaultCsibSize);
    VARIANT held;
    VariantInit(&held);
    require(transformer->get_CSIB(&held) == S_OK);
    VariantClear(&csib);

    // As the bytes of a BSTR, on the same transformer: the previous CSIB is whatever the
    // first load left.
    void* heldBytes = nullptr;
    require(SafeArrayAccessData(held.parray, &heldBytes) == S_OK);
    const size_t heldSize = held.parray->rgsabound[0].cElements;
    csib.vt = VT_BSTR;
    csib.bstrVal =
        SysAllocStringByteLen(reinterpret_cast<const char*>(data), static_cast<UINT>(size));
    require(csib.bstrVal != nullptr);
    load(transformer, &csib, data, size, static_cast<const uint8_t*>(heldBytes), heldSize);
    SafeArrayUnaccessData(held.parray);
    VariantClear(&held);
    VariantClear(&csib);

    transformer->Release();
    require(vorex::liveAllocationCount() == liveBefore);
    return 0;
}
