/*
 * Turns the records of an open recordset into TSV, CSV or JSON text. WriteFormatted walks the
 * rows; for each field Read turns the engine's VARIANT into a Value, a kind plus its text, and
 * AppendValue writes that Value in the chosen format through the escaping helpers. The text
 * gathers in one buffer that goes to the file in blocks, so a large table never has to fit in
 * memory as text. Splitting kind from text lets one reading step serve three formats that differ
 * in how they show Null, binary and exact numbers.
 */
#include "tools/tarnwick_db/export_formats.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "recordset/text_forms.h"

namespace tarnwick_db {
namespace {

// The kinds of values, each written its own way by each format.
enum class Kind { kNull, kText, kNumber, kExactNumber, kBoolean, kDate, kBinary };

// Kind stays kNull until Read fills the value, so a value that could not be converted is written
// as Null. For kBoolean the text is already "true" or "false", which JSON takes unquoted.
struct Value {
    Kind kind = Kind::kNull;
    std::string text;  // the value as text; the bytes for kBinary
};

// The fewest digits that read back as the same double, with a point whatever the locale. The
// longest such text is far below 64 characters, so the result needs no error check.
std::string Shortest(double d) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

// A separate overload because widening to double first would bring out digits the field never had:
// 0.1f would come out as 0.10000000149011612 instead of 0.1.
std::string Shortest(float f) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
    return std::string(buffer, r.ptr);
}

// A Currency value (ten-thousandths) exactly, without trailing zeros.
std::string CurrencyText(long long units) {
    bool negative = units < 0;
    // Negating in unsigned arithmetic keeps the lowest long long value defined, where -units would
    // overflow.
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(units) : static_cast<unsigned long long>(units);
    std::string out = (negative ? "-" : "") + std::to_string(u / 10000);
    unsigned fraction = static_cast<unsigned>(u % 10000);
    // Four padded digits keep the leading zeros of the fraction: -500 units give fraction 500,
    // then "0500", then "05", so the result is -0.05. The fraction is not zero here, so the loop
    // that strips zeros always stops at another digit.
    if (fraction != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04u", fraction);
        std::string f = digits;
        while (f.back() == '0') f.pop_back();
        out += "." + f;
    }
    return out;
}

// An OLE date as YYYY-MM-DDTHH:MM:SS, to the second; a date outside the
// years 100 to 9999 (no field holds one) as its number of days.
std::string DateText(double date) {
    CString text;
    if (!FormatIsoDate(date, text)) return std::to_string(date);
    return text.Str();
}

// Fetches one field of the current record and owns the VARIANT until VariantClear at the end. The
// case chosen here fixes both the text and the kind, and so whether JSON later quotes the value.
Value Read(RecordsetImpl* e, int field) {
    VARIANT v;
    VariantInit(&v);
    e->GetFieldValue(field, &v);
    Value out;
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL: break;
        case VT_BSTR: out = {Kind::kText, CString::FromBstr(v.bstrVal).Str()}; break;
        case VT_BOOL: out = {Kind::kBoolean, v.boolVal ? "true" : "false"}; break;
        case VT_UI1: out = {Kind::kNumber, std::to_string(v.bVal)}; break;
        case VT_I2: out = {Kind::kNumber, std::to_string(v.iVal)}; break;
        case VT_I4: out = {Kind::kNumber, std::to_string(v.lVal)}; break;
        // Exact, so that JSON quotes it: many JSON readers hold numbers as doubles, which cannot
        // tell 9007199254740993 from 9007199254740992.
        case VT_I8: out = {Kind::kExactNumber, std::to_string(v.llVal)}; break;
        case VT_R4: out = {Kind::kNumber, Shortest(v.fltVal)}; break;
        case VT_R8: out = {Kind::kNumber, Shortest(v.dblVal)}; break;
        case VT_CY: out = {Kind::kNumber, CurrencyText(v.cyVal.int64)}; break;
        case VT_DATE: out = {Kind::kDate, DateText(v.date)}; break;
        case VT_ARRAY | VT_UI1: {
            // These bounds describe an empty array, so if neither call fills them in the value is
            // empty binary rather than a read of unknown length.
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(v.parray, 1, &lower);
            SafeArrayGetUBound(v.parray, 1, &upper);
            void* data = nullptr;
            out.kind = Kind::kBinary;
            // Both bounds are inclusive, hence the + 1 in the length: bounds 0 and 3 copy four
            // bytes. The bytes are copied before the array is unlocked and later cleared.
            if (upper >= lower && SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
                out.text.assign(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
                SafeArrayUnaccessData(v.parray);
            }
            break;
        }
        default: {
            // Decimal and anything else: the exact text of the value.
            VARIANT text;
            VariantInit(&text);
            // If the conversion fails, out stays Null. Only Decimal counts as an exact number;
            // other types pass as plain text.
            if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)))
                out = {v.vt == VT_DECIMAL ? Kind::kExactNumber : Kind::kText, CString::FromBstr(text.bstrVal).Str()};
            VariantClear(&text);
        }
    }
    VariantClear(&v);
    return out;
}

// Two lowercase digits a byte, high half first: byte 0xAF gives "af". Iterating as unsigned char
// keeps the index into digits from going negative.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// Standard base64 with padding, on one line without breaks.
std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Whole groups of three bytes become four digits of six bits each. Written as i + 2 < size,
    // since size - 2 would wrap around for input shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += digits[n >> 18], out += digits[n >> 12 & 63], out += digits[n >> 6 & 63], out += digits[n & 63];
    }
    // One or two bytes are left over. One byte, "M", gives "TQ=="; two, "Ma", give "TWE=". The
    // missing bytes count as zero bits.
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[n >> 18], out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// The backslash itself is escaped too, so that a value holding the two characters \N cannot be
// taken for the Null mark.
void AppendTsv(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}

// quoteEmpty makes an empty text come out as "", which keeps it apart from Null, written as
// nothing at all. Inner quotes are doubled: a"b becomes "a""b".
void AppendCsv(std::string& out, const std::string& text, bool quoteEmpty) {
    if (text.find_first_of(",\"\r\n") == std::string::npos && !(quoteEmpty && text.empty())) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        // Unsigned, because a plain char may be signed and bytes from 0x80 up would then pass the
        // < 0x20 test and be escaped as control characters.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\', out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Null is settled before any escaping, as its mark must go out raw: escaping \N would double its
// backslash.
void AppendValue(std::string& out, ExportFormat format, const Value& v) {
    switch (format) {
        case ExportFormat::kTsv:
            if (v.kind == Kind::kNull) out += "\\N";
            else if (v.kind == Kind::kBinary) out += Hex(v.text);
            else AppendTsv(out, v.text);
            return;
        case ExportFormat::kCsv:
            if (v.kind == Kind::kNull) return;
            AppendCsv(out, v.kind == Kind::kBinary ? Hex(v.text) : v.text, v.kind == Kind::kText);
            return;
        case ExportFormat::kJson:
            switch (v.kind) {
                case Kind::kNull: out += "null"; return;
                case Kind::kBoolean: out += v.text; return;
                case Kind::kNumber:
                    // JSON has no infinities nor NaN: those go as text.
                    if (v.text.find_first_of("ni") == std::string::npos) out += v.text;
                    else AppendJsonString(out, v.text);
                    return;
                case Kind::kBinary: AppendJsonString(out, Base64(v.text)); return;
                default: AppendJsonString(out, v.text); return;
            }
    }
}

}  // namespace

// The caller opens the record source and the file. The names are read once, as JSON repeats them
// in every object.
void WriteFormatted(RecordsetImpl* e, ExportFormat format, bool header, CFile* file,
                    const std::function<void(unsigned long long)>& progress) {
    const int n = e->GetFieldCount();
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(e->m_arrFieldNames[i].Str());
    std::string out;
    // Writes the buffer once it holds at least that many bytes; flush(0) writes whatever is there.
    auto flush = [&](size_t atLeast) {
        if (out.size() < atLeast) return;
        file->Write(out.data(), static_cast<UINT>(out.size()));
        out.clear();
    };
    const char separator = format == ExportFormat::kCsv ? ',' : '\t';
    if (format != ExportFormat::kJson && header) {
        for (int i = 0; i < n; ++i) {
            if (i > 0) out += separator;
            if (format == ExportFormat::kCsv) AppendCsv(out, names[i], true);
            else AppendTsv(out, names[i]);
        }
        out += '\n';
    }
    if (format == ExportFormat::kJson) out += '[';
    unsigned long long rows = 0;
    try {
        // The walk starts at the first record wherever the recordset stood. A failure here is
        // taken to mean an empty recordset, and the exception object is released because it ends
        // here.
        e->MoveFirst();
    } catch (RecordsetException* x) {
        x->Delete();  // no records
    }
    try {
        while (!e->IsEOF()) {
            if (format == ExportFormat::kJson) {
                // The comma goes before each object but the first, so no trailing comma is left,
                // which JSON forbids.
                out += rows == 0 ? "\n{" : ",\n{";
                for (int i = 0; i < n; ++i) {
                    if (i > 0) out += ", ";
                    AppendJsonString(out, names[i]);
                    out += ": ";
                    AppendValue(out, format, Read(e, i));
                }
                out += '}';
            } else {
                for (int i = 0; i < n; ++i) {
                    if (i > 0) out += separator;
                    AppendValue(out, format, Read(e, i));
                }
                out += '\n';
            }
            ++rows;
            // Counts rows formatted, not rows on disk: up to 64 KB of them may still wait in the
            // buffer.
            progress(rows);
            flush(1 << 16);
            e->MoveNext();
        }
    } catch (RecordsetException*) {
        // The exception is passed on without Delete, so whoever catches it next must release it.
        flush(0);  // what was made before the failure stays in the file
        throw;
    }
    // With no rows the whole output is "[]"; otherwise the bracket stands on its own line after
    // the last object.
    if (format == ExportFormat::kJson) out += rows == 0 ? "]\n" : "\n]\n";
    flush(0);
}

}  // namespace tarnwick_db
