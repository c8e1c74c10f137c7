/*
 * Carries field values both ways between OLE Automation variants and SQLite columns, with the
 * field type choosing the form on each side. On the way in, CoerceToField turns a caller's variant
 * into the field's own variant type, ToSqlValue turns that into a storage class, and the bind
 * functions hand it to a statement; these later steps know nothing of the field type, so coercion
 * has to come first. On the way out, ColumnToVariant rebuilds the variant from the column.
 * EvaluateDefault makes such a variant from a default expression. The functions share no state,
 * but their switches over types must agree: a type added to one has to be considered in the
 * others.
 */
#include "platform/jet/sql/jet_values.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/codepage/utf8.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/oleaut/olelocale.h"
#include "platform/oleaut/vardate.h"

namespace jet {

std::string Utf8FromWide(const OLECHAR* p, size_t n) {
    std::string out;
    utf8::Encode(std::u16string_view(p, n), &out);
    return out;
}

std::string Utf8FromBstr(BSTR b) { return b ? Utf8FromWide(b, SysStringLen(b)) : std::string(); }

// Measures first and then decodes straight into the BSTR, so no intermediate wide string is
// needed. The caller owns the result, which is null when the allocation fails.
BSTR BstrFromUtf8(const char* p, size_t n) {
    std::string_view text(p, n);
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(utf8::DecodedLength(text)));
    if (b) utf8::DecodeInto(text, b);
    return b;
}

// Writes the 96-bit magnitude as digits, then places the point by the scale. Zeros are added in
// front until there are more digits than the scale, so that one always stands before the point:
// magnitude 5 with scale 3 becomes "0005" and then "0.005". Trailing zeros stay, as 12340 with
// scale 3 gives "12.340".
std::string DecimalToText(const DECIMAL& d) {
    unsigned __int128 m = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    std::string digits;
    // The body runs once even for zero, which therefore gives "0" and not an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    while (digits.size() <= d.scale) digits.insert(digits.begin(), '0');
    if (d.scale) digits.insert(digits.end() - d.scale, '.');
    return (d.sign & DECIMAL_NEG ? "-" : "") + digits;
}

// Gathers the digits into one integer and counts those after the point as the scale: "-12.340"
// gives 12340, scale 3 and the negative sign. A plus sign, blanks, an exponent or a second point
// fail, while ".5" and "12." are accepted.
bool DecimalFromText(const std::string& s, DECIMAL* d) {
    std::memset(d, 0, sizeof *d);
    unsigned __int128 m = 0;
    size_t i = 0;
    if (i < s.size() && s[i] == '-') d->sign = DECIMAL_NEG, ++i;
    bool point = false, any = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && !point) {
            point = true;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return false;
        m = m * 10 + static_cast<unsigned>(s[i] - '0');
        // Testing after each digit keeps m below 2^96 before the next multiplication by ten, so
        // the 128-bit arithmetic cannot wrap around.
        if (m >> 96) return false;
        any = true;
        if (point) ++d->scale;
    }
    // Without a digit, as in "", "-" or ".", there is no number.
    if (!any || d->scale > 28) return false;
    d->Hi32 = static_cast<ULONG>(m >> 64);
    d->Lo64 = static_cast<ULONGLONG>(m);
    return true;
}

void ColumnToVariant(sqlite3_stmt* stmt, int col, short type, VARIANT* out) {
    VariantInit(out);
    // The storage class is asked for before any value is fetched, because SQLite leaves it
    // undefined once a fetch has converted the column.
    int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL) {
        if (type == kBoolean) {
            out->vt = VT_BOOL;
            out->boolVal = VARIANT_FALSE;
        } else {
            out->vt = VT_NULL;
        }
        return;
    }
    if (type == kDaoDecimal) {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        DECIMAL d;
        if (t && DecimalFromText(t, &d)) {
            out->decVal = d;
            // Set after decVal, since in the OLE layout a DECIMAL covers the whole variant, its vt
            // included.
            out->vt = VT_DECIMAL;
            return;
        }
        // not a number: shown as its text below
    }
    switch (type) {
        case kDaoBigInt:
            out->vt = VT_I8;
            out->llVal = sqlite3_column_int64(stmt, col);
            return;
        case kBoolean:
            out->vt = VT_BOOL;
            out->boolVal = sqlite3_column_double(stmt, col) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case kByte:
            out->vt = VT_UI1;
            out->bVal = static_cast<BYTE>(sqlite3_column_int(stmt, col));
            return;
        case kInteger:
            out->vt = VT_I2;
            out->iVal = static_cast<SHORT>(sqlite3_column_int(stmt, col));
            return;
        case kLong:
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(sqlite3_column_int64(stmt, col));
            return;
        case kCurrency: {
            out->vt = VT_CY;
            double v = sqlite3_column_double(stmt, col);
            // Currency counts ten-thousandths, so 12.34 becomes 123400. The product of a binary
            // fraction can land just below the whole number, and a bare cast would then lose one
            // unit.
            out->cyVal.int64 = static_cast<LONGLONG>(std::nearbyint(v * 10000.0));
            return;
        }
        case kSingle:
            out->vt = VT_R4;
            out->fltVal = static_cast<float>(sqlite3_column_double(stmt, col));
            return;
        case kDouble:
            out->vt = VT_R8;
            out->dblVal = sqlite3_column_double(stmt, col);
            return;
        case kDate:
            out->vt = VT_DATE;
            out->date = sqlite3_column_double(stmt, col);
            return;
        case kBinary:
        case kLongBinary: {
            const void* data = sqlite3_column_blob(stmt, col);
            int n = sqlite3_column_bytes(stmt, col);
            if (n == 0) {
                out->vt = VT_NULL;
                return;
            }
            SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
            std::memcpy(psa->pvData, data, static_cast<size_t>(n));
            out->vt = VT_ARRAY | VT_UI1;
            out->parray = psa;
            return;
        }
        default: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            // Asked for after the text, so that it is the length in bytes of the UTF-8 form just
            // fetched.
            int n = sqlite3_column_bytes(stmt, col);
            out->vt = VT_BSTR;
            out->bstrVal = BstrFromUtf8(text ? text : "", static_cast<size_t>(n));
            return;
        }
    }
}

namespace {

// The variant type that a value is converted to before storage. A Decimal falls to the default and
// becomes text, in line with its TEXT storage.
VARTYPE VariantTypeOf(short type) {
    switch (type) {
        case kBoolean: return VT_BOOL;
        case kByte: return VT_UI1;
        case kInteger: return VT_I2;
        case kLong: return VT_I4;
        case kCurrency: return VT_CY;
        case kSingle: return VT_R4;
        case kDouble: return VT_R8;
        case kDate: return VT_DATE;
        case kBinary:
        case kLongBinary: return VT_ARRAY | VT_UI1;
        default: return VT_BSTR;
    }
}

}  // namespace

// Leaves the input untouched: a by-reference variant is first copied into deref, which this
// function owns and clears after use. Empty counts as Null.
FieldConversion ConvertToFieldType(const VARIANT& in, short type, VARIANT* out) {
    VariantInit(out);
    const VARIANT* src = &in;
    VARIANT deref;
    VariantInit(&deref);
    if (in.vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(&deref, &in))) return FieldConversion::kMismatch;
        src = &deref;
    }
    if (src->vt == VT_NULL || src->vt == VT_EMPTY) {
        out->vt = VT_NULL;
        VariantClear(&deref);
        return FieldConversion::kConverted;
    }
    VARTYPE target = VariantTypeOf(type);
    // Text stored in binary fields and binary stored in text fields keep
    // their bytes; everything else follows the conversion rules, with the
    // invariant locale so that stored values do not depend on the user's.
    HRESULT hr = VariantChangeTypeEx(out, src, LANG_LCID_EN_US, 0, target);
    // Text that is no date by the en-US rules gets a second try under the user's default locale.
    // Other conversions have no such fallback.
    if (FAILED(hr) && target == VT_DATE && src->vt == VT_BSTR)
        hr = VariantChangeType(out, src, 0, target);
    // Cleared only after both attempts, as src may point to it.
    VariantClear(&deref);
    if (SUCCEEDED(hr)) return FieldConversion::kConverted;
    VariantInit(out);
    return hr == DISP_E_OVERFLOW ? FieldConversion::kOverflow : FieldConversion::kMismatch;
}

// Mismatch and overflow both end in the same error here. The length limit holds for kText alone,
// counts UTF-16 units, and is off when size is zero or less: with size 3, "abcd" fails.
void CoerceToField(const VARIANT& in, short type, long size, const std::string& fieldName,
                   VARIANT* out) {
    if (ConvertToFieldType(in, type, out) != FieldConversion::kConverted) Fail(kErrConversion);
    if (type == kText && size > 0 && out->vt == VT_BSTR && SysStringLen(out->bstrVal) > static_cast<UINT>(size)) {
        // Freed before Fail throws, so the caller has nothing to release after an exception.
        VariantClear(out);
        Fail(kErrFieldTooSmall, fieldName);
    }
}

// Sets the type and the one member that goes with it; the others may still hold an earlier value,
// so readers must go by type.
void ToSqlValue(const VARIANT& v, SqlValue* out) {
    auto integer = [out](int64_t i) {
        out->type = SQLITE_INTEGER;
        out->integer = i;
    };
    auto real = [out](double d) {
        out->type = SQLITE_FLOAT;
        out->real = d;
    };
    switch (v.vt) {
        case VT_BOOL: return integer(v.boolVal ? -1 : 0);
        case VT_UI1: return integer(v.bVal);
        case VT_I2: return integer(v.iVal);
        case VT_I4: return integer(v.lVal);
        case VT_I8: return integer(v.llVal);
        case VT_CY: return real(static_cast<double>(v.cyVal.int64) / 10000.0);
        case VT_R4: return real(v.fltVal);
        case VT_R8: return real(v.dblVal);
        case VT_DATE: return real(v.date);
        case VT_BSTR:
            out->type = SQLITE_TEXT;
            out->bytes.clear();
            // A null BSTR is an empty string in OLE, so it is stored as empty text and not as
            // NULL.
            if (v.bstrVal) utf8::Encode(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)), &out->bytes);
            return;
        case VT_DECIMAL:
            out->type = SQLITE_TEXT;
            out->bytes = DecimalToText(v.decVal);
            return;
        case VT_ARRAY | VT_UI1: {
            SAFEARRAY* psa = v.parray;
            ULONG n = psa ? psa->rgsabound[0].cElements : 0;
            out->type = SQLITE_BLOB;
            out->bytes.assign(n ? static_cast<const char*>(psa->pvData) : "", n);
            return;
        }
        // Null and Empty end here, and so does any variant type not listed, by-reference ones
        // included.
        default: out->type = SQLITE_NULL; return;
    }
}

void CheckBind(int rc) {
    if (rc == SQLITE_OK) return;
    if (rc == SQLITE_TOOBIG || rc == SQLITE_NOMEM) Fail(kErrOutOfMemory);
    throw JetError(3000, Message(3000, sqlite3_errstr(rc)));
}

// Empty text and blobs stay distinct from NULL, because data() of a std::string is never a null
// pointer, which SQLite would bind as NULL.
void BindSqlValue(sqlite3_stmt* stmt, int index, const SqlValue& v) {
    switch (v.type) {
        case SQLITE_INTEGER: CheckBind(sqlite3_bind_int64(stmt, index, v.integer)); return;
        case SQLITE_FLOAT: CheckBind(sqlite3_bind_double(stmt, index, v.real)); return;
        case SQLITE_TEXT:
            CheckBind(sqlite3_bind_text64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC, SQLITE_UTF8));
            return;
        case SQLITE_BLOB:
            CheckBind(sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC));
            return;
        default: CheckBind(sqlite3_bind_null(stmt, index)); return;
    }
}

void BindVariant(sqlite3_stmt* stmt, int index, const VARIANT& v) {
    SqlValue value;
    ToSqlValue(v, &value);
    switch (value.type) {
        case SQLITE_TEXT:
            // The bytes belong to the local value, which is gone on return, so SQLite must take
            // its own copy. Numbers hold no pointer and can go through BindSqlValue.
            CheckBind(sqlite3_bind_text64(stmt, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT,
                                          SQLITE_UTF8));
            return;
        case SQLITE_BLOB:
            CheckBind(sqlite3_bind_blob64(stmt, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT));
            return;
        default: BindSqlValue(stmt, index, value); return;
    }
}

// Recognises the expression by its form, builds a variant in src, and converts that to the field's
// type at the end. Keywords are compared in lower case, but quoted text is taken from e and keeps
// its case.
bool EvaluateDefault(const std::string& expression, short type, VARIANT* out) {
    VariantInit(out);
    std::string e = expression;
    while (!e.empty() && e.back() == ' ') e.pop_back();
    while (!e.empty() && e.front() == ' ') e.erase(0, 1);
    if (e.empty()) return false;
    VARIANT src;
    VariantInit(&src);
    std::string l = AsciiLower(e);
    if (l == "date()" || l == "now()") {
        std::time_t now = std::time(nullptr);
        std::tm tm;
        localtime_r(&now, &tm);
        // Local time; the zero time fields remain for Date(), and Now() fills them in.
        OleDateParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0};
        if (l == "now()") p.hour = tm.tm_hour, p.minute = tm.tm_min, p.second = tm.tm_sec;
        src.vt = VT_DATE;
        OleDateFromParts(p, &src.date);
    } else if (l == "yes" || l == "true" || l == "on") {
        src.vt = VT_BOOL;
        src.boolVal = VARIANT_TRUE;
    } else if (l == "no" || l == "false" || l == "off") {
        src.vt = VT_BOOL;
        src.boolVal = VARIANT_FALSE;
    } else if (e.size() >= 2 && (e.front() == '"' || e.front() == '\'') && e.back() == e.front()) {
        std::string inner;
        // A doubled quote inside the text stands for one: "a""b" gives a"b, as the first of the
        // pair is copied and the second skipped.
        for (size_t i = 1; i + 1 < e.size(); ++i) {
            inner += e[i];
            if (e[i] == e.front() && i + 2 < e.size() && e[i + 1] == e.front()) ++i;
        }
        src.vt = VT_BSTR;
        src.bstrVal = BstrFromUtf8(inner);
    } else if (e.size() >= 2 && e.front() == '#' && e.back() == '#') {
        std::u16string w(e.begin() + 1, e.end() - 1);
        DATE d;
        if (FAILED(oleaut::ParseDateText(w, *FindOleLocale(LANG_LCID_EN_US), &d))) return false;
        src.vt = VT_DATE;
        src.date = d;
    } else {
        // Anything else has to be a number by the en-US rules. It travels on as a double, so 5
        // reaches a Long field as 5.0 and is converted there to 5.
        src.vt = VT_BSTR;
        src.bstrVal = BstrFromUtf8(e);
        VARIANT num;
        VariantInit(&num);
        if (FAILED(VariantChangeTypeEx(&num, &src, LANG_LCID_EN_US, 0, VT_R8))) {
            VariantClear(&src);
            return false;
        }
        // Frees the string before src is overwritten; num is a plain double, so copying the struct
        // shares no memory.
        VariantClear(&src);
        src = num;
    }
    bool ok = SUCCEEDED(VariantChangeTypeEx(out, &src, LANG_LCID_EN_US, 0, VariantTypeOf(type)));
    VariantClear(&src);
    return ok;
}

// Matches the storage classes that ToSqlValue produces for these types. NOCASE makes comparisons
// on text columns ignore case, for ASCII letters only.
const char* StorageDeclaration(short type) {
    switch (type) {
        case kBoolean: case kByte: case kInteger: case kLong: return "INTEGER";
        case kCurrency: case kSingle: case kDouble: case kDate: return "REAL";
        case kBinary: case kLongBinary: return "BLOB";
        default: return "TEXT COLLATE NOCASE";
    }
}

}  // namespace jet
