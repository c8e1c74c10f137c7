/*
 * Checks that a COleVariant owns its value: copying duplicates the string, Detach and Attach move
 * it from holder to holder, and a failed ChangeType leaves it as it was.
 */
#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "platform/framework/afxole.h"

namespace {

TEST(COleVariant, OwnsAndCopiesItsValue) {
    COleVariant a("abc");
    EXPECT_EQ(a.vt, VT_BSTR);
    COleVariant b(a);
    // Different pointers with equal text show that the copy has a BSTR of its own, so each
    // destructor can free its own.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_TRUE(a == b);
    b = COleVariant(static_cast<LONG>(5));
    EXPECT_EQ(b.vt, VT_I4);
    COleVariant flag(static_cast<short>(1), VT_BOOL);
    EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
    COleVariant null(static_cast<LPCSTR>(nullptr));
    EXPECT_EQ(null.vt, VT_NULL);

    VARIANT raw = a.Detach();
    EXPECT_EQ(a.vt, VT_EMPTY);
    COleVariant c;
    c.Attach(raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(c.bstrVal), u"abc");
    EXPECT_EQ(c.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c.vt, VT_BSTR);
    COleVariant n("12");
    EXPECT_EQ(n.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(n.lVal, 12);
}

}  // namespace
