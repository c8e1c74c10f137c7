/*
 * Exercises the ownership and edge rules of the string, variant and array functions through their
 * public calls. The string tests cover the byte count kept before the characters and the treatment
 * of null as empty. The variant tests check that a copy has its own storage while a by-reference
 * variant owns nothing. The array tests follow bounds, locking and deep copies, and free sources
 * before copies to show that the two are independent.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/comobject.h"
#include "platform/oleaut/oleauto.h"

namespace {

TEST(Bstr, LengthPrefixAndNullHandling) {
    BSTR s = SysAllocString(u"Test");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    ULONG prefix;
    // The byte count lives in the four bytes before the pointer handed out: 4 units of 2 bytes
    // give 8, terminator excluded.
    std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(s[4], 0);
    SysFreeString(s);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR empty = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    // Null and a real zero-length string are different pointers but compare equal.
    EXPECT_EQ(BstrCompareOrdinal(empty, nullptr), 0);
    SysFreeString(empty);

    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    // Three bytes hold one whole 2-byte unit; the odd byte shows up only in the byte length.
    EXPECT_EQ(SysStringLen(odd), 1u);
    SysFreeString(odd);

    const OLECHAR withNul[] = {u'a', 0, u'b'};
    // The length comes from the caller, so the zero in the middle doesn't end the string.
    BSTR embedded = SysAllocStringLen(withNul, 3);
    EXPECT_EQ(SysStringLen(embedded), 3u);
    EXPECT_TRUE(SysReAllocString(&embedded, u"xy"));
    EXPECT_EQ(SysStringLen(embedded), 2u);
    SysFreeString(embedded);
}

TEST(Variant, CopyOwnsItsOwnString) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"abc");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Different pointers, so clearing a below leaves b's string valid.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(BstrCompareOrdinal(a.bstrVal, b.bstrVal), 0);
    VariantClear(&a);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(b.bstrVal), u"abc");
    // Copying over a variant that owns something frees it first.
    VARIANT c;
    VariantInit(&c);
    c.vt = VT_I4;
    c.lVal = 7;
    ASSERT_EQ(VariantCopy(&b, &c), S_OK);
    EXPECT_EQ(b.vt, VT_I4);
    EXPECT_EQ(VariantCopy(&b, &b), S_OK);
}

TEST(Variant, CopyIndDereferences) {
    LONG value = 12;
    VARIANT ref, out;
    VariantInit(&ref);
    VariantInit(&out);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &value;
    ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 12);

    BSTR s = SysAllocString(u"ref");
    // ref can be retagged without a clear since it owned nothing, and out still holds a plain
    // integer.
    ref.vt = VT_BSTR | VT_BYREF;
    ref.pbstrVal = &s;
    ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_NE(out.bstrVal, s);
    VariantClear(&out);
    VariantClear(&ref);  // by-reference variants own nothing
    SysFreeString(s);
}

TEST(Variant, ClearRejectsInvalidTypes) {
    VARIANT v;
    VariantInit(&v);
    // 15 is a gap in VARENUM, between VT_DECIMAL (14) and VT_I1 (16).
    v.vt = 15;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

TEST(SafeArray, ByteVectorBoundsAndLocking) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
    LONG lo, hi;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 3);
    // Dimensions count from 1, so a vector has no dimension 2.
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &hi), DISP_E_BADINDEX);
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);

    BYTE b = 9;
    LONG idx = 2;
    EXPECT_EQ(SafeArrayPutElement(psa, &idx, &b), S_OK);
    idx = 4;
    EXPECT_EQ(SafeArrayPutElement(psa, &idx, &b), DISP_E_BADINDEX);
    void* data;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(static_cast<BYTE*>(data)[2], 9);
    // A lock blocks destruction and leaves the array intact, as the copy made below relies on.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(psa);

    SAFEARRAY* copy;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    BYTE got = 0;
    idx = 2;
    EXPECT_EQ(SafeArrayGetElement(copy, &idx, &got), S_OK);
    EXPECT_EQ(got, 9);
    SafeArrayDestroy(copy);

    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
    // No elements: 0 + 0 - 1 puts the upper bound below the lower one.
    EXPECT_EQ(hi, -1);
    SafeArrayDestroy(empty);
}

TEST(SafeArray, StringAndVariantElementsAreOwned) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 1, 2);
    LONG idx = 1;
    BSTR s = SysAllocString(u"one");
    // Put takes the string itself, while Get below takes the address of a string variable.
    EXPECT_EQ(SafeArrayPutElement(psa, &idx, s), S_OK);
    SysFreeString(s);
    BSTR got = nullptr;
    EXPECT_EQ(SafeArrayGetElement(psa, &idx, &got), S_OK);
    EXPECT_EQ(std::u16string(got), u"one");
    SysFreeString(got);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    // v now owns psa, so clearing v takes the place of a SafeArrayDestroy call.
    v.parray = psa;
    VARIANT copy;
    VariantInit(&copy);
    EXPECT_EQ(VariantCopy(&copy, &v), S_OK);
    VariantClear(&v);
    VariantClear(&copy);

    SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_BSTR;
    item.bstrVal = SysAllocString(u"x");
    idx = 0;
    EXPECT_EQ(SafeArrayPutElement(vars, &idx, &item), S_OK);
    VariantClear(&item);
    SafeArrayDestroy(vars);
}

}  // namespace
