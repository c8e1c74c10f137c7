// Text index keys, General Legacy and General. The text counted is its
// first 255 UTF-16 units less the spaces (U+0020) that then end it; every
// unit is looked up in the order's code table (index_codes/README.md). The
// key:
//
//   sort bytes of every unit ... 01
//   accent bytes, one or more a unit (02 where it has none; trailing ones
//     of 02 or less dropped)
//   only when the text holds a kana or an unprintable unit:
//     01 01
//     if a kana: kana flags, three to a byte (80 | f<<4 | f<<2 | f; 3 a
//       normal kana, 2 a small one; trailing 3s dropped, the last byte
//       padded with 0), then FF 02 80 FF 80, then FF if unprintables follow
//     if unprintables: 01, then a record a unit: big-endian 8000 | (7 + 4n),
//       06, its code (n: accent bytes of the sorting units before it)
//   00
//
// A combining mark adds its code to the last accent byte (or starts the
// accent bytes). Surrogates sort by arithmetic, not the tables: a high one
// as B002 + (u - D800), a low one as two bytes counting from B4 F8 whose low
// byte skips 00 and 01; each has the accent byte 3F. A descending key is
// the ascending one with every byte inverted, then 00.
#include "platform/jet/pages/index_text_keys.h"

#include <cstring>

#include "platform/jet/pages/index_codes/index_code_tables.h"

namespace jet::access {
namespace {

namespace ic = index_codes;

constexpr size_t kMaxUnits = 255;
constexpr size_t kMaxSortBytes = 15;
constexpr size_t kMaxAccentBytes = 3;

// Sort bytes of a surrogate unit.
void SurrogateBytes(char16_t unit, uint8_t out[2]) {
    if (unit < 0xDC00) {
        unsigned value = 0xB002 + (unit - 0xD800);
        out[0] = static_cast<uint8_t>(value >> 8);
        out[1] = static_cast<uint8_t>(value);
    } else {
        // Low bytes run 02..FF: 254 to a high byte. DC00 is B4 F8.
        unsigned value = 0xB4 * 254 + (0xF8 - 2) + (unit - 0xDC00);
        out[0] = static_cast<uint8_t>(value / 254);
        out[1] = static_cast<uint8_t>(value % 254 + 2);
    }
}

}  // namespace

void AppendTextKey(std::u16string_view text, TextOrder order, bool descending, std::vector<uint8_t>& key) {
    const ic::CodeTable& table =
        order == TextOrder::kGeneral ? ic::kGeneralCodes : ic::kGeneralLegacyCodes;
    size_t length = text.size() < kMaxUnits ? text.size() : kMaxUnits;
    while (length > 0 && text[length - 1] == u' ') --length;

    // Worst cases a unit: 15 sort bytes, 3 accent bytes, 4 record bytes.
    uint8_t sorts[kMaxUnits * kMaxSortBytes];
    size_t sortCount = 0;
    uint8_t accents[kMaxUnits * kMaxAccentBytes];
    size_t accentCount = 0;
    uint8_t kanaFlags[kMaxUnits];
    size_t kanaCount = 0;
    uint8_t records[kMaxUnits * 4];
    size_t recordBytes = 0;
    unsigned position = 0;  // accent bytes of the sorting units so far

    for (size_t i = 0; i < length; ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            SurrogateBytes(unit, sorts + sortCount);
            sortCount += 2;
            accents[accentCount++] = 0x3F;
            ++position;
            continue;
        }
        uint32_t word = table.units[unit];
        const uint8_t* bytes = table.pool + ic::PoolOffset(word);
        unsigned sortLength = ic::SortLength(word);
        switch (ic::KindOf(word)) {
        case ic::kIgnored:
            break;
        case ic::kUnprintable: {
            unsigned offset = 0x8000 | (7 + 4 * position);
            records[recordBytes++] = static_cast<uint8_t>(offset >> 8);
            records[recordBytes++] = static_cast<uint8_t>(offset);
            records[recordBytes++] = 0x06;
            records[recordBytes++] = bytes[0];
            break;
        }
        case ic::kCombining:
            if (accentCount == 0)
                accents[accentCount++] = bytes[0];
            else
                accents[accentCount - 1] = static_cast<uint8_t>(accents[accentCount - 1] + bytes[0]);
            break;
        case ic::kKana:
            kanaFlags[kanaCount++] = ic::SmallKana(word) ? 2 : 3;
            [[fallthrough]];
        case ic::kSimple:
        case ic::kAccented: {
            for (unsigned j = 0; j < sortLength; ++j) sorts[sortCount++] = bytes[j];
            unsigned accentLength = ic::AccentLength(word);
            if (accentLength == 0) {
                accents[accentCount++] = 0x02;
                position += 1;
            } else {
                for (unsigned j = 0; j < accentLength; ++j) accents[accentCount++] = bytes[sortLength + j];
                position += accentLength;
            }
            break;
        }
        }
    }

    while (accentCount > 0 && accents[accentCount - 1] <= 0x02) --accentCount;
    bool kana = kanaCount > 0;
    while (kanaCount > 0 && kanaFlags[kanaCount - 1] == 3) --kanaCount;
    static const uint8_t kKanaEnd[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
    size_t size = sortCount + 1 + accentCount + 1 + (descending ? 1 : 0);
    if (kana || recordBytes > 0) {
        size += 2;
        if (kana) size += (kanaCount + 2) / 3 + sizeof kKanaEnd + (recordBytes > 0 ? 1 : 0);
        if (recordBytes > 0) size += 1 + recordBytes;
    }

    size_t start = key.size();
    key.resize(start + size);
    uint8_t* out = key.data() + start;
    auto put = [&out](const uint8_t* from, size_t count) {
        if (count) std::memcpy(out, from, count);
        out += count;
    };
    put(sorts, sortCount);
    *out++ = 0x01;
    put(accents, accentCount);
    if (kana || recordBytes > 0) {
        *out++ = 0x01;
        *out++ = 0x01;
        if (kana) {
            for (size_t i = 0; i < kanaCount; i += 3) {
                uint8_t byte = 0x80;
                for (size_t j = 0; j < 3 && i + j < kanaCount; ++j)
                    byte = static_cast<uint8_t>(byte | kanaFlags[i + j] << (4 - 2 * j));
                *out++ = byte;
            }
            put(kKanaEnd, sizeof kKanaEnd);
            if (recordBytes > 0) *out++ = 0xFF;
        }
        if (recordBytes > 0) {
            *out++ = 0x01;
            put(records, recordBytes);
        }
    }
    *out++ = 0x00;

    if (descending) {
        for (uint8_t* b = key.data() + start; b != out; ++b) *b = static_cast<uint8_t>(~*b);
        *out++ = 0x00;
    }
}

std::vector<uint8_t> EncodeTextKey(const std::u16string& text, TextOrder order, bool descending) {
    std::vector<uint8_t> key;
    AppendTextKey(text, order, descending, key);
    return key;
}

}  // namespace jet::access
