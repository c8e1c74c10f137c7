/*
 * Tests CString's editing, searching and conversions, the last two under both Shift-JIS and UTF-8.
 * The code page belongs to the whole process, so the tests that depend on it set it through
 * CodePageScope, which puts the previous one back when the block ends.
 */
#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "platform/framework/afxstr.h"
#include "platform/oleaut/oleauto.h"
#include "resources/resource.h"

namespace {

class CodePageScope {
public:
    // saved_ is initialised before the body runs, so it holds the page from before the change.
    // Nested scopes therefore unwind in order, each restoring what it found.
    explicit CodePageScope(UINT cp) : saved_(GetACP()) { SetACPForProcess(cp); }
    ~CodePageScope() { SetACPForProcess(saved_); }

private:
    UINT saved_;
};

TEST(CString, BasicOperations) {
    CString s("abc");
    s += "def";
    s += 'g';
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_TRUE(s == "abcdefg");
    EXPECT_EQ(s.Left(2), CString("ab"));
    EXPECT_EQ(s.Mid(5), CString("fg"));
    EXPECT_EQ(s.Mid(1, 2), CString("bc"));
    EXPECT_EQ(s.Mid(10), CString(""));
    EXPECT_EQ(s.Right(3), CString("efg"));
    EXPECT_EQ(s.Right(30), s);
    EXPECT_EQ(s.Find("cd"), 2);
    EXPECT_EQ(s.Find("cd", 3), -1);
    EXPECT_EQ(s.Find('g'), 6);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.Find("x", 99), -1);
    EXPECT_LT(CString("a").Compare("b"), 0);
    EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
    CString f;
    f.Format("%02d/%s", 7, "x");
    EXPECT_EQ(f, CString("07/x"));
    CString r("a;b;c");
    EXPECT_EQ(r.Replace(";", "--"), 2);
    EXPECT_EQ(r, CString("a--b--c"));
    char* buf = f.GetBuffer(10);
    buf[0] = 'Z';
    buf[1] = 0;
    // The zero written at index 1 makes the new length 1, although the buffer had grown to 10
    // bytes.
    f.ReleaseBuffer();
    EXPECT_EQ(f, CString("Z"));
    CString t("  x  ");
    t.TrimRight();
    EXPECT_EQ(t, CString("  x"));
}

TEST(CString, FindSkipsTrailBytesUnderShiftJis) {
    CodePageScope scope(CP_SHIFT_JIS);
    // "表" is 0x95 0x5C: its trail byte is the ASCII backslash.
    CString s("\x95\x5C" "a\\b");
    // The 0x5C at position 1 is a trail byte and is passed over. The real backslash follows the
    // two-byte character and 'a', at 2 + 1 = 3.
    EXPECT_EQ(s.Find('\\'), 3);
    EXPECT_EQ(s.Find("\\b"), 3);
    EXPECT_EQ(s.ReverseFind('\\'), 3);
    // "ポ" is 0x83 0x7C: its trail byte is '|'.
    CString name("\x83\x7C\x83\x58");
    EXPECT_EQ(name.Find('|'), -1);
    // A lead byte before a byte that cannot trail is a byte of its own.
    EXPECT_EQ(CString("\x83;").Find(';'), 1);
    CodePageScope utf8(CP_UTF8);
    // Under UTF-8 the pair 0x95 0x5C is not one character, so the same byte is now found at 1.
    EXPECT_EQ(CString("\x95\x5C" "a").Find('\\'), 1);
}

TEST(CString, BstrConversionFollowsTheAnsiCodePage) {
    {
        CodePageScope scope(CP_SHIFT_JIS);
        CString s("\x8E\xD0\x88\xF5");  // 社員
        BSTR b = s.AllocSysString();
        EXPECT_EQ(std::u16string(b), u"社員");
        EXPECT_EQ(CString::FromBstr(b), s);
        SysFreeString(b);
    }
    {
        CodePageScope scope(CP_UTF8);
        CString s("社員");
        BSTR b = s.AllocSysString();
        // The six UTF-8 bytes become two UTF-16 units, which is what a BSTR's length counts.
        EXPECT_EQ(SysStringLen(b), 2u);
        EXPECT_EQ(CString::FromBstr(b), s);
        BSTR again = nullptr;
        CString("x").SetSysString(&again);
        EXPECT_EQ(std::u16string(again), u"x");
        SysFreeString(again);
        SysFreeString(b);
        EXPECT_TRUE(CString::FromBstr(nullptr).IsEmpty());
    }
}

TEST(CString, StringResourcesComeInTheAnsiCodePage) {
    CString s;
    {
        CodePageScope scope(CP_UTF8);
        ASSERT_TRUE(s.LoadString(IDS_RS_CONVERSION));
        EXPECT_EQ(s, CString("レコードセット操作で、データ型の変換に失敗しました。"));
    }
    {
        CodePageScope scope(CP_SHIFT_JIS);
        ASSERT_TRUE(s.LoadString(IDS_RS_CONVERSION));
        // Each of these katakana takes two bytes in Shift-JIS, so four bytes hold both.
        EXPECT_EQ(s.Left(4), CString("\x83\x8C\x83\x52"));  // レコ
        EXPECT_EQ(WideToAnsi(AnsiToWide(s.Str(), CP_SHIFT_JIS), CP_UTF8),
                  "レコードセット操作で、データ型の変換に失敗しました。");
    }
    // s still holds the text loaded above, so the next check proves that a failed load clears it.
    EXPECT_FALSE(s.LoadString(12345));
    EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
