// Where a new row or long-value record goes, as Access places them: the
// owner's pages (its map of owned pages) are looked at from the last one
// back, and the first also listed in its map of pages with room, and of the
// right kind, is taken if the record fits there (a page holds 255 slots at
// most, and a slot is never reused); if it does not, that page leaves the
// map of pages with room and a new page is taken at the file's end, listed
// in both maps.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_space.h"

namespace jet::access {

struct RecordOwner {
    uint32_t ownedMap = 0;  // row pointer words of the two maps
    uint32_t freeMap = 0;
    // Whether a page the maps list is one of the owner's (a data page of the
    // table, or a long-value page).
    std::function<bool(const DataPageView&)> owns;
    // A new, empty page of the owner.
    Page blank;
};

// Adds `bytes` as a new slot carrying `flags` (kDeletedRow for the target
// of an overflow pointer); returns its place.
RowPointer PlaceRecord(PageSpace& space, const RecordOwner& owner, const Bytes& bytes, uint16_t flags = 0);

// A new data page of the table whose definition is at `tdefPage`, or a new
// long-value page (`tdefPage` 0).
Page NewDataPage(const FileFormat& format, uint32_t tdefPage, bool longValues = false);

}  // namespace jet::access
