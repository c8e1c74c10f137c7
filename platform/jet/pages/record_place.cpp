/*
 * Finds room for a new record and builds the empty pages records go on. PlaceRecord works on a
 * copy of a page and hands it to the pager or the page space only once the record is in it.
 */
#include "platform/jet/pages/record_place.h"

#include <cstring>

#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

Page NewDataPage(const FileFormat& format, uint32_t tdefPage, bool longValues) {
    Page page(format.pageSize, 0);
    page[0] = kPageData;
    page[1] = 0x01;
    Put16(&page[2], uint16_t(format.pageSize - RowCountOffset(format) - 2));
    // The same four bytes hold either the long-value tag or the owning table's definition page;
    // with `longValues` set, tdefPage is ignored.
    if (longValues) std::memcpy(&page[4], "LVAL", 4);
    else Put32(&page[4], tdefPage);
    return page;
}

RowPointer PlaceRecord(PageSpace& space, const RecordOwner& owner, const Bytes& bytes, uint16_t flags) {
    Pager& pager = space.Pages();
    auto place = [&](Page& page) -> int {
        int slot = AppendRow(page, pager.Format(), bytes);
        if (slot >= 0 && flags) AddSlotFlags(page, pager.Format(), unsigned(slot), flags);
        return slot;
    };
    std::vector<uint32_t> owned = ReadUsageMap(pager, owner.ownedMap);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        if (!space.MapHas(owner.freeMap, *it)) continue;
        Page page = pager.Read(*it);
        DataPageView view(page, pager.Format());
        if (!owner.owns(view) || !view.CheckInvariants().empty()) continue;
        int slot = place(page);
        if (slot >= 0) {
            pager.Put(*it, std::move(page));
            return {*it, uint8_t(slot)};
        }
        space.MapRemove(owner.freeMap, *it);
        // Only one candidate is tried: with pages 12, 15 and 20 owned and 12 and 15 listed with
        // room, a full 15 leads to a new page, not to 12.
        break;
    }
    Page page = owner.blank;
    int slot = place(page);
    // Checked before Allocate, so an oversized record adds no page.
    if (slot < 0) FailDamaged(pager.Path(), "a record larger than a page");
    uint32_t n = space.Allocate(page);
    space.MapAdd(owner.ownedMap, n);
    space.MapAdd(owner.freeMap, n);
    return {n, uint8_t(slot)};
}

}  // namespace jet::access
