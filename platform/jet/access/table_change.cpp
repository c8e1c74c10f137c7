#include "platform/jet/access/table_change.h"

#include <cstring>

#include "platform/jet/access/file.h"
#include "platform/jet/access/value_encoding.h"
#include "platform/jet/access/write_refusal.h"
#include "platform/jet/pages/index_def.h"
#include "platform/jet/pages/index_keys.h"
#include "platform/jet/pages/index_write.h"
#include "platform/jet/pages/page_space.h"
#include "platform/jet/pages/table_write.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_values.h"

namespace jet {

using access::Bytes;
using access::StoredValues;

namespace {

constexpr uint8_t kAutoNumberFlag = 0x04;  // a column's flags: a Long AutoNumber

// The real index numbered `number`; 3343 when the definition names none.
const access::RealIndex& RealIndexNumbered(const access::IndexDefs& defs, unsigned number, const std::string& path) {
    for (const access::RealIndex& r : defs.real)
        if (r.number == number) return r;
    access::FailDamaged(path, "a logical index names a real index the table does not have");
}

size_t ColumnAt(const access::TableDef& def, uint16_t number, const std::string& path) {
    for (size_t k = 0; k < def.columns.size(); ++k)
        if (def.columns[k].number == number) return k;
    access::FailDamaged(path, "an index names a column the table does not have");
}

// Whether the foreign-key half `l` lies on the referenced (parent) table:
// the side whose key another table's records must find. Its related-table
// kind is 1 there (as the files relations*.mdb/.accdb of the tests show;
// index_def.h says otherwise), 2 on the referencing side.
bool ReferencedSide(const access::LogicalIndex& l) { return l.relatedTableType == 1; }

}  // namespace

// The pages, definition, rows and indexes of one change, under one
// savepoint (FileChange).
struct TableChange::Plan {
    FileChange change;
    access::Pager& pages;
    access::TableDef def;
    access::IndexDefs indexes;
    access::PageSpace space;
    access::TableWriter rows;
    access::TableIndexes keys;
    std::vector<size_t> columnOf;  // field i's entry in def.columns

    Plan(AccessFile& file, const AccessTable& table)
        : change(file),
          pages(change.Pages()),
          def(access::ReadTableDef(pages, table.DefinitionPage())),
          indexes(access::ReadIndexDefs(pages, table.DefinitionPage())),
          space(pages),
          rows(space, def, table.Name()),
          keys(space, def, table.Name()) {
        for (size_t i = 0; i < table.Fields().size(); ++i)
            columnOf.push_back(ColumnAt(def, table.RowColumn(i).number, pages.Path()));
    }

    // The name of the table whose definition starts at `page`.
    static std::string TableAt(const AccessFile& file, uint32_t page) {
        for (const CatalogRow& r : file.Catalog())
            if (r.type == 1 && (static_cast<uint32_t>(r.id) & 0x00FFFFFFu) == page) return r.name;
        return "page " + std::to_string(page);
    }

    // The key of `values` in real index `index` of this table; nullopt when
    // a column of it is Null (no related record is looked for then).
    std::optional<Bytes> KeyOf(const access::RealIndex& index, const StoredValues& values, const std::string& name) const {
        for (uint16_t c : index.columns)
            if (!values[ColumnAt(def, c, pages.Path())]) return std::nullopt;
        return access::RowKey(def, index, values, pages.Format(), name);
    }

    // Whether the table at the other end of `l` holds a record whose key
    // equals `values`' in `mine`: its own values laid out as the other
    // table's columns, and looked for in its index.
    bool RelatedExists(const access::LogicalIndex& l, const access::RealIndex& mine, const StoredValues& values,
                       const std::string& otherName) {
        access::TableDef other = access::ReadTableDef(pages, l.relatedTablePage);
        access::IndexDefs otherIndexes = access::ReadIndexDefs(pages, l.relatedTablePage);
        if (l.relatedIndex >= otherIndexes.logical.size())
            access::FailDamaged(pages.Path(), "a relationship names an index the other table does not have");
        const access::RealIndex& theirs =
            RealIndexNumbered(otherIndexes, otherIndexes.logical[l.relatedIndex].realIndex, pages.Path());
        if (theirs.columns.size() != mine.columns.size())
            access::FailDamaged(pages.Path(), "the two halves of a relationship differ");
        StoredValues probe(other.columns.size());
        for (size_t k = 0; k < mine.columns.size(); ++k)
            probe[ColumnAt(other, theirs.columns[k], pages.Path())] = values[ColumnAt(def, mine.columns[k], pages.Path())];
        Bytes key = access::RowKey(other, theirs, probe, pages.Format(), otherName);
        access::TableIndexes otherKeys(space, other, otherName);
        return !otherKeys.Find(theirs.number, key).empty();
    }
};

TableChange::TableChange(std::shared_ptr<AccessFile> file, std::shared_ptr<AccessTable> table)
    : file_(std::move(file)), table_(std::move(table)) {
    auto lock = file_->Lock();
    // The file's own reason first: a Jet 3 file's indexes are not read.
    std::string why = file_->WriteRefusal();
    if (why.empty()) {
        access::IndexDefs indexes = access::ReadIndexDefs(*file_->Pages(), table_->DefinitionPage());
        why = TableWriteRefusal(*file_, *table_, table_->Definition(), indexes);
    }
    if (!why.empty()) RefuseTableWrite(table_->Name(), why);
}

bool TableChange::DefaultValue(const FieldInfo& field, const std::string& table, VARIANT* out) {
    VariantInit(out);
    std::string e = Trim(field.defaultValue);
    if (!e.empty() && e.front() == '=') e = Trim(e.substr(1));
    if (e.empty()) return false;
    if (EvaluateDefault(e, field.type, out)) return true;
    RefuseTableWrite(table, "the default value " + field.defaultValue + " of its field '" + field.name +
                                "' is an expression not evaluated here");
}

namespace {

// The stored values of a record: each field's given value (`before`'s
// where it is Empty and there is a record before), else its default, an
// AutoNumber's next value, Null; then Required checked.
StoredValues Encode(const AccessTable& table, access::TableDef& def, access::TableWriter& rows,
                    const std::vector<size_t>& columnOf, const std::vector<VARIANT>& values, const StoredValues* before) {
    const std::vector<FieldInfo>& fields = table.Fields();
    if (values.size() != fields.size()) Fail(kErrInvalidArgument);
    StoredValues out(def.columns.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        size_t k = columnOf[i];
        const access::Column& c = def.columns[k];
        const FieldInfo& f = fields[i];
        const VARIANT& v = values[i];
        bool autoNumber = (c.flags & kAutoNumberFlag) && c.type == access::kColLong;
        if (v.vt == VT_EMPTY && before) {
            out[k] = (*before)[k];
            continue;
        }
        if (v.vt == VT_EMPTY) {
            VARIANT d;
            if (!autoNumber && TableChange::DefaultValue(f, table.Name(), &d)) {
                try {
                    out[k] = EncodeFieldValue(c, f, d);
                } catch (...) {
                    VariantClear(&d);
                    throw;
                }
                VariantClear(&d);
            } else {
                out[k] = EncodeFieldValue(c, f, v);
            }
        } else {
            out[k] = EncodeFieldValue(c, f, v);
        }
        if (autoNumber && !before) {
            if (out[k]) {
                int32_t given;
                std::memcpy(&given, out[k]->data(), 4);
                rows.RaiseAutoNumber(given);
            } else {
                int32_t next = rows.NextAutoNumber();
                Bytes b(4);
                std::memcpy(b.data(), &next, 4);
                out[k] = b;
            }
        }
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !out[columnOf[i]]) Fail(kErrRequired, fields[i].name);
    return out;
}

}  // namespace

uint32_t TableChange::Insert(const std::vector<VARIANT>& values) {
    auto lock = file_->Lock();
    Plan p(*file_, *table_);
    StoredValues row = Encode(*table_, p.def, p.rows, p.columnOf, values, nullptr);
    // A new record's foreign keys must find their records.
    for (const access::LogicalIndex& l : p.indexes.logical) {
        if (l.type != 2 || ReferencedSide(l)) continue;
        const access::RealIndex& mine = RealIndexNumbered(p.indexes, l.realIndex, p.pages.Path());
        if (!p.KeyOf(mine, row, table_->Name())) continue;
        std::string other = Plan::TableAt(*file_, l.relatedTablePage);
        if (!p.RelatedExists(l, mine, row, other)) Fail(kErrRelatedRecordRequired, other);
    }
    p.keys.CheckInsert(row);
    access::RowPointer at = p.rows.Insert(row);
    p.keys.Insert(row, at);
    p.change.Done();
    return at.Word();
}

void TableChange::Update(uint32_t address, const std::vector<VARIANT>& values) {
    auto lock = file_->Lock();
    Plan p(*file_, *table_);
    access::RowPointer at = access::RowPointer::FromWord(address);
    StoredValues before = p.rows.Read(at);
    StoredValues after = Encode(*table_, p.def, p.rows, p.columnOf, values, &before);
    for (const access::LogicalIndex& l : p.indexes.logical) {
        if (l.type != 2) continue;
        const access::RealIndex& mine = RealIndexNumbered(p.indexes, l.realIndex, p.pages.Path());
        std::optional<Bytes> was = p.KeyOf(mine, before, table_->Name()), now = p.KeyOf(mine, after, table_->Name());
        if (was == now) continue;
        std::string other = Plan::TableAt(*file_, l.relatedTablePage);
        if (ReferencedSide(l)) {
            // A referenced key that changes may leave records without theirs.
            if (!was || !p.RelatedExists(l, mine, before, other)) continue;
            if (l.cascadeUpdate)
                RefuseTableWrite(table_->Name(), "the change of its key would cascade to the related records in table '" +
                                                     other + "', and cascades are not carried out here");
            Fail(kErrRelatedRecordsExist, other);
        }
        if (now && !p.RelatedExists(l, mine, after, other)) Fail(kErrRelatedRecordRequired, other);
    }
    p.keys.CheckUpdate(before, after, at);
    p.rows.Update(at, after);
    p.keys.Update(before, after, at);
    p.change.Done();
}

void TableChange::Delete(uint32_t address) {
    auto lock = file_->Lock();
    Plan p(*file_, *table_);
    access::RowPointer at = access::RowPointer::FromWord(address);
    StoredValues before = p.rows.Read(at);
    for (const access::LogicalIndex& l : p.indexes.logical) {
        if (l.type != 2 || !ReferencedSide(l)) continue;
        const access::RealIndex& mine = RealIndexNumbered(p.indexes, l.realIndex, p.pages.Path());
        if (!p.KeyOf(mine, before, table_->Name())) continue;
        std::string other = Plan::TableAt(*file_, l.relatedTablePage);
        if (!p.RelatedExists(l, mine, before, other)) continue;
        if (l.cascadeDelete || l.cascadeNull)
            RefuseTableWrite(table_->Name(), "deleting the record would cascade to the related records in table '" +
                                                 other + "', and cascades are not carried out here");
        Fail(kErrRelatedRecordsExist, other);
    }
    p.rows.Delete(at);
    p.keys.Delete(before, at);
    p.change.Done();
}

}  // namespace jet
