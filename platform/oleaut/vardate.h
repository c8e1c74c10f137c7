// OLE Automation dates: a double counting days from 1899-12-30, its
// fraction the time of day (for negative dates the fraction is the time
// measured forward from midnight of the day).
#pragma once

#include <string>
#include <string_view>

#include "platform/com/wintypes.h"
#include "platform/oleaut/olelocale.h"

struct OleDateParts {
    int year;    // 100 .. 9999
    int month;   // 1 .. 12
    int day;     // 1 .. 31
    int hour;    // 0 .. 23
    int minute;  // 0 .. 59
    int second;  // 0 .. 59
};

// Valid dates run from 0100-01-01 to 9999-12-31 23:59:59: whole parts from
// -657434 to 2958465, each with any fraction (a negative date's fraction
// adds time to its day too).
inline bool OleDateInRange(double date) { return date > -657435.0 && date < 2958466.0; }

// Splits a date, rounding to the second; false when it is out of range,
// before or after the rounding.
bool OleDateToParts(DATE date, OleDateParts* parts);
// Builds a date; false for a field out of its range or an impossible day.
bool OleDateFromParts(const OleDateParts& parts, DATE* date);

namespace oleaut {

// The locale's form: date only when the time is exactly midnight, time
// only when the date part is zero, both otherwise (a time that rounds to
// midnight is shown). False for a date out of range.
bool FormatDate(DATE date, const OleLocale& locale, std::u16string* out);

// Parses a date and/or time as OLE Automation's standard coercion does;
// DISP_E_TYPEMISMATCH when the text is not a valid date.
HRESULT ParseDateText(std::u16string_view text, const OleLocale& locale, DATE* out);

}  // namespace oleaut
