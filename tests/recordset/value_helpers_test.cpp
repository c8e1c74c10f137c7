/*
 * Checks three value helpers: turning a field's default-value text into a variant, measuring a
 * text without its trailing blanks, and comparing two variants. The first two are called on a
 * MemoryEngine that is not opened, as they work on their arguments alone. Show reduces a variant
 * to its type number and text, so that a table of cases can state both in one string.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>

#include "tests/recordset/memory_engine.h"
#include "tests/recordset/test_support.h"

namespace {

// "vt:text" of a variant, for compact expectations.
std::string Show(const VARIANT& v) {
    // Null is answered first because it has no text form, and the conversion below would report it
    // as "?".
    if (v.vt == VT_NULL) return "NULL";
    COleVariant text;
    // The fixed US English locale keeps the decimal point a point, so 1.5 reads the same whatever
    // the user's settings.
    if (FAILED(VariantChangeTypeEx(&text, &v, 0x0409, 0, VT_BSTR))) return "?";
    return std::to_string(v.vt) + ":" + CString::FromBstr(text.bstrVal).Str();
}

// For type 1, exactly "No", "False" and "0" give false; other spellings, such as "no", give true.
// Type 10 drops the outer quotes when text stands between them, leaves a bare pair as it is, and
// does not undo doubled quotes inside. Text that does not convert becomes Null: 40000 is beyond
// the 32767 of type 3's 16-bit result.
TEST(DefaultValueToVariant, EveryTypeCode) {
    MemoryEngine e;
    struct Case {
        int type;
        const char* text;
        const char* expected;
    } cases[] = {
        {10, "", "NULL"},         {1, "", "NULL"},           {4, "", "NULL"},
        {10, "\"abc\"", "8:abc"}, {10, "\"\"", "8:\"\""},     {10, "\"", "8:\""},
        {10, "\"abc", "8:\"abc"}, {12, "\"a\"\"b\"", "8:a\"\"b"}, {10, "plain", "8:plain"},
        {1, "No", "11:0"},        {1, "False", "11:0"},      {1, "0", "11:0"},
        {1, "no", "11:-1"},       {1, "FALSE", "11:-1"},     {1, "Yes", "11:-1"},
        {1, "1", "11:-1"},        {1, "-1", "11:-1"},        {2, "200", "17:200"},
        {3, "40000", "NULL"},     {3, "-12", "2:-12"},       {4, "abc", "NULL"},
        {4, "123", "3:123"},      {5, "1.5", "6:1.5"},       {6, "0.5", "4:0.5"},
        {7, "2.25", "5:2.25"},    {8, "date()", "NULL"},     {8, "Now", "NULL"},
        {9, "x", "NULL"},         {11, "x", "NULL"},         {0, "x", "NULL"},
        {15, "x", "NULL"},        {-1, "x", "NULL"},         {13, "1", "NULL"},
        {0x1000A, "abc", "8:abc"},  // only the low 16 bits count
    };
    for (const auto& c : cases) {
        VARIANT out;
        out.vt = VT_I4;  // not freed: the operation initialises it
        e.DefaultValueToVariant(c.type, c.text, &out);
        EXPECT_EQ(Show(out), c.expected) << c.type << " " << c.text;
        VariantClear(&out);
    }
}

// The spelling must match, since "date()" and "Now" gave Null above. Both expressions give date
// and time together, as a string and not as VT_DATE.
TEST(DefaultValueToVariant, DateExpressionsGiveTheCurrentTimeAsText) {
    MemoryEngine e;
    for (const char* expr : {"Date()", "Now()"}) {
        std::time_t before = std::time(nullptr);
        VARIANT out;
        e.DefaultValueToVariant(8, expr, &out);
        ASSERT_EQ(out.vt, VT_BSTR);
        std::string text = CString::FromBstr(out.bstrVal).Str();
        // The shape "yyyy/mm/dd hh:mm:ss": 9 stands for any digit.
        std::string shape = text;
        // Digits are folded to 9 so that the pattern can be compared without knowing the time. The
        // cast is needed because isdigit does not accept a negative char.
        for (char& c : shape)
            if (std::isdigit(static_cast<unsigned char>(c))) c = '9';
        EXPECT_EQ(shape, "9999/99/99 99:99:99") << text;
        std::tm tm;
        localtime_r(&before, &tm);
        // Compares the year alone, as the later parts may have moved on since the time was taken.
        EXPECT_EQ(text.substr(0, 4), std::to_string(tm.tm_year + 1900));
        VariantClear(&out);
    }
    VARIANT out;
    // A literal date goes the other way and becomes a real VT_DATE.
    e.DefaultValueToVariant(8, "2024/03/05", &out);
    EXPECT_EQ(out.vt, VT_DATE);
}

// Returns a byte count and takes the length from its caller, not from a terminator. A tab is not a
// blank here, and a double-byte character before the blank counts as two.
TEST(TrimmedLength, OnlyBlanksAreDropped) {
    MemoryEngine e;
    EXPECT_EQ(e.TrimmedLength("    ", 4), 0);
    EXPECT_EQ(e.TrimmedLength("ab  ", 4), 2);
    EXPECT_EQ(e.TrimmedLength("a\t", 2), 2);
    EXPECT_EQ(e.TrimmedLength("abc", 0), 0);
    EXPECT_EQ(e.TrimmedLength("ab  cd", 4), 2);  // bytes past the length are not read
    EXPECT_EQ(e.TrimmedLength("\x82\xa0 ", 3), 2);
}

TEST(VariantsEqual, SameTypesByValueOthersByText) {
    COleVariant abc("abc"), ABC("ABC"), abc2("abc");
    // Text is compared with case.
    EXPECT_FALSE(VariantsEqual(&abc, &ABC));
    EXPECT_TRUE(VariantsEqual(&abc, &abc2));
    COleVariant i2(static_cast<short>(5)), i4(static_cast<LONG>(5)), t12("12"),
        i12(static_cast<LONG>(12));
    // Different types are compared as text: the short 5 and the LONG 5 both read "5", and 12
    // equals "12".
    EXPECT_TRUE(VariantsEqual(&i2, &i4));
    EXPECT_TRUE(VariantsEqual(&i12, &t12));
    COleVariant n1, n2, e1, e2, empty("");
    n1.vt = n2.vt = VT_NULL;
    // Null is not equal even to another Null, whereas two empty variants are equal, and an empty
    // one equals the empty text.
    EXPECT_FALSE(VariantsEqual(&n1, &n2));
    EXPECT_TRUE(VariantsEqual(&e1, &e2));
    EXPECT_TRUE(VariantsEqual(&e1, &empty));
    COleVariant t(static_cast<short>(-1), VT_BOOL), one;
    one.vt = VT_BOOL;
    one.boolVal = 1;
    // Both are VT_BOOL, so the stored values decide: -1 and 1 differ although either counts as
    // true.
    EXPECT_FALSE(VariantsEqual(&t, &one));
    VARIANT a1, a2;
    VariantInit(&a1);
    VariantInit(&a2);
    a1.vt = a2.vt = VT_ARRAY | VT_UI1;
    a1.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
    a2.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
    // Arrays of the same type and length still compare as unequal.
    EXPECT_FALSE(VariantsEqual(&a1, &a2));
    // A plain VARIANT has no destructor, so the arrays are freed by hand.
    VariantClear(&a1);
    VariantClear(&a2);
    // A null BSTR reads as the empty text.
    VARIANT nb;
    VariantInit(&nb);
    nb.vt = VT_BSTR;
    EXPECT_TRUE(VariantsEqual(&nb, &empty));
    COleVariant r8(2.5), cy;
    cy.vt = VT_CY;
    // Currency is stored in ten-thousandths, so 25000 is 2.5 and matches the double as text.
    cy.cyVal.int64 = 25000;
    EXPECT_TRUE(VariantsEqual(&r8, &cy));
}

}  // namespace
