/*
 * Walks the data pages that a table's usage map names and turns each live slot into a row, a place
 * or a slot address. One scan serves the three table readers: it hands each slot, with the place
 * its pointer leads to, to the reader's callback and returns the set of pointer targets. Each
 * reader then drops an entry that was met directly but is also a target, so a moved row counts
 * once. Places and slots are packed into runs, which rely on the scan's order: slots of one page
 * come in rising order.
 */
#include "platform/jet/pages/page_table.h"

#include <algorithm>
#include <set>

namespace jet::access {
namespace {

// Calls add(slot, place, page) for every live slot of the table's data pages
// in storage order (page is the slot's page; for an overflow row, place is
// where the pointer leads) and returns the places reached through a pointer.
template <class Add>
std::set<uint32_t> ScanRows(const Pager& file, const TableDef& table, Add add) {
    std::set<uint32_t> targets;
    for (uint32_t n : ReadUsageMap(file, table.usageMap)) {
        Page p = file.Read(n);
        DataPageView v(p, file.Format());
        // The map may list a page that holds no rows of this table; such a page is passed over,
        // not treated as damage.
        if (!v.IsData() || v.IsLongValue() || v.TableDefPage() != table.page) continue;
        // This check comes before the loop because the slots' starts and ends index straight into
        // the page below.
        std::string bad = v.CheckInvariants();
        if (!bad.empty()) FailDamaged(file.Path(), "data page " + std::to_string(n) + ": " + bad);
        // A slot number is one byte in a RowPointer, so slot 256 would wrap to 0 and name another
        // row.
        if (v.RowCount() > 256) FailDamaged(file.Path(), "data page " + std::to_string(n) + " has too many rows");
        for (unsigned s = 0; s < v.RowCount(); ++s) {
            if (v.Deleted(s)) continue;
            RowPointer here{n, uint8_t(s)};
            if (v.Overflow(s)) {
                if (v.End(s) - v.Start(s) < 4) FailDamaged(file.Path(), "an overflow pointer is cut short");
                RowPointer to = RowPointer::FromWord(Get32(&p[v.Start(s)]));
                targets.insert(to.Word());
                add(here, to, p);
            } else {
                add(here, here, p);
            }
        }
    }
    return targets;
}

}  // namespace

std::vector<StoredRow> ReadTableRows(const Pager& file, const TableDef& table) {
    std::vector<StoredRow> rows;
    std::set<uint32_t> targets = ScanRows(file, table, [&](RowPointer here, RowPointer to, const Page& p) {
        DataPageView v(p, file.Format());
        if (here == to) {
            rows.push_back({here, here, Bytes(p.begin() + v.Start(here.slot), p.begin() + v.End(here.slot))});
        } else {
            // The target is read in its own right, and a target that is itself a pointer throws,
            // so a pointer is followed one step only.
            rows.push_back({here, to, ReadRowBytes(file, to, true)});
        }
    });
    // A pointer's target carries the deleted flag in every file measured;
    // should one not, it is still listed only once.
    std::erase_if(rows, [&](const StoredRow& r) { return r.slot == r.place && targets.count(r.place.Word()); });
    return rows;
}

void RowPlaces::Add(uint32_t word) {
    // The word expected next is the run's first word plus its length. With a run {0, 0x0500} and
    // size_ 3, 0x0503 extends it, while 0x0505 (two slots skipped) starts the run {3, 0x0505}. The
    // page test keeps 0x05FF and 0x0600 apart, though their words are consecutive.
    bool extends = !runs_.empty() && word == runs_.back().word + (size_ - runs_.back().first) &&
                   (word >> 8) == (runs_.back().word >> 8);
    if (!extends) runs_.push_back({uint32_t(size_), word});
    ++size_;
}

// Tries the run used last, then the one after it, and searches only when both miss. A read updates
// last_ even on a const object, so threads sharing one need a lock.
uint32_t RowPlaces::operator[](size_t i) const {
    auto within = [&](size_t r) { return runs_[r].first <= i && (r + 1 == runs_.size() || i < runs_[r + 1].first); };
    if (!within(last_)) {
        if (last_ + 1 < runs_.size() && within(last_ + 1)) {
            ++last_;
        } else {
            // Finds the first run that starts after i; the run before it holds i. With runs
            // starting at 0, 3 and 10, i = 7 gives the second run and its word plus 4.
            auto after = std::upper_bound(runs_.begin(), runs_.end(), i, [](size_t at, const Run& r) { return at < r.first; });
            last_ = size_t(after - runs_.begin()) - 1;
        }
    }
    return runs_[last_].word + uint32_t(i - runs_[last_].first);
}

std::vector<uint32_t> RowPlaces::ToVector() const {
    std::vector<uint32_t> out;
    out.reserve(size_);
    for (size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
    return out;
}

RowPlaces ReadTableRowPlaces(const Pager& file, const TableDef& table) {
    RowPlaces places;
    std::set<size_t> pointed;  // the entries reached through a pointer
    std::set<uint32_t> targets = ScanRows(file, table, [&](RowPointer here, RowPointer to, const Page&) {
        if (!(here == to)) {
            // The target must hold a row, as ReadTableRows finds.
            ReadRowBytes(file, to, true);
            // Noted before Add, so the size is the index the new entry is about to get.
            pointed.insert(places.size());
        }
        places.Add(to.Word());
    });
    if (targets.empty()) return places;
    RowPlaces kept;
    for (size_t i = 0; i < places.size(); ++i) {
        // The index is tested first: an entry reached through a pointer has its own place among
        // the targets and would otherwise be dropped too.
        if (pointed.count(i) || !targets.count(places[i])) kept.Add(places[i]);
    }
    return kept;
}

RowPlaces ReadTableRowSlots(const Pager& file, const TableDef& table) {
    RowPlaces slots;
    std::set<size_t> pointed;  // the entries whose row is behind a pointer
    std::set<uint32_t> targets = ScanRows(file, table, [&](RowPointer here, RowPointer to, const Page&) {
        if (!(here == to)) {
            ReadRowBytes(file, to, true);
            pointed.insert(slots.size());
        }
        slots.Add(here.Word());
    });
    if (targets.empty()) return slots;
    RowPlaces kept;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (pointed.count(i) || !targets.count(slots[i])) kept.Add(slots[i]);
    }
    return kept;
}

RowPointer RowPlaceOf(const Pager& file, RowPointer slot) {
    Page p = file.Read(slot.page);
    DataPageView v(p, file.Format());
    // No invariant check runs on this page, so the slot's bounds are tested here before they index
    // it.
    if (!v.IsData() || slot.slot >= v.RowCount() || v.Deleted(slot.slot) || v.Start(slot.slot) > v.End(slot.slot) ||
        v.End(slot.slot) > p.size()) {
        FailDamaged(file.Path(), "no row at page " + std::to_string(slot.page) + " slot " + std::to_string(slot.slot));
    }
    if (!v.Overflow(slot.slot)) return slot;
    if (v.End(slot.slot) - v.Start(slot.slot) < 4) FailDamaged(file.Path(), "an overflow pointer is cut short");
    return RowPointer::FromWord(Get32(&p[v.Start(slot.slot)]));
}

}  // namespace jet::access
