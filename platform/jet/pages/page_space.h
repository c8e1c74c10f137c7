// The pages of a change being made on a writer pager: pages taken at the
// file's end, and the usage maps that list pages. Every page it touches is
// put in the pager's overlay (pager.h), so the change commits or is discarded
// as one, the file's growth included.
//
// Pages are only ever taken at the end of the file (a free page inside the
// file is never reused), as the global usage map (page 1, slot 0; a set bit
// means free) then records it. A usage map record (tables, indexes, long-value
// columns) is changed in place, its length kept: an inline map whose window
// does not reach a page moves its window when every page it lists still fits,
// else it becomes a reference map, whose map pages (type 0x05) are taken here
// as needed.
#pragma once

#include <cstdint>

#include "platform/jet/pages/pager.h"

namespace jet::access {

class MapRecord;

class PageSpace {
public:
    explicit PageSpace(Pager& pager) : pager_(pager) {}

    Pager& Pages() { return pager_; }

    // Appends `content` as a new page and marks it used in the global map;
    // returns its number. 3343 when the global map is damaged; 3183 when
    // the file would pass its largest size (2 GB).
    uint32_t Allocate(const Page& content);
    // Lists page `page` in the usage map whose record is at row pointer
    // word `mapRow`, or takes it out of it. 3343 when the record is damaged.
    void MapAdd(uint32_t mapRow, uint32_t page);
    void MapRemove(uint32_t mapRow, uint32_t page);
    // Whether the map at `mapRow` lists `page`.
    bool MapHas(uint32_t mapRow, uint32_t page) const;
    // Gives back a page the change no longer uses (an emptied index page):
    // its first four bytes zeroed and its bit set in the global map.
    void Free(uint32_t page);

private:
    // Sets or clears `page`'s bit in the global map (set: free).
    void MarkFree(uint32_t page, bool free);
    // Map page k of the reference map `map`, taken when it has none yet.
    uint32_t MapPageOf(MapRecord& map, uint32_t k);

    Pager& pager_;
};

}  // namespace jet::access
