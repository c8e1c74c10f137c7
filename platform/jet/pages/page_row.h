// One stored row cracked into its parts, per version:
//   Jet 4/ACE: column count (2 bytes), fixed columns, variable-column data,
//     end-of-data offset (2), variable-column offsets in reverse order (2
//     each), variable-column count (2), null mask.
//   Jet 3: the same with 1-byte count, offsets and end-of-data offset, and
//     a jump table (reverse order, before the count) adding 256 to every
//     offset from the column it names on.
// A row of a table without variable columns (none in its definition) is
// only the column count, the fixed columns and the null mask, in every
// version. A null-mask bit of 0 means NULL. A column the row is too short
// to hold is NULL. RowImage::Serialize rebuilds a Jet 4/ACE row from its
// parts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/jet/pages/page_file.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

using Bytes = std::vector<uint8_t>;

struct RowImage {
    unsigned countSize = 2;     // bytes of the column count: 1 in Jet 3
    unsigned columnCount = 0;
    Bytes fixedPart;            // from the row's start to its first variable column
    bool varPart = true;        // false: the row has no variable part (its table has no variable column)
    std::vector<Bytes> vars;    // each variable column's bytes, by table index
    Bytes nullMask;
    // Bytes between the end of the data and the offset table (Access leaves
    // such slack in some rows); Serialize keeps as many, as zeros, so bytes
    // that are really the end of a value whose offset is damaged are not lost.
    size_t slackAt = 0, slackSize = 0;

    // Whether the row has the variable column c and its null bit.
    bool Holds(const Column& c) const;
    bool IsNull(const Column& c) const;
    // Sets c's null bit; the row must hold c.
    void SetNull(const Column& c, bool null);
    // The column's stored bytes; nullopt when NULL.
    std::optional<Bytes> Value(const Column& c) const;

    // The Jet 4/ACE row these parts make.
    Bytes Serialize() const;
};

// Cracks `row` of the table `def`. Throws 3343 naming `path` when the row's
// structure does not hold together.
RowImage CrackRow(const Bytes& row, const TableDef& def, const FileFormat& format, const std::string& path);

}  // namespace jet::access
