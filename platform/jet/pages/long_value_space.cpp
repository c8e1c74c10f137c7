/*
 * Finds, adds and gives up the records behind one table's long values, working on the pages held
 * in PageEdits. RecordsOf and Release pass each record through Check before they use it, while Add
 * tests the pages itself. Check refuses a record once Release has flagged it, so a chain must be
 * walked whole before its records are given up.
 */
#include "platform/jet/pages/long_value_space.h"

#include "platform/jet/pages/page_data.h"

namespace jet::access {

void LongValueSpace::Check(RowPointer at) {
    // Page 0 is refused too, so a chain whose next pointer is 0 before the value's length is
    // reached fails here.
    if (at.page == 0 || at.page >= pager_.PageCount()) FailDamaged(pager_.Path(), "a long value's record is missing");
    Page& p = edits_.Get(at.page);
    DataPageView v(p, pager_.Format());
    if (!v.IsLongValue() || at.slot >= v.RowCount() || v.Deleted(at.slot) || v.Overflow(at.slot)) {
        FailDamaged(pager_.Path(), "a long value's record is missing");
    }
    // A record on another table's long-value page is never changed.
    if (!own_.count(at.page)) {
        FailDamaged(pager_.Path(), "a long value's record lies outside the long-value pages of " + table_);
    }
}

std::vector<RowPointer> LongValueSpace::RecordsOf(const LongValueField& field) {
    if (field.kind == kLongValueSingle) {
        Check(field.first);
        return {field.first};
    }
    // A chain: each record starts with the pointer to the next and holds
    // the value's bytes after it, until the value's length is reached.
    std::vector<RowPointer> records;
    std::set<uint32_t> seen;
    size_t got = 0;
    for (RowPointer at = field.first; got < field.length;) {
        // A record of just 4 bytes adds nothing to got, so without this test a chain looping
        // through such records would never end.
        if (!seen.insert(at.Word()).second) FailDamaged(pager_.Path(), "a long value's chain is broken");
        Check(at);
        Page& p = edits_.Get(at.page);
        DataPageView v(p, pager_.Format());
        if (v.End(at.slot) - v.Start(at.slot) < 4) FailDamaged(pager_.Path(), "a long value's record is cut short");
        records.push_back(at);
        got += v.End(at.slot) - v.Start(at.slot) - 4;
        at = RowPointer::FromWord(Get32(&p[v.Start(at.slot)]));
    }
    return records;
}

std::optional<RowPointer> LongValueSpace::Add(const std::set<uint32_t>& pages, const Bytes& data) {
    for (uint32_t n : pages) {
        if (!own_.count(n)) continue;
        Page& p = edits_.Get(n);
        DataPageView v(p, pager_.Format());
        // AppendRow trusts the free-space field, so a page whose layout does not hold together is
        // passed over rather than reported.
        if (!v.IsLongValue() || !v.CheckInvariants().empty()) continue;
        int slot = AppendRow(p, pager_.Format(), data);
        if (slot < 0) continue;
        edits_.Added(n, unsigned(slot));
        return RowPointer{n, uint8_t(slot)};
    }
    return std::nullopt;
}

void LongValueSpace::Release(RowPointer at) {
    Check(at);
    AddSlotFlags(edits_.Get(at.page), pager_.Format(), at.slot, kDeletedRow | kOverflowRow);
    edits_.Touch(at.page, at.slot);
}

}  // namespace jet::access
