/*
 * Carries values between the server and VARIANTs in both directions. DescribeColumn first gives a
 * server column its field type, and that type steers the rest: ReadValue chooses by it how to
 * fetch a column, and CoerceValue brings a caller's value into the form the field holds. ToParam
 * then turns a VARIANT into a statement parameter, going mainly by the VARIANT's own type, and
 * fails on kinds it does not list. GUIDs travel as text, "{guid {...}}" on the VARIANT side and
 * the bare 36 characters on the server side.
 */
#include "platform/jet/odbc/values.h"

#include <cmath>
#include <cstring>

#include "platform/jet/sql/jet_values.h"
#include "platform/oleaut/vardate.h"

namespace jet::odbc {
namespace {

bool NameIs(const std::string& typeName, const char* name) { return typeName == name; }

// The length is passed explicitly, so characters after an embedded null are kept. The new string
// belongs to out and is freed by VariantClear.
void SetBstr(VARIANT* out, const std::u16string& s) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()), static_cast<UINT>(s.size()));
}

void SetAscii(VARIANT* out, const std::string& s) {
    out->vt = VT_BSTR;
    out->bstrVal = BstrFromUtf8(s);
}

// The 36 characters of a GUID in any of its written forms ("{guid {…}}",
// "{…}" or bare); empty when the text is not one.
std::string GuidDigits(std::string s) {
    // This takes off the outer layer only: a 45-character "{guid {...}}" loses 6 characters in
    // front and 1 at the end, and the 38 left still have their inner braces for the next step.
    for (const char* prefix : {"{guid ", "{GUID "})
        if (s.rfind(prefix, 0) == 0 && s.size() > 7 && s.back() == '}') s = s.substr(6, s.size() - 7);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return "";
    for (size_t i = 0; i < s.size(); ++i) {
        // The dashes must split the text 8-4-4-4-12, and the other places must be hex digits.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return "";
        // Upper case gives one spelling for a GUID, however it was written.
        s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return s;
}

// Money as the server writes it ("$1,234.50", "-$3.00"): the number.
bool CurrencyFromText(const std::string& text, CY* out) {
    // Dropping the currency sign and the thousands commas leaves plain decimal text: "-$1,234.50"
    // becomes "-1234.50".
    std::string digits;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-') digits += c;
    DECIMAL d;
    if (!DecimalFromText(digits, &d)) return false;
    VARIANT in, cy;
    VariantInit(&in);
    VariantInit(&cy);
    in.decVal = d;  // overlaps vt: set first
    in.vt = VT_DECIMAL;
    // The conversion fails for an amount beyond the range of CY; ReadValue then hands out the
    // server's text instead.
    if (FAILED(VariantChangeType(&cy, &in, 0, VT_CY))) return false;
    *out = cy.cyVal;
    return true;
}

// CY counts ten-thousandths, so -12345 is written "-1.2345", and the zero padding makes 5 come out
// as "0.0005". The sign is printed apart from the number because -5000 has a whole part of 0 and
// would lose it.
std::string CurrencyText(const CY& cy) {
    int64_t v = cy.int64;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive value does
    // not fit the signed type.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    return buf;
}

// A time without a date is placed on 30 December 1899, day zero of the DATE type, so that only the
// fraction of a day remains.
DATE DateFromTimestamp(const Timestamp& t, bool timeOnly) {
    OleDateParts parts{timeOnly ? 1899 : t.year, timeOnly ? 12 : t.month, timeOnly ? 30 : t.day, t.hour, t.minute,
                       t.second};
    DATE d = 0;
    if (!OleDateFromParts(parts, &d)) Fail(kErrConversion);
    double fraction = t.fraction / 1e9 / 86400.0;
    // Before day zero the time part of a DATE counts away from zero: -1.25 is 29 December 1899,
    // 06:00. A later moment on such a day is thus a smaller number, and the fraction is
    // subtracted.
    return d < 0 ? d - fraction : d + fraction;
}

}  // namespace

ServerColumn DescribeColumn(const std::string& name, short sqlType, const std::string& typeName, long size,
                            short digits, bool nullable) {
    ServerColumn c;
    c.sqlType = sqlType;
    c.typeName = typeName;
    c.size = size;
    c.digits = digits;
    FieldInfo& f = c.field;
    f.name = name;
    f.required = !nullable;
    auto set = [&f](short type, long fieldSize) {
        f.type = type;
        f.size = fieldSize;
    };
    // Type names are tested before the type code, so a money or uuid column gets its own field
    // type whatever code the driver reports for it.
    if (NameIs(typeName, "bool") || NameIs(typeName, "boolean") || sqlType == kSqlBit) set(kBoolean, 1);
    else if (NameIs(typeName, "uuid") || sqlType == kSqlGuid) set(kDaoGuid, 16);
    else if (NameIs(typeName, "money")) set(kCurrency, 8);
    else if (NameIs(typeName, "bytea")) set(kLongBinary, 0);
    else {
        switch (sqlType) {
            case kSqlTinyInt: set(kByte, 1); break;
            case kSqlSmallInt: set(kInteger, 2); break;
            case kSqlInteger: set(kLong, 4); break;
            case kSqlBigInt: set(kDaoBigInt, 8); break;
            case kSqlNumeric: case kSqlDecimal: set(kDaoDecimal, 16); break;
            case kSqlReal: set(kSingle, 4); break;
            case kSqlFloat: case kSqlDouble: set(kDouble, 8); break;
            case kSqlDate: case kSqlTime: case kSqlTimestamp: case kSqlTypeDate: case kSqlTypeTime:
            case kSqlTypeTimestamp:
                set(kDate, 8);
                break;
            case kSqlBinary: case kSqlVarBinary:
                // Size 255 is the last that fits a binary field; 256, or a size of 0 or less,
                // makes it a long binary with size 0.
                if (size > 0 && size <= 255) set(kBinary, size);
                else set(kLongBinary, 0);
                break;
            case kSqlLongVarBinary: set(kLongBinary, 0); break;
            case kSqlChar: case kSqlVarChar: case kSqlWChar: case kSqlWVarChar:
                // The same limit holds for text: 255 characters give a text field of that size,
                // while 256 or no usable size gives a memo.
                if (size > 0 && size <= 255) set(kText, size);
                else set(kMemo, 0);
                break;
            // Types not listed become memos, which ReadValue fetches as text.
            default: set(kMemo, 0); break;
        }
    }
    return c;
}

// What out held before is overwritten without being freed, so it must arrive empty. It starts as
// Null, and the early returns below leave it that way when the column yields no value.
void ReadValue(Statement& stmt, int column, const ServerColumn& c, VARIANT* out) {
    VariantInit(out);
    out->vt = VT_NULL;
    std::string text;
    switch (c.field.type) {
        case kBoolean: {
            // A boolean does not become Null: a missing value reads as False, as does text outside
            // the four forms of true.
            bool present = stmt.GetAscii(column, &text);
            out->vt = VT_BOOL;
            bool on = present && (text == "1" || text == "t" || text == "true" || text == "-1");
            out->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        }
        case kByte: case kInteger: case kLong: case kDaoBigInt: {
            int64_t v = 0;
            if (!stmt.GetInt(column, &v)) return;
            if (c.field.type == kByte) out->vt = VT_UI1, out->bVal = static_cast<BYTE>(v);
            else if (c.field.type == kInteger) out->vt = VT_I2, out->iVal = static_cast<SHORT>(v);
            else if (c.field.type == kLong) out->vt = VT_I4, out->lVal = static_cast<LONG>(v);
            else out->vt = VT_I8, out->llVal = v;
            return;
        }
        case kSingle: case kDouble: {
            double v = 0;
            if (!stmt.GetDouble(column, &v)) return;
            if (c.field.type == kSingle) out->vt = VT_R4, out->fltVal = static_cast<float>(v);
            else out->vt = VT_R8, out->dblVal = v;
            return;
        }
        case kCurrency: {
            if (!stmt.GetAscii(column, &text)) return;
            CY cy;
            // An amount that cannot be held as CY is shown as the server's text.
            if (!CurrencyFromText(text, &cy)) return SetAscii(out, text);
            out->vt = VT_CY;
            out->cyVal = cy;
            return;
        }
        case kDaoDecimal: {
            if (!stmt.GetAscii(column, &text)) return;
            DECIMAL d;
            // A number beyond the Decimal range shows as its text.
            if (!DecimalFromText(text, &d)) return SetAscii(out, text);
            out->decVal = d;  // overlaps vt: set first
            out->vt = VT_DECIMAL;
            return;
        }
        case kDate: {
            Timestamp t;
            if (!stmt.GetTimestamp(column, &t)) return;
            out->vt = VT_DATE;
            // Dates and times share one field type, so the column's SQL type has to tell a time
            // without a date apart.
            out->date = DateFromTimestamp(t, c.sqlType == kSqlTypeTime || c.sqlType == kSqlTime);
            return;
        }
        case kBinary: case kLongBinary: {
            // A value of no bytes reads as Null, the same as a missing one.
            if (!stmt.GetBytes(column, &text) || text.empty()) return;
            // The array passes to out and is freed with it.
            SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
            std::memcpy(psa->pvData, text.data(), text.size());
            out->vt = VT_ARRAY | VT_UI1;
            out->parray = psa;
            return;
        }
        case kDaoGuid: {
            if (!stmt.GetAscii(column, &text)) return;
            std::string digits = GuidDigits(text);
            // Text that is not a GUID is handed on as it came.
            return SetAscii(out, digits.empty() ? text : "{guid {" + digits + "}}");
        }
        default: {
            std::u16string wide;
            if (stmt.GetText(column, &wide)) SetBstr(out, wide);
            return;
        }
    }
}

// Like ReadValue, this overwrites out without freeing it. Null and Empty both become Null, with no
// check here of whether the field is required.
void CoerceValue(const VARIANT& in, const ServerColumn& c, VARIANT* out) {
    VariantInit(out);
    const VARIANT* src = &in;
    VARIANT deref;
    VariantInit(&deref);
    // A reference is followed into a copy of its own, so the code below meets plain values only.
    if (in.vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(&deref, &in))) Fail(kErrConversion);
        src = &deref;
    }
    // The guard frees that copy on each way out, including when Fail throws.
    struct Clear {
        VARIANT* v;
        ~Clear() { VariantClear(v); }
    } clear{&deref};
    if (src->vt == VT_NULL || src->vt == VT_EMPTY) {
        out->vt = VT_NULL;
        return;
    }
    switch (c.field.type) {
        case kDaoBigInt:
            // The fixed US English locale makes text such as "1.5" convert the same way under any
            // regional setting.
            if (FAILED(VariantChangeTypeEx(out, src, LANG_LCID_EN_US, 0, VT_I8))) Fail(kErrConversion);
            return;
        case kDaoDecimal: {
            if (FAILED(VariantChangeTypeEx(out, src, LANG_LCID_EN_US, 0, VT_DECIMAL))) Fail(kErrConversion);
            // The column's precision and scale bound the digits before the
            // point; the server rounds those after it.
            if (c.size > 0 && c.size >= c.digits) {
                // For a column of size 5 with 2 digits, 3 whole digits are allowed: 999.99 passes,
                // while -1234.5 gives "1234", 4 digits, and fails.
                std::string t = DecimalToText(out->decVal);
                size_t start = t[0] == '-' ? 1 : 0;
                size_t point = t.find('.');
                std::string whole = t.substr(start, point == std::string::npos ? std::string::npos : point - start);
                while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
                // A lone zero counts as no digit, so 0.5 fits a column of size 2 with 2 digits,
                // which has no room before the point.
                long wholeDigits = whole == "0" ? 0 : static_cast<long>(whole.size());
                if (wholeDigits > c.size - c.digits) {
                    // The converted number is released first, so a failed call leaves nothing in
                    // out.
                    VariantClear(out);
                    Fail(kErrNumericOverflow);
                }
            }
            return;
        }
        case kDaoGuid: {
            VARIANT text;
            VariantInit(&text);
            if (FAILED(VariantChangeType(&text, src, 0, VT_BSTR))) Fail(kErrConversion);
            std::string digits = GuidDigits(Utf8FromBstr(text.bstrVal));
            // The text is freed before the check, because Fail does not return.
            VariantClear(&text);
            if (digits.empty()) Fail(kErrConversion);
            return SetAscii(out, "{guid {" + digits + "}}");
        }
        // Only text fields pass their size on; for the others, memos included, it is 0.
        default: CoerceToField(*src, c.field.type, c.field.type == kText ? c.field.size : 0, c.field.name, out);
    }
}

Param ToParam(const VARIANT& v, const ServerColumn& c) {
    Param p;
    p.sqlType = c.sqlType;
    // Sizes and digit counts below zero are sent as 0.
    p.size = c.size > 0 ? c.size : 0;
    p.digits = c.digits > 0 ? c.digits : 0;
    switch (v.vt) {
        case VT_NULL: case VT_EMPTY: p.kind = Param::kNull; break;
        // Booleans go as the text "1" or "0", under the column's own SQL type.
        case VT_BOOL: p.kind = Param::kAscii; p.bytes = v.boolVal ? "1" : "0"; break;
        case VT_UI1: p.kind = Param::kInt; p.integer = v.bVal; break;
        case VT_I2: p.kind = Param::kInt; p.integer = v.iVal; break;
        case VT_I4: p.kind = Param::kInt; p.integer = v.lVal; break;
        case VT_I8: p.kind = Param::kInt; p.integer = v.llVal; break;
        case VT_R4: p.kind = Param::kDouble; p.real = v.fltVal; break;
        case VT_R8: p.kind = Param::kDouble; p.real = v.dblVal; break;
        case VT_CY:
            p.kind = Param::kAscii;
            p.bytes = CurrencyText(v.cyVal);
            p.sqlType = kSqlVarChar;  // money takes text, not a float
            break;
        case VT_DECIMAL:
            p.kind = Param::kAscii;
            // Sending the digits as text avoids a detour through a double, which could not hold
            // them all.
            p.bytes = DecimalToText(v.decVal);
            p.sqlType = kSqlNumeric;
            break;
        case VT_DATE: {
            OleDateParts parts;
            // A date that cannot be split into parts is refused as a conversion error.
            if (!OleDateToParts(v.date, &parts)) Fail(kErrConversion);
            p.kind = Param::kTimestamp;
            p.timestamp = Timestamp{parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second, 0};
            break;
        }
        case VT_BSTR:
            if (c.field.type == kDaoGuid) {
                p.kind = Param::kAscii;
                // The braces and the guid prefix come off here, and the server gets the bare form.
                p.bytes = GuidDigits(Utf8FromBstr(v.bstrVal));
            } else {
                p.kind = Param::kText;
                // The string's stored length is used, not a search for the terminator, so embedded
                // nulls are sent too.
                p.text.assign(reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLen(v.bstrVal));
            }
            break;
        case VT_ARRAY | VT_UI1: {
            p.kind = Param::kBytes;
            // The elements are single bytes, so their count is the length. An empty array is sent
            // as zero bytes, which differs from Null.
            ULONG n = v.parray ? v.parray->rgsabound[0].cElements : 0;
            p.bytes.assign(n ? static_cast<const char*>(v.parray->pvData) : "", n);
            break;
        }
        default: Fail(kErrConversion);
    }
    return p;
}

}  // namespace jet::odbc
