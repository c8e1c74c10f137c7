// Every real index of one table kept in step with its rows, through a
// writer pager: entries added to and removed from leaf pages in key order,
// pages split and the tree given a new level when full, emptied pages given
// back, the definition's unique-entry counts raised as Access raises them.
// A change is checked first (Check*), then applied; a check that fails
// changes nothing. Insert, Update and Delete check again as they go, and one
// that fails (3022, 3058, or 3343 when an index lacks the row's entry) leaves
// the pager's overlay as it was before the call (a savepoint, pager.h).
// An index's entries are its rows' keys (index_keys.h); a row whose key
// columns are all NULL has no entry in an index that ignores NULLs, and may
// share its key with other rows in a unique one. A unique-entry count grows
// when an entry brings a key no other entry has, and never shrinks.
#pragma once

#include <string>
#include <vector>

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

    // The addresses of the rows whose key in `index` (RealIndex::number)
    // equals `key`, in order.
    std::vector<RowPointer> Find(unsigned index, const Bytes& key) const;

    const IndexDefs& Indexes() const { return indexes_; }

private:
    struct Entry {
        bool present = false;  // false: the row has no entry (all NULL, NULLs ignored)
        bool allNull = false;
        bool anyNull = false;
        Bytes key;
    };
    Entry EntryOf(const RealIndex& index, const StoredValues& values) const;
    std::string Name(const RealIndex& index) const;
    bool Primary(const RealIndex& index) const;
    void CheckNulls(const RealIndex& index, const Entry& entry) const;
    void CheckUnique(const RealIndex& index, const Entry& entry, const RowPointer* row) const;
    void Add(const RealIndex& index, const Entry& entry, RowPointer row);
    void Remove(const RealIndex& index, const Entry& entry, RowPointer row);
    void RaiseUniqueCount(const RealIndex& index);
    std::vector<RowPointer> FindIn(const RealIndex& index, const Bytes& key) const;

    PageSpace& space_;
    TableDef def_;
    IndexDefs indexes_;
    std::string table_;
};

}  // namespace jet::access
