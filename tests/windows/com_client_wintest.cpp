// A client of the registered module, as an application is one: classes found by their
// ProgIDs, objects created through COM in a single-threaded and in a multithreaded
// apartment, one point converted, the identity rules of the objects, the error information
// of a failed call and of a failed conversion, and the module's unload answer. Built on the
// interface header that widl generates from com/halvira.idl, so the module's method tables are
// checked against the definition.
#include <objbase.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "halvira.h"
#include "tests/windows/wintest.h"

namespace {

const wchar_t kTransformerProgId[] = L"Morvane.Vesk.Geodetic.CoordinateTransformer";

// WGS-84 as the engine holds it.
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.3142;

struct ProgIdCase {
    const wchar_t* progId;
    const CLSID* clsid;
};

const ProgIdCase kProgIds[] = {
    {L"Morvane.Vesk.Geodetic.CoordinateTransformer", &CLSID_CoordinateTransformer},
    {L"Morvane.Vesk.Geodetic.CoordinateTransformer.1", &CLSID_CoordinateTransformer},
    {L"Morvane.Vesk.Geodetic.CoordinateCache", &CLSID_CoordinateCache},
    {L"Morvane.Vesk.Geodetic.CoordinateCache.1", &CLSID_CoordinateCache},
    {L"Morvane.Vesk.Geodetic.CoordinateGeometry", &CLSID_CoordinateGeometry},
    {L"Morvane.Vesk.Geodetic.CoordinateGeometry.1", &CLSID_CoordinateGeometry},
};

void checkProgIds() {
    for (const ProgIdCase& item : kProgIds) {
        CLSID clsid = {};
        WT_HRESULT(CLSIDFromProgID(item.progId, &clsid), S_OK);
        WT_CHECK(IsEqualCLSID(clsid, *item.clsid));
    }
}

ICoordinateTransformer* createTransformer() {
    CLSID clsid = {};
    if (!WT_HRESULT(CLSIDFromProgID(kTransformerProgId, &clsid), S_OK)) return nullptr;
    ICoordinateTransformer* transformer = nullptr;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICoordinateTransformer,
                         reinterpret_cast<void**>(&transformer));
    if (!WT_HRESULT(hr, S_OK)) return nullptr;
    WT_CHECK(transformer != nullptr);
    return transformer;
}

// The built-in coordinate system of a new transformer is WGS-84 without datum shift or
// projection: geodetic to geocentric has its closed form, and the way back returns the
// point.
void checkPointConversion(ICoordinateTransformer* transformer) {
    const double latitude = 0.8;
    const double longitude = 0.2;
    const double height = 100.0;
    const double e2 = 1.0 - (kB * kB) / (kA * kA);
    const double n = kA / std::sqrt(1.0 - e2 * std::sin(latitude) * std::sin(latitude));
    const double expectedX = (n + height) * std::cos(latitude) * std::cos(longitude);
    const double expectedY = (n + height) * std::cos(latitude) * std::sin(longitude);
    const double expectedZ = (n * (1.0 - e2) + height) * std::sin(latitude);

    double x = 0.0, y = 0.0, z = 0.0;
    TransformationErrorCodes code = hvrTransformationFail;
    WT_HRESULT(transformer->Transform(hvrWGS84LLH, latitude, longitude, height, hvrWGS84XYZ, &x, &y,
                                      &z, &code),
               S_OK);
    WT_CHECK(code == hvrTransformationOK);
    WT_NEAR(x, expectedX, 1e-6);
    WT_NEAR(y, expectedY, 1e-6);
    WT_NEAR(z, expectedZ, 1e-6);

    double backLatitude = 0.0, backLongitude = 0.0, backHeight = 0.0;
    code = hvrTransformationFail;
    WT_HRESULT(transformer->Transform(hvrWGS84XYZ, x, y, z, hvrWGS84LLH, &backLatitude,
                                      &backLongitude, &backHeight, &code),
               S_OK);
    WT_CHECK(code == hvrTransformationOK);
    WT_NEAR(backLatitude, latitude, 1e-12);
    WT_NEAR(backLongitude, longitude, 1e-12);
    WT_NEAR(backHeight, height, 1e-6);
}

bool sameText(BSTR text, const wchar_t* expected) {
    return text != nullptr && std::wcscmp(text, expected) == 0;
}

// A coordinate type outside the enumeration fails the call itself; the thread's error
// object (through the system's error-information functions) and last-error value describe
// it. A successful call after it leaves both as they were.
void checkErrorInformation(ICoordinateTransformer* transformer) {
    SetErrorInfo(0, nullptr);
    SetLastError(0);
    double x = 0.0, y = 0.0, z = 0.0;
    TransformationErrorCodes code = hvrTransformationOK;
    WT_HRESULT(transformer->Transform(hvrWGS84LLH, 0.8, 0.2, 100.0,
                                      static_cast<CoordinateTypes>(42), &x, &y, &z, &code),
               E_INVALIDARG);
    WT_HRESULT(GetLastError(), E_INVALIDARG);
    WT_CHECK(code == hvrTransformationFail);

    code = hvrTransformationFail;
    WT_HRESULT(transformer->Transform(hvrWGS84LLH, 0.8, 0.2, 100.0, hvrWGS84XYZ, &x, &y, &z, &code),
               S_OK);
    WT_CHECK(code == hvrTransformationOK);
    WT_HRESULT(GetLastError(), E_INVALIDARG);

    IErrorInfo* info = nullptr;
    if (!WT_HRESULT(GetErrorInfo(0, &info), S_OK) || !WT_CHECK(info != nullptr)) return;
    BSTR description = nullptr;
    BSTR source = nullptr;
    BSTR helpFile = nullptr;
    GUID guid = IID_IUnknown;
    DWORD helpContext = 1;
    WT_HRESULT(info->GetDescription(&description), S_OK);
    WT_CHECK(sameText(description, L"hvrCSIBFail"));
    WT_HRESULT(info->GetSource(&source), S_OK);
    WT_CHECK(sameText(source, L"MorvaneGeodeticComponent.SetupExtendedErrorInfo"));
    WT_HRESULT(info->GetGUID(&guid), S_OK);
    WT_CHECK(IsEqualGUID(guid, GUID_NULL));
    WT_HRESULT(info->GetHelpContext(&helpContext), S_OK);
    WT_CHECK(helpContext == 0);
    WT_HRESULT(info->GetHelpFile(&helpFile), S_OK);
    WT_CHECK(helpFile == nullptr || helpFile[0] == 0);
    SysFreeString(description);
    SysFreeString(source);
    SysFreeString(helpFile);
    info->Release();
}

// A conversion the engine cannot make (to grid coordinates on the built-in system, which
// has no map projection) succeeds as a call with the failure code; the thread's error
// object and last-error value describe the engine's failure, and a successful conversion
// after it leaves them.
void checkFailedConversionErrorInformation(ICoordinateTransformer* transformer) {
    SetErrorInfo(0, nullptr);
    SetLastError(0);
    double n = 42.0, e = 42.0, h = 42.0;
    TransformationErrorCodes code = hvrTransformationOK;
    WT_HRESULT(
        transformer->Transform(hvrWGS84LLH, 0.8, 0.2, 100.0, hvrNormalizedNEH, &n, &e, &h, &code),
        S_OK);
    WT_CHECK(code == hvrTransformationFail);
    const DWORD failure = GetLastError();
    WT_HRESULT(failure, 0x80040006L);  // no map projection
    // The same failure as the projection factors' on this system.
    double factor = 0.0;
    WT_HRESULT(transformer->ScaleFactor(0.8, 0.2, &factor, &code), S_OK);
    WT_HRESULT(GetLastError(), failure);
    SetErrorInfo(0, nullptr);
    SetLastError(0);
    WT_HRESULT(
        transformer->Transform(hvrWGS84LLH, 0.8, 0.2, 100.0, hvrNormalizedNEH, &n, &e, &h, &code),
        S_OK);

    double x = 0.0, y = 0.0, z = 0.0;
    code = hvrTransformationFail;
    WT_HRESULT(transformer->Transform(hvrWGS84LLH, 0.8, 0.2, 100.0, hvrWGS84XYZ, &x, &y, &z, &code),
               S_OK);
    WT_CHECK(code == hvrTransformationOK);
    WT_HRESULT(GetLastError(), failure);

    IErrorInfo* info = nullptr;
    if (!WT_HRESULT(GetErrorInfo(0, &info), S_OK) || !WT_CHECK(info != nullptr)) return;
    BSTR description = nullptr;
    BSTR source = nullptr;
    WT_HRESULT(info->GetDescription(&description), S_OK);
    WT_CHECK(sameText(description, L"hvrCSIBFail"));
    WT_HRESULT(info->GetSource(&source), S_OK);
    WT_CHECK(sameText(source, L"MorvaneGeodeticComponent.SetupExtendedErrorInfo"));
    SysFreeString(description);
    SysFreeString(source);
    info->Release();
    // Read once: the error object is the thread's no more.
    info = reinterpret_cast<IErrorInfo*>(1);
    WT_HRESULT(GetErrorInfo(0, &info), S_FALSE);
    WT_CHECK(info == nullptr);
}

// The transformer answers its three interfaces, and neither IDispatch nor
// ISupportErrorInfo.
void checkTransformerIdentity(ICoordinateTransformer* transformer) {
    const IID* answered[] = {&IID_ICoordinateTransformer, &IID_ICoordinateTransformerInternals,
                             &IID_ICoordinateTransformerDatabase, &IID_IUnknown};
    for (const IID* iid : answered) {
        IUnknown* other = nullptr;
        if (WT_HRESULT(transformer->QueryInterface(*iid, reinterpret_cast<void**>(&other)), S_OK)) {
            other->Release();
        }
    }
    const IID* refused[] = {&IID_IDispatch, &IID_ISupportErrorInfo, &IID_ICoordinateCache};
    for (const IID* iid : refused) {
        IUnknown* other = reinterpret_cast<IUnknown*>(1);
        WT_HRESULT(transformer->QueryInterface(*iid, reinterpret_cast<void**>(&other)),
                   E_NOINTERFACE);
        WT_CHECK(other == nullptr);
    }
}

// A geometry object answers its three-dimensional interface but not the transformer's.
void checkGeometryIdentity() {
    CLSID clsid = {};
    WT_HRESULT(CLSIDFromProgID(L"Morvane.Vesk.Geodetic.CoordinateGeometry", &clsid), S_OK);
    ICoordinateGeometry3D* geometry = nullptr;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICoordinateGeometry3D,
                         reinterpret_cast<void**>(&geometry));
    if (!WT_HRESULT(hr, S_OK)) return;
    IUnknown* other = nullptr;
    WT_HRESULT(
        geometry->QueryInterface(IID_ICoordinateTransformer, reinterpret_cast<void**>(&other)),
        E_NOINTERFACE);
    geometry->Release();
}

// While a client holds a transformer the module must stay loaded; after the last release
// it may go.
void checkUnloadAnswer() {
    ICoordinateTransformer* transformer = createTransformer();
    if (transformer == nullptr) return;
    const HMODULE module = GetModuleHandleW(L"Vorex.dll");
    if (!WT_CHECK(module != nullptr)) {
        transformer->Release();
        return;
    }
    typedef HRESULT(STDAPICALLTYPE * CanUnloadNow)();
    const CanUnloadNow canUnloadNow = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    if (!WT_CHECK(canUnloadNow != nullptr)) {
        transformer->Release();
        return;
    }
    WT_HRESULT(canUnloadNow(), S_FALSE);
    transformer->Release();
    WT_HRESULT(canUnloadNow(), S_OK);
}

// The classes are registered for both threading models: a thread of the multithreaded
// apartment creates and calls a transformer directly as well.
DWORD WINAPI multithreadedClient(LPVOID) {
    if (!WT_HRESULT(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)) return 1;
    ICoordinateTransformer* transformer = createTransformer();
    if (transformer != nullptr) {
        checkPointConversion(transformer);
        transformer->Release();
    }
    CoUninitialize();
    return 0;
}

}  // namespace

int main() {
    if (!WT_HRESULT(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK)) {
        return wintest::finish();
    }
    checkProgIds();
    ICoordinateTransformer* transformer = createTransformer();
    if (transformer != nullptr) {
        checkPointConversion(transformer);
        checkTransformerIdentity(transformer);
        checkErrorInformation(transformer);
        checkFailedConversionErrorInformation(transformer);
        transformer->Release();
    }
    checkGeometryIdentity();
    const HANDLE thread = CreateThread(nullptr, 0, multithreadedClient, nullptr, 0, nullptr);
    if (WT_CHECK(thread != nullptr)) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    checkUnloadAnswer();
    CoUninitialize();
    return wintest::finish();
}
