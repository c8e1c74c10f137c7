// Stored values: long values (Memo, OLE) behind their 12-byte field:
// a 4-byte word whose top two bits tell the kind (0x80 in the fourth byte:
// the value follows inline; 0x40: one record on a long-value page; neither:
// a chain of records each starting with the pointer to the next) and whose
// other 30 bits the length, then the 4-byte row pointer of the first record.
// The store of real files (access/values.h) and the link rewriter both
// decode through these functions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_text.h"

namespace jet::access {

constexpr uint8_t kLongValueInline = 0x80;
constexpr uint8_t kLongValueSingle = 0x40;
constexpr uint8_t kLongValueChain = 0x00;
constexpr size_t kLongValueField = 12;

struct LongValueField {
    uint32_t length = 0;
    uint8_t kind = 0;
    RowPointer first;
};

// Parses the 12-byte field at the start of `field`. Throws 3343 naming the
// file when it is shorter or of an unknown kind.
LongValueField ParseLongValueField(const Bytes& field, const std::string& path);

// The whole long value whose field is `field` (the field and, for an
// inline value, what follows it), read through the file. Its records must
// lie on long-value pages, and each is read once at most. Throws 3343
// naming the file when the field, a record or the chain is damaged.
Bytes ReadLongValue(const Pager& file, const Bytes& field);

}  // namespace jet::access
