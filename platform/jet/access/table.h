// A local or system table of a real Access file: its fields as the data
// access objects show them, the addresses of its records, and the decoded
// values of a record. Callers hold the file's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/access/values.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_tdef.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

class AccessFile;

// The values of one record, cleared when it goes.
struct RecordValues {
    std::vector<VARIANT> values;
    RecordValues() = default;
    RecordValues(const RecordValues&) = delete;
    RecordValues& operator=(const RecordValues&) = delete;
    ~RecordValues() {
        for (VARIANT& v : values) VariantClear(&v);
    }
};

class AccessTable {
public:
    // Reads the table definition starting at a page, with the table's
    // design properties (LvProp); 3343 when it is damaged.
    AccessTable(AccessFile* file, uint32_t page, const std::string& name, const std::string& properties);
    ~AccessTable();
    AccessTable(const AccessTable&) = delete;
    AccessTable& operator=(const AccessTable&) = delete;

    const std::string& Name() const { return name_; }
    const std::vector<FieldInfo>& Fields() const { return fields_; }
    const std::vector<AccessColumn>& Columns() const { return columns_; }
    // The indexes, the primary key first, their fields named as Fields
    // names them.
    std::vector<IndexInfo> Indexes() const;

    // The addresses (page << 8 | row) of the live records, in storage
    // order, as the page model finds them (page_table.h): deleted rows are
    // left out, and a row an update moved is named by its slot, which its
    // indexes name and a change writes to (the overflow pointer there leads
    // to its bytes).
    std::vector<uint32_t> RecordAddresses();
    // The same kept compactly (for a cursor over a large table).
    access::RowPlaces RecordPlaces();
    // The definition as read at the open, and the column of field i.
    const access::TableDef& Definition() const { return *def_; }
    const access::Column& RowColumn(size_t field) const { return *rowColumns_[field]; }
    // The page where the definition starts.
    uint32_t DefinitionPage() const { return page_; }
    // The names of the fields (the table's own name for the table) whose
    // design properties hold a validation rule, with the rule's text.
    const std::vector<std::pair<std::string, std::string>>& ValidationRules() const { return validationRules_; }

    // Decodes the record at an address into one value per field. A value
    // that cannot be decoded is left Empty and its JetError (naming the
    // table and field) is kept in errors, when given; else it is thrown.
    // A damaged row throws 3343.
    void ReadRecord(uint32_t address, std::vector<VARIANT>* values, std::vector<JetError>* errors = nullptr);
    // The same in two steps, for a reader that needs some fields only: the
    // record's row cracked (a damaged row throws 3343), then field i of it
    // decoded into *out (cleared first; an undecodable value throws).
    access::RowImage CrackRecord(uint32_t address);
    void DecodeField(const access::RowImage& row, size_t i, VARIANT* out);

private:

    AccessFile* file_;
    uint32_t page_;
    std::string name_;
    std::vector<FieldInfo> fields_;
    std::vector<AccessColumn> columns_;
    std::optional<access::TableDef> def_;
    // Each field's column in the definition, in column-number order.
    std::vector<const access::Column*> rowColumns_;
    std::vector<std::pair<std::string, std::string>> validationRules_;
};

}  // namespace jet
