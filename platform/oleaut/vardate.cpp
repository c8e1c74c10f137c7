/*
 * Converts between OLE date doubles and calendar fields, and between those doubles and locale
 * text. Calendar work goes through a day count from 1970, shifted by a constant so that 1899-12-30
 * becomes day 0. Formatting splits the double into fields and expands the locale's pictures with
 * them. Parsing first sorts the text into date numbers, time numbers and words, then decides which
 * number is year, month or day, and leaves the final range check to OleDateFromParts. Apart from
 * the system clock, which supplies a year the text omits, results depend on the arguments alone.
 */
#include "platform/oleaut/vardate.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
    // Years are counted from March so that a leap day comes last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get a floor: -1 gives
    // era -1 and year-of-era 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before it: 31 for April, 61 for
    // May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so 584388 +
    // 135080 - 719468 gives 0.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(long z, int* y, int* m, int* d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
    // 1 = 145999, which gives year 399; without the corrections it would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned dd = doy - (153 * mp + 2) / 5 + 1;
    const unsigned mm = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int>(yy + (mm <= 2));
    *m = static_cast<int>(mm);
    *d = static_cast<int>(dd);
}

constexpr long kEpochOffset = 25569;  // 1970-01-01 is day 25569

// The month indexes the table unchecked, so it must be 1 to 12. 1900 has 28 days in February, 2000
// has 29.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}

}  // namespace

bool OleDateToParts(DATE date, OleDateParts* p) {
    // Must come before the casts to long. NaN fails both comparisons, so it is refused here as
    // well.
    if (!OleDateInRange(date)) return false;
    // Truncation is toward zero and the fraction is taken without its sign: -1.25 is day -1,
    // 1899-12-29, at 06:00.
    double whole = std::trunc(date);
    double frac = std::fabs(date - whole);
    long seconds = std::lround(frac * 86400.0);
    long day = static_cast<long>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        day += date < 0 ? -1 : 1;
    }
    CivilFromDays(day - kEpochOffset, &p->year, &p->month, &p->day);
    p->hour = static_cast<int>(seconds / 3600);
    p->minute = static_cast<int>((seconds / 60) % 60);
    p->second = static_cast<int>(seconds % 60);
    // Rounding can carry the last half second of 9999-12-31 into year 10000, which the earlier
    // range check cannot see. The fields are already written when this returns false.
    return p->year >= 100 && p->year <= 9999;
}

bool OleDateFromParts(const OleDateParts& p, DATE* date) {
    // The month is tested before DaysInMonth uses it as an index. On failure *date is left
    // untouched.
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
        p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    long day = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) +
               kEpochOffset;
    // The time is added away from zero, so a negative day subtracts it: day -1 at 06:00 becomes
    // -1.25, which OleDateToParts reads back the same way.
    double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
    *date = day >= 0 ? day + time : day - time;
    return true;
}

namespace oleaut {
namespace {

// Digits are produced lowest first and then copied out in reverse. The width is a minimum, padded
// with zeros, and must fit the 16-character buffer; a negative value prints as 0.
void AppendNumber(std::u16string* out, int v, int width) {
    char buf[16];
    int n = 0;
    unsigned u = v < 0 ? 0u : static_cast<unsigned>(v);
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    while (n < width) buf[n++] = '0';
    while (n > 0) out->push_back(static_cast<char16_t>(buf[--n]));
}

// Expands a date or time picture.
void ApplyPicture(const std::u16string& pic, const OleDateParts& p, const OleLocale& loc,
                  std::u16string* out) {
    // Each pass consumes a run of one repeated character, and the run's length picks the form: for
    // 2005, "y" gives 5, "yy" gives 05 and three or more give 2005.
    for (size_t i = 0; i < pic.size();) {
        char16_t c = pic[i];
        size_t run = 1;
        while (i + run < pic.size() && pic[i + run] == c) ++run;
        switch (c) {
            case 'y':
                if (run >= 3) AppendNumber(out, p.year, 1);
                else AppendNumber(out, p.year % 100, run == 2 ? 2 : 1);
                break;
            case 'M': AppendNumber(out, p.month, run >= 2 ? 2 : 1); break;
            case 'd': AppendNumber(out, p.day, run >= 2 ? 2 : 1); break;
            case 'H': AppendNumber(out, p.hour, run >= 2 ? 2 : 1); break;
            case 'h': {
                // Hours 0 and 12 both show as 12; 13 shows as 1.
                int h = p.hour % 12;
                AppendNumber(out, h == 0 ? 12 : h, run >= 2 ? 2 : 1);
                break;
            }
            case 'm': AppendNumber(out, p.minute, run >= 2 ? 2 : 1); break;
            case 's': AppendNumber(out, p.second, run >= 2 ? 2 : 1); break;
            // One marker is written per run, whatever its length.
            case 't': *out += p.hour < 12 ? loc.am : loc.pm; break;
            default: out->append(run, c); break;
        }
        i += run;
    }
    // A picture that ends with an empty AM/PM designator leaves a blank.
    while (!out->empty() && out->back() == ' ') out->pop_back();
}

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == 0x3000 || c == 0x00A0; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 0x7F;
}

// Folds ASCII letters only; other characters must match the locale's markers exactly.
std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
    return r;
}

// Expects a lowercased word and accepts a prefix of three or more letters, such as "sep" or
// "sept". Three letters are enough to tell the months apart. Returns 0 for no match, which the
// caller uses as false.
int MonthFromName(const std::u16string& w) {
    static const char16_t* names[] = {u"january", u"february", u"march",     u"april",
                                      u"may",     u"june",     u"july",      u"august",
                                      u"september", u"october", u"november", u"december"};
    for (int i = 0; i < 12; ++i) {
        std::u16string full = names[i];
        if (w == full || (w.size() >= 3 && full.compare(0, w.size(), w) == 0)) return i + 1;
    }
    return 0;
}

// The parser accepts a matching word and drops it, without comparing it with the date.
bool IsDayName(const std::u16string& w) {
    static const char16_t* names[] = {u"sunday", u"monday", u"tuesday", u"wednesday",
                                      u"thursday", u"friday", u"saturday"};
    for (auto n : names) {
        std::u16string full = n;
        if (w == full || (w.size() >= 3 && full.compare(0, w.size(), w) == 0)) return true;
    }
    return false;
}

struct Num {
    int value;
    // Digits as typed, leading zeros included, so that "05" and "2005" can be told apart as years.
    int digits;
};

int FixYear(const Num& n) {
    // The two-digit window runs from 1930 to 2029: "29" is 2029, "30" is 1930.
    if (n.digits <= 2) return n.value < 30 ? 2000 + n.value : 1900 + n.value;
    return n.value;
}

int CurrentYear() {
    std::time_t now = std::time(nullptr);
    std::tm tm;
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

}  // namespace

bool FormatDate(DATE date, const OleLocale& loc, std::u16string* out) {
    OleDateParts p;
    if (!OleDateToParts(date, &p)) return false;
    out->clear();
    const double whole = std::trunc(date);
    // Also true for values between -1 and 0, which hold only a time.
    if (whole == 0) {
        ApplyPicture(loc.timeFormat, p, loc, out);
    } else {
        ApplyPicture(loc.shortDate, p, loc, out);
        // Whether there is a time is decided before rounding to the second.
        if (date != whole) {
            *out += u' ';
            ApplyPicture(loc.timeFormat, p, loc, out);
        }
    }
    return true;
}

HRESULT ParseDateText(std::u16string_view s, const OleLocale& loc, DATE* out) {
    // Decides what a dot means: "12.30" is a time unless the locale's short date itself uses dots.
    const bool dotIsDate = loc.shortDate.find(u'.') != std::u16string::npos;
    std::vector<Num> dateNums, timeNums;
    int monthName = 0, ampm = 0;  // ampm: 1 AM, 2 PM
    int kanjiYear = -1, kanjiMonth = -1, kanjiDay = -1;
    bool inTime = false;
    size_t i = 0, n = s.size();
    while (i < n) {
        char16_t c = s[i];
        if (IsBlank(c) || c == ',') {
            ++i;
            continue;
        }
        if (IsDigit(c)) {
            Num num{0, 0};
            while (i < n && IsDigit(s[i])) {
                // Stops accumulating after nine digits so the int cannot overflow, while the digit
                // count goes on.
                if (num.digits < 9) num.value = num.value * 10 + (s[i] - '0');
                ++num.digits;
                ++i;
            }
            char16_t sep = i < n ? s[i] : 0;
            bool timeSep = sep == ':' || sep == u'時' || sep == u'分' || (sep == '.' && !dotIsDate);
            if (sep == u'年') kanjiYear = static_cast<int>(dateNums.size());
            if (sep == u'月') kanjiMonth = static_cast<int>(dateNums.size());
            if (sep == u'日') kanjiDay = static_cast<int>(dateNums.size());
            if (timeSep || inTime || sep == u'秒') {
                timeNums.push_back(num);
                // A time separator claims the next number too. In "12:30:45" the 45 has no
                // separator after it, but the colon before it makes it a time number; the flag
                // then drops.
                inTime = timeSep;
                if (sep == '.' && timeSep) {
                    // "12:30.5" (fractional seconds) is not a date.
                    if (timeNums.size() >= 3) return DISP_E_TYPEMISMATCH;
                }
            } else {
                dateNums.push_back(num);
            }
            // Consumes a single separator. The kanji marks must go here, since IsLetter would
            // otherwise take them as the start of an unknown word.
            if (i < n && (sep == ':' || sep == '/' || sep == '-' || sep == '.' || sep == u'年' ||
                          sep == u'月' || sep == u'日' || sep == u'時' || sep == u'分' ||
                          sep == u'秒'))
                ++i;
            continue;
        }
        if (IsLetter(c)) {
            size_t start = i;
            while (i < n && IsLetter(s[i]) && !IsDigit(s[i])) ++i;
            std::u16string word = Lower(s.substr(start, i - start));
            if (word == u"am" || word == u"a" || (!loc.am.empty() && word == Lower(loc.am))) {
                ampm = 1;
            } else if (word == u"pm" || word == u"p" ||
                       (!loc.pm.empty() && word == Lower(loc.pm))) {
                ampm = 2;
            } else if (int m = MonthFromName(word)) {
                if (monthName) return DISP_E_TYPEMISMATCH;
                monthName = m;
            } else if (!IsDayName(word)) {
                return DISP_E_TYPEMISMATCH;
            }
            // Lets a name sit inside a joined date such as "12-may-2024" or carry a dot, as in
            // "Jan. 5".
            if (i < n && (s[i] == '-' || s[i] == '.' || s[i] == '/')) ++i;
            inTime = false;
            continue;
        }
        // Reached by a sign or separator that does not directly follow a number or word, so "1 /
        // 2" is refused.
        return DISP_E_TYPEMISMATCH;
    }

    // A lone number followed by AM/PM is an hour.
    if (ampm && timeNums.empty() && !dateNums.empty() && !monthName) {
        timeNums.push_back(dateNums.back());
        dateNums.pop_back();
    }
    if (dateNums.empty() && timeNums.empty() && !monthName) return DISP_E_TYPEMISMATCH;

    // Day 0 is the default, so a time alone yields just a fraction: "6:00" gives 0.25.
    OleDateParts p{1899, 12, 30, 0, 0, 0};
    if (timeNums.size() > 3) return DISP_E_TYPEMISMATCH;
    if (!timeNums.empty()) {
        p.hour = timeNums[0].value;
        p.minute = timeNums.size() > 1 ? timeNums[1].value : 0;
        p.second = timeNums.size() > 2 ? timeNums[2].value : 0;
        // "12 am" becomes 0 and "12 pm" stays 12. Hours above 12 ignore the marker.
        if (ampm && p.hour <= 12) {
            if (ampm == 1 && p.hour == 12) p.hour = 0;
            else if (ampm == 2 && p.hour < 12) p.hour += 12;
        }
    }
    bool dateGiven = !dateNums.empty() || monthName;
    if (dateGiven) {
        const size_t k = dateNums.size();
        if (kanjiYear >= 0 || kanjiMonth >= 0 || kanjiDay >= 0) {
            // Year and month marks are both required; a missing day becomes 1.
            if (kanjiYear < 0 || kanjiMonth < 0 || k > 3) return DISP_E_TYPEMISMATCH;
            p.year = FixYear(dateNums[static_cast<size_t>(kanjiYear)]);
            p.month = dateNums[static_cast<size_t>(kanjiMonth)].value;
            p.day = kanjiDay >= 0 ? dateNums[static_cast<size_t>(kanjiDay)].value : 1;
        } else if (monthName) {
            p.month = monthName;
            if (k == 2) {
                const Num& a = dateNums[0];
                const Num& b = dateNums[1];
                // A number with three or more digits, or above 31, cannot be a day. "2024 May 5"
                // and "May 5 2024" thus give the same date.
                if (a.digits >= 3 || a.value > 31) {
                    p.year = FixYear(a);
                    p.day = b.value;
                } else {
                    p.day = a.value;
                    p.year = FixYear(b);
                }
            } else if (k == 1) {
                const Num& a = dateNums[0];
                // "May 2024" means the first of that month, "May 5" the fifth in the current year.
                if (a.digits >= 3 || a.value > 31) {
                    p.year = FixYear(a);
                    p.day = 1;
                } else {
                    p.day = a.value;
                    p.year = CurrentYear();
                }
            } else {
                return DISP_E_TYPEMISMATCH;
            }
        } else if (k == 3) {
            const Num& a = dateNums[0];
            const Num& b = dateNums[1];
            const Num& c = dateNums[2];
            // The locale's order, except that a year written first is
            // year/month/day anywhere, and one written last (with three or
            // more digits) is month/day/year in a year-first locale.
            const bool yearFirst = a.digits >= 3 || a.value > 31;
            const bool yearLast = c.digits >= 3 && !yearFirst;
            if (yearFirst || (loc.dateOrder == OleLocale::kYMD && !yearLast)) {
                p.year = FixYear(a), p.month = b.value, p.day = c.value;
                if (p.month > 12 && p.day <= 12) std::swap(p.month, p.day);
            } else if (loc.dateOrder != OleLocale::kDMY) {
                p.month = a.value, p.day = b.value, p.year = FixYear(c);
                // "25/12/2024" in a month-first locale becomes 25 December. If both numbers exceed
                // 12 nothing is swapped, and the final check refuses the date.
                if (p.month > 12 && p.day <= 12) std::swap(p.month, p.day);
            } else {
                p.day = a.value, p.month = b.value, p.year = FixYear(c);
                if (p.month > 12 && p.day <= 12) std::swap(p.month, p.day);
            }
        } else if (k == 2) {
            const Num& a = dateNums[0];
            const Num& b = dateNums[1];
            OleDateParts md = p;
            md.year = CurrentYear();
            if (loc.dateOrder == OleLocale::kDMY) md.day = a.value, md.month = b.value;
            else md.month = a.value, md.day = b.value;
            DATE probe;
            // Tries month and day in the current year, with the time zeroed so that only the date
            // is judged. "2024/5" fails as month and day, so it is read as 1 May 2024.
            if (OleDateFromParts(OleDateParts{md.year, md.month, md.day, 0, 0, 0}, &probe)) {
                p = OleDateParts{md.year, md.month, md.day, p.hour, p.minute, p.second};
            } else {
                p.year = FixYear(a), p.month = b.value, p.day = 1;
            }
        } else {
            return DISP_E_TYPEMISMATCH;
        }
    }
    // Catches what the branches above let through, such as hour 24 or 31 April; *out is written
    // only on success.
    if (!OleDateFromParts(p, out)) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

}  // namespace oleaut
