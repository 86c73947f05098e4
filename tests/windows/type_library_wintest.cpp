// The type library of the registered module, read back through the system's type-library
// loader: found through its registration and as resource 1 of the module file, with the
// library's attributes, the classes and interfaces it holds (the internal interface left
// out), the interfaces of each class and the enumerators with their values.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cwchar>
#include <string>

#include "halvira.h"
#include "tests/windows/wintest.h"

namespace {

bool sameText(BSTR text, const wchar_t* expected) {
    return text != nullptr && std::wcscmp(text, expected) == 0;
}

// The module file as registered for the transformer class.
std::wstring registeredModulePath() {
    HKEY key = nullptr;
    const wchar_t* path = L"CLSID\\{AD2A5554-D726-431F-841D-63EB2626C958}\\InprocServer32";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
    wchar_t value[MAX_PATH] = {0};
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return L"";
    return value;
}

void checkLibraryAttributes(ITypeLib* library) {
    TLIBATTR* attributes = nullptr;
    if (!WT_HRESULT(library->GetLibAttr(&attributes), S_OK)) return;
    WT_CHECK(IsEqualGUID(attributes->guid, LIBID_HALVIRALib));
    WT_CHECK(attributes->wMajorVerNum == 4);
    WT_CHECK(attributes->wMinorVerNum == 0);
    WT_CHECK(attributes->lcid == 0x0409);
    WT_CHECK(attributes->syskind == (sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32));
    library->ReleaseTLibAttr(attributes);

    BSTR name = nullptr;
    BSTR help = nullptr;
    if (WT_HRESULT(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK)) {
        WT_CHECK(sameText(name, L"HALVIRALib"));
        WT_CHECK(sameText(help, L"Morvane Geodetic 4.0 Type Library"));
    }
    SysFreeString(name);
    SysFreeString(help);
}

struct TypeCase {
    const GUID* guid;
    const wchar_t* name;
    TYPEKIND kind;
};

const TypeCase kTypes[] = {
    {&CLSID_CoordinateTransformer, L"CoordinateTransformer", TKIND_COCLASS},
    {&CLSID_CoordinateCache, L"CoordinateCache", TKIND_COCLASS},
    {&CLSID_CoordinateGeometry, L"CoordinateGeometry", TKIND_COCLASS},
    {&IID_ICoordinateTransformer, L"ICoordinateTransformer", TKIND_INTERFACE},
    {&IID_ICoordinateTransformerDatabase, L"ICoordinateTransformerDatabase", TKIND_INTERFACE},
    {&IID_ICoordinateCache, L"ICoordinateCache", TKIND_INTERFACE},
    {&IID_ICoordinateGeometry, L"ICoordinateGeometry", TKIND_INTERFACE},
    {&IID_ICoordinateGeometry3D, L"ICoordinateGeometry3D", TKIND_INTERFACE},
};

// Each class and interface by its GUID, with its name and kind; the internal interface is
// not in the library. With the four enumerations that is every entry.
void checkTypes(ITypeLib* library) {
    for (const TypeCase& item : kTypes) {
        ITypeInfo* info = nullptr;
        if (!WT_HRESULT(library->GetTypeInfoOfGuid(*item.guid, &info), S_OK)) continue;
        TYPEATTR* attributes = nullptr;
        if (WT_HRESULT(info->GetTypeAttr(&attributes), S_OK)) {
            WT_CHECK(attributes->typekind == item.kind);
            info->ReleaseTypeAttr(attributes);
        }
        BSTR name = nullptr;
        if (WT_HRESULT(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr),
                       S_OK)) {
            WT_CHECK(sameText(name, item.name));
        }
        SysFreeString(name);
        info->Release();
    }
    ITypeInfo* internals = nullptr;
    WT_HRESULT(library->GetTypeInfoOfGuid(IID_ICoordinateTransformerInternals, &internals),
               TYPE_E_ELEMENTNOTFOUND);
    WT_CHECK(library->GetTypeInfoCount() == 12);
}

// The record parameters of the database interface are the outside database library's own
// types, referred to in that library (not copied into this one: the library holds its 12
// entries only, checkTypes).
void checkDatabaseRecordTypes(ITypeLib* library) {
    static const GUID kDatabaseLibrary = {
        0x78190B4D, 0x6006, 0x46CA, {0xB0, 0x9C, 0x3E, 0xC9, 0xC5, 0x55, 0xEB, 0x8A}};
    ITypeInfo* info = nullptr;
    if (!WT_HRESULT(library->GetTypeInfoOfGuid(IID_ICoordinateTransformerDatabase, &info), S_OK)) {
        return;
    }
    FUNCDESC* function = nullptr;  // SetCoordinateSystem
    if (WT_HRESULT(info->GetFuncDesc(2, &function), S_OK)) {
        const wchar_t* const expected[] = {L"ICoordinateSystemRecord", L"IDatumRecord",
                                           L"IGeoidRecord"};
        WT_CHECK(function->cParams == 3);
        for (SHORT i = 0; i < function->cParams && i < 3; ++i) {
            const TYPEDESC& type = function->lprgelemdescParam[i].tdesc;
            if (!WT_CHECK(type.vt == VT_PTR && type.lptdesc->vt == VT_USERDEFINED)) continue;
            // Where the database library is not registered (the stand-in of the build tree
            // is not), the reference cannot be followed: it leads out of this library.
            ITypeInfo* record = nullptr;
            const HRESULT found = info->GetRefTypeInfo(type.lptdesc->hreftype, &record);
            if (found == TYPE_E_CANTLOADLIBRARY) continue;
            if (!WT_HRESULT(found, S_OK)) continue;
            BSTR name = nullptr;
            if (WT_HRESULT(record->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr),
                           S_OK)) {
                WT_CHECK(sameText(name, expected[i]));
            }
            SysFreeString(name);
            ITypeLib* containing = nullptr;
            UINT index = 0;
            if (WT_HRESULT(record->GetContainingTypeLib(&containing, &index), S_OK)) {
                TLIBATTR* attributes = nullptr;
                if (WT_HRESULT(containing->GetLibAttr(&attributes), S_OK)) {
                    WT_CHECK(IsEqualGUID(attributes->guid, kDatabaseLibrary));
                    containing->ReleaseTLibAttr(attributes);
                }
                containing->Release();
            }
            record->Release();
        }
        info->ReleaseFuncDesc(function);
    }
    info->Release();
}

// The interfaces a class lists, the first one its default.
void checkClassInterfaces(ITypeLib* library, const CLSID& clsid, const IID* const* interfaces,
                          unsigned count) {
    ITypeInfo* info = nullptr;
    if (!WT_HRESULT(library->GetTypeInfoOfGuid(clsid, &info), S_OK)) return;
    TYPEATTR* attributes = nullptr;
    if (WT_HRESULT(info->GetTypeAttr(&attributes), S_OK)) {
        WT_CHECK(attributes->cImplTypes == count);
        info->ReleaseTypeAttr(attributes);
    }
    for (unsigned i = 0; i < count; ++i) {
        INT flags = 0;
        WT_HRESULT(info->GetImplTypeFlags(i, &flags), S_OK);
        WT_CHECK(((flags & IMPLTYPEFLAG_FDEFAULT) != 0) == (i == 0));
        HREFTYPE reference = 0;
        ITypeInfo* implemented = nullptr;
        if (WT_HRESULT(info->GetRefTypeOfImplType(i, &reference), S_OK) &&
            WT_HRESULT(info->GetRefTypeInfo(reference, &implemented), S_OK)) {
            TYPEATTR* implementedAttributes = nullptr;
            if (WT_HRESULT(implemented->GetTypeAttr(&implementedAttributes), S_OK)) {
                WT_CHECK(IsEqualGUID(implementedAttributes->guid, *interfaces[i]));
                implemented->ReleaseTypeAttr(implementedAttributes);
            }
            implemented->Release();
        }
    }
    info->Release();
}

struct EnumerationCase {
    const wchar_t* name;
    const wchar_t* const* enumerators;  // in value order from 0
    unsigned count;
};

const wchar_t* const kCoordinateTypes[] = {
    L"hvrWGS84XYZ",      L"hvrWGS84LLH",     L"hvrWGS84LLE",      L"hvrLocalXYZ",
    L"hvrLocalLLH",      L"hvrLocalLLE",     L"hvrNormalizedNEH", L"hvrNormalizedNEE",
    L"hvrOrientatedNEH", L"hvrOrientatedNEE"};
const wchar_t* const kTransformationErrorCodes[] = {L"hvrTransformationOK",
                                                    L"hvrTransformationFail"};
const wchar_t* const kCsibErrorCodes[] = {L"hvrCSIBOK", L"hvrCSIBFail", L"hvrCSIBInvalid",
                                          L"hvrCSIBUnsupported", L"hvrCSIBFileError"};
const wchar_t* const kGeometryMethods[] = {L"hvrVincenty", L"hvrRobbins"};

const EnumerationCase kEnumerations[] = {
    {L"CoordinateTypes", kCoordinateTypes, 10},
    {L"TransformationErrorCodes", kTransformationErrorCodes, 2},
    {L"CSIBErrorCodes", kCsibErrorCodes, 5},
    {L"GeometryMethods", kGeometryMethods, 2},
};

ITypeInfo* findByName(ITypeLib* library, const wchar_t* name, TYPEKIND kind) {
    const UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND found;
        if (FAILED(library->GetTypeInfoType(i, &found)) || found != kind) continue;
        BSTR text = nullptr;
        const bool match =
            SUCCEEDED(library->GetDocumentation(i, &text, nullptr, nullptr, nullptr)) &&
            sameText(text, name);
        SysFreeString(text);
        ITypeInfo* info = nullptr;
        if (match && SUCCEEDED(library->GetTypeInfo(i, &info))) return info;
    }
    return nullptr;
}

void checkEnumerations(ITypeLib* library) {
    for (const EnumerationCase& item : kEnumerations) {
        ITypeInfo* info = findByName(library, item.name, TKIND_ENUM);
        if (!WT_CHECK(info != nullptr)) {
            std::printf("  enumeration %ls not found\n", item.name);
            continue;
        }
        TYPEATTR* attributes = nullptr;
        if (WT_HRESULT(info->GetTypeAttr(&attributes), S_OK)) {
            WT_CHECK(attributes->cVars == item.count);
            info->ReleaseTypeAttr(attributes);
        }
        for (unsigned i = 0; i < item.count; ++i) {
            VARDESC* variable = nullptr;
            if (!WT_HRESULT(info->GetVarDesc(i, &variable), S_OK)) continue;
            WT_CHECK(variable->varkind == VAR_CONST);
            WT_CHECK(variable->lpvarValue != nullptr &&
                     variable->lpvarValue->lVal == static_cast<LONG>(i));
            BSTR name = nullptr;
            if (WT_HRESULT(
                    info->GetDocumentation(variable->memid, &name, nullptr, nullptr, nullptr),
                    S_OK)) {
                WT_CHECK(sameText(name, item.enumerators[i]));
            }
            SysFreeString(name);
            info->ReleaseVarDesc(variable);
        }
        info->Release();
    }
}

void checkLibrary(ITypeLib* library) {
    checkLibraryAttributes(library);
    checkTypes(library);
    const IID* transformer[] = {&IID_ICoordinateTransformer, &IID_ICoordinateTransformerDatabase};
    checkClassInterfaces(library, CLSID_CoordinateTransformer, transformer, 2);
    const IID* cache[] = {&IID_ICoordinateCache};
    checkClassInterfaces(library, CLSID_CoordinateCache, cache, 1);
    const IID* geometry[] = {&IID_ICoordinateGeometry, &IID_ICoordinateGeometry3D};
    checkClassInterfaces(library, CLSID_CoordinateGeometry, geometry, 2);
    checkEnumerations(library);
    checkDatabaseRecordTypes(library);
}

// The library as loaded from the module file, whole or by its resource number.
void checkModuleResource(const std::wstring& path) {
    for (const std::wstring& name : {path, path + L"\\1"}) {
        ITypeLib* library = nullptr;
        if (!WT_HRESULT(LoadTypeLibEx(name.c_str(), REGKIND_NONE, &library), S_OK)) continue;
        TLIBATTR* attributes = nullptr;
        if (WT_HRESULT(library->GetLibAttr(&attributes), S_OK)) {
            WT_CHECK(IsEqualGUID(attributes->guid, LIBID_HALVIRALib));
            library->ReleaseTLibAttr(attributes);
        }
        library->Release();
    }
}

}  // namespace

int main() {
    if (!WT_HRESULT(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK)) {
        return wintest::finish();
    }
    ITypeLib* library = nullptr;
    if (WT_HRESULT(LoadRegTypeLib(LIBID_HALVIRALib, 4, 0, 0x0409, &library), S_OK)) {
        checkLibrary(library);
        library->Release();
    }
    const std::wstring path = registeredModulePath();
    if (WT_CHECK(!path.empty())) checkModuleResource(path);
    CoUninitialize();
    return wintest::finish();
}
