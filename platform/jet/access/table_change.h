// Changes to the records of one local table of a real file, as the data
// access objects make them: values given as variants are checked and
// converted to their stored form (the field's type and size, Required,
// the defaults and validation rules the table's properties hold, an
// AutoNumber handed out), every index checked then kept in step, the
// relationships the table takes part in enforced, and the rows written
// (pages/table_write.h, pages/index_write.h). Each call is one change: it
// is made in the database's open transaction when there is one, else
// committed (durable) before it returns; a call that fails leaves the file
// and the transaction as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/access/table.h"

namespace jet {

class AccessFile;

class TableChange {
public:
    // 3027 naming the table and the reason when the table cannot be written
    // (see AccessFile::WriteRefusal and TableIndexes::Unwritable).
    TableChange(std::shared_ptr<AccessFile> file, std::shared_ptr<AccessTable> table);

    // Adds a record: `values` holds one variant a field (Fields() order);
    // VT_EMPTY leaves the field to its default (an AutoNumber's next value).
    // Returns the record's address as RecordAddresses gives it. Errors: the
    // field conversions' (3421, 3163), 3314 for a Required field left NULL,
    // 3317 for a broken validation rule, 3022 for a duplicate key, 3058 for
    // a NULL in the primary key, 3201 for a missing related record.
    uint32_t Insert(const std::vector<VARIANT>& values);
    // Rewrites the record at `address` with `values` (all fields; VT_EMPTY
    // keeps a field as stored); the errors above, 3200 when a changed key
    // still has related records.
    void Update(uint32_t address, const std::vector<VARIANT>& values);
    // Deletes the record at `address`; 3200 when related records remain.
    // A change that a relationship would cascade to another table (an
    // update or delete of a referenced key with cascading set) is refused
    // with 3027 naming both tables. 3167 when the record is deleted.
    void Delete(uint32_t address);

    // The values of field `field` that a new record gets when it is given
    // none: its default value expression evaluated (sql/jet_values.h
    // EvaluateDefault, a leading '=' allowed); false when it has none, and
    // 3027 naming the field when it has one not evaluated here.
    static bool DefaultValue(const FieldInfo& field, const std::string& table, VARIANT* out);

private:
    struct Plan;
    std::shared_ptr<AccessFile> file_;
    std::shared_ptr<AccessTable> table_;
};

}  // namespace jet
