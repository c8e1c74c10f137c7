// Stored values: Jet 4/ACE text (plain UCS-2, or the compressed form that
// starts FF FE) and long values (Memo, OLE) behind their 12-byte field:
// a 3-byte length, a kind byte (0x80 the value follows inline, 0x40 one
// record on a long-value page, 0x00 a chain of records each starting with
// the pointer to the next), and the 4-byte row pointer of the first record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/access/page_data.h"
#include "platform/jet/access/page_file.h"
#include "platform/jet/access/page_row.h"

namespace jet::access {

constexpr uint8_t kLongValueInline = 0x80;
constexpr uint8_t kLongValueSingle = 0x40;
constexpr uint8_t kLongValueChain = 0x00;
constexpr size_t kLongValueField = 12;

// Jet 4/ACE stored text to UTF-8.
std::string DecodeText(const Bytes& stored);

// UTF-8 text to its Jet 4/ACE stored form: compressed when `compress` is
// set, every character lies in U+0001..U+00FF and the result is shorter;
// otherwise plain UCS-2.
Bytes EncodeText(const std::string& utf8, bool compress);

struct LongValueField {
    uint32_t length = 0;
    uint8_t kind = 0;
    RowPointer first;
};

// Parses the 12-byte field at the start of `field`. Throws 3343 naming the
// file when it is shorter or of an unknown kind.
LongValueField ParseLongValueField(const Bytes& field, const std::string& path);

// The whole long value whose field is `field`, read through the file.
Bytes ReadLongValue(const PageFile& file, const Bytes& field);

}  // namespace jet::access
