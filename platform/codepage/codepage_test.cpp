#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { SetACPForProcess(saved_); }
    UINT saved_ = GetACP();
};

// The bytes WideCharToMultiByte writes, or "fails" with GetLastError's code.
std::string Encoded(UINT codePage, DWORD flags, std::u16string_view text) {
    SetLastError(0);
    char out[16];
    int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out,
                                sizeof out, nullptr, nullptr);
    if (n == 0) return "fails " + std::to_string(GetLastError());
    return std::string(out, static_cast<size_t>(n));
}

std::u16string Decoded(UINT codePage, DWORD flags, std::string_view bytes) {
    SetLastError(0);
    WCHAR out[16];
    int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out, 16);
    if (n == 0) {
        std::string failure = "fails " + std::to_string(GetLastError());
        return std::u16string(failure.begin(), failure.end());
    }
    return std::u16string(out, static_cast<size_t>(n));
}

const std::string kNoTranslation = "fails " + std::to_string(ERROR_NO_UNICODE_TRANSLATION);
const std::string kBadFlags = "fails " + std::to_string(ERROR_INVALID_FLAGS);

TEST_F(CodePageTest, AnsiCodePageCanBeSetOnlyToSupportedPages) {
    EXPECT_TRUE(SetACPForProcess(CP_SHIFT_JIS));
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_FALSE(SetACPForProcess(1252));
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_TRUE(SetACPForProcess(CP_UTF8));
    EXPECT_EQ(GetACP(), 65001u);
}

TEST_F(CodePageTest, LeadBytesFollowTheAnsiCodePage) {
    SetACPForProcess(CP_SHIFT_JIS);
    for (int b = 0; b < 256; ++b) {
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)) != 0, lead) << b;
    }
    SetACPForProcess(CP_UTF8);
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(IsDBCSLeadByte(static_cast<BYTE>(b))) << b;
}

TEST_F(CodePageTest, ShiftJisMappingMatchesCodePage932) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"\x5C\x7E", u"\\~"},
        {"\x8E\xD0\x88\xF5", u"社員"},
        {"\x81\x60", u"\uFF5E"},
        {"\x87\x40", u"\u2460"},
        {"\xFA\x40", u"\u2170"},
        {"\xF0\x40", u"\uE000"},
        {"\xB1\xDF", u"\uFF71\uFF9F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToWide(c.bytes, CP_SHIFT_JIS), c.text) << c.bytes;
        EXPECT_EQ(WideToAnsi(c.text, CP_SHIFT_JIS), c.bytes) << c.bytes;
    }
    // NEC-selected IBM extensions decode, and encode to the IBM codes.
    EXPECT_EQ(AnsiToWide("\xED\x40", CP_SHIFT_JIS), u"\u7E8A");
    EXPECT_EQ(WideToAnsi(u"\u7E8A", CP_SHIFT_JIS), "\xFA\x5C");
    // Lenient encodings of look-alike characters.
    EXPECT_EQ(WideToAnsi(u"\u00A5\u301C\u2212", CP_SHIFT_JIS), "\x5C\x81\x60\x81\x7C");
}

TEST_F(CodePageTest, EveryShiftJisCharacterRoundTrips) {
    int mapped = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string wide = AnsiToWide(bytes, CP_SHIFT_JIS);
            ASSERT_EQ(wide.size(), 1u);
            if (wide[0] == 0x30FB && bytes != "\x81\x45") continue;  // unassigned
            ++mapped;
            // Duplicate codes (NEC and IBM rows) encode to the preferred one,
            // which decodes to the same character.
            std::string back = WideToAnsi(wide, CP_SHIFT_JIS);
            EXPECT_EQ(AnsiToWide(back, CP_SHIFT_JIS), wide) << std::hex << lead << trail;
            // That code is exact, so no best-fit flag takes it away.
            EXPECT_EQ(Encoded(CP_SHIFT_JIS, WC_NO_BEST_FIT_CHARS, wide), back) << std::hex << lead << trail;
        }
    }
    // Every single byte, the unassigned 0x80, 0xA0 and 0xFD-0xFF included,
    // decodes strictly and encodes back to itself.
    for (int b = 0x01; b < 0x100; ++b) {
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) continue;
        std::string one(1, static_cast<char>(b));
        WCHAR wide[2];
        ASSERT_EQ(MultiByteToWideChar(CP_SHIFT_JIS, MB_ERR_INVALID_CHARS, one.data(), 1, wide, 2), 1) << b;
        EXPECT_EQ(WideToAnsi(std::u16string_view(wide, 1), CP_SHIFT_JIS), one) << b;
    }
    EXPECT_GT(mapped, 7000);
}

TEST_F(CodePageTest, InvalidBytesBecomeReplacementsWithoutOverrun) {
    // A lead byte at the end, a lead byte before a non-trail byte, and the
    // unassigned single bytes.
    EXPECT_EQ(AnsiToWide("\x82", CP_SHIFT_JIS), u"\u30FB");
    EXPECT_EQ(AnsiToWide("\x82\x20" "a", CP_SHIFT_JIS), u"\u30FB a");
    EXPECT_EQ(AnsiToWide("\x80\xA0\xFD\xFE\xFF", CP_SHIFT_JIS), u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3");
    EXPECT_EQ(AnsiToWide("a\xC3(\xE2\x82", CP_UTF8), u"a\uFFFD(\uFFFD\uFFFD");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", 2, nullptr, 0), 0);
    // Characters outside the code page become the default character, one
    // for each UTF-16 unit.
    BOOL usedDefault = FALSE;
    char out[8];
    const char16_t emoji[] = u"\U0001F600x";
    int n = WideCharToMultiByte(CP_SHIFT_JIS, 0, emoji, 3, out, sizeof out, nullptr, &usedDefault);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "??x");
    EXPECT_TRUE(usedDefault);
}

TEST_F(CodePageTest, WideCharToMultiByteAsWindowsGivesIt) {
    const struct {
        UINT codePage;
        DWORD flags;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        // The unassigned single bytes' characters encode back to those bytes.
        {932, 0, u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3", "\x80\xA0\xFD\xFE\xFF"},
        {932, WC_NO_BEST_FIT_CHARS, u"\u0080\uF8F0\uF8F3", "\x80\xA0\xFF"},
        // Best fits without flags; "?" for what has none, one per UTF-16 unit.
        {932, 0, u"\u00E9\u00C5\u0151\u1EC7", "eAoe"},
        {932, 0, u"\u20AC", "?"},
        {932, 0, u"\U0001F600", "??"},
        {932, 0, u"\u00A5", "\x5C"},
        // Linux's forms of three Japanese characters keep their Windows codes;
        // decoding gives Windows' characters (below).
        {932, 0, u"\u301C\u2016\u2212\u203E", "\x81\x60\x81\x61\x81\x7C~"},
        {932, 0, u"\uFF5E\u2225\uFF0D", "\x81\x60\x81\x61\x81\x7C"},
        // WC_NO_BEST_FIT_CHARS: only exact mappings.
        {932, WC_NO_BEST_FIT_CHARS, u"\u00A5", "?"},
        {932, WC_NO_BEST_FIT_CHARS, u"\u301C\u2016\u2212\u203E", "????"},
        {932, WC_NO_BEST_FIT_CHARS, u"\u00E9", "?"},
        {932, WC_NO_BEST_FIT_CHARS, u"\uFF5E\u793E", "\x81\x60\x8E\xD0"},
        {932, WC_ERR_INVALID_CHARS, u"a", kBadFlags},
        // WC_ERR_INVALID_CHARS: an unpaired surrogate fails under UTF-8.
        {CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", kNoTranslation},
        {CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xDC00", kNoTranslation},
        {CP_UTF8, WC_ERR_INVALID_CHARS, u"\U0001F600", "\xF0\x9F\x98\x80"},
        {CP_UTF8, 0, u"\xD800", "\xEF\xBF\xBD"},
        {CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", kBadFlags},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encoded(c.codePage, c.flags, c.text), c.bytes)
            << "code page " << c.codePage << ", flags " << c.flags << ", " << c.bytes;
}

TEST_F(CodePageTest, MultiByteToWideCharAsWindowsGivesIt) {
    const struct {
        UINT codePage;
        DWORD flags;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {932, MB_ERR_INVALID_CHARS, "\x80\xA0\xFD\xFE\xFF", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
        {932, MB_ERR_INVALID_CHARS, "\xB1\xDF", u"\uFF71\uFF9F"},
        {932, MB_ERR_INVALID_CHARS, "\x81\x60\x81\x61\x81\x7C", u"\uFF5E\u2225\uFF0D"},
        {932, MB_ERR_INVALID_CHARS, "a\x82", u"fails 1113"},  // ERROR_NO_UNICODE_TRANSLATION
        {932, 0, "a\x82", u"a\u30FB"},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", u"fails 1113"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded(c.codePage, c.flags, c.bytes), c.text) << "code page " << c.codePage;
}

TEST_F(CodePageTest, WindowsCallingConventionForSizes) {
    const char* text = "\xE7\xA4\xBE\xE5\x93\xA1";  // 社員 in UTF-8
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3);  // with the zero
    WCHAR buf[2];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, buf, 2), 0);  // too small
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"社員", -1, nullptr, 0, nullptr, nullptr), 7);
    EXPECT_EQ(WideToAnsi(u"\U0001F600", CP_UTF8), "\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToAnsi(std::u16string(1, u'\xD800'), CP_UTF8), "\xEF\xBF\xBD");
}

TEST_F(CodePageTest, SourceTextReachesTheProgramInTheAnsiCodePage) {
    SetACPForProcess(CP_SHIFT_JIS);
    EXPECT_EQ(Utf8ToAnsi("社員"), "\x8E\xD0\x88\xF5");
    SetACPForProcess(CP_UTF8);
    EXPECT_EQ(Utf8ToAnsi("社員"), "社員");
}

// UTF-8 to UTF-16 around the three-byte sequences: well-formed ones give
// their character; overlong forms, surrogates and cut sequences give one
// U+FFFD a byte, and the length counted beforehand is the length written.
TEST(Utf8, ThreeByteSequencesAndTheirMalformedNeighbours) {
    struct Case {
        const char* bytes;
        std::u16string text;
    } cases[] = {
        {"a\xE6\x97\xA5\xE6\x9C\xAC b", u"a日本 b"},
        {"\xE1\x80\x80", u"\u1000"},
        {"\xEF\xBF\xBD\xEF\xBF\xBF", u"\uFFFD\uFFFF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // a surrogate
        {"\xE6\x97", u"\uFFFD\uFFFD"},                 // cut at the end
        {"\xE6\x97" "A", u"\uFFFD\uFFFDA"},               // cut by another character
        {"\xE6" "A\xA5", u"\uFFFDA\uFFFD"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        std::string_view in(c.bytes);
        std::u16string out(utf8::DecodedLength(in), u'?');
        utf8::DecodeInto(in, out.data());
        EXPECT_EQ(out, c.text) << c.bytes;
    }
}

}  // namespace
