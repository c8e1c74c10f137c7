/*
 * Turns the stored bytes of a column into variants and describes columns by their data access type
 * and size. DecodeValue is the way in: it settles Yes/No and Null, asks UnreadableKind whether the
 * column can be read, then decodes by type. A calculated column goes to DecodeCalculated, which
 * strips the result's header and mostly calls DecodeValue again with a plain column of the result
 * type. Memo and OLE values are fetched through the pages in the context, and what cannot be read
 * ends in Undecodable, which throws.
 */
#include "platform/jet/access/values.h"

#include <cstdio>
#include <cstring>

#include "platform/jet/pages/page_text.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_values.h"

namespace jet {
namespace {

using access::Get16;
using access::Get32;

// The reason is a clause without a full stop, since the sentence is closed here. A context without
// a table gives an empty table name.
[[noreturn]] void Undecodable(const DecodeContext& ctx, const AccessColumn& col, const std::string& why) {
    throw JetError(kErrNotSupportedForObject, "The value of field '" + col.name + "' of table '" +
                                                  (ctx.table ? *ctx.table : std::string()) + "' cannot be read: " +
                                                  why + ".");
}

// Zero bytes become Null, not an empty array. Otherwise the variant owns the new array and the
// caller must clear it.
void SetBytes(VARIANT* out, const void* p, size_t n) {
    if (n == 0) {
        out->vt = VT_NULL;
        return;
    }
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    std::memcpy(psa->pvData, p, n);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = psa;
}

// The length is passed along, so embedded zero characters survive, and an empty text gives an
// empty string where SetBytes would give Null.
void SetText(VARIANT* out, const std::u16string& s) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// Widens byte by byte, which is right for ASCII alone; the callers pass GUID and date text built
// here.
void SetAscii(VARIANT* out, const std::string& s) {
    std::u16string w(s.begin(), s.end());
    SetText(out, w);
}

// A stored Decimal: a sign byte, then the 128-bit magnitude as four
// little-endian 32-bit words, most significant first.
bool DecodeDecimal(const unsigned char* p, int scale, DECIMAL* d) {
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = Get32(p + 1 + 4 * i);
    // A DECIMAL holds 96 bits and a scale of 0 to 28, so a number using the top word has no place
    // in it. Words 0, 0, 0, 12345 at scale 2 read as 123.45.
    if (w[0] != 0 || scale < 0 || scale > 28) return false;
    std::memset(d, 0, sizeof *d);
    d->scale = static_cast<BYTE>(scale);
    d->sign = (p[0] & 0x80) ? DECIMAL_NEG : 0;
    d->Hi32 = w[1];
    d->Lo64 = static_cast<ULONGLONG>(w[2]) << 32 | w[3];
    return true;
}

// An extended Date/Time: 42 ASCII bytes "DDDDDDDDDDDDDDDDDDD:TTTTTTTTTTTTTTTTTTTT"
// days since 0001-01-01 and the time of day in 100-nanosecond units (the
// last characters kept for the time zone, unused). Shown as
// "yyyy-mm-dd hh:nn:ss.fffffff", exact to the stored unit.
bool DecodeExtendedDate(const unsigned char* p, int n, std::string* text) {
    std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    // A colon in first place means there are no day digits, which is damage and not day 0.
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    unsigned long long days = 0, ticks = 0;
    size_t i = 0;
    for (; i < colon; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        days = days * 10 + static_cast<unsigned>(s[i] - '0');
    }
    size_t digits = 0;
    // Stops at the first non-digit or after 20 digits, so what follows the time is ignored.
    for (i = colon + 1; i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 20; ++i, ++digits)
        ticks = ticks * 10 + static_cast<unsigned>(s[i] - '0');
    // Day 3652058 is 9999-12-31, and 864000000000 units of 100 nanoseconds make 24 hours, so the
    // time must stay below that.
    if (digits == 0 || days > 3652058 || ticks >= 864000000000ULL) return false;
    // Civil date from days since 0001-01-01 (proleptic Gregorian).
    long long z = static_cast<long long>(days) + 306;  // days since 0000-03-01
    // 146097 days make a 400-year Gregorian cycle. Counting years from March puts the leap day at
    // a year's end, so month lengths need no leap test. Day 0 gives z 306, doy 306 and mp 10,
    // hence d 1, m 1 and, after the last step, y 1.
    long long era = z / 146097;
    long long doe = z - era * 146097;
    // The corrections take out the leap days before dividing; without them the last day of a leap
    // year would fall into the next year.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Each run of five months from March or August has 153 days,
    // which is where the fractions come from.
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began the calendar year before.
    if (m <= 2) ++y;
    // 450000000000 units are 45000 seconds, shown as 12:30:00, and the remainder fills the seven
    // decimals.
    unsigned long long secs = ticks / 10000000ULL, frac = ticks % 10000000ULL;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02llu:%02llu:%02llu.%07llu", y, m, d, secs / 3600,
                  secs / 60 % 60, secs % 60, frac);
    *text = buf;
    return true;
}

// The stored size of a fixed-size type.
int FixedSizeOf(int type) {
    // The -1 for other types can equal no real length, so DecodeCalculated's size check fails for
    // them.
    switch (type) {
        case access::kColByte: return 1;
        case access::kColInt: return 2;
        case access::kColLong: case access::kColFloat: return 4;
        case access::kColMoney: case access::kColDouble: case access::kColDateTime: case access::kColBigInt: return 8;
        case access::kColGuid: return 16;
        default: return -1;
    }
}

}  // namespace

// The first group's column codes are the data access type numbers too, so they pass through; the
// others need mapping.
short DaoType(const AccessColumn& c) {
    switch (c.type) {
        case access::kColBool: case access::kColByte: case access::kColInt: case access::kColLong: case access::kColMoney: case access::kColFloat:
        case access::kColDouble: case access::kColDateTime: case access::kColBinary: case access::kColText: case access::kColOle: case access::kColMemo:
            return static_cast<short>(c.type);
        case access::kColGuid: return kDaoGuid;
        case access::kColNumeric: return kDaoDecimal;
        case access::kColBigInt: return kDaoBigInt;
        case access::kColExtendedDate: return kDaoDateTimeExtended;
        default: return kLong;  // a complex column's row holds its 4-byte id
    }
}

// Text is counted in characters: outside Jet 3 a character takes two bytes, so 510 bytes give 255.
// Decimal reports 16 although its stored form takes 17 bytes.
long DaoSize(const AccessColumn& c, bool jet3) {
    switch (c.type) {
        case access::kColText: return jet3 ? c.size : c.size / 2;
        case access::kColMemo: case access::kColOle: return 0;
        case access::kColBool: return 1;
        case access::kColGuid: case access::kColNumeric: return 16;
        default: return c.size;
    }
}

namespace {

// The bytes of a memo or OLE value from its 12-byte field and what follows
// it in the row (inline values), read by the page model; false when the
// field or its pages are damaged.
bool ReadLongValue(const access::Pager* pages, const unsigned char* p, size_t n, std::string* out) {
    // The string is only a byte container. A JetError from the page model becomes false, so that
    // the caller can raise an error naming the field and table; other exceptions pass through.
    out->clear();
    if (pages == nullptr) return false;
    try {
        access::Bytes value = access::ReadLongValue(*pages, access::Bytes(p, p + n));
        out->assign(value.begin(), value.end());
        return true;
    } catch (const JetError&) {
        return false;
    }
}

// Extended Date/Time is left out because it is accepted as a column's own type but not as a
// calculated result; UnreadableKind admits it separately.
bool Decoded(int type) {
    switch (type) {
        case access::kColBool: case access::kColByte: case access::kColInt: case access::kColLong: case access::kColMoney: case access::kColFloat:
        case access::kColDouble: case access::kColDateTime: case access::kColBigInt: case access::kColBinary: case access::kColText: case access::kColMemo:
        case access::kColOle: case access::kColGuid: case access::kColNumeric:
            return true;
        default:
            return false;
    }
}

}  // namespace

// An empty string means readable; otherwise the text fits into Undecodable's sentence. For a
// calculated column the result type alone decides.
std::string UnreadableKind(const AccessColumn& col) {
    if (col.calculated) {
        if (col.resultType == 0) return "the type of its calculated result is not known";
        if (!Decoded(col.resultType)) return "its result type " + std::to_string(col.resultType) + " is not supported";
        return "";
    }
    if (col.type == access::kColComplex) return "attachment and multi-valued fields are not supported";
    if (!Decoded(col.type) && col.type != access::kColExtendedDate) {
        return "its column type " + std::to_string(col.type) + " is not supported";
    }
    return "";
}

// A calculated field's stored result: 16 bytes of header, its 4-byte length,
// then the value in the form of the field's result type, a column type of
// the file format (a long result sits
// on long-value pages, header and all). Yes/No results take one byte;
// Decimal results the 16-byte form of a Decimal variant (scale, sign,
// 96-bit mantissa).
static void DecodeCalculated(const DecodeContext& ctx, const AccessColumn& col, const unsigned char* p, int n,
                             VARIANT* out) {
    // Declared outside the branch because p may point into it until the value is decoded.
    std::string longValue;
    if (col.resultType == access::kColMemo || col.resultType == access::kColOle) {
        if (!ReadLongValue(ctx.pages, p, static_cast<size_t>(n), &longValue))
            Undecodable(ctx, col, "its long-value pages are damaged");
        p = reinterpret_cast<const unsigned char*>(longValue.data());
        n = static_cast<int>(longValue.size());
    }
    // The n < 20 test must come first: it guards the read at offset 16 and keeps n - 20 from going
    // negative. With n 28, a length of 8 passes and 9 is refused.
    if (n < 20 || Get32(p + 16) > static_cast<uint32_t>(n - 20)) Undecodable(ctx, col, "its stored bytes are damaged");
    uint32_t length = Get32(p + 16);
    const unsigned char* value = p + 20;
    if (length == 0) {  // the expression gave Null
        out->vt = VT_NULL;
        return;
    }
    // Does not return, since Undecodable throws, so code after a call can rely on the length.
    auto mismatch = [&] {
        Undecodable(ctx, col, "its calculated result of " + std::to_string(length) +
                                  " bytes does not match its result type " + std::to_string(col.resultType));
    };
    // The flag is cleared on a copy, or DecodeValue would send the value straight back here.
    AccessColumn plain = col;
    plain.calculated = false;
    switch (col.resultType) {
        // Decoded here because DecodeValue takes Yes/No from isNull alone and would never look at
        // this byte.
        case access::kColBool:
            if (length != 1) mismatch();
            out->vt = VT_BOOL;
            out->boolVal = value[0] ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case access::kColNumeric: {
            // Unlike a Decimal column, the result carries its own scale, in byte 2. Byte 3 may
            // hold nothing but the sign bit.
            if (length != 16 || value[2] > 28 || (value[3] & 0x7F) != 0) mismatch();
            DECIMAL d;
            std::memset(&d, 0, sizeof d);
            d.scale = value[2];
            d.sign = value[3];
            d.Hi32 = Get32(value + 4);
            d.Lo64 = static_cast<ULONGLONG>(Get32(value + 12)) << 32 | Get32(value + 8);
            // The decimal overlays the whole variant, its type included, so vt has to be set
            // afterwards.
            out->decVal = d;
            out->vt = VT_DECIMAL;
            return;
        }
        // Long results were already fetched from their pages, so they go on as plain text or
        // binary; as Memo or OLE they would be looked up a second time.
        case access::kColText: case access::kColMemo: plain.type = access::kColText; break;
        case access::kColBinary: case access::kColOle: plain.type = access::kColBinary; break;
        case access::kColByte: case access::kColInt: case access::kColLong: case access::kColMoney: case access::kColFloat: case access::kColDouble:
        case access::kColDateTime: case access::kColGuid: case access::kColBigInt:
            plain.type = col.resultType;
            break;
        default: Undecodable(ctx, col, "its result type " + std::to_string(col.resultType) + " is not supported");
    }
    // Text and binary may have any length; the other types must match their size exactly.
    if (plain.type != access::kColText && plain.type != access::kColBinary && static_cast<int>(length) != FixedSizeOf(plain.type))
        mismatch();
    DecodeValue(ctx, plain, value, static_cast<int>(length), false, out);
}

// Overwrites out without clearing it, so the caller must pass a variant that owns nothing.
void DecodeValue(const DecodeContext& ctx, const AccessColumn& col, const unsigned char* p, int n, bool isNull,
                 VARIANT* out) {
    VariantInit(out);
    // A Yes/No value lives in the row's null flag, so p and n are not used.
    if (col.type == access::kColBool) {
        out->vt = VT_BOOL;
        out->boolVal = isNull ? VARIANT_FALSE : VARIANT_TRUE;
        return;
    }
    // Stands before the check for unreadable kinds, so a Null in an unsupported column reads as
    // Null and raises no error.
    if (isNull) {
        out->vt = VT_NULL;
        return;
    }
    if (std::string why = UnreadableKind(col); !why.empty()) Undecodable(ctx, col, why);
    if (col.calculated) {
        DecodeCalculated(ctx, col, p, n, out);
        return;
    }
    // Guards the fixed-size reads below; surplus bytes are ignored.
    auto need = [&](int size) {
        if (n < size) Undecodable(ctx, col, "its stored bytes are damaged");
    };
    switch (col.type) {
        case access::kColByte: need(1); out->vt = VT_UI1; out->bVal = p[0]; return;
        case access::kColInt: need(2); out->vt = VT_I2; out->iVal = static_cast<SHORT>(Get16(p)); return;
        case access::kColLong: need(4); out->vt = VT_I4; out->lVal = static_cast<LONG>(Get32(p)); return;
        case access::kColMoney:
            need(8);
            out->vt = VT_CY;
            // Copied and not read through a cast pointer, because a value in a row need not be
            // aligned.
            std::memcpy(&out->cyVal.int64, p, 8);
            return;
        case access::kColFloat: need(4); out->vt = VT_R4; std::memcpy(&out->fltVal, p, 4); return;
        case access::kColDouble: need(8); out->vt = VT_R8; std::memcpy(&out->dblVal, p, 8); return;
        case access::kColDateTime: need(8); out->vt = VT_DATE; std::memcpy(&out->date, p, 8); return;
        case access::kColBigInt: need(8); out->vt = VT_I8; std::memcpy(&out->llVal, p, 8); return;
        case access::kColBinary: SetBytes(out, p, static_cast<size_t>(n)); return;
        case access::kColText: SetText(out, access::DecodeStoredText(p, static_cast<size_t>(n), ctx.jet3, ctx.codePage)); return;
        case access::kColMemo:
        case access::kColOle: {
            std::string bytes;
            if (!ReadLongValue(ctx.pages, p, static_cast<size_t>(n), &bytes))
                Undecodable(ctx, col, "its long-value pages are damaged");
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
            if (col.type == access::kColOle)
                SetBytes(out, b, bytes.size());
            else
                SetText(out, access::DecodeStoredText(b, bytes.size(), ctx.jet3, ctx.codePage));
            return;
        }
        case access::kColGuid: {
            need(16);
            char buf[64];
            // The first three groups are read as little-endian numbers and the last eight bytes in
            // order, so 04 03 02 01 shows as 01020304. ParseGuid in value_encoding.cpp reverses
            // this form.
            std::snprintf(buf, sizeof buf, "{guid {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}}", Get32(p), Get16(p + 4),
                          Get16(p + 6), p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
            SetAscii(out, buf);
            return;
        }
        case access::kColNumeric: {
            // One sign byte and four 4-byte words; the scale is not in the value and comes from
            // the column.
            need(17);
            DECIMAL d;
            if (!DecodeDecimal(p, col.scale, &d)) Undecodable(ctx, col, "the number is out of the Decimal range");
            out->decVal = d;
            out->vt = VT_DECIMAL;
            return;
        }
        case access::kColExtendedDate: {
            std::string text;
            if (!DecodeExtendedDate(p, n, &text)) Undecodable(ctx, col, "its stored date is damaged");
            SetAscii(out, text);
            return;
        }
        // UnreadableKind has already turned such types away; this catches a type added to Decoded
        // without a case here.
        default: Undecodable(ctx, col, "its column type " + std::to_string(col.type) + " is not supported");
    }
}

}  // namespace jet
