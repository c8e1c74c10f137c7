// The records of one table's long values (Memo, OLE) on the long-value
// pages its columns' maps list, for a change being planned on PageEdits: a
// record is checked, added, or given up there, and on no other page. No page
// is allocated: a record is added only to a page the table already uses, in
// the order given. A record given up is flagged as Access flags a deleted
// row or record (kDeletedRow | kOverflowRow, in every file measured), its
// bytes left in place.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/jet/pages/page_edits.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_value.h"

namespace jet::access {

class LongValueSpace {
public:
    // `own`: the long-value pages the table's long-value columns list;
    // `table` names the table in errors.
    LongValueSpace(PageEdits& edits, const Pager& pager, std::set<uint32_t> own, std::string table)
        : edits_(edits), pager_(pager), own_(std::move(own)), table_(std::move(table)) {}

    // Throws 3343 unless `at` is a live record on one of the table's pages.
    void Check(RowPointer at);
    // The records holding a value stored in records (one, or a chain), in
    // order; 3343 when one is missing or the chain is broken.
    std::vector<RowPointer> RecordsOf(const LongValueField& field);
    // Adds `data` as a record on the first of `pages` (those of the table's
    // own) with room; nullopt when none has it.
    std::optional<RowPointer> Add(const std::set<uint32_t>& pages, const Bytes& data);
    // Gives up the live record at `at`.
    void Release(RowPointer at);

private:
    PageEdits& edits_;
    const Pager& pager_;
    std::set<uint32_t> own_;
    std::string table_;
};

}  // namespace jet::access
