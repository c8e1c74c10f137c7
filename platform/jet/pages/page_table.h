// The live rows of one table, found through its usage map: every slot of its
// data pages that is not deleted, with overflow pointers followed to the
// row's bytes. A row reached through a pointer is listed once, at its
// pointer's slot.
#pragma once

#include <vector>

#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

struct StoredRow {
    RowPointer slot;   // where the table lists the row
    RowPointer place;  // where its bytes are (differs from slot for an overflow row)
    Bytes bytes;
};

std::vector<StoredRow> ReadTableRows(const Pager& file, const TableDef& table);

// Row places (RowPointer words) in order, kept as runs of consecutive slots
// of one page: a few bytes a page rather than four a row.
class RowPlaces {
public:
    void Add(uint32_t word);
    size_t size() const { return size_; }
    uint32_t operator[](size_t i) const;  // i < size()
    std::vector<uint32_t> ToVector() const;

private:
    struct Run {
        uint32_t first;  // the index of its first place
        uint32_t word;   // its first place
    };
    std::vector<Run> runs_;
    size_t size_ = 0;
    mutable size_t last_ = 0;  // the run found last: reads go mostly in order
};

// The same rows' places (RowPointer::Word of StoredRow::place) alone, in the
// same order: each data page is read once and no row's bytes are kept.
RowPlaces ReadTableRowPlaces(const Pager& file, const TableDef& table);
// The same rows' slots (StoredRow::slot): the addresses indexes name and a
// change writes to, which stay when a row moves behind an overflow pointer.
RowPlaces ReadTableRowSlots(const Pager& file, const TableDef& table);
// The place of the bytes of the live row listed at `slot`: the slot itself,
// or where its overflow pointer leads. 3343 when the slot holds no live row.
RowPointer RowPlaceOf(const Pager& file, RowPointer slot);

}  // namespace jet::access
