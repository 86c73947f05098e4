// Stand-in automation types: BSTR memory layout, SAFEARRAY bounds and locking, VARIANT
// layout, clearing and copying.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "com_standin/com_standin.h"

namespace {

// Pins down the memory layout and ownership rules of the automation types. The string tests read
// the byte count stored in the four bytes before the text, and the array tests follow bounds, lock
// counts and refusals. The VARIANT tests build on both, since a VARIANT can own a string, an array
// or an interface reference that copying must duplicate and clearing must free. Static assertions
// fix the field offsets at build time.
uint32_t storedByteLength(BSTR bstr) {
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<const BYTE*>(bstr) - 4, sizeof length);
    return length;
}

// ---- BSTR ----------------------------------------------------------------------------------

TEST(Bstr, LengthPrefixedAndZeroTerminated) {
    BSTR s = SysAllocString(u"Zone 32N");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 8u);
    EXPECT_EQ(SysStringByteLen(s), 16u);
    // The prefix counts bytes and leaves out the terminator: 8 characters of 2 bytes give 16, not
    // 18.
    EXPECT_EQ(storedByteLength(s), 16u);
    EXPECT_EQ(s[8], 0);
    EXPECT_EQ(std::u16string(s), u"Zone 32N");
    SysFreeString(s);
}

TEST(Bstr, CountedLengthsKeepEmbeddedZerosAndOddBytes) {
    // The zero at index 1 would end a terminated copy after one character; the counted call must
    // keep all four.
    const OLECHAR text[] = {u'a', 0, u'b', u'c'};
    BSTR counted = SysAllocStringLen(text, 4);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(SysStringLen(counted), 4u);
    EXPECT_EQ(std::memcmp(counted, text, sizeof text), 0);
    EXPECT_EQ(counted[4], 0);

    BSTR zeros = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    // With a null source the text is zero-filled. The OR covers the three characters asked for and
    // the terminator at index 3.
    EXPECT_EQ(zeros[0] | zeros[1] | zeros[2] | zeros[3], 0);

    // Bytes are taken as they are; an odd count still ends in a zero character.
    const char bytes[] = {'K', 'V', 'R'};
    BSTR raw = SysAllocStringByteLen(bytes, 3);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(SysStringByteLen(raw), 3u);
    // The character count rounds down: 3 bytes / 2 = 1. The terminator then starts at the odd
    // offset 3 and takes bytes 3 and 4.
    EXPECT_EQ(SysStringLen(raw), 1u);
    const BYTE* rawBytes = reinterpret_cast<const BYTE*>(raw);
    EXPECT_EQ(std::memcmp(rawBytes, bytes, 3), 0);
    EXPECT_EQ(rawBytes[3], 0);
    EXPECT_EQ(rawBytes[4], 0);

    BSTR empty = SysAllocString(u"");
    // An empty string is still a real allocation, unlike null, although both report length 0.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);

    for (BSTR s : {counted, zeros, raw, empty}) SysFreeString(s);
}

TEST(Bstr, NullIsTheEmptyString) {
    // A null source gives a null BSTR, and the length and free calls accept null, so callers need
    // no check of their own.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, ReallocateFromItsOwnText) {
    BSTR s = SysAllocString(u"Transverse Mercator");
    // Skips the 11 characters of "Transverse " and leaves the 8 of "Mercator". The new text must
    // be copied before the old block is freed, or the source would dangle.
    ASSERT_TRUE(SysReAllocString(&s, s + 11));  // source lies inside the old string
    EXPECT_EQ(std::u16string(s), u"Mercator");
    EXPECT_EQ(SysStringLen(s), 8u);
    ASSERT_TRUE(SysReAllocStringLen(&s, s, 4));
    EXPECT_EQ(std::u16string(s), u"Merc");
    // A null source counts as success and leaves s null, so nothing remains to be freed at the
    // end.
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

// ---- SAFEARRAY -----------------------------------------------------------------------------

TEST(SafeArray, VectorBoundsTypeAndData) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 138);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
    EXPECT_NE(psa->fFeatures & FADF_HAVEVARTYPE, 0);
    // Both start at -1 so that a lower bound of 0 can only come from the call.
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    // The upper bound is inclusive: 0 + 138 - 1 = 137.
    EXPECT_EQ(upper, 137);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    // Dimensions are numbered from 1, so for a vector both 0 and 2 are out of range.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &upper), DISP_E_BADINDEX);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    const BYTE* bytes = static_cast<const BYTE*>(data);
    for (int i = 0; i < 138; ++i) ASSERT_EQ(bytes[i], 0) << "elements start zeroed";
    std::memset(data, 0xA5, 138);
    EXPECT_EQ(psa->cLocks, 1u);
    // The access call above holds a lock. Destroying must fail and leave the array intact, because
    // it is still used below.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // The count is back at 0, so another unlock is an error and must not wrap the count; the
    // destroy that follows still succeeds.
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, OffsetAndEmptyBounds) {
    // Zero elements starting at -3. The upper bound is -3 + 0 - 1 = -4, and one below the lower
    // bound is how an empty dimension shows itself.
    SAFEARRAYBOUND bound = {0, -3};
    SAFEARRAY* psa = SafeArrayCreate(VT_R8, 1, &bound);
    ASSERT_NE(psa, nullptr);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, -3);
    EXPECT_EQ(upper, -4);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, ElementSizesAndRejectedShapes) {
    struct {
        VARTYPE vt;
        UINT size;
    } const kSizes[] = {
        {VT_UI1, 1},
        {VT_I2, 2},
        {VT_BOOL, 2},
        {VT_I4, 4},
        {VT_R4, 4},
        {VT_R8, 8},
        {VT_BSTR, sizeof(BSTR)},
        {VT_VARIANT, sizeof(VARIANT)},
    };
    for (const auto& c : kSizes) {
        SAFEARRAY* psa = SafeArrayCreateVector(c.vt, 1, 2);
        ASSERT_NE(psa, nullptr) << c.vt;
        EXPECT_EQ(SafeArrayGetElemsize(psa), c.size) << c.vt;
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
    SAFEARRAYBOUND two[2] = {{2, 0}, {3, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    // 0xFFFFFFFF elements of 8 bytes need 34,359,738,360 bytes, which does not fit in 32 bits; a
    // wrapped product would give a block far too small.
    EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0xFFFFFFFFu), nullptr) << "size overflows";
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
}

// ---- VARIANT -------------------------------------------------------------------------------

// The Windows layout: type first, value eight bytes on, two pointers wide.
static_assert(offsetof(VARIANT, vt) == 0, "vt first");
// The 2-byte type and three 2-byte reserved words make 8.
static_assert(offsetof(VARIANT, lVal) == 8, "value after the type and three reserved words");
static_assert(offsetof(VARIANT, dblVal) == 8 && offsetof(VARIANT, bstrVal) == 8, "one union");
// With 8-byte pointers the same formula gives 24.
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "16 bytes on 32-bit Windows");
static_assert(sizeof(SAFEARRAYBOUND) == 8, "count then lower bound");
// With 8-byte pointers, alignment moves pvData from offset 12 up to 16; the bounds follow directly
// after the pointer.
constexpr size_t kDataOffset = sizeof(void*) == 4 ? 12 : 16;  // after four 32-bit fields
static_assert(offsetof(SAFEARRAY, pvData) == kDataOffset &&
                  offsetof(SAFEARRAY, rgsabound) == kDataOffset + sizeof(void*),
              "array descriptor layout");

// The numbers are fixed by the Automation ABI. VT_ARRAY and VT_BYREF are flag bits combined with
// an element type, so a byte array is 0x2000 | 17 = 0x2011.
TEST(Variant, TypeCodes) {
    struct {
        int code;
        int value;
    } const kCodes[] = {
        {VT_EMPTY, 0}, {VT_I2, 2},         {VT_I4, 3},         {VT_R8, 5},
        {VT_BSTR, 8},  {VT_BOOL, 11},      {VT_VARIANT, 12},   {VT_UNKNOWN, 13},
        {VT_UI1, 17},  {VT_ARRAY, 0x2000}, {VT_BYREF, 0x4000},
    };
    for (const auto& c : kCodes) EXPECT_EQ(c.code, c.value);
    // True is -1, all sixteen bits set, so comparing a VARIANT_BOOL with 1 would miss it.
    EXPECT_EQ(VARIANT_TRUE, -1);
    EXPECT_EQ(VARIANT_FALSE, 0);
}

// Counts references, so that copies and clears can be checked.
struct CountedObject : IUnknown {
    // Starts with the reference held by the test. Release does not delete the object, so it can
    // live on the stack and its count can be read after reaching 0.
    LONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

TEST(Variant, CopyIsDeepAndClearFrees) {
    VARIANT source, copy;
    VariantInit(&source);
    VariantInit(&copy);
    EXPECT_EQ(source.vt, VT_EMPTY);

    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"GDA94");
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    // Changing the source afterwards shows that the copy has its own characters and not just
    // another pointer to them.
    source.bstrVal[0] = u'X';
    EXPECT_EQ(std::u16string(copy.bstrVal), u"GDA94");

    // Copying over a held string frees it first (no leak under the sanitizer).
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(bytes.parray, nullptr);
    // A marker away from index 0, to show that the contents are copied and not only the bounds.
    static_cast<BYTE*>(bytes.parray->pvData)[2] = 7;
    ASSERT_EQ(VariantCopy(&copy, &bytes), S_OK);
    EXPECT_EQ(copy.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(copy.parray, bytes.parray);
    EXPECT_EQ(static_cast<BYTE*>(copy.parray->pvData)[2], 7);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(copy.parray, 1, &upper), S_OK);
    EXPECT_EQ(upper, 3);

    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(source.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&bytes), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    // The first clear left the type VT_EMPTY, so clearing again has nothing to free and still
    // succeeds.
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(Variant, InterfacesReferencedAndByRefShared) {
    CountedObject object;
    VARIANT held, copy;
    VariantInit(&held);
    VariantInit(&copy);
    held.vt = VT_UNKNOWN;
    held.punkVal = &object;
    // The count goes from 1 to 2 with the copy; each clear then gives one back, down to 0.
    ASSERT_EQ(VariantCopy(&copy, &held), S_OK);
    EXPECT_EQ(object.references, 2);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&held), S_OK);
    EXPECT_EQ(object.references, 0);

    double value = 2.5;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_R8;
    byRef.pdblVal = &value;
    // For a by-reference value only the pointer is copied. Clearing must neither free nor change
    // the target, here a local variable.
    ASSERT_EQ(VariantCopy(&copy, &byRef), S_OK);
    EXPECT_EQ(copy.pdblVal, &value);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(value, 2.5);
}

TEST(Variant, BadTypeAndLockedArrayAreRefused) {
    VARIANT v;
    VariantInit(&v);
    // Not a valid type code. Clear and copy must both refuse it instead of guessing what the value
    // owns; nothing is owned here, so the type can simply be overwritten below.
    v.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    VARIANT copy;
    VariantInit(&copy);
    EXPECT_EQ(VariantCopy(&copy, &v), DISP_E_BADVARTYPE);

    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, 1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    // A refused clear must leave the type as it was. Were it reset to VT_EMPTY, the final clear
    // would skip the array and leak it.
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(SafeArray, ArraysOfStringsAndVariantsOwnTheirElements) {
    SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(names, nullptr);
    BSTR* items = static_cast<BSTR*>(names->pvData);
    items[0] = SysAllocString(u"north");
    items[1] = SysAllocString(u"east");
    SAFEARRAY* copy = nullptr;
    // Each string is duplicated. If the two arrays shared pointers, destroying the second would
    // free the strings again.
    ASSERT_EQ(SafeArrayCopy(names, &copy), S_OK);
    BSTR* copied = static_cast<BSTR*>(copy->pvData);
    EXPECT_NE(copied[0], items[0]);
    EXPECT_EQ(std::u16string(copied[1]), u"east");
    EXPECT_EQ(SafeArrayDestroy(names), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ASSERT_NE(values, nullptr);
    VARIANT* slot = static_cast<VARIANT*>(values->pvData);
    // A new slot is zeroed and so already a valid empty VARIANT, which can be destroyed without
    // being filled.
    EXPECT_EQ(slot->vt, VT_EMPTY);
    slot->vt = VT_BSTR;
    slot->bstrVal = SysAllocString(u"freed with the array");
    // Destroying the array clears each VARIANT in it, so the string is not freed separately.
    EXPECT_EQ(SafeArrayDestroy(values), S_OK);
}

}  // namespace
