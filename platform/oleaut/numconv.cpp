/*
 * Converts between numeric text, doubles, DECIMALs and an exact form made of a sign, a 128-bit
 * mantissa and a decimal scale. Parsing and the conversion from double both reduce their input to
 * a digit string and a power of ten, which one helper turns into an exact value or, when it is too
 * long, a double. Rescaling works on the exact form and serves the DECIMAL conversion, which has
 * less room. The formatters go the other way, inserting the locale's decimal separator into plain
 * digits. The functions keep no state between calls.
 */
#include "platform/oleaut/numconv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/hresult.h"

namespace oleaut {
namespace {

using u128 = unsigned __int128;

// Exact for n up to 38; 10^39 no longer fits 128 bits and would wrap, so callers check against
// kMaxDigits first.
u128 Pow10(int n) {
    u128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// The largest 128-bit value is about 3.4 * 10^38, so any 38-digit number fits but not every
// 39-digit one.
constexpr int kMaxDigits = 38;

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
           c == 0x00A0 || c == 0x3000;
}

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Maps one char to one UTF-16 unit, which is right for the ASCII digits passed here.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Peels digits off the low end and puts them in front. Zero needs its own case, as the loop would
// give an empty string.
std::string MantissaDigits(u128 m) {
    if (m == 0) return "0";
    std::string s;
    while (m) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    return s;
}

// digits (no leading zeros) * 10^exp10 into a NumberValue.
void FromDigits(bool negative, const std::string& digits, int exp10, NumberValue* out) {
    out->exact = true;
    out->ex = ExactNumber{};
    out->ex.negative = negative;
    // A negative zero keeps its sign here; the text and DECIMAL conversions drop it.
    if (digits.empty()) return;  // zero
    // Size of the mantissa once positive exponents are written out as zeros. "12" with exp10 3
    // becomes mantissa 12000, scale 0; "125" with exp10 -2 becomes mantissa 125, scale 2.
    int total = static_cast<int>(digits.size()) + (exp10 > 0 ? exp10 : 0);
    int scale = exp10 < 0 ? -exp10 : 0;
    if (total <= kMaxDigits && scale <= kMaxDigits) {
        u128 m = 0;
        for (char c : digits) m = m * 10 + static_cast<unsigned>(c - '0');
        if (exp10 > 0) m *= Pow10(exp10);
        out->ex.mantissa = m;
        out->ex.scale = scale;
        return;
    }
    // Too long to be exact, so strtod rounds the whole value once. The text has no decimal point,
    // so the C locale's choice of one doesn't matter. The result may be infinite, which
    // ParseNumberText checks.
    std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(exp10);
    out->exact = false;
    out->dbl = std::strtod(text.c_str(), nullptr);
}

}  // namespace

// Reads prefixes, digits, exponent and suffixes from left to right and requires the whole text to
// be used up. In en-US "(1,234.50)" collects digits "123450" with exp10 -2, drops the last zero to
// reach "12345" and -1, and gives mantissa 12345, scale 1, negative.
HRESULT ParseNumberText(std::u16string_view s, const OleLocale& loc, NumberValue* out) {
    size_t i = 0, n = s.size();
    // An empty symbol must not match: it would match everywhere, and an empty group separator
    // would keep the digit loop from advancing.
    auto match = [&](const std::u16string& tok) {
        return !tok.empty() && s.substr(i, tok.size()) == tok;
    };
    bool negative = false, sign = false, parens = false, currency = false;
    while (i < n && IsBlank(s[i])) ++i;
    // Sign and currency symbol may come in either order, once each, so "-$5" and "$-5" both pass.
    // A sign and an opening parenthesis exclude each other.
    for (;;) {
        if (i < n && (s[i] == '+' || s[i] == '-') && !sign && !parens) {
            sign = true;
            negative = s[i] == '-';
            ++i;
        } else if (i < n && s[i] == '(' && !parens && !sign) {
            parens = true;
            ++i;
        } else if (!currency && match(loc.currency)) {
            currency = true;
            i += loc.currency.size();
        } else {
            break;
        }
    }
    // &H and &O: hexadecimal and octal integers.
    if (i + 1 < n && s[i] == '&' &&
        (s[i + 1] == 'H' || s[i + 1] == 'h' || s[i + 1] == 'O' || s[i + 1] == 'o')) {
        int base = (s[i + 1] == 'H' || s[i + 1] == 'h') ? 16 : 8;
        i += 2;
        u128 v = 0;
        size_t start = i;
        while (i < n) {
            int d;
            char16_t c = s[i];
            if (IsDigit(c)) d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            // Catches 8 and 9 in an octal literal; a letter there ends the loop and fails as
            // trailing text.
            if (d >= base) return DISP_E_TYPEMISMATCH;
            v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            // Checking after each digit keeps v within 64 bits before the next multiplication, so
            // the 128-bit arithmetic cannot wrap.
            if (v > static_cast<u128>(~0ULL)) return DISP_E_OVERFLOW;
            ++i;
        }
        if (i == start) return DISP_E_TYPEMISMATCH;
        while (i < n && IsBlank(s[i])) ++i;
        // An opening parenthesis is a mismatch in this branch, which has no step to close it.
        if (i != n || parens) return DISP_E_TYPEMISMATCH;
        out->exact = true;
        out->ex = ExactNumber{negative, v, 0};
        out->bitPattern = true;
        return S_OK;
    }
    std::string digits;
    int exp10 = 0;
    bool any = false;
    while (i < n) {
        if (IsDigit(s[i])) {
            // Leading zeros are not stored, but any records them, so "0" and "000" are still
            // numbers.
            if (!digits.empty() || s[i] != '0') digits += static_cast<char>(s[i]);
            any = true;
            ++i;
        } else if (!digits.empty() && match(loc.thousands) && !match(loc.decimal)) {
            // Group sizes are not checked: in en-US "1,23" reads as 123. The decimal separator
            // wins if both symbols match.
            i += loc.thousands.size();
        } else {
            break;
        }
    }
    if (match(loc.decimal)) {
        i += loc.decimal.size();
        while (i < n && IsDigit(s[i])) {
            if (!digits.empty() || s[i] != '0') digits += static_cast<char>(s[i]);
            // Counts zeros that are not stored too: ".05" gives digits "5" and exp10 -2.
            --exp10;
            any = true;
            ++i;
        }
    }
    if (!any) return DISP_E_TYPEMISMATCH;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        if (i >= n || !IsDigit(s[i])) return DISP_E_TYPEMISMATCH;
        long e = 0;
        while (i < n && IsDigit(s[i])) {
            // Stops growing once e has six digits, which keeps it far from integer overflow while
            // the remaining digits are still consumed. Such an exponent ends in overflow, or in a
            // double too small to be anything but zero, for text of ordinary length.
            if (e < 100000) e = e * 10 + (s[i] - '0');
            ++i;
        }
        exp10 += static_cast<int>(eneg ? -e : e);
    }
    bool closed = false;
    for (;;) {
        // Accepts what the prefix loop didn't use, so "5-" is -5 but "-5-" is a mismatch.
        if (!currency && match(loc.currency)) {
            currency = true;
            i += loc.currency.size();
        } else if (i < n && (s[i] == '+' || s[i] == '-') && !sign && !parens) {
            sign = true;
            negative = s[i] == '-';
            ++i;
        } else if (i < n && s[i] == ')' && parens && !closed) {
            closed = true;
            ++i;
        } else {
            break;
        }
    }
    while (i < n && IsBlank(s[i])) ++i;
    if (i != n || parens != closed) return DISP_E_TYPEMISMATCH;
    if (parens) negative = true;
    // Drop trailing zeros of the digits into the exponent.
    while (!digits.empty() && digits.back() == '0') {
        // Shorter digits leave more room for an exact result: "1.500" ends as "15" with exp10 -1.
        digits.pop_back();
        ++exp10;
    }
    if (digits.empty()) exp10 = 0;
    out->bitPattern = false;
    FromDigits(negative, digits, exp10, out);
    // Only values too large for a double fail; ones too small have already become zero or a
    // subnormal.
    if (!out->exact && std::isinf(out->dbl)) return DISP_E_OVERFLOW;
    return S_OK;
}

// Works on a copy, so in and out may be the same object, as in ExactToDecimal. On failure *out is
// unchanged.
bool RescaleExact(const ExactNumber& in, int scale, ExactNumber* out) {
    ExactNumber r = in;
    if (scale >= in.scale) {
        int grow = scale - in.scale;
        // Only zero can take more than 38 further places; Pow10 must not be called for them.
        if (grow > kMaxDigits) return in.mantissa == 0 ? (r.scale = scale, *out = r, true) : false;
        u128 p = Pow10(grow);
        // Divides the limit instead of multiplying, so overflow is found before it happens.
        if (in.mantissa != 0 && in.mantissa > (~static_cast<u128>(0)) / p) return false;
        r.mantissa = in.mantissa * p;
    } else {
        int cut = in.scale - scale;
        // Removing 39 or more digits leaves less than half a unit even for the largest mantissa,
        // so the result rounds to zero.
        if (cut > kMaxDigits) {
            r.mantissa = 0;
        } else {
            u128 p = Pow10(cut);
            u128 q = in.mantissa / p, rem = in.mantissa % p, half = p / 2;
            // A tie goes to the even neighbour. To scale 1, 1.25 gives q 12 and rem 5, staying
            // 1.2, while 1.35 gives q 13 and rem 5, becoming 1.4.
            if (rem > half || (rem == half && (q & 1))) ++q;
            r.mantissa = q;
        }
    }
    r.scale = scale;
    *out = r;
    return true;
}

double ExactToDouble(const ExactNumber& n) {
    // A mantissa below 2^53 and a power of ten up to 10^22 are both exact
    // doubles, and one division of exact doubles is correctly rounded: the
    // value strtod gives, without the text.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (n.mantissa < (static_cast<unsigned __int128>(1) << 53) && n.scale >= 0 && n.scale <= 22) {
        double v = static_cast<double>(static_cast<unsigned long long>(n.mantissa)) / kPowers[n.scale];
        return n.negative ? -v : v;
    }
    // Larger mantissas or scales go through strtod, which rounds the full decimal value in one
    // step.
    std::string text = n.negative ? "-" : "";
    text.append(MantissaDigits(n.mantissa)).append("e-").append(std::to_string(n.scale));
    return std::strtod(text.c_str(), nullptr);
}

// Goes through 15-digit text to drop binary noise. For 0.1 the digits are 1 and fourteen zeros
// with exponent -1; exp10 becomes -15, and stripping the zeros leaves mantissa 1, scale 1. On
// failure *out is untouched.
bool DoubleToExact(double v, ExactNumber* out) {
    if (std::isnan(v) || std::isinf(v)) return false;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);  // 15 significant digits
    // buf: [-]d.ddddddddddddddde[+-]xx
    const char* p = buf;
    bool negative = false;
    if (*p == '-') negative = true, ++p;
    std::string digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    // The digits are now read as an integer, so the places after the point move into the exponent.
    exp10 -= static_cast<int>(digits.size()) - 1;
    size_t lead = digits.find_first_not_of('0');
    digits = lead == std::string::npos ? "" : digits.substr(lead);
    while (!digits.empty() && digits.back() == '0') digits.pop_back(), ++exp10;
    NumberValue nv;
    FromDigits(negative, digits, exp10, &nv);
    // 1e38 would need 39 digits and 1e-39 a scale of 39, so both fail.
    if (!nv.exact) return false;
    *out = nv.ex;
    if (out->mantissa == 0) out->negative = false;
    return true;
}

bool ExactFromDecimal(const DECIMAL& d, ExactNumber* out) {
    if (d.scale > 28) return false;
    out->negative = (d.sign & DECIMAL_NEG) != 0;
    // The 96-bit integer is split into a high 32-bit and a low 64-bit part.
    out->mantissa = (static_cast<u128>(d.Hi32) << 64) | d.Lo64;
    out->scale = d.scale;
    return true;
}

// Trades fraction digits for room: the scale drops one step at a time until the mantissa is below
// 2^96. A value still too large at scale 0 fails before *out is written.
bool ExactToDecimal(const ExactNumber& n, DECIMAL* out) {
    ExactNumber r = n;
    const u128 limit = static_cast<u128>(1) << 96;
    if (r.scale > 28 && !RescaleExact(r, 28, &r)) return false;
    while (r.mantissa >= limit && r.scale > 0) RescaleExact(r, r.scale - 1, &r);
    if (r.mantissa >= limit) return false;
    out->wReserved = 0;
    out->scale = static_cast<BYTE>(r.scale);
    // Tested after rounding, so a tiny negative value that became zero carries no sign.
    out->sign = (r.negative && r.mantissa != 0) ? DECIMAL_NEG : 0;
    out->Hi32 = static_cast<ULONG>(r.mantissa >> 64);
    out->Lo64 = static_cast<ULONGLONG>(r.mantissa);
    return true;
}

namespace {

// The "%.*G" form of v (precision `digits`) built from its shortest
// round-trip form, when that has at most `digits` significant digits: v
// lies within half a unit of its last place of that form, less than half a
// step of `digits` digits, so rounding v to them gives that form's digits.
// False when it has more (the rounding must then be done), and for
// subnormal numbers, whose last place is coarser.
bool ShortGeneral(double v, int digits, char* buf, size_t size, char** end) {
    if (!std::isnormal(v)) return false;  // a subnormal has fewer digits than that
    char sci[64];
    auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    if (r.ec != std::errc()) return false;
    const char* p = sci;
    bool negative = *p == '-';
    if (negative) ++p;
    char d[32];
    int k = 0;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p == '.') continue;
        if (*p < '0' || *p > '9' || k == 31) return false;  // not finite
        d[k++] = *p;
    }
    while (k > 1 && d[k - 1] == '0') --k;
    // Too many digits means real rounding is needed, which is left to the caller's fallback.
    if (k == 0 || k > digits || p == r.ptr) return false;
    int x = 0;
    bool below = ++p < r.ptr && *p == '-';
    if (p < r.ptr && (*p == '-' || *p == '+')) ++p;
    for (; p < r.ptr; ++p) x = x * 10 + (*p - '0');
    if (below) x = -x;
    std::string out = negative ? "-" : "";
    // The %G rule: fixed notation when the decimal exponent is from -4 to digits - 1, otherwise an
    // exponent form.
    if (x >= -4 && x < digits) {
        if (x < 0) {
            // 0.00012 has digits "12" and x -4, so three zeros follow the point.
            out.append("0.").append(static_cast<size_t>(-x - 1), '0').append(d, static_cast<size_t>(k));
        } else {
            // Digits before the point. 1500 has digits "15" and whole 4, so two zeros are added;
            // 12.5 has "125" and whole 2, so it splits after "12".
            int whole = x + 1;
            out.append(d, static_cast<size_t>(std::min(k, whole)));
            if (k < whole) out.append(static_cast<size_t>(whole - k), '0');
            if (k > whole) out.append(".").append(d + whole, static_cast<size_t>(k - whole));
        }
    } else {
        out += d[0];
        if (k > 1) out.append(".").append(d + 1, static_cast<size_t>(k - 1));
        char exponent[16];
        std::snprintf(exponent, sizeof exponent, "e%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
        out += exponent;
    }
    // No terminator is written; *end marks where the text stops.
    if (out.size() > size) return false;
    std::memcpy(buf, out.data(), out.size());
    *end = buf + out.size();
    return true;
}

}  // namespace

std::u16string FormatDouble(double v, int digits, const OleLocale& loc) {
    // Negative zero compares equal to 0 too, so it prints without a sign.
    if (v == 0) return u"0";
    // The "%.*G" form, without printf's cost.
    char buf[64];
    char* end = nullptr;
    if (!ShortGeneral(v, digits, buf, sizeof buf, &end)) {
        // Rounds when the shortest form is too long: 0.1 + 0.2 needs 17 digits, but at 15 it
        // prints as 0.3.
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
        end = r.ptr;
    }
    std::u16string out;
    out.reserve(static_cast<size_t>(end - buf) + 2);
    for (const char* p = buf; p < end; ++p) {
        if (*p == '.') out += loc.decimal;
        else if (*p == 'e') out += u'E';
        else out += static_cast<char16_t>(*p);
    }
    return out;
}

// Places the separator by counting scale digits from the right. Mantissa 150 with scale 2 is
// trimmed to "15" and scale 1, giving 1.5 with a point as separator.
std::u16string FormatExact(const ExactNumber& n, const OleLocale& loc) {
    std::string digits = MantissaDigits(n.mantissa);
    int scale = n.scale;
    // Trailing zeros of the fraction are not shown.
    while (scale > 0 && digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        --scale;
    }
    if (scale > 0 && digits == "0") scale = 0;
    std::u16string out;
    if (n.negative && n.mantissa != 0) out += u'-';
    if (scale == 0) return out + Widen(digits);
    if (static_cast<int>(digits.size()) <= scale)
        digits.insert(0, static_cast<size_t>(scale - static_cast<int>(digits.size()) + 1), '0');
    // The padding above leaves at least one digit before the separator: "5" with scale 2 becomes
    // "005" and splits into "0" and "05".
    size_t point = digits.size() - static_cast<size_t>(scale);
    return out + Widen(digits.substr(0, point)) + loc.decimal + Widen(digits.substr(point));
}

std::u16string FormatInteger(long long v) {
    // The magnitude as unsigned: -v would overflow for the smallest value.
    unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
    // The smallest value has 19 digits and a sign, so 20 units are enough.
    char16_t digits[20];
    size_t n = 0;
    // Runs at least once, so 0 gives "0". Digits come out lowest first and are reversed below.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + m % 10);
        m /= 10;
    } while (m);
    char16_t text[20];
    size_t k = 0;
    if (v < 0) text[k++] = u'-';
    while (n) text[k++] = digits[--n];
    return std::u16string(text, k);
}

std::u16string FormatUnsigned(unsigned long long v) { return Widen(std::to_string(v)); }

}  // namespace oleaut
