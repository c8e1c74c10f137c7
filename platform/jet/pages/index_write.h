// Every real index of one table kept in step with its rows, through a
// writer pager: entries added to and removed from leaf pages in key order,
// pages split and the tree given a new level when full, emptied pages given
// back, the definition's unique-entry counts raised as Access raises them.
// A change is checked first (Check*), then applied; a check that fails
// changes nothing.
#pragma once

#include <string>

#include "platform/jet/pages/index_def.h"
#include "platform/jet/pages/index_keys.h"
#include "platform/jet/pages/page_space.h"
#include "platform/jet/pages/table_write.h"

namespace jet::access {

class TableIndexes {
public:
    TableIndexes(PageSpace& space, const TableDef& def, std::string table);

    // Empty when every index can be kept; else why not (index_keys.h).
    std::string Unwritable() const;

    // JetError 3022 for a key a unique index already holds (another row's),
    // 3058 for a NULL in a primary key or a required index, naming the
    // table and the index.
    void CheckInsert(const StoredValues& values) const;
    void CheckUpdate(const StoredValues& before, const StoredValues& after, RowPointer row) const;

    void Insert(const StoredValues& values, RowPointer row);
    void Update(const StoredValues& before, const StoredValues& after, RowPointer row);
    void Delete(const StoredValues& values, RowPointer row);

    // The addresses of the rows whose key in `index` equals `key`, in order.
    std::vector<RowPointer> Find(unsigned index, const Bytes& key) const;

private:
    PageSpace& space_;
    TableDef def_;
    IndexDefs indexes_;
    std::string table_;
};

}  // namespace jet::access
