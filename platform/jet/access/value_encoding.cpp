/*
 * Turns a variant into the bytes that a column keeps in a row. EncodeFieldValue converts the value
 * to the field's type first, through ChangeTo for Large Number and Decimal and through
 * CoerceToField for the rest, then lays out the result by column type. ConvertFieldValue runs that
 * same encoding just for its errors and then converts once more, this time to hand back a variant.
 * Failures leave as exceptions, so intermediate variants sit in Held and are released on the way
 * out.
 */
#include "platform/jet/access/value_encoding.h"

#include <cctype>
#include <cstring>

#include "platform/jet/pages/page_file.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/oleaut/olelocale.h"

namespace jet {
namespace {

// Owns a variant for its scope.
struct Held {
    VARIANT v;
    Held() { VariantInit(&v); }
    ~Held() { VariantClear(&v); }
    // A copy would hold the same string or array pointer, and both destructors would free it.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// Takes the bytes as they lie in memory: on a little-endian host a 4-byte 1 becomes 01 00 00 00.
template <class T>
access::Bytes Raw(const T& value) {
    access::Bytes out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// A variant of one of the types the engine's conversion does not name
// (Large Number, Decimal): changed as a field's value is, with the
// invariant locale; 3421 when it does not convert, 3349 out of range.
void ChangeTo(const VARIANT& in, VARTYPE type, VARIANT* out) {
    HRESULT hr = VariantChangeTypeEx(out, &in, LANG_LCID_EN_US, 0, type);
    // Tested before FAILED, because the overflow code is itself a failure and would otherwise be
    // reported as 3421.
    if (hr == DISP_E_OVERFLOW) Fail(kErrNumericOverflow);
    if (FAILED(hr)) Fail(kErrConversion);
}

// Gives -1 for a character that is no hex digit. The cast keeps a negative char from reaching
// tolower, where it is undefined.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A GUID's text as the data access objects show it ("{guid {...}}"), or
// its braced or bare form, in the stored byte order: the first three
// groups little-endian, the last eight bytes as written.
bool ParseGuid(std::string s, access::Bytes* out) {
    // The 45-character "{guid {...}}" loses six characters in front and one brace behind, leaving
    // 38; the next step takes those to the bare 36. The prefix matches in lower case only.
    if (s.rfind("{guid ", 0) == 0 && s.size() > 7 && s.back() == '}') s = s.substr(6, s.size() - 7);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    std::string hex;
    for (char c : s)
        if (c != '-') hex += c;
    uint8_t b[16];
    for (size_t i = 0; i < 16; ++i) {
        int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        b[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    // Reached once all 16 bytes have parsed, so a false return leaves the caller's buffer as it
    // was.
    out->assign(16, 0);
    uint8_t* p = out->data();
    // The text has its most significant digit first, so the number is built that way and stored
    // reversed: "01020304" becomes 04 03 02 01.
    access::Put32(p, uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    access::Put16(p + 4, static_cast<uint16_t>(b[4] << 8 | b[5]));
    access::Put16(p + 6, static_cast<uint16_t>(b[6] << 8 | b[7]));
    std::memcpy(p + 8, b + 8, 8);
    return true;
}

// A Decimal at the column's scale and within its precision: a sign byte,
// then the 128-bit magnitude as four little-endian 32-bit words, most
// significant first.
access::Bytes EncodeDecimal(const DECIMAL& d, int scale, int precision) {
    unsigned __int128 m = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    unsigned __int128 limit = 1;  // 10^precision, at most 10^28
    for (int i = 0; i < precision && i < 28; ++i) limit *= 10;
    int from = d.scale;
    // Adds decimals by appending zeros: 1.5 (m 15, scale 1) becomes 15000 in a column of scale 4.
    for (; from < scale; ++from) {
        if (m >= limit) Fail(kErrNumericOverflow);  // and stays below 10^29 * 10
        m *= 10;
    }
    bool roundUp = false;
    // Each turn overwrites roundUp, so just the highest dropped digit decides: at scale 2, 2.345
    // becomes 235 and 1.2349 becomes 123.
    for (; from > scale; --from) {
        roundUp = m % 10 >= 5;
        m /= 10;
    }
    if (roundUp) ++m;
    // Checked after rounding, which can add a digit: 9.99 at precision 2 and scale 1 goes from 99
    // to 100 and is refused.
    if (m >= limit) Fail(kErrNumericOverflow);
    access::Bytes out(17, 0);
    // A value rounded to zero loses its sign: -0.004 at scale 2 is stored as plain 0.
    out[0] = (d.sign & DECIMAL_NEG) && m != 0 ? 0x80 : 0x00;
    // The top word can be zero because m is below 10^28, which fits in 96 bits; DecodeDecimal
    // refuses any other top word.
    access::Put32(&out[1], 0);
    access::Put32(&out[5], static_cast<uint32_t>(m >> 64));
    access::Put32(&out[9], static_cast<uint32_t>(m >> 32));
    access::Put32(&out[13], static_cast<uint32_t>(m));
    return out;
}

// A missing or empty array gives zero bytes, which is still a value and not nullopt.
access::Bytes BytesOf(const VARIANT& v) {
    const SAFEARRAY* a = v.parray;
    if (a == nullptr || a->rgsabound[0].cElements == 0) return {};
    const auto* p = static_cast<const uint8_t*>(a->pvData);
    return access::Bytes(p, p + a->rgsabound[0].cElements);
}

}  // namespace

// Keep this list in step with EncodeFieldValue, which throws for a column type it has no case for.
bool EncodableColumnType(uint8_t type) {
    switch (type) {
        case access::kColBool: case access::kColByte: case access::kColInt: case access::kColLong:
        case access::kColMoney: case access::kColFloat: case access::kColDouble: case access::kColDateTime:
        case access::kColBinary: case access::kColText: case access::kColOle: case access::kColMemo:
        case access::kColGuid: case access::kColNumeric: case access::kColBigInt:
            return true;
        default:
            return false;
    }
}

std::optional<access::Bytes> EncodeFieldValue(const access::Column& column, const FieldInfo& field,
                                              const VARIANT& value) {
    Held converted;
    VARIANT& v = converted.v;
    switch (column.type) {
        case access::kColBigInt:
        case access::kColNumeric: {
            const VARIANT* in = &value;
            Held deref;
            // The type of a by-reference variant carries the VT_BYREF flag, so the Null test below
            // would miss a referenced Null.
            if (value.vt & VT_BYREF) {
                if (FAILED(VariantCopyInd(&deref.v, &value))) Fail(kErrConversion);
                in = &deref.v;
            }
            if (in->vt == VT_NULL || in->vt == VT_EMPTY) return std::nullopt;
            ChangeTo(*in, column.type == access::kColBigInt ? VT_I8 : VT_DECIMAL, &v);
            if (column.type == access::kColBigInt) return Raw(v.llVal);
            return EncodeDecimal(v.decVal, column.scale, column.precision);
        }
        case access::kColGuid: {
            CoerceToField(value, field.type, 0, field.name, &v);
            if (v.vt == VT_NULL) return std::nullopt;
            access::Bytes out;
            // The coerced value is text here; text that is no GUID counts as a failed conversion.
            if (!ParseGuid(Utf8FromBstr(v.bstrVal), &out)) Fail(kErrConversion);
            return out;
        }
        default: break;
    }
    CoerceToField(value, field.type, field.size, field.name, &v);
    // Stands before the Null test because a Yes/No column stores a 0 byte for Null instead of
    // nullopt.
    if (column.type == access::kColBool) return access::Bytes{static_cast<uint8_t>(v.vt == VT_BOOL && v.boolVal ? 1 : 0)};
    if (v.vt == VT_NULL) return std::nullopt;
    switch (column.type) {
        case access::kColByte: return access::Bytes{v.bVal};
        case access::kColInt: return Raw(v.iVal);
        case access::kColLong: return Raw(v.lVal);
        case access::kColMoney: return Raw(v.cyVal.int64);
        case access::kColFloat: return Raw(v.fltVal);
        case access::kColDouble: return Raw(v.dblVal);
        case access::kColDateTime: return Raw(v.date);
        case access::kColText:
        case access::kColMemo:
            return access::EncodeText(Utf8FromBstr(v.bstrVal), column.compressedText);
        case access::kColBinary: {
            access::Bytes out = BytesOf(v);
            if (out.size() > column.length) Fail(kErrFieldTooSmall, field.name);
            return out;
        }
        case access::kColOle: return BytesOf(v);
        default:
            throw JetError(kErrReadOnly, Message(kErrReadOnly) + " (the field '" + field.name + "' has column type " +
                                             std::to_string(column.type) + ", whose values are not written here.)");
    }
}

void ConvertFieldValue(const access::Column& column, const FieldInfo& field, const VARIANT& value, VARIANT* out) {
    // The bytes are dropped; the call is made for its exceptions, and before out is touched, so a
    // refused value leaves out unchanged.
    EncodeFieldValue(column, field, value);
    // Releases nothing, so out must not own a string or array on entry.
    VariantInit(out);
    if (column.type != access::kColBigInt && column.type != access::kColNumeric) {
        CoerceToField(value, field.type, field.size, field.name, out);
        return;
    }
    Held deref;
    const VARIANT* in = &value;
    if (value.vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(&deref.v, &value))) Fail(kErrConversion);
        in = &deref.v;
    }
    if (in->vt == VT_NULL || in->vt == VT_EMPTY) {
        out->vt = VT_NULL;
        return;
    }
    ChangeTo(*in, column.type == access::kColBigInt ? VT_I8 : VT_DECIMAL, out);
}

}  // namespace jet
