/*
 * Implements the jet_ functions that SQL calls for operators and functions SQLite computes
 * differently or lacks, such as Like, \, Mod and InStr. RegisterFunctions installs them on a
 * connection. Arguments are mostly turned into variants and converted by the OLE Automation rules
 * through Convert and TextOf. A failing function reports an engine error number hidden in SQLite's
 * error message, and FunctionError recovers it. Truth values are -1 and 0, dates are day counts in
 * a REAL, and text is handled as UTF-16, so lengths and positions count 16-bit units.
 */
#include "platform/jet/sql/jet_functions.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/codepage/utf8.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/oleaut/olelocale.h"
#include "platform/oleaut/vardate.h"

namespace jet {

// Starts the message of a function's failure; the error number follows.
static const char kErrorMark[] = "\x01jet error ";

// SQLite passes on only a text from a failed function, so the number is written after the mark,
// and 3421 arrives as the mark followed by "3421". FunctionError must stay the exact reverse of
// this.
std::string FunctionErrorMessage(long number) { return kErrorMark + std::to_string(number); }

// Tells a failure of these functions from SQLite's own messages, which lack the mark. Without the
// mark, number is left untouched; a marked text without a usable number gives 0 and false.
bool FunctionError(const std::string& message, long* number) {
    // The array's size includes the closing zero, which is not part of the message.
    size_t n = sizeof kErrorMark - 1;
    if (message.compare(0, n, kErrorMark) != 0) return false;
    *number = std::atol(message.c_str() + n);
    return *number != 0;
}

namespace {

// Fails the function with an engine error number.
void ResultError(sqlite3_context* ctx, long number) {
    // SQLite copies the message, so a local string is enough.
    std::string message = FunctionErrorMessage(number);
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

constexpr long kErrVbaInvalidCall = 5;
constexpr long kErrVbaOverflow = 6;
constexpr long kErrVbaOutOfMemory = 7;
constexpr long kErrVbaDivisionByZero = 11;
constexpr long kErrVbaInvalidNull = 94;
constexpr long kErrTypeMismatchCriteria = 3464;

// Maps ASCII and full-width letters to the same ASCII lower-case letter, so 'A', 'a' and the
// full-width U+FF21 compare equal. Other characters stay as they are, so accented letters match
// only in the same case. One unit always becomes one unit, which keeps positions valid after
// folding.
char16_t Fold(char16_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c - 'A' + 'a');
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c - 0xFF21 + 'a');  // full-width
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0xFF41 + 'a');
    return c;
}

std::u16string Text16(sqlite3_value* v) {
    // The text must be fetched before its byte count, because fetching may convert the value and
    // change its length. A Null gives no pointer and so an empty string.
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    std::u16string out;
    if (p) utf8::Decode(std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))), &out, false);
    return out;
}

// A text longer than SQLite's length limit fails the statement (too big).
void ResultText16(sqlite3_context* ctx, const std::u16string& s) {
    std::string out;
    utf8::Encode(s, &out);
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The value as a variant: INTEGER as VT_I4 or VT_I8, REAL as VT_R8, TEXT
// as VT_BSTR, NULL as VT_NULL.
void ToVariant(sqlite3_value* v, VARIANT* out) {
    // The caller must clear the result, since a text allocates a BSTR. A blob takes the default
    // branch and is read as text.
    VariantInit(out);
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            sqlite3_int64 i = sqlite3_value_int64(v);
            // Whole numbers take the 32-bit type when they fit and VT_I8 beyond that, so large
            // values are not cut off.
            if (i >= INT32_MIN && i <= INT32_MAX) out->vt = VT_I4, out->lVal = static_cast<LONG>(i);
            else out->vt = VT_I8, out->llVal = i;
            return;
        }
        case SQLITE_FLOAT: out->vt = VT_R8; out->dblVal = sqlite3_value_double(v); return;
        case SQLITE_NULL: out->vt = VT_NULL; return;
        default: {
            std::u16string s = Text16(v);
            out->vt = VT_BSTR;
            out->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
            return;
        }
    }
}

// Converts the argument as the expression service converts; false (and an
// error result) when it cannot.
bool Convert(sqlite3_context* ctx, sqlite3_value* arg, VARTYPE vt, VARIANT* out, LCID lcid = LOCALE_USER_DEFAULT) {
    // On failure the SQL error is already set, so callers just return. A value out of range gives
    // error 6 and an unsuitable one 3464. On success the caller owns out, which needs clearing
    // only for types that hold memory.
    VARIANT in;
    ToVariant(arg, &in);
    VariantInit(out);
    HRESULT hr = VariantChangeTypeEx(out, &in, lcid, 0, vt);
    VariantClear(&in);
    if (FAILED(hr)) {
        ResultError(ctx, hr == DISP_E_OVERFLOW ? kErrVbaOverflow : kErrTypeMismatchCriteria);
        return false;
    }
    return true;
}

// A value that has no text form gives an empty string and raises no error. Text skips the variant
// and is taken as it is.
std::u16string TextOf(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_TEXT) return Text16(v);
    VARIANT in, out;
    ToVariant(v, &in);
    VariantInit(&out);
    std::u16string s;
    if (SUCCEEDED(VariantChangeType(&out, &in, 0, VT_BSTR))) s.assign(out.bstrVal, SysStringLen(out.bstrVal));
    VariantClear(&in);
    VariantClear(&out);
    return s;
}

bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

// Uses local time, in whole seconds. Without withTime the time parts stay 0, which gives midnight
// and therefore a whole number.
double Today(bool withTime) {
    std::time_t now = std::time(nullptr);
    std::tm tm;
    localtime_r(&now, &tm);
    OleDateParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0};
    if (withTime) p.hour = tm.tm_hour, p.minute = tm.tm_min, p.second = tm.tm_sec;
    DATE d = 0;
    OleDateFromParts(p, &d);
    return d;
}

// The text comes first and the pattern second. Numbers and other values are matched by their text,
// so 125 fits the pattern 1*.
void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::u16string text = TextOf(argv[0]), pattern = TextOf(argv[1]);
    sqlite3_result_int(ctx, LikeMatch(text.data(), text.size(), pattern.data(), pattern.size()) ? -1 : 0);
}

void FnAnsiLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::u16string text = TextOf(argv[0]), pattern = TextOf(argv[1]);
    // The last argument selects the wildcards % and _ in place of * and ?.
    sqlite3_result_int(ctx, LikeMatch(text.data(), text.size(), pattern.data(), pattern.size(), true) ? -1 : 0);
}

// a / b: always a Double; a zero divisor is an error, not Null.
void FnDivide(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    VARIANT a, b;
    // If the first conversion fails, the second is not tried, so the error already set is not
    // replaced.
    if (!Convert(ctx, argv[0], VT_R8, &a) || !Convert(ctx, argv[1], VT_R8, &b)) return;
    // Tested before dividing, so 0 / 0 is also a division by zero and not an overflow.
    if (b.dblVal == 0) return ResultError(ctx, kErrVbaDivisionByZero);
    double r = a.dblVal / b.dblVal;
    // Catches a quotient too large for a Double, such as 1e300 / 1e-300.
    if (!std::isfinite(r)) return ResultError(ctx, kErrVbaOverflow);
    sqlite3_result_double(ctx, r);
}

// a & b & ...: the texts of the operands joined, Null taken as "".
void FnCat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Since a Null adds nothing, 1 & Null & 2 gives "12", and operands that are all Null give an
    // empty text.
    std::u16string out;
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL) out += TextOf(argv[i]);
    ResultText16(ctx, out);
}

// a + b + ...: from the left, two texts are joined and anything else is
// added as numbers; Null gives Null.
void FnAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    // The sum so far: a text, an integer, or a Double.
    int type = sqlite3_value_type(argv[0]);
    std::u16string text = type == SQLITE_TEXT ? Text16(argv[0]) : u"";
    sqlite3_int64 integer = type == SQLITE_INTEGER ? sqlite3_value_int64(argv[0]) : 0;
    double real = 0;
    // A REAL, or another kind of value, starts the sum as a Double.
    if (type != SQLITE_TEXT && type != SQLITE_INTEGER) {
        VARIANT a;
        if (!Convert(ctx, argv[0], VT_R8, &a)) return;
        real = a.dblVal, type = SQLITE_FLOAT;
    }
    for (int i = 1; i < argc; ++i) {
        int next = sqlite3_value_type(argv[i]);
        if (type == SQLITE_TEXT && next == SQLITE_TEXT) {
            text += Text16(argv[i]);
            continue;
        }
        sqlite3_int64 sum;
        // Integers are added exactly while the sum fits in 64 bits. When it does not, integer
        // still holds the sum before this operand, and the addition is repeated below in Double.
        if (type == SQLITE_INTEGER && next == SQLITE_INTEGER &&
            !__builtin_add_overflow(integer, sqlite3_value_int64(argv[i]), &sum)) {
            integer = sum;
            continue;
        }
        if (type == SQLITE_TEXT) {
            // The text so far converts as a Double.
            VARIANT in, out;
            VariantInit(&in);
            VariantInit(&out);
            in.vt = VT_BSTR;
            in.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            HRESULT hr = VariantChangeTypeEx(&out, &in, LOCALE_USER_DEFAULT, 0, VT_R8);
            VariantClear(&in);
            if (FAILED(hr)) return ResultError(ctx, hr == DISP_E_OVERFLOW ? kErrVbaOverflow : kErrTypeMismatchCriteria);
            real = out.dblVal;
        } else if (type == SQLITE_INTEGER) {
            real = static_cast<double>(integer);
        }
        // Reached when the two sides are not both texts and not integers with a fitting sum; the
        // left side is in real by now.
        VARIANT b;
        if (!Convert(ctx, argv[i], VT_R8, &b)) return;
        real += b.dblVal;
        type = SQLITE_FLOAT;
    }
    if (type == SQLITE_TEXT) return ResultText16(ctx, text);
    if (type == SQLITE_INTEGER) return sqlite3_result_int64(ctx, integer);
    sqlite3_result_double(ctx, real);
}

// Space(n): n spaces. A negative n is an invalid argument; n is a Long, so
// beyond its range it overflows; a text longer than the database takes
// (SQLite's length limit) does not fit in memory.
void FnSpace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    // The conversion rounds a fraction, with halves going to the even number, so 2.5 asks for 2
    // spaces.
    VARIANT n;
    if (!Convert(ctx, argv[0], VT_I4, &n)) return;
    if (n.lVal < 0) return ResultError(ctx, kErrVbaInvalidCall);
    // A limit of -1 asks SQLite for the current value without changing it. The check comes before
    // the string is built, so a huge n does not allocate memory first.
    if (n.lVal > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1))
        return ResultError(ctx, kErrVbaOutOfMemory);
    std::string spaces(static_cast<size_t>(n.lVal), ' ');
    sqlite3_result_text64(ctx, spaces.data(), spaces.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Rounds rather than cuts off: 7.6 becomes 8, and a half goes to the even neighbour, 2.5 to 2 and
// 3.5 to 4. On false the error is set and out is not written.
bool RoundedLong(sqlite3_context* ctx, sqlite3_value* v, LONG* out) {
    VARIANT r;
    if (!Convert(ctx, v, VT_I4, &r)) return false;
    *out = r.lVal;
    return true;
}

// Both operands are rounded before the division, so 7.6 Mod 3 is 8 Mod 3, which is 2. The result
// has the sign of the left operand: -7 Mod 3 is -1.
void FnMod(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    LONG a, b;
    if (!RoundedLong(ctx, argv[0], &a) || !RoundedLong(ctx, argv[1], &b)) return;
    // Tested after rounding, so a divisor of 0.4 counts as zero too.
    if (b == 0) return ResultError(ctx, kErrVbaDivisionByZero);
    sqlite3_result_int64(ctx, a % b);
}

void FnIntDivide(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    LONG a, b;
    if (!RoundedLong(ctx, argv[0], &a) || !RoundedLong(ctx, argv[1], &b)) return;
    if (b == 0) return ResultError(ctx, kErrVbaDivisionByZero);
    sqlite3_result_int64(ctx, a / b);
}

// The day count is whole for the date alone; FnNow adds the time of day as a fraction, so noon
// adds 0.5.
void FnDate(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, Today(false)); }
void FnNow(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, Today(true)); }
void FnTime(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_double(ctx, Today(true) - Today(false));
}

// A number is measured by its text, so 1234 has length 4. A character outside the 16-bit range
// counts as 2.
void FnLen(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(TextOf(argv[0]).size()));
}

void FnRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::u16string s = TextOf(argv[0]);
    sqlite3_int64 n = sqlite3_value_int64(argv[1]);
    // Must come before the cast below, which would turn a negative count into a huge one and
    // return the whole text.
    if (n < 0) return ResultError(ctx, kErrVbaInvalidCall);
    // For "abcde" and 2 the cut starts at 3 and leaves "de". A count of the full length or more
    // returns the text unchanged.
    if (static_cast<size_t>(n) < s.size()) s = s.substr(s.size() - static_cast<size_t>(n));
    ResultText16(ctx, s);
}

// Positions start at 1: for "abcdef", 3 and 2 the cut starts at index 2 and gives "cd". A start
// beyond the text gives an empty text, and a start below 1 is error 5.
void FnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::u16string s = TextOf(argv[0]);
    sqlite3_int64 start = sqlite3_value_int64(argv[1]);
    if (start < 1) return ResultError(ctx, kErrVbaInvalidCall);
    size_t from = static_cast<size_t>(start - 1);
    if (from >= s.size()) return ResultText16(ctx, u"");
    // Without a third argument the rest of the text is taken. A count that reaches past the end is
    // harmless, because substr stops there.
    size_t count = std::u16string::npos;
    if (argc > 2) {
        sqlite3_int64 n = sqlite3_value_int64(argv[2]);
        if (n < 0) return ResultError(ctx, kErrVbaInvalidCall);
        count = static_cast<size_t>(n);
    }
    ResultText16(ctx, s.substr(from, count));
}

void FnInStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    size_t start = 0;
    int first = 0;
    // With three arguments the start position comes first and shifts the two texts by one place.
    // Its value counts from 1, like the result.
    if (argc == 3) {
        sqlite3_int64 s = sqlite3_value_int64(argv[0]);
        if (s < 1) return ResultError(ctx, kErrVbaInvalidCall);
        start = static_cast<size_t>(s - 1);
        first = 1;
    }
    std::u16string hay = TextOf(argv[first]), needle = TextOf(argv[first + 1]);
    // Both sides are folded, which makes the search ignore case. Folding does not change the
    // length, so the position found also holds for the original text.
    for (auto& c : hay) c = Fold(c);
    for (auto& c : needle) c = Fold(c);
    if (start > hay.size()) return sqlite3_result_int(ctx, 0);
    // For 3, "abcabc" and "B" the search starts at index 2, finds index 4 and returns 5. A result
    // of 0 means not found.
    size_t at = hay.find(needle, start);
    sqlite3_result_int64(ctx, at == std::u16string::npos ? 0 : static_cast<sqlite3_int64>(at + 1));
}

void FnCStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The conversion functions treat Null as error 94, where most functions here hand it on as
    // Null.
    if (AnyNull(argc, argv)) return ResultError(ctx, kErrVbaInvalidNull);
    ResultText16(ctx, TextOf(argv[0]));
}

// One body serves the conversion functions from CLng to CDate; the target type is chosen at
// registration. A value outside that type's range, such as 40000 for VT_I2, fails in Convert with
// error 6.
template <VARTYPE kType>
void FnConvert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return ResultError(ctx, kErrVbaInvalidNull);
    VARIANT r;
    if (!Convert(ctx, argv[0], kType, &r)) return;
    switch (kType) {
        case VT_I4: sqlite3_result_int64(ctx, r.lVal); break;
        case VT_I2: sqlite3_result_int64(ctx, r.iVal); break;
        case VT_R8: sqlite3_result_double(ctx, r.dblVal); break;
        // A currency is an integer counting ten-thousandths, so 1.23456 is held as 12346 and comes
        // back as 1.2346.
        case VT_CY: sqlite3_result_double(ctx, static_cast<double>(r.cyVal.int64) / 10000.0); break;
        case VT_BOOL: sqlite3_result_int(ctx, r.boolVal ? -1 : 0); break;
        case VT_DATE: sqlite3_result_double(ctx, r.date); break;
        default: break;
    }
    VariantClear(&r);
}

// Reads the number at the start of a text and ignores what follows it. Text that does not start
// with a number gives 0 and no error.
void FnVal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::u16string s = TextOf(argv[0]);
    std::string digits;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) digits += static_cast<char>(s[i++]);
    bool dot = false, exp = false;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        // Spaces between digits are skipped, so "1 2 3abc" gives 123.
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') digits += static_cast<char>(c);
        else if (c == '.' && !dot && !exp) dot = true, digits += '.';
        else if ((c == 'e' || c == 'E') && !exp) exp = true, digits += 'e';
        else break;
    }
    // Only a sign, digits, one point and one exponent letter can be in the string, so strtod does
    // not see the other forms it knows, such as hexadecimal or "inf".
    sqlite3_result_double(ctx, std::strtod(digits.c_str(), nullptr));
}

void FnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    double v = sqlite3_value_double(argv[0]);
    int places = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
    double scale = std::pow(10.0, places);
    // Scales, rounds and scales back: 1.25 to one place is 12.5, then 12, then 1.2.
    double r = std::nearbyint(v * scale) / scale;  // half to even
    // A whole number rounded to no places is returned as an integer. It is read anew from the
    // argument, because the double above may have lost digits of a large value.
    if (places == 0 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
    sqlite3_result_double(ctx, r);
}

// The first argument names the part, in either case, and the second is the date, which may also be
// a text that converts to one. An unknown part name is error 5.
void FnDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    VARIANT d;
    if (!Convert(ctx, argv[1], VT_DATE, &d)) return;
    OleDateParts p;
    if (!OleDateToParts(d.date, &p)) return ResultError(ctx, kErrVbaOverflow);
    std::string part = AsciiLower(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    sqlite3_int64 r;
    // The weekday counts Sunday as 1. Day 0, 30 December 1899, was a Saturday: (0 + 7 + 6) % 7 + 1
    // is 7, and day 1 gives 1. Adding 7 keeps the remainder from being negative for earlier days.
    // The quarter comes from whole division, so August is (8 - 1) / 3 + 1 = 3.
    if (part == "yyyy") r = p.year;
    else if (part == "m") r = p.month;
    else if (part == "d") r = p.day;
    else if (part == "h") r = p.hour;
    else if (part == "n") r = p.minute;
    else if (part == "s") r = p.second;
    else if (part == "w") r = ((static_cast<long>(std::floor(d.date)) % 7) + 7 + 6) % 7 + 1;
    else if (part == "q") r = (p.month - 1) / 3 + 1;
    else return ResultError(ctx, kErrVbaInvalidCall);
    sqlite3_result_int64(ctx, r);
}

void FnDateSerial(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    int y = sqlite3_value_int(argv[0]), m = sqlite3_value_int(argv[1]), d = sqlite3_value_int(argv[2]);
    // Months outside 1 to 12 carry into the year: month 14 of 2024 adds 13 / 12 = 1 year and
    // leaves 13 % 12 + 1 = 2, February 2025.
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
    // Division cuts off toward zero, so month 0 or a negative one is still below 1 here. Month 0
    // of 2024 becomes month 12 of 2023.
    if (m < 1) m += 12, --y;
    DATE base;
    if (!OleDateFromParts({y, m, 1, 0, 0, 0}, &base)) return ResultError(ctx, kErrVbaOverflow);
    // The day is added as an offset from the first of the month, so day 0 is the last day of the
    // month before and 31 April is 1 May.
    sqlite3_result_double(ctx, base + (d - 1));
}

}  // namespace

// Walks through text and pattern together and remembers only the latest run wildcard. On a
// mismatch that run takes one more character and matching resumes behind it. For "abcbd" and a*bd,
// the first b is tried and fails at c, the run grows to "bc", and then bd matches. Earlier
// wildcards need no second try, since the latest one can absorb whatever they could.
bool LikeMatch(const char16_t* t, size_t tn, const char16_t* p, size_t pn, bool ansi) {
    const char16_t anyRun = ansi ? '%' : '*', anyOne = ansi ? '_' : '?';
    size_t ti = 0, pi = 0;
    // starP is the pattern position just after the latest run wildcard, and starT the text
    // position where its run currently ends. While starP is npos there is nothing to go back to.
    size_t starP = std::u16string::npos, starT = 0;
    while (ti < tn) {
        if (pi < pn) {
            char16_t pc = p[pi];
            if (pc == anyRun) {
                // The run starts out empty, and the text position does not move.
                starP = ++pi;
                starT = ti;
                continue;
            }
            bool matched = false;
            size_t next = pi + 1;
            if (pc == anyOne) {
                matched = true;
            } else if (ansi) {
                // In this mode # and [ have no special meaning and match themselves.
                matched = Fold(t[ti]) == Fold(pc);
            } else if (pc == '#') {
                matched = t[ti] >= '0' && t[ti] <= '9';
            } else if (pc == '[') {
                size_t close = pi + 1;
                while (close < pn && p[close] != ']') ++close;
                // Only a bracket that is closed forms a list; next then skips past the whole list,
                // which still stands for a single character.
                if (close < pn) {
                    size_t k = pi + 1;
                    bool negate = k < close && p[k] == '!';
                    if (negate) ++k;
                    bool inSet = false;
                    if (k == close) {
                        inSet = t[ti] == '[' ;  // "[]" matches nothing but itself
                    }
                    for (; k < close; ++k) {
                        // A range needs a character on both sides of the hyphen within the list,
                        // so in [a-] or [-a] the hyphen stands for itself. The ends are folded as
                        // well, so [A-Z] also matches q.
                        if (k + 2 < close && p[k + 1] == '-') {
                            if (Fold(t[ti]) >= Fold(p[k]) && Fold(t[ti]) <= Fold(p[k + 2])) inSet = true;
                            k += 2;
                        } else if (Fold(t[ti]) == Fold(p[k])) {
                            inSet = true;
                        }
                    }
                    // Differs from inSet only when the list starts with "!", so [!0-9] matches a
                    // character that is not a digit.
                    matched = inSet != negate;
                    next = close + 1;
                } else {
                    matched = t[ti] == '[';
                }
            } else {
                matched = Fold(t[ti]) == Fold(pc);
            }
            if (matched) {
                ++ti;
                pi = next;
                continue;
            }
        }
        // Reached on a mismatch, and also when the pattern is used up while text remains.
        if (starP == std::u16string::npos) return false;
        pi = starP;
        ti = ++starT;
    }
    while (pi < pn && p[pi] == anyRun) ++pi;
    // The text is used up here, so the pattern matches only if nothing but run wildcards was left
    // in it.
    return pi == pn;
}

// Gives code outside this file, such as FnField, the same mapping of values. The caller clears the
// variant.
void SqlValueToVariant(sqlite3_value* v, VARIANT* out) { ToVariant(v, out); }
namespace {
// Zero leaves SQLite's own limit in place.
int g_lengthLimit = 0;
}  // namespace

namespace test_hooks {
// Takes effect on connections that run RegisterFunctions afterwards; those already set up keep
// their limit.
void SetLengthLimit(int bytes) { g_lengthLimit = bytes; }
}  // namespace test_hooks

void RegisterFunctions(sqlite3* db) {
    // FnSpace reads the same limit back from the connection, so a small value here lets its
    // out-of-memory error occur with short texts.
    if (g_lengthLimit > 0) sqlite3_limit(db, SQLITE_LIMIT_LENGTH, g_lengthLimit);
    // An args of -1 accepts a varying number of arguments. The clock functions are not marked
    // deterministic, because SQLite may reuse the result of a deterministic function for equal
    // arguments.
    struct Fn {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    } fns[] = {
        {"jet_like", 2, FnLike, true},       {"jet_cat", -1, FnCat, true},
        {"jet_alike", 2, FnAnsiLike, true},  {"jet_div", 2, FnDivide, true},
        {"jet_add", -1, FnAdd, true},         {"jet_mod", 2, FnMod, true},
        {"jet_idiv", 2, FnIntDivide, true},  {"jet_date", 0, FnDate, false},
        {"jet_now", 0, FnNow, false},        {"jet_time", 0, FnTime, false},
        {"jet_len", 1, FnLen, true},         {"jet_right", 2, FnRight, true},
        {"jet_mid", 2, FnMid, true},         {"jet_mid", 3, FnMid, true},
        {"jet_instr", 2, FnInStr, true},     {"jet_instr", 3, FnInStr, true},
        {"jet_cstr", 1, FnCStr, true},       {"jet_clng", 1, FnConvert<VT_I4>, true},
        {"jet_cint", 1, FnConvert<VT_I2>, true}, {"jet_cdbl", 1, FnConvert<VT_R8>, true},
        {"jet_ccur", 1, FnConvert<VT_CY>, true}, {"jet_cbool", 1, FnConvert<VT_BOOL>, true},
        {"jet_cdate", 1, FnConvert<VT_DATE>, true}, {"jet_val", 1, FnVal, true},
        {"jet_round", 1, FnRound, true},     {"jet_round", 2, FnRound, true},
        {"jet_datepart", 2, FnDatePart, true}, {"jet_dateserial", 3, FnDateSerial, true},
        {"jet_space", 1, FnSpace, true},
    };
    // SQLite tells functions apart by name and argument count, so jet_mid, jet_instr and jet_round
    // have two rows each that share one implementation, which looks at argc.
    for (const auto& f : fns)
        sqlite3_create_function_v2(db, f.name, f.args,
                                   SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr,
                                   f.fn, nullptr, nullptr, nullptr);
}

}  // namespace jet
