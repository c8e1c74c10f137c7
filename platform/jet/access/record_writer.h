// The write side of a local table's virtual table (sql/record_tables.h):
// each record a statement adds, rewrites or deletes is one TableChange
// (table_change.h) of the table, inside the statement's own change of the
// file (AccessDatabase::Execute). A rowid is the bookmark of the table's
// dynaset (cursor.h): the record's position in the table's addresses as
// the statement found them, which the writer takes at the statement's
// first rewrite or delete, before it has changed anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/access/table_change.h"
#include "platform/jet/sql/record_tables.h"

namespace jet {

class AccessDatabase;

class AccessRecordWriter : public RecordWriter {
public:
    // `db` owns this writer (through its SQL) and outlives it.
    AccessRecordWriter(AccessDatabase* db, std::string table);

    void Insert(const std::vector<VARIANT>& values) override;
    // Fields given VT_EMPTY keep the record's own values (TableChange).
    void Update(uint32_t rowid, const std::vector<VARIANT>& values) override;
    void Delete(uint32_t rowid) override;
    void StatementStarts() override;

private:
    // The table's change, made at the statement's first record (3027 when
    // the table cannot be written).
    TableChange& Change();
    // The address of the record at rowid; 3167 when there is none.
    uint32_t AddressOf(uint32_t rowid);

    AccessDatabase* db_;
    std::string name_;
    std::shared_ptr<AccessTable> table_;
    std::optional<TableChange> change_;
    std::optional<std::vector<uint32_t>> addresses_;  // as the statement found them
};

}  // namespace jet
