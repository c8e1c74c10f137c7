/*
 * Decides whether a table's records can be written and turns a refusal into an error. The checks
 * go from the file to the fields, the validation rules and the indexes, and the first obstacle
 * ends the search, so a table with several reports just one. A reason is a clause without a final
 * period, because RefuseTableWrite sets it inside its own sentence.
 */
#include "platform/jet/access/write_refusal.h"

#include "platform/jet/access/file.h"
#include "platform/jet/access/table.h"
#include "platform/jet/access/value_encoding.h"
#include "platform/jet/pages/index_keys.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

std::string TableWriteRefusal(const AccessFile& file, const AccessTable& table, const access::TableDef& def,
                              const access::IndexDefs& indexes) {
    if (std::string why = file.WriteRefusal(); !why.empty()) return why;
    const std::vector<FieldInfo>& fields = table.Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        // Columns() must run parallel to Fields(): entry i of both describes the same field.
        const AccessColumn& col = table.Columns()[i];
        const std::string field = "its field '" + fields[i].name + "'";
        if (col.type == access::kColComplex) return field + " is an attachment or multi-valued field";
        if (col.calculated) return field + " is calculated, and its stored result is not computed here";
        if (col.type == access::kColExtendedDate) return field + " is an extended Date/Time, not written here";
        // Comes after the kinds above so that they keep their more specific wording.
        if (!EncodableColumnType(static_cast<uint8_t>(col.type)))
            return field + " has column type " + std::to_string(col.type) + ", not written here";
    }
    if (!table.ValidationRules().empty()) {
        // An owner equal to the table's name marks a rule of the table itself; any other is taken
        // as a field.
        const auto& [owner, rule] = table.ValidationRules().front();
        std::string whose = owner == table.Name() ? "it has" : "its field '" + owner + "' has";
        return whose + " the validation rule " + rule + ", and validation rules are not checked here";
    }
    for (const access::RealIndex& index : indexes.real) {
        std::string why = access::UnwritableReason(def, index);
        if (why.empty()) continue;
        std::string name = "number " + std::to_string(index.number);
        // When several logical indexes share the real index, the last match gives the name; with
        // none, index 2 stays "number 2".
        for (const access::LogicalIndex& l : indexes.logical)
            if (l.realIndex == index.number) name = "'" + l.name + "'";
        return "its index " + name + " cannot be kept: " + why;
    }
    return "";
}

void RefuseTableWrite(const std::string& table, const std::string& reason) {
    throw JetError(kErrReadOnly, Message(kErrReadOnly) + " (The records of table '" + table +
                                     "' are not changed here: " + reason + ".)");
}

}  // namespace jet
