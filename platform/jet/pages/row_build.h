// A Jet 4/ACE row built from its columns' stored values, laid out as Access
// writes a new row (page_row.h tells the layout): the column count is the
// table's largest (deleted columns included); every fixed column's bytes are
// there even when NULL (zeros); a Yes/No column lives only in the null mask
// (set: Yes); the variable-offset table has an entry for every variable
// slot, a slot no column uses taking the next value's offset.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

// One value per column of TableDef::columns, in that order, as the row
// stores it (table_write.h tells the forms); nullopt is NULL.
using StoredValues = std::vector<std::optional<Bytes>>;

// The largest row a data page takes.
constexpr size_t kMaxRowSize = 4060;

// The row of `values`, where a Memo or OLE column's value is the field the
// row holds (page_value.h). Padded with zeros to `minSize` bytes where the
// layout allows slack (before the variable-offset table, or before the null
// mask of a row without variable columns), so it reads the same. 3001 when
// there are not as many values as columns or a fixed column's value is not
// its width; the size is not checked here.
Bytes BuildRow(const TableDef& def, const StoredValues& values, size_t minSize = 0);

// The row's values, back from its image: a Yes/No column {0} or {1}, a
// Memo or OLE column its field as stored.
StoredValues RowValues(const TableDef& def, const RowImage& row);

}  // namespace jet::access
