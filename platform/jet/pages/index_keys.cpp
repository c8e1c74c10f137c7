#include "platform/jet/pages/index_keys.h"

#include <algorithm>

#include "platform/jet/pages/index_text_keys.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

constexpr uint8_t kValueFlag = 0x7F, kNullFlag = 0x00;

// The column whose number is `number`; null when the table has none.
const Column* ColumnNumbered(const TableDef& def, uint16_t number, size_t* at = nullptr) {
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (def.columns[i].number == number) {
            if (at) *at = i;
            return &def.columns[i];
        }
    }
    return nullptr;
}


std::optional<TextOrder> OrderOf(const Column& c) {
    if (c.sortOrder != 1033) return std::nullopt;
    if (c.sortVersion == 0) return TextOrder::kGeneralLegacy;
    if (c.sortVersion == 1) return TextOrder::kGeneral;
    return std::nullopt;
}

std::string ColumnReason(const Column& c) {
    if ((c.miscFlags & 0xC0) == 0xC0) return "its field " + c.name + " is calculated";
    switch (c.type) {
        case kColBool: case kColByte: case kColInt: case kColLong: case kColMoney: case kColFloat:
        case kColDouble: case kColDateTime: case kColBinary: case kColGuid: case kColNumeric:
        case kColComplex: case kColBigInt: case kColExtendedDate:
            return "";
        case kColText: case kColMemo:
            if (OrderOf(c)) return "";
            return "its field " + c.name + " sorts text in the order " + std::to_string(c.sortOrder) + " version " +
                   std::to_string(c.sortVersion);
        default:
            return "its field " + c.name + " is of a type (" + std::to_string(c.type) + ") no index key is made for";
    }
}

void Flip(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
}

// Little-endian stored integer to big-endian with its sign bit inverted.
Bytes IntegerKey(const Bytes& v, size_t size) {
    Bytes out(size, 0);
    for (size_t i = 0; i < size && i < v.size(); ++i) out[size - 1 - i] = v[i];
    out[0] ^= 0x80;
    return out;
}

// Little-endian IEEE to big-endian: a positive number's sign bit inverted,
// a negative number's every bit.
Bytes FloatKey(const Bytes& v, size_t size) {
    Bytes out = IntegerKey(v, size);  // big-endian, sign bit inverted
    if (!(out[0] & 0x80)) {           // it was negative
        out[0] ^= 0x80;
        Flip(out.data(), out.size());
    }
    return out;
}

// A Decimal (sign byte, then four little-endian words, most significant
// first) as its sign byte and sixteen big-endian magnitude bytes. Jet 4 sets
// the sign byte after flipping (which sorts a descending index's negative
// values after its positive ones); ACE sets it before.
void AppendDecimal(Bytes& out, const Bytes& v, bool descending, bool legacy) {
    Bytes d(17, 0);
    for (size_t w = 0; w < 4; ++w) {
        for (size_t b = 0; b < 4; ++b) {
            size_t from = 1 + 4 * w + b;
            d[1 + 4 * w + (3 - b)] = from < v.size() ? v[from] : 0;
        }
    }
    const bool negative = !v.empty() && (v[0] & 0x80);
    if (!legacy) d[0] = 0xFF;
    if (negative != descending) Flip(d.data(), d.size());  // ascending negative, descending positive
    if (legacy) d[0] = negative ? 0x00 : 0xFF;
    out.insert(out.end(), d.begin(), d.end());
}

// Bytes in groups of eight, each followed by 9 when more follow; the last
// group padded with zeros and followed by its length. Descending flips all
// but the 9s.
void AppendBinary(Bytes& out, const Bytes& v, bool descending) {
    size_t at = 0;
    while (v.size() - at > 8) {
        size_t from = out.size();
        out.insert(out.end(), v.begin() + long(at), v.begin() + long(at + 8));
        if (descending) Flip(&out[from], 8);
        out.push_back(0x09);
        at += 8;
    }
    size_t from = out.size();
    out.insert(out.end(), v.begin() + long(at), v.end());
    out.resize(from + 8, 0);
    out.push_back(uint8_t(v.size() - at));
    if (descending) Flip(&out[from], 9);
}

// A GUID as stored (its first three fields little-endian) in the order
// it is written out: those fields big-endian.
Bytes GuidKey(const Bytes& v) {
    Bytes out = v;
    if (out.size() >= 8) {
        std::reverse(out.begin(), out.begin() + 4);
        std::reverse(out.begin() + 4, out.begin() + 6);
        std::reverse(out.begin() + 6, out.begin() + 8);
    }
    return out;
}

void AppendValue(Bytes& out, const Column& c, const Bytes& v, bool descending, const FileFormat& format) {
    Bytes k;
    switch (c.type) {
        case kColByte: k = {v.empty() ? uint8_t(0) : v[0]}; break;
        case kColInt: k = IntegerKey(v, 2); break;
        case kColLong: case kColComplex: k = IntegerKey(v, 4); break;
        case kColMoney: case kColBigInt: k = IntegerKey(v, 8); break;
        case kColFloat: k = FloatKey(v, 4); break;
        case kColDouble: case kColDateTime: k = FloatKey(v, 8); break;
        case kColNumeric: AppendDecimal(out, v, descending, format.version == JetVersion::kJet4); return;
        case kColGuid: AppendBinary(out, GuidKey(v), descending); return;
        case kColBinary: case kColExtendedDate: AppendBinary(out, v, descending); return;
        case kColText: case kColMemo: {
            std::u16string text = DecodeStoredText(v.data(), v.size(), TextForm::kUcs2OrCompressed);
            AppendTextKey(text, *OrderOf(c), descending, out);
            return;
        }
        default: return;
    }
    if (descending) Flip(k.data(), k.size());
    out.insert(out.end(), k.begin(), k.end());
}

}  // namespace

std::string UnwritableReason(const TableDef& def, const RealIndex& index) {
    for (uint16_t number : index.columns) {
        const Column* c = ColumnNumbered(def, number);
        if (!c) return "it names a field (" + std::to_string(number) + ") the table does not have";
        if (std::string why = ColumnReason(*c); !why.empty()) return why;
    }
    return "";
}

Bytes RowKey(const TableDef& def, const RealIndex& index, const std::vector<std::optional<Bytes>>& values,
             const FileFormat& format, const std::string& table) {
    if (std::string why = UnwritableReason(def, index); !why.empty()) {
        throw JetError(kErrReadOnly, "The indexes of table '" + table + "' cannot be kept: " + why + ".");
    }
    Bytes key;
    for (size_t k = 0; k < index.columns.size(); ++k) {
        size_t at = 0;
        const Column& c = *ColumnNumbered(def, index.columns[k], &at);
        const bool descending = k < index.descending.size() && index.descending[k];
        const std::optional<Bytes>& v = at < values.size() ? values[at] : std::nullopt;
        if (c.type == kColBool) {
            // Yes/No is never NULL: No is 0xFF, Yes 0x00 (swapped descending).
            const bool yes = v && !v->empty() && (*v)[0] != 0;
            key.push_back(descending ? uint8_t(~kValueFlag) : kValueFlag);
            key.push_back(uint8_t((yes ? 0x00 : 0xFF) ^ (descending ? 0xFF : 0x00)));
            continue;
        }
        if (!v) {
            key.push_back(descending ? uint8_t(~kNullFlag) : kNullFlag);
            continue;
        }
        key.push_back(descending ? uint8_t(~kValueFlag) : kValueFlag);
        AppendValue(key, c, *v, descending, format);
    }
    return key;
}

}  // namespace jet::access
