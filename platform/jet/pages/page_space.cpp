// The global usage map: page 1, slot 0; a set bit means the page is free.
// A page outside an inline map's window counts as free. Taking the page at
// the file's end past the window moves the window forward, to start half a
// window before that page (a multiple of 8): the pages it leaves behind are
// never reused, as pages are only ever taken at the end. A page newly in
// the window is marked used while it lies within the file, free past it.
// A reference global map gets a map page when a page it stands for is first
// taken, marked the same way.
#include "platform/jet/pages/page_space.h"

#include "platform/jet/pages/usage_map_record.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

constexpr RowPointer kGlobalMap{1, 0};
constexpr uint64_t kLargestFile = uint64_t(1) << 31;

}  // namespace

void PageSpace::MarkFree(uint32_t page, bool free) {
    MapRecord map(pager_, kGlobalMap);
    const uint32_t count = pager_.PageCount();
    if (map.Type() == kMapInline) {
        if (!map.InWindow(page)) {
            // Outside the window counts as free already; a page taken
            // outside it moves the window.
            if (free) return;
            uint32_t half = map.WindowPages() / 2;
            uint32_t start = page > half ? (page - half) & ~7u : 0;
            // Before the window (one that starts past the file's end) the
            // page becomes its first: the pages the window then leaves lie
            // past the end, free whether listed or not.
            if (page < map.Start()) start = page & ~7u;
            map.MoveWindow(start, [&](uint32_t p) { return p >= count; });
        }
        map.SetBit(page, free);
        map.Write(pager_);
        return;
    }
    const uint32_t per = PagesPerMapPage(pager_.PageSize());
    const uint32_t k = page / per;
    if (k >= map.PointerCount()) FailDamaged(pager_.Path(), "its global usage map is too short for its pages");
    uint32_t mapPage = map.Pointer(k);
    if (mapPage == 0) {
        if (free) return;
        // A new map page: the pages it stands for that the file holds are
        // used, the others free; it holds itself too.
        mapPage = pager_.Append(NewMapPage(pager_.PageSize()));
        Page fresh = pager_.Read(mapPage);
        for (uint32_t i = 0; i < per; ++i) SetMapPageBit(fresh, i, k * per + i >= pager_.PageCount());
        pager_.Put(mapPage, std::move(fresh));
        map.SetPointer(k, mapPage);
        map.Write(pager_);
        if (mapPage / per != k) MarkFree(mapPage, false);
    }
    Page bits = pager_.Read(mapPage);
    if (bits[0] != kPageUsageMap) FailDamaged(pager_.Path(), "a page of its global usage map has the wrong type");
    SetMapPageBit(bits, page - k * per, free);
    pager_.Put(mapPage, std::move(bits));
}

uint32_t PageSpace::Allocate(const Page& content) {
    if (uint64_t(pager_.PageCount() + 1) * pager_.PageSize() > kLargestFile) {
        throw JetError(kErrDatabaseTooLarge, Message(kErrDatabaseTooLarge));
    }
    uint32_t page = pager_.Append(content);
    MarkFree(page, false);
    return page;
}

void PageSpace::Free(uint32_t page) {
    Page p = pager_.Read(page);
    std::fill(p.begin(), p.begin() + 4, 0);
    pager_.Put(page, std::move(p));
    MarkFree(page, true);
}

}  // namespace jet::access
