/*
 * Collects a table's live rows in two steps: a walk over the pages of its usage map that gathers
 * rows and follows overflow pointers, then a sweep that drops rows already listed through a
 * pointer.
 */
#include "platform/jet/access/page_table.h"

#include <set>

namespace jet::access {

std::vector<StoredRow> ReadTableRows(const PageFile& file, const TableDef& table) {
    std::vector<StoredRow> rows;
    std::set<uint32_t> targets;  // places reached through a pointer
    for (uint32_t n : ReadUsageMap(file, table.usageMap)) {
        Page p = file.Read(n);
        DataPageView v(p, file.Format());
        if (!v.IsData() || v.IsLongValue() || v.TableDefPage() != table.page) continue;
        std::string bad = v.CheckInvariants();
        if (!bad.empty()) FailDamaged(file.Path(), "data page " + std::to_string(n) + ": " + bad);
        // A row pointer holds the slot in one byte, so slot 256 would wrap to 0 and name another
        // row.
        if (v.RowCount() > 256) FailDamaged(file.Path(), "data page " + std::to_string(n) + " has too many rows");
        for (unsigned s = 0; s < v.RowCount(); ++s) {
            if (v.Deleted(s)) continue;
            RowPointer here{n, uint8_t(s)};
            if (v.Overflow(s)) {
                if (v.End(s) - v.Start(s) < 4) FailDamaged(file.Path(), "an overflow pointer is cut short");
                RowPointer to = RowPointer::FromWord(Get32(&p[v.Start(s)]));
                // The target may lie on a page read earlier or later, so duplicates can be dropped
                // only after all pages are walked.
                targets.insert(to.Word());
                rows.push_back({here, to, ReadRowBytes(file, to, true)});
            } else {
                rows.push_back({here, here, Bytes(p.begin() + v.Start(s), p.begin() + v.End(s))});
            }
        }
    }
    // A pointer's target carries the deleted flag in every file measured;
    // should one not, it is still listed only once.
    std::erase_if(rows, [&](const StoredRow& r) { return r.slot == r.place && targets.count(r.place.Word()); });
    return rows;
}

}  // namespace jet::access
