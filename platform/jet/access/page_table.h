// The live rows of one table, found through its usage map: every slot of its
// data pages that is not deleted, with overflow pointers followed to the
// row's bytes. A row reached through a pointer is listed once, at its
// pointer's slot.
#pragma once

#include <vector>

#include "platform/jet/access/page_row.h"
#include "platform/jet/access/page_tdef.h"

namespace jet::access {

struct StoredRow {
    RowPointer slot;   // where the table lists the row
    RowPointer place;  // where its bytes are (differs from slot for an overflow row)
    Bytes bytes;
};

std::vector<StoredRow> ReadTableRows(const PageFile& file, const TableDef& table);

// The same rows' places (RowPointer::Word of StoredRow::place) alone, in the
// same order: each data page is read once and no row's bytes are kept.
std::vector<uint32_t> ReadTableRowPlaces(const PageFile& file, const TableDef& table);

}  // namespace jet::access
