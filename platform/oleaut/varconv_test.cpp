// VariantChangeType across types, locales and failures. Values are written
// as "TYPE:value" on both sides of each case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/codepage/utf8.h"
#include "platform/oleaut/numconv.h"
#include "platform/oleaut/olelocale.h"
#include "platform/oleaut/oleauto.h"
#include "platform/oleaut/vardate.h"

namespace {

std::u16string U16(const std::string& s) {
    std::u16string out;
    utf8::Decode(s, &out, false);
    return out;
}

std::string U8(const OLECHAR* p, UINT n) {
    std::string out;
    utf8::Encode(std::u16string_view(p, n), &out);
    return out;
}

// Reads the literal under en-US whatever locale a case uses, so "1.5" means the same in each
// table. It must come out exact, since CY and DEC values are built from its mantissa and scale.
oleaut::ExactNumber ParseExact(const std::string& text) {
    oleaut::NumberValue n;
    const OleLocale* en = FindOleLocale(LANG_LCID_EN_US);
    EXPECT_EQ(oleaut::ParseNumberText(U16(text), *en, &n), S_OK) << text;
    EXPECT_TRUE(n.exact) << text;
    return n.ex;
}

// Builds a variant from "TYPE:value".
VARIANT Make(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    // Only the first colon separates type and value, so "BSTR:12:00" keeps its time text whole. A
    // type without a colon, such as "EMPTY", gets an empty value.
    size_t colon = text.find(':');
    std::string type = text.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : text.substr(colon + 1);
    const char* s = value.c_str();
    // Plain numbers are read by the C library, not by the parser under test; CY and DEC go through
    // ParseExact. ERROR ignores its value and holds one fixed code. The caller must clear the
    // returned variant.
    if (type == "EMPTY") v.vt = VT_EMPTY;
    else if (type == "NULL") v.vt = VT_NULL;
    else if (type == "I1") v.vt = VT_I1, v.cVal = static_cast<CHAR>(std::atoi(s));
    else if (type == "I2") v.vt = VT_I2, v.iVal = static_cast<SHORT>(std::atoi(s));
    else if (type == "I4") v.vt = VT_I4, v.lVal = static_cast<LONG>(std::atol(s));
    else if (type == "I8") v.vt = VT_I8, v.llVal = std::atoll(s);
    else if (type == "UI1") v.vt = VT_UI1, v.bVal = static_cast<BYTE>(std::atoi(s));
    else if (type == "UI4") v.vt = VT_UI4, v.ulVal = static_cast<ULONG>(std::strtoul(s, nullptr, 10));
    else if (type == "R4") v.vt = VT_R4, v.fltVal = std::strtof(s, nullptr);
    else if (type == "R8") v.vt = VT_R8, v.dblVal = std::strtod(s, nullptr);
    else if (type == "DATE") v.vt = VT_DATE, v.date = std::strtod(s, nullptr);
    else if (type == "BOOL") v.vt = VT_BOOL, v.boolVal = static_cast<VARIANT_BOOL>(std::atoi(s));
    else if (type == "ERROR") v.vt = VT_ERROR, v.scode = DISP_E_PARAMNOTFOUND;
    else if (type == "NULLBSTR") v.vt = VT_BSTR, v.bstrVal = nullptr;
    else if (type == "BSTR") {
        std::u16string w = U16(value);
        v.vt = VT_BSTR;
        // An empty value still allocates a string; the null string needs NULLBSTR, which the
        // conversions treat as a case of its own.
        v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    } else if (type == "CY" || type == "DEC") {
        oleaut::ExactNumber e = ParseExact(value);
        if (type == "CY") {
            oleaut::RescaleExact(e, 4, &e);
            long long m = static_cast<long long>(e.mantissa);
            v.vt = VT_CY;
            v.cyVal.int64 = e.negative ? -m : m;
        } else {
            DECIMAL d;
            EXPECT_TRUE(oleaut::ExactToDecimal(e, &d));
            v.decVal = d;
            v.vt = VT_DECIMAL;
        }
    } else {
        ADD_FAILURE() << "unknown type in " << text;
    }
    return v;
}

// Stops at the first precision that reads back as the same double. Seventeen digits suffice for
// any finite one, so the loop ends with a faithful text; 0.1 comes out as "0.1" at 15 digits
// instead of 0.10000000000000001.
std::string ShortestDouble(double d) {
    char buf[40];
    for (int p = 15; p <= 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

// The reverse of Make, so that a result can be compared with a table's text. Numbers are written
// the en-US way even when the conversion ran under another locale. Null and empty strings give
// different texts, which lets a case tell them apart.
std::string Describe(const VARIANT& v) {
    const OleLocale* en = FindOleLocale(LANG_LCID_EN_US);
    oleaut::ExactNumber e;
    switch (v.vt) {
        case VT_EMPTY: return "EMPTY";
        case VT_NULL: return "NULL";
        case VT_I1: return "I1:" + std::to_string(v.cVal);
        case VT_I2: return "I2:" + std::to_string(v.iVal);
        case VT_I4: return "I4:" + std::to_string(v.lVal);
        case VT_I8: return "I8:" + std::to_string(v.llVal);
        case VT_UI1: return "UI1:" + std::to_string(v.bVal);
        case VT_UI2: return "UI2:" + std::to_string(v.uiVal);
        case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
        case VT_UI8: return "UI8:" + std::to_string(v.ullVal);
        case VT_R4: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.fltVal));
            return std::string("R4:") + buf;
        }
        case VT_R8: return "R8:" + ShortestDouble(v.dblVal);
        case VT_DATE: return "DATE:" + ShortestDouble(v.date);
        case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
        case VT_BSTR:
            if (v.bstrVal == nullptr) return "NULLBSTR";
            return "BSTR:" + U8(v.bstrVal, SysStringLen(v.bstrVal));
        case VT_CY:
            e.negative = v.cyVal.int64 < 0;
            e.mantissa = static_cast<unsigned long long>(e.negative ? -v.cyVal.int64 : v.cyVal.int64);
            e.scale = 4;
            return "CY:" + [&] { std::string s; utf8::Encode(oleaut::FormatExact(e, *en), &s); return s; }();
        case VT_DECIMAL:
            oleaut::ExactFromDecimal(v.decVal, &e);
            return "DEC:" + [&] { std::string s; utf8::Encode(oleaut::FormatExact(e, *en), &s); return s; }();
        default: return "vt" + std::to_string(v.vt);
    }
}

// The names used in the tables' expected column. Another code comes out as eight hex digits, so a
// failing case still shows which error it got.
std::string HrName(HRESULT hr) {
    switch (hr) {
        case DISP_E_TYPEMISMATCH: return "mismatch";
        case DISP_E_OVERFLOW: return "overflow";
        case DISP_E_BADVARTYPE: return "badvartype";
        case E_INVALIDARG: return "invalidarg";
        default: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(hr));
            return buf;
        }
    }
}

// The expected text is a std::string, not a pointer, so a row can take a temporary such as the
// result of DateOf and keep it until RunAll.
struct Case {
    const char* from;
    VARTYPE vt;
    std::string to;  // expected "TYPE:value", or an error name
    LCID lcid = LANG_LCID_EN_US;
    USHORT flags = 0;
};

std::string Run(const Case& c) {
    VARIANT src = Make(c.from);
    VARIANT dst;
    VariantInit(&dst);
    HRESULT hr = VariantChangeTypeEx(&dst, &src, c.lcid, c.flags, c.vt);
    std::string got = FAILED(hr) ? HrName(hr) : Describe(dst);
    VariantClear(&src);
    VariantClear(&dst);
    return got;
}

void RunAll(const Case* cases, size_t n) {
    // EXPECT, not ASSERT: a failing row is reported and the rest of the table still runs.
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(Run(cases[i]), cases[i].to)
            << cases[i].from << " -> vt " << cases[i].vt << " (lcid " << std::hex << cases[i].lcid << ")";
}

// VT_EMPTY counts as zero or empty text, while VT_NULL converts to nothing but itself. The last
// rows separate two refusals: VT_DISPATCH is a known target that an integer cannot reach, hence a
// mismatch, whereas 15, VT_VARIANT and VT_VOID are turned down as targets before the source is
// examined.
TEST(VariantChangeType, EmptyNullAndErrorRules) {
    const Case cases[] = {
        {"EMPTY", VT_I4, "I4:0"},        {"EMPTY", VT_R8, "R8:0"},
        {"EMPTY", VT_DATE, "DATE:0"},    {"EMPTY", VT_CY, "CY:0"},
        {"EMPTY", VT_BOOL, "BOOL:0"},    {"EMPTY", VT_BSTR, "BSTR:"},
        {"EMPTY", VT_DECIMAL, "DEC:0"},  {"NULL", VT_I4, "mismatch"},
        {"NULL", VT_BSTR, "mismatch"},   {"NULL", VT_EMPTY, "mismatch"},
        {"NULL", VT_NULL, "NULL"},       {"I4:5", VT_NULL, "NULL"},
        {"BSTR:x", VT_EMPTY, "EMPTY"},   {"ERROR", VT_I4, "mismatch"},
        {"ERROR", VT_EMPTY, "mismatch"}, {"I4:5", VT_ERROR, "mismatch"},
        {"I4:5", VT_DISPATCH, "mismatch"}, {"I4:5", 15, "badvartype"},
        {"I4:5", VT_VARIANT, "badvartype"}, {"I4:5", VT_VOID, "badvartype"},
    };
    RunAll(cases, std::size(cases));
}

// Halves go to the even neighbour, so 1.5 and 2.5 both give 2. The range is checked after
// rounding: 32767.4 becomes 32767 and fits in 16 bits, 32767.5 becomes 32768 and overflows, and
// -2147483648.4 rounds back into range. Doubles and dates take ToInteger's floating-point branch,
// currency and decimals its exact branch, so both need rows. A Boolean -1 wraps to 255 in a byte
// where the integer -1 overflows.
TEST(VariantChangeType, IntegersRoundHalfToEvenAndCheckRange) {
    const Case cases[] = {
        {"R8:0.5", VT_I4, "I4:0"},      {"R8:1.5", VT_I4, "I4:2"},
        {"R8:2.5", VT_I4, "I4:2"},      {"R8:-0.5", VT_I4, "I4:0"},
        {"R8:-1.5", VT_I4, "I4:-2"},    {"R8:2.6", VT_I4, "I4:3"},
        {"DATE:3.5", VT_I2, "I2:4"},    {"CY:0.5", VT_I4, "I4:0"},
        {"CY:1.5", VT_I4, "I4:2"},      {"CY:2.5", VT_I2, "I2:2"},
        {"I4:32767", VT_I2, "I2:32767"}, {"I4:32768", VT_I2, "overflow"},
        {"I4:-32769", VT_I2, "overflow"}, {"R8:32767.4", VT_I2, "I2:32767"},
        {"R8:32767.5", VT_I2, "overflow"}, {"I4:-1", VT_UI1, "overflow"},
        {"I4:256", VT_UI1, "overflow"}, {"I4:-1", VT_UI4, "overflow"},
        {"R8:1e300", VT_I8, "overflow"}, {"I8:9223372036854775807", VT_I4, "overflow"},
        {"BOOL:-1", VT_I4, "I4:-1"},    {"BOOL:-1", VT_UI1, "UI1:255"},
        {"BOOL:0", VT_I2, "I2:0"},      {"UI1:200", VT_I1, "overflow"},
        {"DEC:-2.5", VT_I4, "I4:-2"},   {"I4:7", VT_I8, "I8:7"},
        {"R8:-2147483648.4", VT_I4, "I4:-2147483648"},
    };
    RunAll(cases, std::size(cases));
}

// In ten-thousandths, 0.00005 is 0.5 and rounds to 0, while 0.00015 is 1.5 and rounds to 2. 1e16
// would need 1e20 of them, past the 64-bit limit of about 9.2e18. True is 1 as a decimal but -1 as
// a double. Of the two date overflows, 3000000 lies past the last day, 2958465, and -657435 just
// before the first.
TEST(VariantChangeType, CurrencyDecimalAndFloatingPoint) {
    const Case cases[] = {
        {"R8:0.00005", VT_CY, "CY:0"},       {"R8:0.00015", VT_CY, "CY:0.0002"},
        {"R8:1.23456", VT_CY, "CY:1.2346"},  {"R8:1e16", VT_CY, "overflow"},
        {"I4:5", VT_CY, "CY:5"},             {"CY:1.5", VT_R8, "R8:1.5"},
        {"CY:-0.0001", VT_R8, "R8:-0.0001"}, {"R8:1e39", VT_R4, "overflow"},
        {"R8:0.5", VT_R4, "R4:0.5"},         {"I4:3", VT_DECIMAL, "DEC:3"},
        {"R8:1.5", VT_DECIMAL, "DEC:1.5"},   {"DEC:1.5", VT_R8, "R8:1.5"},
        {"BOOL:-1", VT_DECIMAL, "DEC:1"},    {"BOOL:-1", VT_R8, "R8:-1"},
        {"R8:-0", VT_BOOL, "BOOL:0"},        {"R8:0.1", VT_BOOL, "BOOL:-1"},
        {"I4:7", VT_BOOL, "BOOL:-1"},        {"CY:0", VT_BOOL, "BOOL:0"},
        {"I4:2", VT_DATE, "DATE:2"},         {"R8:3000000", VT_DATE, "overflow"},
        {"R8:-657435", VT_DATE, "overflow"}, {"DATE:1.25", VT_R8, "R8:1.25"},
    };
    RunAll(cases, std::size(cases));
}

// The currency pair sits on either side of the limit: 922337203685477.5807 is 2^63 - 1
// ten-thousandths and the next value is one too many. The last row is 2^96 - 1, the largest
// decimal. In German the point groups digits and the comma marks decimals, so "1.000,25" is
// 1000.25 but "0.1" is no number. An empty string is a mismatch, unlike a VT_EMPTY source, which
// gives 0.
TEST(VariantChangeType, NumbersFromText) {
    const Case cases[] = {
        {"BSTR: 12 ", VT_I4, "I4:12"},      {"BSTR:+5", VT_I4, "I4:5"},
        {"BSTR:5+", VT_I4, "I4:5"},         {"BSTR:5-", VT_I4, "I4:-5"},
        {"BSTR:(5)", VT_I4, "I4:-5"},       {"BSTR:&H1F", VT_I4, "I4:31"},
        {"BSTR:&O17", VT_I4, "I4:15"},      {"BSTR:1,000", VT_I4, "I4:1000"},
        {"BSTR:$1,000", VT_I4, "I4:1000"},  {"BSTR:1E3", VT_I4, "I4:1000"},
        {"BSTR:1e-2", VT_R8, "R8:0.01"},    {"BSTR:-1.5", VT_I2, "I2:-2"},
        {"BSTR:0.5", VT_I2, "I2:0"},        {"BSTR:1.5", VT_I2, "I2:2"},
        {"BSTR:2147483647", VT_I4, "I4:2147483647"}, {"BSTR:2147483648", VT_I4, "overflow"},
        {"BSTR:99999999999", VT_I4, "overflow"}, {"BSTR:1.5", VT_CY, "CY:1.5"},
        {"BSTR:922337203685477.5807", VT_CY, "CY:922337203685477.5807"},
        {"BSTR:922337203685477.5808", VT_CY, "overflow"},
        {"BSTR:", VT_I4, "mismatch"},       {"NULLBSTR", VT_I4, "mismatch"},
        {"BSTR:abc", VT_I4, "mismatch"},    {"BSTR:12abc", VT_R8, "mismatch"},
        {"BSTR:1.2.3", VT_R8, "mismatch"},  {"BSTR:(5", VT_I4, "mismatch"},
        {"BSTR:--5", VT_I4, "mismatch"},    {"BSTR:1e", VT_R8, "mismatch"},
        {"BSTR:1e999", VT_R8, "overflow"},  {"BSTR:0.1", VT_R8, "R8:0.1"},
        {"BSTR:0,5", VT_R8, "R8:0.5", LANG_LCID_DE_DE},
        {"BSTR:1.000,25", VT_R8, "R8:1000.25", LANG_LCID_DE_DE},
        {"BSTR:0.1", VT_R8, "mismatch", LANG_LCID_DE_DE},
        {"BSTR:¥1,200", VT_I4, "I4:1200", LANG_LCID_JA_JP},
        {"BSTR:79228162514264337593543950335", VT_DECIMAL, "DEC:79228162514264337593543950335"},
    };
    RunAll(cases, std::size(cases));
}

// Doubles print with 15 significant digits: 1234567890123456 has 16, so it is rounded and takes
// the exponent form. Currency prints exactly, in full at its limit. When both Boolean flags are
// set the locale's word wins, hence "Faux". Reading back is stricter: "Wahr" counts only with
// VARIANT_LOCALBOOL, and "Yes" and "On" are mismatches.
TEST(VariantChangeType, TextFromNumbersAndBooleans) {
    const Case cases[] = {
        {"I4:-2147483648", VT_BSTR, "BSTR:-2147483648"},
        {"UI4:4294967295", VT_BSTR, "BSTR:4294967295"},
        {"R8:0.30000000000000004", VT_BSTR, "BSTR:0.3"},
        {"R8:0.3333333333333333", VT_BSTR, "BSTR:0.333333333333333"},
        {"R8:1e20", VT_BSTR, "BSTR:1E+20"},
        {"R8:1234567890123456", VT_BSTR, "BSTR:1.23456789012346E+15"},
        {"R8:-0", VT_BSTR, "BSTR:0"},
        {"R8:0.5", VT_BSTR, "BSTR:0,5", LANG_LCID_ES_ES},
        {"R4:0.1", VT_BSTR, "BSTR:0.1"},
        {"CY:1.5", VT_BSTR, "BSTR:1.5"},
        {"CY:0.0009", VT_BSTR, "BSTR:0.0009"},
        {"CY:0.0009", VT_BSTR, "BSTR:0,0009", LANG_LCID_ES_ES},
        {"CY:922337203685477.5807", VT_BSTR, "BSTR:922337203685477.5807"},
        {"DEC:1.5", VT_BSTR, "BSTR:1.5"},
        {"BOOL:-1", VT_BSTR, "BSTR:-1"},
        {"BOOL:0", VT_BSTR, "BSTR:0"},
        {"BOOL:-1", VT_BSTR, "BSTR:True", LANG_LCID_EN_US, VARIANT_ALPHABOOL},
        {"BOOL:0", VT_BSTR, "BSTR:False", LANG_LCID_DE_DE, VARIANT_ALPHABOOL},
        {"BOOL:-1", VT_BSTR, "BSTR:Vrai", LANG_LCID_FR_FR, VARIANT_LOCALBOOL},
        {"BOOL:0", VT_BSTR, "BSTR:Faux", LANG_LCID_FR_FR, VARIANT_LOCALBOOL | VARIANT_ALPHABOOL},
        {"BSTR:#TRUE#", VT_BOOL, "BOOL:-1"},
        {"BSTR:#FALSE#", VT_BOOL, "BOOL:0"},
        {"BSTR:#true#", VT_BOOL, "mismatch"},
        {"BSTR:TRUE", VT_BOOL, "BOOL:-1"},
        {"BSTR:false", VT_BOOL, "BOOL:0"},
        {"BSTR:Yes", VT_BOOL, "mismatch"},
        {"BSTR:On", VT_BOOL, "mismatch"},
        {"BSTR:2", VT_BOOL, "BOOL:-1"},
        {"BSTR:0", VT_BOOL, "BOOL:0"},
        {"BSTR:Wahr", VT_BOOL, "mismatch", LANG_LCID_DE_DE},
        {"BSTR:Wahr", VT_BOOL, "BOOL:-1", LANG_LCID_DE_DE, VARIANT_LOCALBOOL},
    };
    RunAll(cases, std::size(cases));
}

TEST(VariantChangeType, DatesToText) {
    const Case cases[] = {
        {"DATE:0", VT_BSTR, "BSTR:12:00:00 AM"},
        {"DATE:365", VT_BSTR, "BSTR:12/30/1900"},
        {"DATE:365.25", VT_BSTR, "BSTR:12/30/1900 6:00:00 AM"},
        {"DATE:1461.5", VT_BSTR, "BSTR:12/31/1903 12:00:00 PM"},
        {"DATE:-49192.24", VT_BSTR, "BSTR:4/24/1765 5:45:36 AM"},
        {"DATE:-657434", VT_BSTR, "BSTR:1/1/100"},
        {"DATE:2958465", VT_BSTR, "BSTR:12/31/9999"},
        {"DATE:-1.25", VT_BSTR, "BSTR:12/29/1899 6:00:00 AM"},
        {"DATE:37623.5", VT_BSTR, "BSTR:2003/01/02 12:00:00", LANG_LCID_JA_JP},
        {"DATE:0", VT_BSTR, "BSTR:0:00:00", LANG_LCID_JA_JP},
        {"DATE:25570", VT_BSTR, "BSTR:02.01.1970", LANG_LCID_DE_DE},
        {"DATE:3000000", VT_BSTR, "invalidarg"},
    };
    RunAll(cases, std::size(cases));
}

TEST(VariantChangeType, DatesFromText) {
    DATE t1;
    ASSERT_TRUE(OleDateFromParts({2013, 5, 14, 2, 4, 12}, &t1));
    DATE t2;
    ASSERT_TRUE(OleDateFromParts({2011, 6, 30, 13, 20, 34}, &t2));
    std::string iso = "DATE:" + ShortestDouble(t1);
    std::string pm = "DATE:" + ShortestDouble(t2);
    // The text "2.5" is read as the time 2:05, that is 125 of the day's 1440 minutes.
    std::string twoFive = "DATE:" + ShortestDouble((2 * 60 + 5) / 1440.0);
    // Two-digit years split at 30: 29 is 2029, day 47120, and 30 is 1930, day 10960. "30 2" takes
    // 30 as a year too and gives 1 February 1930. In "13-1-1970" the 13 cannot be a month, so it
    // is the day. A date with points is read under de-DE but is a mismatch under en-US.
    const Case cases[] = {
        {"BSTR:1/2/1970", VT_DATE, "DATE:25570"},
        {"BSTR:1-2-1970", VT_DATE, "DATE:25570"},
        {"BSTR:2 Jan 1970", VT_DATE, "DATE:25570"},
        {"BSTR:2-Jan-1970", VT_DATE, "DATE:25570"},
        {"BSTR:2 January, 1970", VT_DATE, "DATE:25570"},
        {"BSTR:January 2, 1970", VT_DATE, "DATE:25570"},
        {"BSTR:13-1-1970", VT_DATE, "DATE:25581"},
        {"BSTR:1970-1-13", VT_DATE, "DATE:25581"},
        {"BSTR:2013-05-14 02:04:12", VT_DATE, iso.c_str()},
        {"BSTR:6/30/2011 01:20:34 PM", VT_DATE, pm.c_str()},
        {"BSTR:6/30/2011 13:20:34 PM", VT_DATE, pm.c_str()},
        {"BSTR:2.5", VT_DATE, twoFive.c_str()},
        {"BSTR:12:00", VT_DATE, "DATE:0.5"},
        {"BSTR:1/2/29", VT_DATE, "DATE:47120"},
        {"BSTR:1/2/30", VT_DATE, "DATE:10960"},
        {"BSTR:30 2", VT_DATE, "DATE:10990"},
        {"BSTR:2003/01/02 12:00:00", VT_DATE, "DATE:37623.5", LANG_LCID_JA_JP},
        {"BSTR:2003年1月2日", VT_DATE, "DATE:37623", LANG_LCID_JA_JP},
        {"BSTR:02.01.1970", VT_DATE, "DATE:25570", LANG_LCID_DE_DE},
        {"BSTR:02.01.1970", VT_DATE, "mismatch"},
        {"BSTR:2/30/2000", VT_DATE, "mismatch"},
        {"BSTR:abc", VT_DATE, "mismatch"},
        {"BSTR:", VT_DATE, "mismatch"},
        {"NULLBSTR", VT_DATE, "mismatch"},
        {"BSTR:12:30:15.017", VT_DATE, "mismatch"},
        {"BSTR:25:00", VT_DATE, "mismatch"},
    };
    RunAll(cases, std::size(cases));
}

// "DATE:" and the date of the given parts.
std::string DateOf(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    DATE date = 0;
    EXPECT_TRUE(OleDateFromParts({y, m, d, h, mi, s}, &date));
    return "DATE:" + ShortestDouble(date);
}

// Cases where Windows' answers once differed from ours, one or more rows for
// each cause.
TEST(VariantChangeType, AnswersAsWindowsGivesThem) {
    const LCID ja = LANG_LCID_JA_JP;
    // 3.4028235e38 lies a little above the largest single but under the rounding limit of about
    // 3.40282357e38, so it fits; 3.4028236e38 does not. Day -657434.5 is valid although it is less
    // than -657434, because its fraction counts forward to noon of the first day. 45356.999999999
    // is less than a second from midnight, so it rounds to the next day and still shows 12:00:00
    // AM.
    const Case cases[] = {
        // An &H or &O literal is the integer target's bit pattern.
        {"BSTR:&HFFFFFFFF", VT_I4, "I4:-1"},
        {"BSTR:&HFFFF", VT_I2, "I2:-1"},
        {"BSTR:&H8000", VT_I2, "I2:-32768"},
        {"BSTR:&O177777", VT_I2, "I2:-1"},
        {"BSTR:&H100000000", VT_I4, "overflow"},
        {"BSTR:&H10000", VT_I2, "overflow"},
        {"BSTR:&HFFFF", VT_I4, "I4:65535"},
        {"BSTR:&HFFFF", VT_UI2, "UI2:65535"},
        {"BSTR:&HFFFFFFFFFFFFFFFF", VT_I8, "I8:-1"},
        // Single precision: rounded first, then checked.
        {"BSTR:3.4028235e38", VT_R4, "R4:3.40282347e+38"},
        {"BSTR:-3.4028235e38", VT_R4, "R4:-3.40282347e+38"},
        {"R8:3.4028235e38", VT_R4, "R4:3.40282347e+38"},
        {"BSTR:3.4028236e38", VT_R4, "overflow"},
        // The Boolean words stand alone.
        {"BSTR: TRUE ", VT_BOOL, "mismatch"},
        {"BSTR: false", VT_BOOL, "mismatch"},
        {"BSTR:TRUE", VT_BOOL, "BOOL:-1"},
        {"BSTR:True", VT_BOOL, "BOOL:-1"},
        {"BSTR: 1 ", VT_BOOL, "BOOL:-1"},
        // A Boolean's value as it is.
        {"BOOL:1", VT_I4, "I4:1"},
        {"BOOL:1", VT_BSTR, "BSTR:1"},
        {"BOOL:1", VT_UI1, "UI1:1"},
        {"BOOL:1", VT_R8, "R8:1"},
        {"BOOL:-1", VT_UI2, "UI2:65535"},
        // A null string converts to a real empty one.
        {"NULLBSTR", VT_BSTR, "BSTR:"},
        // ja-JP: a four-digit year last means month/day/year.
        {"BSTR:3/5/2024", VT_DATE, DateOf(2024, 3, 5), ja},
        {"BSTR:3/5/2024 2:07:09 PM", VT_DATE, DateOf(2024, 3, 5, 14, 7, 9), ja},
        {"BSTR:5/3/2024", VT_DATE, DateOf(2024, 5, 3), ja},
        {"BSTR:24/3/5", VT_DATE, DateOf(2024, 3, 5), ja},
        // Day and month swap when the month cannot be one.
        {"BSTR:2024/13/01", VT_DATE, DateOf(2024, 1, 13), ja},
        {"BSTR:2024/13/01", VT_DATE, DateOf(2024, 1, 13)},
        // The time is shown when there is one before rounding to the second.
        {"DATE:45356.999999999", VT_BSTR, "BSTR:3/6/2024 12:00:00 AM"},
        {"DATE:45356", VT_BSTR, "BSTR:3/5/2024"},
        // Dates outside 0100-01-01 .. 9999-12-31 have no text.
        {"DATE:2958466", VT_BSTR, "invalidarg"},
        {"DATE:-657435", VT_BSTR, "invalidarg"},
        {"DATE:-657434.5", VT_BSTR, "BSTR:1/1/100 12:00:00 PM"},
        {"R8:-657434.5", VT_DATE, "DATE:-657434.5"},
        {"R8:2958466", VT_DATE, "overflow"},
        // The smallest 64-bit integer has a text form.
        {"I8:-9223372036854775808", VT_BSTR, "BSTR:-9223372036854775808"},
        {"I8:9223372036854775807", VT_BSTR, "BSTR:9223372036854775807"},
    };
    RunAll(cases, std::size(cases));
}

// The text names no year, so the expected one comes from the clock, and the result is split into
// parts instead of being compared with a fixed number.
TEST(VariantChangeType, TwoNumbersAreMonthAndDayOfThisYear) {
    VARIANT src = Make("BSTR:1 2"), dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeTypeEx(&dst, &src, LANG_LCID_EN_US, 0, VT_DATE), S_OK);
    OleDateParts p;
    ASSERT_TRUE(OleDateToParts(dst.date, &p));
    std::time_t now = std::time(nullptr);
    std::tm tm;
    localtime_r(&now, &tm);
    EXPECT_EQ(p.year, tm.tm_year + 1900);
    EXPECT_EQ(p.month, 1);
    EXPECT_EQ(p.day, 2);
    VariantClear(&src);
}

// A failed conversion must not clear dst first: its type and the very pointer it held are compared
// with those from before the call.
TEST(VariantChangeType, FailureLeavesDestinationUntouched) {
    VARIANT src = Make("BSTR:abc");
    VARIANT dst = Make("BSTR:keep");
    BSTR before = dst.bstrVal;
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_EQ(dst.bstrVal, before);
    VariantClear(&src);
    VariantClear(&dst);
}

TEST(VariantChangeType, InPlaceByRefAndByteArrays) {
    VARIANT v = Make("BSTR:42");
    // Source and destination are one variant. The string has to be read before the destination is
    // cleared, or the conversion would work on freed text.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(Describe(v), "I4:42");

    double d = 2.5;
    VARIANT ref, out;
    VariantInit(&ref);
    VariantInit(&out);
    ref.vt = VT_R8 | VT_BYREF;
    ref.pdblVal = &d;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), S_OK);
    EXPECT_EQ(Describe(out), "I4:2");

    VARIANT s = Make("BSTR:ab");
    // Two UTF-16 units make four bytes, which are copied unchanged; converting the array back
    // gives the same string.
    ASSERT_EQ(VariantChangeType(&out, &s, 0, VT_ARRAY | VT_UI1), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(out.parray->rgsabound[0].cElements, 4u);
    VARIANT back;
    VariantInit(&back);
    ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(back), "BSTR:ab");
    VariantClear(&s);
    VariantClear(&out);
    VariantClear(&back);
}

// VariantChangeType takes no LCID and uses the user default, so the decimal comma shows that the
// setting is honoured. The default outlives this test, so it is saved first and put back at the
// end.
TEST(VariantChangeType, UserDefaultLocaleGovernsTheShortForm) {
    LCID saved = GetUserDefaultLCID();
    ASSERT_TRUE(SetUserDefaultLCID(LANG_LCID_DE_DE));
    VARIANT src = Make("R8:1.5"), dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(dst), "BSTR:1,5");
    VariantClear(&dst);
    EXPECT_FALSE(SetUserDefaultLCID(0x1234));
    SetUserDefaultLCID(saved);
}

// The list runs from the first valid day, -657434, to the last, 2958465, with negative fractions
// in between. The parts go down to seconds, so a round trip may differ by up to one second,
// 1/86400 of a day. The last checks step one day outside each end and try 29 February in 2001, no
// leap year, and in 2000, which is one because it divides by 400.
TEST(OleDate, PartsRoundTripAcrossTheRange) {
    for (double d : {-657434.0, -49192.24, -1.25, 0.0, 1.0, 2.0, 25570.0, 37623.5, 2958465.0}) {
        OleDateParts p;
        ASSERT_TRUE(OleDateToParts(d, &p)) << d;
        DATE back;
        ASSERT_TRUE(OleDateFromParts(p, &back)) << d;
        EXPECT_NEAR(back, d, 1.0 / 86400) << d;
    }
    OleDateParts p;
    EXPECT_FALSE(OleDateToParts(2958466.0, &p));
    EXPECT_FALSE(OleDateToParts(-657435.0, &p));
    DATE d;
    EXPECT_FALSE(OleDateFromParts({2001, 2, 29, 0, 0, 0}, &d));
    EXPECT_TRUE(OleDateFromParts({2000, 2, 29, 0, 0, 0}, &d));
}

}  // namespace

// An exact number becomes the double that reading its text gives (the
// nearest one), whether or not it is small enough to skip the text.
TEST(ExactToDouble, IsTheNearestDoubleAsTextGivesIt) {
    // Each pair stands for mantissa times 10 to the minus scale. Several rows sit at limits of the
    // format: doubles hold whole numbers without gaps up to 2^53, 10^22 is the largest power of
    // ten they hold exactly, and 5e-324 asks for the smallest positive double. 2^53 + 1 has to be
    // rounded.
    struct Case {
        unsigned long long mantissa;
        int scale;
    } cases[] = {{0, 0},          {1, 0},          {14, 2},          {29, 2},         {3, 1},
                 {123456789, 4},  {1, 22},         {1, 23},          {7, 300},        {(1ULL << 53) - 1, 3},
                 {1ULL << 53, 3}, {(1ULL << 53) + 1, 7}, {9007199254740993ULL, 0}, {18446744073709551615ULL, 19},
                 {5, 324},        {999999999999999ULL, 15}};
    for (const Case& c : cases) {
        for (bool negative : {false, true}) {
            oleaut::ExactNumber n;
            n.negative = negative;
            n.mantissa = c.mantissa;
            n.scale = c.scale;
            std::string text = (negative ? "-" : "") + std::to_string(c.mantissa) + "e-" + std::to_string(c.scale);
            double expected = std::strtod(text.c_str(), nullptr);
            double got = oleaut::ExactToDouble(n);
            // Bytes are compared because == treats -0 and 0 as equal, and the sign of a negative
            // zero matters here.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << ": " << got << " vs " << expected;
        }
    }
    std::srand(7);
    for (int i = 0; i < 100000; ++i) {
        oleaut::ExactNumber n;
        // Mantissas below 2^53 with scales from 0 to 22 are the range where mantissa and power of
        // ten are both exact doubles, so a single correctly rounded division gives the nearest
        // result.
        n.mantissa = (static_cast<unsigned long long>(std::rand()) << 31 ^ static_cast<unsigned long long>(std::rand())) %
                     (1ULL << 53);
        n.scale = std::rand() % 23;
        std::string text = std::to_string(static_cast<unsigned long long>(n.mantissa)) + "e-" + std::to_string(n.scale);
        ASSERT_EQ(oleaut::ExactToDouble(n), std::strtod(text.c_str(), nullptr)) << text;
    }
}

// A double as text is printf's "%.15G" (a single's "%.7G"), with the
// locale's decimal separator, whether its digits come from its shortest form
// or from rounding: short decimals, whole numbers, tiny and huge ones, and
// arbitrary bit patterns.
TEST(FormatDouble, IsPrintfsGeneralForm) {
    const OleLocale& en = *FindOleLocale(0x0409);
    auto check = [&](double v, int digits) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*G", digits, v);
        // printf writes negative zero as "-0", but the expected text is "0" for both zeros.
        std::string expected = v == 0 ? "0" : buf;
        std::string got;
        utf8::Encode(oleaut::FormatDouble(v, digits, en), &got);
        // Inside a lambda ASSERT leaves only the lambda, so the loops go on after a mismatch.
        ASSERT_EQ(got, expected) << std::hexfloat << v;
    };
    // %G turns to exponent form when the exponent is below -4 or at least the number of digits.
    // With 15 digits 1e14 is written out and 1e15 is 1E+15; 1e-4 is 0.0001 and 1e-5 is 1E-05.
    // Rounding can move a value across that line: 0.000099999999999999 at 7 digits becomes 0.0001.
    for (double v : {0.14, 0.29, 1.0, 10.0, 1e14, 1e15, 123456789012345.0, 1234567890123456.0, 1e-4, 1e-5,
                     0.00012345, 1.5e-300, 1e300, 5e-324, 1.7976931348623157e308, 0.1 + 0.2, 100.0 / 3, 2.5,
                     -0.001, -1e20, 1e21, 999999999999999.0, 9999999999999999.0, 0.000099999999999999})
        for (int digits : {15, 7}) {
            check(v, digits);
            check(-v, digits);
        }
    std::srand(11);
    for (int i = 0; i < 200000; ++i) {
        // The shifts overlap so that three 31-bit values, as rand gives in glibc, cover all 64
        // bits, sign and exponent included.
        unsigned long long bits = (static_cast<unsigned long long>(std::rand()) << 42) ^
                                  (static_cast<unsigned long long>(std::rand()) << 21) ^
                                  static_cast<unsigned long long>(std::rand());
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        check(v, 15);
        check(static_cast<double>(std::rand() % 2000000 - 1000000) / std::pow(10, std::rand() % 12), 15);
        // A double too large for a single becomes infinite in the cast and is passed over; the
        // rest are checked at a single's 7 digits.
        if (std::isfinite(static_cast<float>(v))) check(static_cast<float>(v), 7);
    }
}
