// The usage maps of tables, indexes and long-value columns (a set bit: the
// page is listed), changed in place. Adding a page outside an inline map's
// window moves the window to start at the lowest page listed (a multiple
// of 8) when every page listed still fits, leaving room above, where pages
// are added; otherwise the record becomes a reference map, the same length,
// whose map pages are taken as each is first needed.
#include "platform/jet/pages/page_space.h"

#include <algorithm>

#include "platform/jet/pages/usage_map_record.h"

namespace jet::access {

uint32_t PageSpace::MapPageOf(MapRecord& map, uint32_t k) {
    if (k >= map.PointerCount()) {
        FailDamaged(pager_.Path(), "the usage map at page " + std::to_string(map.At().page) +
                                       " is too short for the pages it lists");
    }
    uint32_t page = map.Pointer(k);
    if (page == 0) {
        page = Allocate(NewMapPage(pager_.PageSize()));
        map.SetPointer(k, page);
    } else if (pager_.Read(page)[0] != kPageUsageMap) {
        FailDamaged(pager_.Path(), "a usage map page has the wrong type");
    }
    return page;
}

bool PageSpace::MapHas(uint32_t mapRow, uint32_t page) const {
    MapRecord map(pager_, RowPointer::FromWord(mapRow));
    if (map.Type() == kMapInline) return map.InWindow(page) && map.Bit(page);
    const uint32_t per = PagesPerMapPage(pager_.PageSize());
    uint32_t k = page / per;
    if (k >= map.PointerCount() || map.Pointer(k) == 0) return false;
    Page bits = pager_.Read(map.Pointer(k));
    if (bits[0] != kPageUsageMap) FailDamaged(pager_.Path(), "a usage map page has the wrong type");
    return MapPageBit(bits, page - k * per);
}

void PageSpace::MapAdd(uint32_t mapRow, uint32_t page) {
    MapRecord map(pager_, RowPointer::FromWord(mapRow));
    if (map.Type() == kMapInline) {
        if (map.InWindow(page)) {
            map.SetBit(page, true);
            map.Write(pager_);
            return;
        }
        std::vector<uint32_t> listed;
        for (uint32_t i = 0; i < map.WindowPages(); ++i) {
            if (map.Bit(map.Start() + i)) listed.push_back(map.Start() + i);
        }
        listed.push_back(page);
        uint32_t start = *std::min_element(listed.begin(), listed.end()) & ~7u;
        uint32_t last = *std::max_element(listed.begin(), listed.end());
        if (last - start < map.WindowPages()) {
            map.MoveWindow(start, [](uint32_t) { return false; });
            map.SetBit(page, true);
            map.Write(pager_);
            return;
        }
        // Promoted: each page listed goes onto the map page that stands for
        // it. The record is written first, so map pages taken for it are
        // named before their bits are set.
        map.MakeReference();
        const uint32_t per = PagesPerMapPage(pager_.PageSize());
        std::vector<uint32_t> mapPages;
        for (uint32_t p : listed) mapPages.push_back(MapPageOf(map, p / per));
        map.Write(pager_);
        for (size_t i = 0; i < listed.size(); ++i) {
            Page bits = pager_.Read(mapPages[i]);
            SetMapPageBit(bits, listed[i] - (listed[i] / per) * per, true);
            pager_.Put(mapPages[i], std::move(bits));
        }
        return;
    }
    const uint32_t per = PagesPerMapPage(pager_.PageSize());
    uint32_t k = page / per;
    uint32_t mapPage = MapPageOf(map, k);
    map.Write(pager_);
    Page bits = pager_.Read(mapPage);
    SetMapPageBit(bits, page - k * per, true);
    pager_.Put(mapPage, std::move(bits));
}

void PageSpace::MapRemove(uint32_t mapRow, uint32_t page) {
    MapRecord map(pager_, RowPointer::FromWord(mapRow));
    if (map.Type() == kMapInline) {
        if (!map.InWindow(page) || !map.Bit(page)) return;
        map.SetBit(page, false);
        map.Write(pager_);
        return;
    }
    const uint32_t per = PagesPerMapPage(pager_.PageSize());
    uint32_t k = page / per;
    if (k >= map.PointerCount() || map.Pointer(k) == 0) return;
    Page bits = pager_.Read(map.Pointer(k));
    if (bits[0] != kPageUsageMap) FailDamaged(pager_.Path(), "a usage map page has the wrong type");
    SetMapPageBit(bits, page - k * per, false);
    pager_.Put(map.Pointer(k), std::move(bits));
}

}  // namespace jet::access
