// BSTR, SAFEARRAY and VARIANT handling of the stand-in.
#include "oleauto.h"

#include <cstdlib>
#include <cstring>

// ---- BSTR ----------------------------------------------------------------------------------

namespace {

// Longest string in bytes; keeps the length prefix and the allocation size from overflowing.
constexpr uint64_t kMaxBstrBytes = 0x7FFFFFF0u;
constexpr size_t kBstrPrefix = sizeof(uint32_t);
constexpr size_t kBstrTerminator = sizeof(OLECHAR);

// Valid for pointers made by allocateBstr, since it steps back over the length stored there. A
// null bstr must be handled by the caller beforehand.
uint32_t* bstrPrefix(BSTR bstr) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<BYTE*>(bstr) - kBstrPrefix);
}

// A BSTR of byteCount bytes, filled from source (or zeros) and zero-terminated.
BSTR allocateBstr(const void* source, uint64_t byteCount) {
    // The count arrives in 64 bits so that this test sees the true size. For 0x80000001 characters
    // the doubled count is 0x100000002, which 32 bits would cut down to 2.
    if (byteCount > kMaxBstrBytes) return nullptr;
    const size_t bytes = static_cast<size_t>(byteCount);
    // A two-character text takes 4 bytes of length, 4 of text and 2 of terminator, 10 in all, and
    // the returned pointer lies 4 bytes into the block. It must therefore be freed through
    // SysFreeString, not with free directly.
    BYTE* block = static_cast<BYTE*>(std::malloc(kBstrPrefix + bytes + kBstrTerminator));
    if (block == nullptr) return nullptr;
    const uint32_t length = static_cast<uint32_t>(bytes);
    std::memcpy(block, &length, sizeof length);
    BYTE* text = block + kBstrPrefix;
    if (source != nullptr) {
        std::memcpy(text, source, bytes);
    } else {
        std::memset(text, 0, bytes);
    }
    std::memset(text + bytes, 0, kBstrTerminator);
    return reinterpret_cast<BSTR>(text);
}

uint64_t textLength(const OLECHAR* text) {
    uint64_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

// The copy ends at the first zero unit. Text with embedded zeros needs SysAllocStringLen or
// SysAllocStringByteLen, which go by the given count.
BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    return allocateBstr(psz, textLength(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    return allocateBstr(strIn, static_cast<uint64_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return allocateBstr(psz, len); }

UINT SysStringByteLen(BSTR bstr) {
    if (bstr == nullptr) return 0;
    uint32_t length;
    std::memcpy(&length, bstrPrefix(bstr), sizeof length);
    return length;
}

// An odd byte length, possible through SysAllocStringByteLen, is rounded down: 5 bytes count as 2
// characters.
UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

void SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) std::free(bstrPrefix(bstrString));
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (pbstr == nullptr) return FALSE;
    BSTR copy = nullptr;
    if (psz != nullptr) {
        copy = SysAllocString(psz);  // before freeing: psz may lie inside *pbstr
        if (copy == nullptr) return FALSE;
    }
    // Freed once the copy exists, so a failed allocation leaves *pbstr usable. With a null psz no
    // copy is made, *pbstr becomes null and the call still succeeds.
    SysFreeString(*pbstr);
    *pbstr = copy;
    return TRUE;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, unsigned int len) {
    if (pbstr == nullptr) return FALSE;
    // Unlike SysReAllocString, a null psz does not give a null string here but len zero
    // characters. The copy again comes before the free, as psz may point into *pbstr.
    BSTR copy = SysAllocStringLen(psz, len);
    if (copy == nullptr) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = copy;
    return TRUE;
}

// ---- SAFEARRAY -----------------------------------------------------------------------------

namespace {

// The array descriptor is preceded by a header whose last four bytes hold the element type,
// where Windows keeps it for FADF_HAVEVARTYPE arrays.
constexpr size_t kArrayHeader = 16;

// Size of one element of an array of vt; 0 when such an array cannot be made.
ULONG elementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return 4;
        case VT_R8:
        case VT_DATE:
        case VT_CY:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(IUnknown*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

// Marks the element types that own something. clearElements and SafeArrayCopy go by these bits, so
// a type without one is treated as plain bytes.
USHORT typeFeatures(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

// The four bytes directly before the descriptor, inside the kArrayHeader bytes that
// SafeArrayCreate allocates. SafeArrayGetVartype reads them when FADF_HAVEVARTYPE is set.
DWORD* storedVartype(SAFEARRAY* psa) {
    return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(psa) - sizeof(DWORD));
}

ULONG elementCount(const SAFEARRAY* psa) {
    ULONG count = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) count *= psa->rgsabound[d].cElements;
    return count;
}

// Frees what the elements hold and zeroes them.
void clearElements(SAFEARRAY* psa) {
    if (psa->pvData == nullptr) return;
    const ULONG count = elementCount(psa);
    if (psa->fFeatures & FADF_BSTR) {
        BSTR* items = static_cast<BSTR*>(psa->pvData);
        for (ULONG i = 0; i < count; ++i) SysFreeString(items[i]);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown** items = static_cast<IUnknown**>(psa->pvData);
        for (ULONG i = 0; i < count; ++i) {
            if (items[i] != nullptr) items[i]->Release();
        }
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* items = static_cast<VARIANT*>(psa->pvData);
        for (ULONG i = 0; i < count; ++i) VariantClear(&items[i]);
    }
    // Zeroed elements are null strings, null interfaces or VT_EMPTY variants, so clearing a second
    // time would release nothing twice.
    std::memset(psa->pvData, 0, static_cast<size_t>(count) * psa->cbElements);
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims != 1 || rgsabound == nullptr) return nullptr;
    const ULONG size = elementSize(vt);
    if (size == 0) return nullptr;
    // Multiplied in 64 bits: 0x20000000 elements of 8 bytes make 0x100000000, which would wrap to
    // 0 in 32 bits and pass the limit below.
    const uint64_t dataBytes = static_cast<uint64_t>(rgsabound[0].cElements) * size;
    if (dataBytes > 0x7FFFFFFFu) return nullptr;

    BYTE* block = static_cast<BYTE*>(std::calloc(1, kArrayHeader + sizeof(SAFEARRAY)));
    if (block == nullptr) return nullptr;
    // An empty array still gets one byte, so that a null result can mean nothing but failure. The
    // zero fill matters as well: an array filled only in part can be destroyed at any point.
    void* data = std::calloc(1, dataBytes == 0 ? 1 : static_cast<size_t>(dataBytes));
    if (data == nullptr) {
        std::free(block);
        return nullptr;
    }
    SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + kArrayHeader);
    *storedVartype(psa) = vt;
    psa->cDims = 1;
    psa->fFeatures = FADF_HAVEVARTYPE | typeFeatures(vt);
    psa->cbElements = size;
    psa->cLocks = 0;
    psa->pvData = data;
    psa->rgsabound[0] = rgsabound[0];
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound = {cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    // Refusing here keeps a pointer obtained from SafeArrayAccessData valid until the matching
    // SafeArrayUnaccessData. The caller still owns the array after this result.
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    // The elements go first, as clearElements needs both the data and the descriptor. The
    // descriptor is then freed from the start of its block, 16 bytes earlier, so the array must
    // have come from SafeArrayCreate.
    clearElements(psa);
    std::free(psa->pvData);
    std::free(reinterpret_cast<BYTE*>(psa) - kArrayHeader);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr) return S_OK;
    VARTYPE vt = VT_EMPTY;
    HRESULT hr = SafeArrayGetVartype(psa, &vt);
    if (FAILED(hr)) return hr;
    // The copy starts zeroed and with a lock count of its own, so a locked source can be copied
    // and the copy is unlocked.
    SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, psa->rgsabound);
    if (copy == nullptr) return E_OUTOFMEMORY;
    const ULONG count = elementCount(psa);
    if (psa->fFeatures & FADF_BSTR) {
        const BSTR* from = static_cast<const BSTR*>(psa->pvData);
        BSTR* to = static_cast<BSTR*>(copy->pvData);
        for (ULONG i = 0; i < count; ++i) {
            if (from[i] == nullptr) continue;
            // Copied by byte length, which keeps embedded zeros and an odd last byte.
            to[i] =
                SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from[i]), SysStringByteLen(from[i]));
            if (to[i] == nullptr) hr = E_OUTOFMEMORY;
        }
    } else if (psa->fFeatures & FADF_VARIANT) {
        const VARIANT* from = static_cast<const VARIANT*>(psa->pvData);
        VARIANT* to = static_cast<VARIANT*>(copy->pvData);
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) hr = VariantCopy(&to[i], &from[i]);
    } else {
        // The raw copy also duplicates interface pointers; the loop below then adds the reference
        // that each non-null pointer in the copy needs.
        std::memcpy(copy->pvData, psa->pvData, static_cast<size_t>(count) * psa->cbElements);
        if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown** items = static_cast<IUnknown**>(copy->pvData);
            for (ULONG i = 0; i < count; ++i) {
                if (items[i] != nullptr) items[i]->AddRef();
            }
        }
    }
    if (FAILED(hr)) {
        // Elements not reached are still zero, so this frees just what was copied. *ppsaOut stays
        // null.
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    // The ceiling keeps the count from running on without end when locks are not paired with
    // unlocks.
    if (psa->cLocks >= 65535) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) {
        *ppvData = nullptr;
        return hr;
    }
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // Bounds are indexed from the last dimension back, so dimension 1 is at cDims - 1, which is 0
    // for the arrays made here. With lower bound 5 and 3 elements the upper bound is 7; an empty
    // array with lower bound 0 gives -1.
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
    // The stored type comes first because it is exact; the feature bits can name just the four
    // owning types. Without either, the type is unknown and the call fails.
    if (psa->fFeatures & FADF_HAVEVARTYPE) {
        *pvt = static_cast<VARTYPE>(*storedVartype(psa));
    } else if (psa->fFeatures & FADF_BSTR) {
        *pvt = VT_BSTR;
    } else if (psa->fFeatures & FADF_UNKNOWN) {
        *pvt = VT_UNKNOWN;
    } else if (psa->fFeatures & FADF_DISPATCH) {
        *pvt = VT_DISPATCH;
    } else if (psa->fFeatures & FADF_VARIANT) {
        *pvt = VT_VARIANT;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

// ---- VARIANT -------------------------------------------------------------------------------

namespace {

// Accepts a type word made of a base type plus VT_ARRAY and VT_BYREF; other flag bits are refused.
// VT_EMPTY and VT_NULL must stand alone, VT_VARIANT needs one of the two flags, and VT_DECIMAL
// needs VT_BYREF. So VT_ARRAY | VT_I4 passes and a plain VT_VARIANT does not.
bool isKnownType(VARTYPE vt) {
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
    if ((vt & VT_ARRAY) && (vt & VT_BYREF) == 0 && elementSize(base) == 0) return false;
    switch (base) {
        case VT_EMPTY:
        case VT_NULL:
            return (vt & (VT_ARRAY | VT_BYREF)) == 0;
        case VT_VARIANT:
            return (vt & (VT_ARRAY | VT_BYREF)) != 0;
        case VT_DECIMAL:
            return (vt & VT_BYREF) != 0;
        default:
            return elementSize(base) != 0;
    }
}

}  // namespace

// Frees nothing, so it suits fresh memory. A variant that holds a value goes through VariantClear,
// which in turn must not be given uninitialised memory because it reads vt.
void VariantInit(VARIANTARG* pvarg) {
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvargDest) {
    if (pvargDest == nullptr) return E_INVALIDARG;
    const VARTYPE vt = pvargDest->vt;
    if (!isKnownType(vt)) return DISP_E_BADVARTYPE;
    if ((vt & VT_BYREF) == 0) {
        if (vt & VT_ARRAY) {
            if (pvargDest->parray != nullptr) {
                const HRESULT hr = SafeArrayDestroy(pvargDest->parray);
                // A locked array stops the clearing before the reset below, so the variant keeps
                // its type and still owns the array.
                if (FAILED(hr)) return hr;
            }
        } else if (vt == VT_BSTR) {
            SysFreeString(pvargDest->bstrVal);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            // VT_DISPATCH values are released through punkVal too, since the union has no separate
            // member for them.
            if (pvargDest->punkVal != nullptr) pvargDest->punkVal->Release();
        }
    }
    VariantInit(pvargDest);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    // Copying onto itself has to end here, because clearing the destination would destroy the
    // source.
    if (pvargDest == pvargSrc) return S_OK;
    const VARTYPE vt = pvargSrc->vt;
    // Checked before the destination is cleared, so an unknown source type leaves the
    // destination's value alone.
    if (!isKnownType(vt)) return DISP_E_BADVARTYPE;
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;

    // The bitwise copy settles plain and by-reference values. Owned ones are replaced in this
    // local, and the destination is written once that has worked; after a failure it stays
    // VT_EMPTY.
    VARIANT copy = *pvargSrc;
    if ((vt & VT_BYREF) == 0) {
        if (vt & VT_ARRAY) {
            hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        } else if (vt == VT_BSTR && pvargSrc->bstrVal != nullptr) {
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                 SysStringByteLen(pvargSrc->bstrVal));
            if (copy.bstrVal == nullptr) hr = E_OUTOFMEMORY;
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvargSrc->punkVal != nullptr) {
            pvargSrc->punkVal->AddRef();
        }
    }
    if (FAILED(hr)) return hr;
    *pvargDest = copy;
    return S_OK;
}
