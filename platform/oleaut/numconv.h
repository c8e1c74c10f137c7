// Numbers for the OLE Automation conversions: exact decimal values, the
// parsing of numeric text and the text forms of numbers.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/wintypes.h"
#include "platform/oleaut/olelocale.h"

namespace oleaut {

// +/- mantissa / 10^scale, exact. A mantissa holds at most 38 digits.
struct ExactNumber {
    bool negative = false;
    unsigned __int128 mantissa = 0;
    int scale = 0;
};

// A parsed number: exact when its digits fit, otherwise a double.
struct NumberValue {
    bool exact = true;
    ExactNumber ex;
    double dbl = 0;
    // Written as an &H or &O literal: an integer target takes its bits
    // ("&HFFFF" is -1 as a 16-bit integer), so it fits when it has no more
    // bits than the target.
    bool bitPattern = false;
};

// Parses numeric text as OLE Automation's standard coercion does: blanks
// around, leading or trailing sign, parentheses for negative, &H and &O
// prefixes, the locale's decimal and group separators and currency symbol,
// and an exponent. DISP_E_TYPEMISMATCH for anything else.
HRESULT ParseNumberText(std::u16string_view text, const OleLocale& locale, NumberValue* out);

// Rounds (half to even) or extends to the given scale; false on overflow.
bool RescaleExact(const ExactNumber& in, int scale, ExactNumber* out);

double ExactToDouble(const ExactNumber& n);

// The double's 15-significant-digit decimal value; false for NaN, infinity
// and magnitudes beyond 38 digits.
bool DoubleToExact(double v, ExactNumber* out);

bool ExactFromDecimal(const DECIMAL& d, ExactNumber* out);
// False when the value needs more than 96 bits at scale 0.
bool ExactToDecimal(const ExactNumber& n, DECIMAL* out);

// Text forms: integers plainly; doubles with up to `digits` significant
// digits (15 for R8, 7 for R4) and an E form for large and small
// magnitudes; exact values without trailing zeros.
std::u16string FormatDouble(double v, int digits, const OleLocale& locale);
std::u16string FormatExact(const ExactNumber& n, const OleLocale& locale);
std::u16string FormatInteger(long long v);
std::u16string FormatUnsigned(unsigned long long v);

}  // namespace oleaut
