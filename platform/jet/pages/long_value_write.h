// Long values (Memo, OLE) written for a row: the 12-byte field the row
// holds (page_value.h), the value after it when it stays in the row, or its
// records on the column's long-value pages: one record of the raw bytes up
// to kLongValueRecord bytes, else a chain of records of up to
// kLongValueChainPart bytes each after the pointer to the next (0 in the
// last). The pages come from the column's own maps (owned, and with room),
// listed at the end of the table definition, through PlaceRecord; a new
// long-value page joins both.
#pragma once

#include <cstddef>
#include <string>

#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_space.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

// The longest value kept in the row, when the row has room for it.
constexpr size_t kLongValueInlineMost = 64;
// The longest value kept in one record; the most a chain record holds.
constexpr size_t kLongValueRecord = 4076;
constexpr size_t kLongValueChainPart = 4072;

// The field of a value kept in the row, the value after it.
Bytes InlineLongValue(const Bytes& value);

// Stores `value` of column `c` in records and returns the row's field.
// 3047 names `table` when the column has no long-value maps.
Bytes StoreLongValue(PageSpace& space, const Column& c, const Bytes& value, const std::string& table);

}  // namespace jet::access
