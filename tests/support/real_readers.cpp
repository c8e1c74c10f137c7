/*
 * Reads one table through four readers and brings their values to one text form per column kind,
 * so that rows can be compared whatever reader gave them. Our reader supplies the column names and
 * types for all four; the other three run as programs whose output is parsed, mapped to our column
 * order by Fill and formatted by Form. CompareOne then sets each reading against the expected
 * rows, dropping columns that cannot be compared. Compare runs the programs in parallel and
 * gathers the verdicts, and ReadersAgree adds the file checks of our engine and of access-oracle.
 */
#include "tests/support/real_readers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <set>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"
#include "tests/platform/command_output.h"
#include "tests/support/access_oracle.h"

namespace real_readers {

namespace {

const std::string kSource = TARNWICK_SOURCE_DIR;

// The column types that decide a value's comparable form (DAO field types).
enum class Kind { kText, kWhole, kSingle, kDouble, kDecimal, kDate, kExtendedDate, kBoolean, kBinary, kGuid };

// Currency (5) and Decimal (20) share a kind because both are compared as exact decimal text,
// while Single and Double stay apart because they are printed with 7 and 15 digits.
Kind KindOf(short daoType) {
    switch (daoType) {
        case 1: return Kind::kBoolean;
        case 2: case 3: case 4: case 16: return Kind::kWhole;
        case 5: case 20: return Kind::kDecimal;
        case 6: return Kind::kSingle;
        case 7: return Kind::kDouble;
        case 8: return Kind::kDate;
        case 9: case 11: return Kind::kBinary;
        case 15: return Kind::kGuid;
        case 26: return Kind::kExtendedDate;
        default: return Kind::kText;  // Text, Memo
    }
}

// Keeps the raw type beside the kind because ReadMdbExport must tell type 16 from the other whole
// numbers.
struct Column {
    std::string name;
    short type = 10;
    Kind kind = Kind::kText;
};

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// command -v is built into the shell, hence sh -c; the name goes into the command unquoted, so
// pass plain program names.
bool OnPath(const std::string& program) { return ProgramOutput({"sh", "-c", "command -v " + program}).exitCode == 0; }

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// ---- the comparable forms

std::string Printed(const char* format, double v) {
    // The longest %.15g result, with sign, point and a three-digit exponent, takes 22 characters,
    // so the buffer has room.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A plain decimal without a sign on zero, leading zeros or trailing ones
// (from one with an exponent too: 2.5E-7).
std::string PlainDecimal(std::string s) {
    bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.erase(0, 1);
    size_t e = s.find_first_of("eE");
    if (e != std::string::npos) {
        // Moves the point by the exponent: 2.5E-7 has digits 25 and point 1 - 7 = -6, so seven
        // zeros go in front and the result is 0.00000025. 1E3 has point 4, so three zeros are
        // appended.
        long exponent = std::strtol(s.c_str() + e + 1, nullptr, 10);
        s.erase(e);
        size_t dot = s.find('.');
        std::string digits = s;
        long point = long(s.size());
        if (dot != std::string::npos) digits.erase(dot, 1), point = long(dot);
        point += exponent;
        if (point <= 0) digits.insert(0, size_t(1 - point), '0'), point = 1;
        if (point > long(digits.size())) digits.append(size_t(point - long(digits.size())), '0');
        s = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
    size_t dot = s.find('.');
    // Zeros are cut only behind a point: 12.00 becomes 12, while 100 keeps its zeros.
    if (dot != std::string::npos) {
        while (s.size() > dot + 1 && s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // Stops at the zero just before the point, so 007.5 becomes 7.5 and 0.5 stays.
    size_t lead = 0;
    while (lead + 1 < s.size() && s[lead] == '0' && s[lead + 1] != '.') ++lead;
    s.erase(0, lead);
    // Tested before the sign is put back, so -0.00 gives 0; empty text gives 0 too.
    if (s.empty() || s == "0") return "0";
    return (negative ? "-" : "") + s;
}

bool IsLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Expects a month from 1 to 12, since it indexes the table.
int DaysIn(long y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a civil date, and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts years from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is shifted first to get the era below
    // it.
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    // Gives the day of the March-based year without a table: March starts at 2 / 5 = 0, April at
    // (153 + 2) / 5 = 31.
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and the offset makes 1970-01-01 day 0.
    return era * 146097 + doe - 719468;
}
// Undoes DaysFromCivil. For -25569 the shifted day is 693899, which is era 4 and day 109511 in it;
// that gives year 299 of the era, day 304 from March, and so 1899-12-30.
void CivilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (long long)yoe + era * 400 + (*m <= 2);
}

// Expects seconds from 0 to 86399; callers carry a full day over first. The zero-padded year lets
// BeforeOleEpoch compare dates as strings.
std::string DateText(long long days, long long seconds) {
    long long y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", y, m, d, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

// This is -25569, the day number that OLE dates are added to.
const long long kOleEpoch = DaysFromCivil(1899, 12, 30);

// An OLE date (days since 1899-12-30; the fraction, unsigned, the time of
// that day) to the nearest second.
std::string OleDateText(double v) {
    // Truncates rather than floors because the fraction counts forward even in a negative date:
    // -1.25 is day -1 plus 21600 seconds, or 1899-12-29 06:00:00.
    double day = std::trunc(v);
    long long seconds = std::llround(std::fabs(v - day) * 86400.0);
    long long days = (long long)day;
    // Rounding can reach a full day: 0.999999 is 86399.9136 seconds, which becomes 00:00:00 of the
    // next day.
    if (seconds >= 86400) seconds -= 86400, ++days;
    return DateText(kOleEpoch + days, seconds);
}

// "YYYY-MM-DD[ T]HH:MM[:SS[.fff]]" (or '.' between the date's parts) to
// the form above; `fraction` keeps the fraction instead of rounding it.
std::optional<std::string> DateForm(const std::string& s, bool fraction) {
    long long y = 0;
    int mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    char s1 = 0, s2 = 0, t = 0;
    int used = 0;
    // Reading the separators as characters keeps a '-' from being taken as the sign of the month
    // or day. %n is not counted among the eight conversions; it records where the optional seconds
    // start.
    if (std::sscanf(s.c_str(), "%lld%c%d%c%d%c%d:%d%n", &y, &s1, &mo, &s2, &d, &t, &h, &mi, &used) < 8) return std::nullopt;
    if ((s1 != '-' && s1 != '.') || s2 != s1 || (t != ' ' && t != 'T')) return std::nullopt;
    // The month is tested before DaysIn uses it as an index.
    if (mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, mo) || h > 23 || mi > 59) return std::nullopt;
    std::string rest = s.substr(size_t(used));
    std::string frac;
    if (!rest.empty()) {
        if (rest[0] != ':') return std::nullopt;
        sec = std::strtod(rest.c_str() + 1, nullptr);
        size_t dot = rest.find('.');
        if (dot != std::string::npos) frac = rest.substr(dot + 1);
    }
    long long days = DaysFromCivil(y, unsigned(mo), unsigned(d));
    long long seconds = h * 3600LL + mi * 60LL;
    if (!fraction) {
        // 23:59:59.7 rounds to 60 seconds, making 86400 in all, so the date moves on by one day.
        seconds += std::llround(sec);
        if (seconds >= 86400) seconds -= 86400, ++days;
        return DateText(days, seconds);
    }
    // The seconds are cut, not rounded, because the fraction follows as text: 12:00:01.2500 ends
    // as 12:00:01.25, with no digit lost to a double.
    seconds += (long long)sec;
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return DateText(days, seconds) + (frac.empty() ? "" : "." + frac);
}

std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for a negative char, as a UTF-8 byte may be.
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// Collects the hex digits and ignores braces and dashes, so GUIDs with or without them meet in one
// form. The prefix has to go first, since the d of guid is a hex digit and would make 33.
std::optional<std::string> GuidForm(const std::string& s) {
    // Our reader's form is "{guid {...}}".
    std::string inner = s.rfind("{guid ", 0) == 0 ? s.substr(6) : s;
    std::string hex;
    for (char c : inner) {
        if (std::isxdigit((unsigned char)c)) hex += char(std::toupper((unsigned char)c));
    }
    if (hex.size() != 32) return std::nullopt;
    return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20) + "}";
}

// A reader's text of a non-NULL value in the comparable form of its column.
Cell Form(Kind kind, const std::string& text) {
    // The number parsers set this to the first character not used, so empty text and trailing
    // characters are both reported as unread instead of passing as a number.
    char* end = nullptr;
    switch (kind) {
        case Kind::kText: return text;
        case Kind::kWhole: {
            long long v = std::strtoll(text.c_str(), &end, 10);
            if (end == text.c_str() || *end) return Cell::Unread(std::string("not a whole number: ") + text);
            return std::to_string(v);
        }
        case Kind::kSingle: {
            // Parsed as a float, so 0.1 and 0.10000000149011612 from two readers become the same
            // Single and both print 0.1.
            float v = std::strtof(text.c_str(), &end);
            if (end == text.c_str() || *end) return Cell::Unread("not a number: " + text);
            return Printed("%.7g", v);
        }
        case Kind::kDouble: {
            double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end) return Cell::Unread("not a number: " + text);
            return Printed("%.15g", v);
        }
        // Stays text throughout, so a Decimal with more digits than a double holds is not rounded.
        case Kind::kDecimal: return PlainDecimal(text);
        case Kind::kDate: case Kind::kExtendedDate: {
            // Plain dates are rounded to the second, as OleDateText does for our reader; extended
            // ones keep their fraction.
            std::optional<std::string> d = DateForm(text, kind == Kind::kExtendedDate);
            if (!d) return Cell::Unread("not a date: " + text);
            return *d;
        }
        case Kind::kBoolean: {
            std::string t = Upper(text);
            // -1 is how Jet stores Yes, so a reader may print it as that number.
            if (t == "TRUE" || t == "1" || t == "-1") return "true";
            if (t == "FALSE" || t == "0") return "false";
            return Cell::Unread("not a Yes/No value: " + text);
        }
        case Kind::kBinary: {
            std::string t = Upper(text);
            // The text is already in upper case, so a prefix written 0x is found as well.
            if (t.rfind("0X", 0) == 0) t.erase(0, 2);
            return t;
        }
        case Kind::kGuid: {
            std::optional<std::string> g = GuidForm(text);
            if (!g) return Cell::Unread(std::string("not a GUID: ") + text);
            return *g;
        }
    }
    return text;
}

// ---- our reader

std::string Hex(const unsigned char* p, size_t n) {
    // Upper case, to match what Form makes of the other readers' binary text.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) out += digits[p[i] >> 4], out += digits[p[i] & 15];
    return out;
}

std::string DecimalText(const DECIMAL& d) {
    // The value has 96 bits, more than any standard integer type is sure to hold, so the digits
    // are taken from a 128-bit one.
    unsigned __int128 m = ((unsigned __int128)d.Hi32 << 64) | d.Lo64;
    std::string digits;
    // Runs at least once, so zero yields the digit 0 and not empty text.
    do {
        digits.insert(digits.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m);
    if (d.scale) {
        // Pads until a digit stands before the point: 25 with scale 4 gets three zeros, 00025, and
        // becomes 0.0025.
        if (digits.size() <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
        digits.insert(digits.size() - d.scale, ".");
    }
    return PlainDecimal(((d.sign & DECIMAL_NEG) ? "-" : "") + digits);
}

// The variant's own type picks the format, and kind matters just for strings, which go through
// Form. The other cases must print as Form does for the same value, or equal values would be
// reported as different.
Cell OurCell(Kind kind, const VARIANT& v) {
    switch (v.vt) {
        case VT_NULL: case VT_EMPTY: return Cell();
        case VT_BSTR: return Form(kind, jet::Utf8FromBstr(v.bstrVal));
        case VT_BOOL: return v.boolVal ? "true" : "false";
        case VT_UI1: return std::to_string(v.bVal);
        case VT_I2: return std::to_string(v.iVal);
        case VT_I4: return std::to_string(v.lVal);
        case VT_I8: return std::to_string(v.llVal);
        case VT_R4: return Printed("%.7g", v.fltVal);
        case VT_R8: return Printed("%.15g", v.dblVal);
        case VT_DATE: return OleDateText(v.date);
        case VT_CY: {
            // Currency is an integer in ten-thousandths: -12345 becomes -1.2345.
            long long c = v.cyVal.int64;
            // Negated as unsigned because the smallest 64-bit value has no positive counterpart.
            unsigned long long a = c < 0 ? 0ULL - (unsigned long long)c : (unsigned long long)c;
            char buf[40];
            std::snprintf(buf, sizeof buf, "%s%llu.%04llu", c < 0 ? "-" : "", a / 10000, a % 10000);
            return PlainDecimal(buf);
        }
        case VT_DECIMAL: return DecimalText(v.decVal);
        case VT_ARRAY | VT_UI1: {
            void* data = nullptr;
            LONG lo = 0, hi = -1;
            SafeArrayGetLBound(v.parray, 1, &lo);
            SafeArrayGetUBound(v.parray, 1, &hi);
            if (FAILED(SafeArrayAccessData(v.parray, &data))) return Cell::Unread("an array not read");
            // Both bounds are inclusive, so 0 to 3 means four bytes.
            std::string hex = Hex(static_cast<const unsigned char*>(data), size_t(hi - lo + 1));
            SafeArrayUnaccessData(v.parray);
            return hex;
        }
        default: return Cell::Unread("variant type " + std::to_string(v.vt));
    }
}

// ReadOurs uses positions in this list as the cursor's column numbers, so keep the order of
// FieldsOf.
std::vector<Column> ColumnsOf(jet::Database& db, const std::string& table) {
    std::vector<Column> out;
    for (const jet::FieldInfo& f : db.FieldsOf(table)) out.push_back({f.name, f.type, KindOf(f.type)});
    return out;
}

Reading ReadOurs(const std::string& file, const std::string& table) {
    Reading r(Reader::kOurs);
    try {
        auto db = jet::Database::Open(file, true, false);
        auto columns = ColumnsOf(*db, table);
        for (const Column& c : columns) r.columns.push_back(c.name);
        auto cursor = db->OpenCursor(table);
        for (; !cursor->Eof(); cursor->MoveNext()) {
            Row row;
            for (size_t i = 0; i < columns.size(); ++i) {
                VARIANT v;
                VariantInit(&v);
                // Caught per value, so one unreadable cell does not end the reading; CompareOne
                // later leaves its column out.
                try {
                    cursor->GetValue(int(i), &v);
                    row.push_back(OurCell(columns[i].kind, v));
                } catch (const jet::JetError& e) {
                    row.push_back(Cell::Unread(e.what()));
                }
                // The cell already holds its own text, so the variant can be released before the
                // next value.
                VariantClear(&v);
            }
            r.rows.push_back(std::move(row));
        }
        // Set after the last row, so an error half-way does not pass off the rows read so far as a
        // full reading.
        r.status = Reading::Status::kRead;
    } catch (const jet::JetError& e) {
        r.why = std::string("error ") + std::to_string(e.Number()) + ": " + e.what();
    }
    return r;
}

// Our reader's columns of the table (the others' values take their forms).
std::vector<Column> OurColumns(const std::string& file, const std::string& table, std::string* why) {
    // Callers detect failure by a non-empty why, not by an empty list, so why must be empty on
    // entry.
    try {
        auto db = jet::Database::Open(file, true, false);
        return ColumnsOf(*db, table);
    } catch (const jet::JetError& e) {
        *why = std::string("our reader cannot give the columns: ") + e.what();
        return {};
    }
}

// ---- the other readers

// Splits RFC 4180 text (mdb-export's) into rows; a quoted field is text
// even when empty, an unquoted empty field is NULL.
std::vector<std::vector<std::optional<std::string>>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::vector<std::optional<std::string>> row;
    std::string field;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        // The fields of a,,"" are therefore the text a, NULL and an empty text.
        row.push_back(wasQuoted || !field.empty() ? std::optional<std::string>(field) : std::nullopt);
        field.clear();
        wasQuoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one; the index skips the second so that it
            // does not close the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n') {
            endField();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    // Adds a last row that lacks a line feed; text ending in one leaves nothing pending and gets
    // no extra row.
    if (!field.empty() || !row.empty() || wasQuoted) endField(), rows.push_back(std::move(row));
    return rows;
}

// Splits tab-separated lines whose fields escape \\, \t, \n and \r; `nullMark`
// (when set) is a field that stands for NULL.
std::vector<std::vector<std::optional<std::string>>> ParseTsv(const std::string& text, const char* nullMark) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a line feed runs to the end of the text, and the step past it ends
        // the loop.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        std::vector<std::optional<std::string>> row;
        std::string field;
        bool escaped = false;  // the raw field, to recognise the NULL mark
        std::string raw;
        auto endField = [&] {
            // The raw form is compared because the mark \N decodes to N, the same as a field
            // holding just that letter.
            if (nullMark && raw == nullMark) row.push_back(std::nullopt);
            else row.push_back(field);
            field.clear();
            raw.clear();
        };
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (escaped) {
                raw += c;
                // Any other escaped character stands for itself, which covers the backslash.
                field += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
                escaped = false;
            } else if (c == '\\') {
                raw += c;
                escaped = true;
            } else if (c == '\t') {
                endField();
            } else {
                raw += c;
                field += c;
            }
        }
        // Runs for an empty line too, giving one empty field, so a one-column row with empty text
        // is not lost.
        endField();
        rows.push_back(std::move(row));
    }
    return rows;
}

// Cuts the program's error text at 400 bytes, so a long stack trace does not swamp the failure
// message.
std::string Sentence(const ProgramResult& r) {
    std::string err = Trimmed(r.err);
    if (err.size() > 400) err = err.substr(0, 400) + "...";
    return "exit " + std::to_string(r.exitCode) + (err.empty() ? "" : ": " + err);
}

// Fills `r` from parsed rows whose fields follow `names` (or the table's
// order when `names` is empty), with our reader's columns.
void Fill(Reading& r, const std::vector<Column>& columns, const std::vector<std::string>& names,
          const std::vector<std::vector<std::optional<std::string>>>& raw,
          const std::function<Cell(const Column&, const std::optional<std::string>&)>& form) {
    std::vector<int> at;  // where each of our columns is in the reader's fields
    for (size_t i = 0; i < columns.size(); ++i) {
        if (names.empty()) {
            at.push_back(int(i));
            continue;
        }
        // Names must match exactly. A column the reader lacks fails the whole reading rather than
        // being skipped, so its loss cannot go unnoticed.
        auto it = std::find(names.begin(), names.end(), columns[i].name);
        if (it == names.end()) {
            r.status = Reading::Status::kFailed;
            r.why = "no column " + columns[i].name;
            return;
        }
        at.push_back(int(it - names.begin()));
    }
    for (const Column& c : columns) r.columns.push_back(c.name);
    for (const auto& fields : raw) {
        // Checked before the fields are indexed. With a header a row must match the header, which
        // may have more columns than ours; without one it must match our columns.
        if (!names.empty() ? fields.size() != names.size() : fields.size() != columns.size()) {
            r.status = Reading::Status::kFailed;
            r.why = "a row of " + std::to_string(fields.size()) + " fields for " + std::to_string(columns.size()) +
                    " columns";
            return;
        }
        Row row;
        // Cells are stored in our column order, whatever order the reader used, so position i
        // means the same column in each reading.
        for (size_t i = 0; i < columns.size(); ++i) row.push_back(form(columns[i], fields[size_t(at[i])]));
        r.rows.push_back(std::move(row));
    }
    r.status = Reading::Status::kRead;
}

// The bytes of hex text as text; the text itself when it is not hex.
std::string FromHex(const std::string& s) {
    // Text with dashes or braces, such as a GUID already printed plainly, is not hex and passes
    // through unchanged; 7B41 becomes {A.
    if (s.size() % 2 || s.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) out += char(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// String order equals date order here because the parts are padded. The form of the epoch day
// itself is longer than this prefix, so it does not count as before it.
bool BeforeOleEpoch(const Cell& c) { return c.kind() == Cell::Kind::kValue && c.text() < "1899-12-30"; }

Reading ReadMdbExport(const std::string& file, const std::string& table, const std::vector<Column>& columns) {
    Reading r(Reader::kMdbExport);
    if (!OnPath("mdb-export")) {
        r.status = Reading::Status::kMissing;
        r.why = "mdb-export is not installed (scripts/install-deps installs it)";
        return r;
    }
    // Both date options get the same pattern, one that DateForm can parse, and TZ=UTC keeps the
    // machine's time zone out of the values.
    ProgramResult p = ProgramOutput({"mdb-export", "-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S", "-b", "hex",
                                     file, table}, {"TZ=UTC"});
    if (p.exitCode != 0) {
        r.why = Sentence(p);
        return r;
    }
    auto raw = ParseCsv(p.out);
    // Even an empty table has a header row, and the code below takes the first row as the names.
    if (raw.empty()) {
        r.why = "no header";
        return r;
    }
    std::vector<std::string> names;
    for (const auto& n : raw.front()) names.push_back(n.value_or(""));
    raw.erase(raw.begin());
    Fill(r, columns, names, raw, [](const Column& c, const std::optional<std::string>& v) -> Cell {
        // These two come before the NULL test, so the column is left out even where its values are
        // NULL.
        if (c.type == 16) return Cell::Unread("libmdb reads no Large Number");
        if (c.kind == Kind::kExtendedDate) return Cell::Unread("libmdb reads no extended Date/Time");
        if (!v) return Cell();
        // Its binary mode prints a GUID's text in hex (the text lacks its last '-').
        Cell cell = Form(c.kind, c.kind == Kind::kGuid ? FromHex(*v) : *v);
        // One such date takes the column out of the comparison for the whole table, because
        // CompareOne drops columns, not cells.
        if (c.kind == Kind::kDate && (cell.kind() == Cell::Kind::kUnread || BeforeOleEpoch(cell)))
            return Cell::Unread("libmdb reads no date before 1899-12-30");
        return cell;
    });
    return r;
}

std::string ReadersFolder() { return kSource + "/tools/readers"; }

Reading ReadMdbReader(const std::string& file, const std::string& table, const std::vector<Column>& columns) {
    Reading r(Reader::kMdbReader);
    if (!OnPath("node") || !Exists(ReadersFolder() + "/node_modules/mdb-reader/package.json")) {
        r.status = Reading::Status::kMissing;
        r.why = "node or the npm package mdb-reader is not installed in tools/readers (scripts/install-deps installs them)";
        return r;
    }
    ProgramResult p = ProgramOutput({"node", ReadersFolder() + "/mdb-reader-export.mjs", file, table}, {"TZ=UTC"});
    if (p.exitCode != 0) {
        r.why = Sentence(p);
        return r;
    }
    auto raw = ParseTsv(p.out, "\\N");
    if (raw.empty()) {
        r.why = "no header";
        return r;
    }
    std::vector<std::string> names;
    std::map<std::string, std::string> types;
    for (const auto& n : raw.front()) {
        std::string s = n.value_or("");
        // Splits at the last colon, so a column named a:b with type text arrives as a:b:text and
        // keeps its name.
        size_t colon = s.rfind(':');
        names.push_back(s.substr(0, colon));
        types[names.back()] = colon == std::string::npos ? "" : s.substr(colon + 1);
    }
    raw.erase(raw.begin());
    Fill(r, columns, names, raw, [&](const Column& c, const std::optional<std::string>& v) -> Cell {
        // Fill has already found each of our columns among the names, so this lookup meets an
        // existing entry.
        if (types[c.name] == "complex") return Cell::Unread("mdb-reader gives attachments in a form of its own");
        if (!v) return Cell();
        Cell cell = Form(c.kind, *v);
        // Position 11 is where the time starts in the date form. Midnight reads the same in either
        // direction, so 1899-12-29 00:00:00 is still compared while 06:00:00 on that day is not.
        if (c.kind == Kind::kDate && BeforeOleEpoch(cell) && cell.text().substr(11) != "00:00:00")
            return Cell::Unread("mdb-reader counts the time of a day before 1899-12-30 backwards");
        return cell;
    });
    return r;
}

// Where access-oracle runs, else where it would be looked for first (for
// the reason OracleAvailable gives).
std::string OraclePath() {
    std::string found = AccessOracle();
    return found.empty() ? kSource + "/../shared/tools/access-oracle/access-oracle" : found;
}

Reading ReadOracle(const std::string& file, const std::string& table, const std::vector<Column>& columns) {
    Reading r(Reader::kAccessOracle);
    // The reason goes straight into the reading, and Compare turns it into a note.
    if (!OracleAvailable(&r.why)) {
        r.status = Reading::Status::kMissing;
        return r;
    }
    ProgramResult p = ProgramOutput({OraclePath(), "export", file, table}, {"TZ=UTC"});
    if (p.exitCode != 0) {
        r.why = Sentence(p);
        return r;
    }
    // Its lines escape tab, line feed and carriage return (a backslash not).
    std::string text;
    // ParseTsv takes each backslash as an escape, so one that is not part of \t, \n or \r is
    // doubled here and comes back as a single one.
    for (size_t i = 0; i < p.out.size(); ++i) {
        if (p.out[i] == '\\' && i + 1 < p.out.size() && std::strchr("tnr", p.out[i + 1])) text += p.out[i], text += p.out[++i];
        else if (p.out[i] == '\\') text += "\\\\";
        else text += p.out[i];
    }
    // It writes no tab before a field while the line is still empty: the
    // fields a short line lacks are empty ones at its start.
    auto raw = ParseTsv(text, nullptr);
    // With four columns, a line holding just x and y becomes two empty fields, then x and y.
    for (auto& fields : raw) {
        if (fields.size() < columns.size()) fields.insert(fields.begin(), columns.size() - fields.size(), std::string());
    }
    // The export has no header, so the empty name list makes Fill match fields to columns by
    // position.
    Fill(r, columns, {}, raw, [](const Column& c, const std::optional<std::string>& v) -> Cell {
        // No NULL mark was passed to ParseTsv, so each field has a value. Empty output may mean
        // NULL or empty text in a text column; in other kinds it can only be NULL.
        if (v->empty()) return c.kind == Kind::kText ? Cell::NullOrEmpty() : Cell();
        return Form(c.kind, *v);
    });
    return r;
}

// ---- comparing

std::string Describe(const Cell& c) {
    switch (c.kind()) {
        case Cell::Kind::kNull: return "NULL";
        case Cell::Kind::kUnread: return "(unread: " + c.text() + ")";
        case Cell::Kind::kNullOrEmpty: return "(NULL or empty)";
        case Cell::Kind::kValue: break;
    }
    std::string out = "\"";
    // Line breaks and tabs are shown as escapes, so a row stays on one line of the failure
    // message.
    for (char ch : c.text()) {
        if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else if (ch == '\t') out += "\\t";
        else out += ch;
    }
    return out + "\"";
}

// Text with each character beyond the BMP as "??", as libmdb prints it.
std::string BmpOnly(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A byte from 0xF0 up starts a four-byte UTF-8 sequence, so its three following bytes are
        // skipped with it.
        if ((unsigned char)s[i] >= 0xF0) {
            out += "??";
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One reader's rows against the expected ones, as multisets. Columns the
// reader does not read are left out (noted); where it prints NULL and empty
// text alike, both sides do.
bool CompareOne(const Reading& reading, const std::vector<std::string>& columns, const Rows& expected,
                std::string* differences, std::vector<std::string>* notes) {
    const std::string name = NameOf(reading.reader);
    // Both sets must be complete before any row is projected: a single unread cell in the last row
    // removes that column from all rows on both sides.
    std::set<size_t> dropped;
    std::set<size_t> nullOrEmpty;
    for (const Row& row : reading.rows) {
        for (size_t i = 0; i < row.size() && i < columns.size(); ++i) {
            // insert tells whether the column is new to the set, so each dropped column gets one
            // note, with the first reason met.
            if (row[i].kind() == Cell::Kind::kUnread && dropped.insert(i).second)
                notes->push_back(name + " does not read " + columns[i] + ": " + row[i].text().substr(0, 160));
            if (row[i].kind() == Cell::Kind::kNullOrEmpty) nullOrEmpty.insert(i);
        }
    }
    // Expected rows can have unread cells as well, as when CompareWithOurs passes in our own
    // reading.
    for (const Row& row : expected) {
        for (size_t i = 0; i < row.size() && i < columns.size(); ++i) {
            if (row[i].kind() == Cell::Kind::kUnread && dropped.insert(i).second)
                notes->push_back(name + " not compared on " + columns[i] + ", which the expected rows do not give: " +
                                 row[i].text().substr(0, 160));
        }
    }
    // Brings both sides to what this reader can show. Expected rows must have their cells in table
    // order, since columns are matched by position.
    auto project = [&](const Rows& rows) {
        Rows out;
        for (const Row& row : rows) {
            Row p;
            for (size_t i = 0; i < row.size(); ++i) {
                if (dropped.count(i)) continue;
                const Cell& c = row[i];
                bool blank = c.kind() == Cell::Kind::kNull || c.kind() == Cell::Kind::kNullOrEmpty ||
                             (c.kind() == Cell::Kind::kValue && c.text().empty());
                // In a column where the reader cannot tell NULL from empty text, both become the
                // same cell on both sides, so that difference is not reported.
                if (nullOrEmpty.count(i) && blank) p.push_back(Cell::NullOrEmpty());
                else if (reading.reader == Reader::kMdbExport && c.kind() == Cell::Kind::kValue) p.push_back(BmpOnly(c.text()));
                else p.push_back(c);
            }
            out.push_back(std::move(p));
        }
        // Sorting makes row order irrelevant while duplicates still count, and set_difference
        // below needs sorted input.
        std::sort(out.begin(), out.end());
        return out;
    };
    Rows want = project(expected), got = project(reading.rows);
    if (want == got) return true;
    std::string d = name + " differs (" + std::to_string(got.size()) + " rows, " + std::to_string(want.size()) +
                    " expected):\n";
    // Duplicates are matched one to one: a row expected twice but read once is listed as missing
    // once.
    std::vector<Row> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    // The count runs on through both loops: 12 missing rows print 10 lines and leave room for 8
    // extra rows.
    size_t shown = 0;
    for (const Row& row : missing) {
        if (shown++ < 10) d += "  expected, not read: " + ToString(row) + "\n";
    }
    for (const Row& row : extra) {
        if (shown++ < 20) d += "  read, not expected: " + ToString(row) + "\n";
    }
    *differences += d;
    return false;
}

}  // namespace

Cell Cell::Unread(std::string why) {
    Cell c;
    c.kind_ = Kind::kUnread;
    // For this kind the text is the reason, not a value, so check the kind before using it as one.
    c.text_ = std::move(why);
    return c;
}

Cell Cell::NullOrEmpty() {
    Cell c;
    c.kind_ = Kind::kNullOrEmpty;
    return c;
}

std::string ToString(const Row& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) out += (i ? " | " : "") + Describe(row[i]);
    return out;
}

const char* NameOf(Reader reader) {
    switch (reader) {
        case Reader::kOurs: return "our reader";
        case Reader::kMdbExport: return "mdb-export";
        case Reader::kMdbReader: return "mdb-reader";
        case Reader::kAccessOracle: return "access-oracle";
    }
    return "?";
}

// Reports the first thing lacking, in the order tested. A non-null why is overwritten in either
// case and is empty on success.
bool OracleAvailable(std::string* why) {
    std::string path = OraclePath();
    std::string reason;
    if (!Exists(path)) reason = "access-oracle is not at " + path;
    else if (!OnPath("java")) reason = "Java is not installed (access-oracle needs it)";
    else if (!Exists("/usr/share/java/commons-lang3.jar") || !Exists("/usr/share/java/commons-logging.jar"))
        reason = "access-oracle needs libcommons-lang3-java and libcommons-logging-java";
    if (why) *why = reason;
    return reason.empty();
}

Reading Read(Reader reader, const std::string& file, const std::string& table) {
    // Our reader needs no columns from outside; the others cannot be interpreted without them, so
    // a failure there is returned before any program starts.
    if (reader == Reader::kOurs) return ReadOurs(file, table);
    std::string why;
    std::vector<Column> columns = OurColumns(file, table, &why);
    if (!why.empty()) {
        Reading r(reader);
        r.why = why;
        return r;
    }
    switch (reader) {
        case Reader::kMdbExport: return ReadMdbExport(file, table, columns);
        case Reader::kMdbReader: return ReadMdbReader(file, table, columns);
        default: return ReadOracle(file, table, columns);
    }
}

OracleCheck CheckWithOracle(const std::string& file) {
    OracleCheck c;
    // When the check cannot run, output holds the reason and ran is not set, so look at ran before
    // ok.
    if (!OracleAvailable(&c.output)) return c;
    ProgramResult p = ProgramOutput({OraclePath(), "check", file}, {"TZ=UTC"});
    c.ran = true;
    c.ok = p.exitCode == 0;
    c.output = p.out + p.err;
    return c;
}

Comparison Compare(const std::string& file, const std::string& table, const Rows& expected) {
    Comparison result;
    result.agree = true;
    // The other readers are processes: they run side by side, ours meanwhile.
    std::string why;
    // Read before any thread starts, since the threads use columns and why by reference and do not
    // change them. Both are declared ahead of the futures, whose destructors wait for the threads,
    // so they outlive them even on an exception.
    std::vector<Column> columns = OurColumns(file, table, &why);
    std::vector<std::future<Reading>> others;
    for (Reader reader : {Reader::kMdbExport, Reader::kMdbReader, Reader::kAccessOracle}) {
        // The reader is captured by value because the loop variable moves on while the thread
        // runs.
        others.push_back(std::async(std::launch::async, [&, reader] {
            if (!why.empty()) {
                Reading r(reader);
                r.why = why;
                return r;
            }
            switch (reader) {
                case Reader::kMdbExport: return ReadMdbExport(file, table, columns);
                case Reader::kMdbReader: return ReadMdbReader(file, table, columns);
                default: return ReadOracle(file, table, columns);
            }
        }));
    }
    std::vector<Reading> readings{ReadOurs(file, table)};
    for (auto& f : others) readings.push_back(f.get());
    for (const Reading& r : readings) {
        Reader reader = r.reader;
        // Access-oracle alone may be absent. A missing mdb-export or mdb-reader falls through to
        // the next test and counts as a disagreement.
        if (r.status == Reading::Status::kMissing && reader == Reader::kAccessOracle) {
            result.notes.push_back("access-oracle left out: " + r.why);
            continue;
        }
        if (r.status != Reading::Status::kRead) {
            result.agree = false;
            result.differing.push_back(reader);
            result.differences += std::string(NameOf(reader)) + " cannot read " + table + ": " + r.why + "\n";
            continue;
        }
        // Each reading that succeeded has our column names in our order, so its own list serves
        // for the expected rows too.
        if (!CompareOne(r, r.columns, expected, &result.differences, &result.notes)) {
            result.agree = false;
            result.differing.push_back(reader);
        }
    }
    return result;
}

Comparison CompareWithOurs(const std::string& file, const std::string& table) {
    Reading ours = Read(Reader::kOurs, file, table);
    if (ours.status != Reading::Status::kRead) {
        Comparison c;
        c.differences = "our reader cannot read " + table + ": " + ours.why + "\n";
        return c;
    }
    // Our rows serve as the expected ones, so a difference shows another reader disagreeing with
    // ours, not which of them is right.
    return Compare(file, table, ours.rows);
}

::testing::AssertionResult ReadersAgree(const std::string& file, const std::string& table, const Rows& expected) {
    Comparison c = Compare(file, table, expected);
    // The verdict rests on this text being empty, not on agree, so whatever makes Compare disagree
    // must also write a difference, as both places there do.
    std::string problems = c.differences;
    std::vector<std::string> ourCheck = jet::Database::CheckFile(file);
    for (const std::string& line : ourCheck) problems += "our check: " + line + "\n";
    OracleCheck oracle = CheckWithOracle(file);
    // An oracle that could not run is no failure here; Compare has already noted why it was left
    // out.
    if (oracle.ran && !oracle.ok) problems += "access-oracle check fails:\n" + oracle.output;
    if (problems.empty()) return ::testing::AssertionSuccess();
    // Notes on dropped columns appear only beside a failure; on success they are discarded.
    std::string notes;
    for (const std::string& n : c.notes) notes += "  (" + n + ")\n";
    return ::testing::AssertionFailure() << file << " table " << table << ":\n" << problems << notes;
}

}  // namespace real_readers
