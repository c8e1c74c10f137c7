/*
 * Adds, deletes and renames links by writing rows and index entries of MSysObjects and MSysACEs in
 * the pager's overlay. Each of the three operations runs inside AsOneChange, reads the catalogue
 * facts afresh, finds or checks names against them, and then works through SystemTable, which
 * pairs a table's rows with its indexes. No facts are kept between operations, so each sees what
 * the one before it changed. The constructor only tests that the catalogue can be written.
 */
#include "platform/jet/access/catalog_write.h"

#include <cstring>

#include "platform/jet/pages/index_write.h"
#include "platform/jet/pages/table_write.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/seam/object_names.h"

namespace jet {
namespace {

using access::RowPointer;
using access::StoredValues;
using access::TableDef;

constexpr int kQueryType = 5;


bool IsLink(const CatalogEntry& e) { return e.type == 4 || e.type == 6; }
// Local tables (1), links (4 and 6) and queries (5) share one set of names, so a new link's name
// is checked against all of them.
bool InTables(const CatalogEntry& e) { return e.type == 1 || IsLink(e) || e.type == kQueryType; }

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw JetError(kErrReadOnly, Message(kErrReadOnly) + " (The catalogue of '" + path + "' is not changed here: " +
                                     why + ". The file was not changed.)");
}

// One table of the catalogue with its indexes, written through `space`.
struct SystemTable {
    SystemTable(access::PageSpace& space, uint32_t page, const char* name)
        : def(access::ReadTableDef(space.Pages(), page)), rows(space, def, name), indexes(space, def, name) {
        if (std::string why = indexes.Unwritable(); !why.empty()) Refuse(space.Pages().Path(), why);
    }
    // The index entries need the row's slot, so they can only be written after the row. Checking
    // the keys first finds a duplicate while both table and indexes are still untouched.
    RowPointer Insert(const StoredValues& values) {
        indexes.CheckInsert(values);
        RowPointer at = rows.Insert(values);
        indexes.Insert(values, at);
        return at;
    }
    void Delete(RowPointer slot) {
        // The values are read while the row still exists, because the index entries to remove are
        // found from them.
        StoredValues values = rows.Read(slot);
        indexes.Delete(values, slot);
        rows.Delete(slot);
    }
    TableDef def;
    access::TableWriter rows;
    access::TableIndexes indexes;
};

// Makes `change` one change of the pager's overlay: undone when it throws.
template <typename F>
auto AsOneChange(access::Pager& pages, F change) {
    // The mark is released on both paths, after the rollback on the failing one. `result` needs a
    // value, so a change with nothing to report still returns something, like the 0 in DeleteLink
    // and RenameLink.
    size_t mark = pages.Mark();
    try {
        auto result = change();
        pages.Release(mark);
        return result;
    } catch (...) {
        pages.RollbackTo(mark);
        pages.Release(mark);
        throw;
    }
}

size_t ColumnIndex(const TableDef& def, const char* name) {
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].name == name) return i;
    // No match gives the column count, one past the last index, which the caller has to test for.
    return def.columns.size();
}

}  // namespace

CatalogWriter::CatalogWriter(access::PageSpace& space) : space_(space) {
    const access::Pager& pages = space.Pages();
    if (pages.Format().IsJet3()) Refuse(pages.Path(), "the catalogue of a Jet 3 (Access 97) file is not written");
    CatalogFacts facts = ReadCatalogFacts(pages);
    // Both tables' indexes must be ones this writer keeps; found out before
    // anything is changed.
    SystemTable objects(space, access::kCatalogTableDefPage, "MSysObjects");
    // Without MSysACEs the definition page is 0 and MSysObjects alone decides. The object is
    // dropped at once, as only its constructor's check is wanted.
    if (facts.acesTableDef != 0) SystemTable aces(space, facts.acesTableDef, "MSysACEs");
}

CatalogEntry CatalogWriter::FindLink(const CatalogFacts& facts, const std::string& name) const {
    for (const CatalogEntry& e : facts.objects)
        if (e.parentId == facts.tablesContainer && IsLink(e) && access::SameObjectName(e.name, name)) return e;
    Fail(kErrObjectNotFound, name);
}

void CatalogWriter::CheckNewName(const CatalogFacts& facts, const std::string& name, const CatalogEntry* self) const {
    if (!IsValidObjectName(name)) Fail(kErrInvalidName, name);
    for (const CatalogEntry& e : facts.objects) {
        // The row being renamed is skipped by its slot, so a change of letter case alone, such as
        // orders to Orders, does not clash with itself.
        if (e.parentId != facts.tablesContainer || !InTables(e) || (self && e.slot == self->slot)) continue;
        if (access::SameObjectName(e.name, name)) Fail(e.type == kQueryType ? kErrObjectExists : kErrTableExists, name);
    }
}

int32_t CatalogWriter::AddLink(const LinkToAdd& link) {
    access::Pager& pages = space_.Pages();
    return AsOneChange(pages, [&] {
        CatalogFacts facts = ReadCatalogFacts(pages);
        CheckNewName(facts, link.name, nullptr);
        LinkRow row;
        row.id = NextLinkId(facts.objects);
        row.parentId = facts.tablesContainer;
        row.name = link.name;
        row.type = LinkType(link.odbc);
        row.created = OleDateNow();
        row.owner = facts.owner;
        row.flags = LinkFlags(link.odbc, link.text, link.attributes);
        row.database = link.database;
        row.connect = link.connect;
        row.foreignName = link.foreignName;
        SystemTable objects(space_, access::kCatalogTableDefPage, "MSysObjects");
        try {
            objects.Insert(LinkRowValues(objects.def, row));
        } catch (const JetError& e) {
            // The name index folds letters as the file's sort order does,
            // beyond the letters compared above.
            if (e.Number() == kErrDuplicateKey) Fail(kErrTableExists, link.name);
            throw;
        }
        if (facts.acesTableDef != 0) {
            SystemTable aces(space_, facts.acesTableDef, "MSysACEs");
            // The rows are all read before the first insert, so the ones added here are not among
            // those copied from.
            std::vector<AceEntry> all = ReadAces(pages, aces.def);
            for (const AceEntry& a : InheritedAces(all, facts.tablesContainer, row.id))
                aces.Insert(AceRowValues(aces.def, a));
        }
        return row.id;
    });
}

void CatalogWriter::DeleteLink(const std::string& name) {
    access::Pager& pages = space_.Pages();
    AsOneChange(pages, [&] {
        CatalogFacts facts = ReadCatalogFacts(pages);
        // `link` is a copy, so its Id still serves to pick out the rights rows after its catalogue
        // row is gone.
        CatalogEntry link = FindLink(facts, name);
        SystemTable objects(space_, access::kCatalogTableDefPage, "MSysObjects");
        objects.Delete(link.slot);
        if (facts.acesTableDef != 0) {
            SystemTable aces(space_, facts.acesTableDef, "MSysACEs");
            for (const AceEntry& a : ReadAces(pages, aces.def))
                if (a.objectId == link.id) aces.Delete(a.slot);
        }
        return 0;
    });
}

void CatalogWriter::RenameLink(const std::string& oldName, const std::string& newName) {
    access::Pager& pages = space_.Pages();
    AsOneChange(pages, [&] {
        CatalogFacts facts = ReadCatalogFacts(pages);
        CatalogEntry link = FindLink(facts, oldName);
        CheckNewName(facts, newName, &link);
        SystemTable objects(space_, access::kCatalogTableDefPage, "MSysObjects");
        StoredValues before = objects.rows.Read(link.slot);
        LinkRow renamed;
        renamed.name = newName;
        renamed.created = OleDateNow();
        // `renamed` only carries two values. Its Id, parent and other fields are defaults, and the
        // loop below takes just Name and DateUpdate from it, so the rest of the stored row is
        // kept.
        StoredValues fresh = LinkRowValues(objects.def, renamed);
        StoredValues after = before;
        for (const char* column : {"Name", "DateUpdate"}) {
            size_t i = ColumnIndex(objects.def, column);
            if (i < after.size()) after[i] = fresh[i];
        }
        try {
            // Comes before the row is written, so a clash under the file's sort order is reported
            // with row and indexes untouched.
            objects.indexes.CheckUpdate(before, after, link.slot);
        } catch (const JetError& e) {
            if (e.Number() == kErrDuplicateKey) Fail(kErrTableExists, newName);
            throw;
        }
        objects.rows.Update(link.slot, after);
        objects.indexes.Update(before, after, link.slot);
        return 0;
    });
}

}  // namespace jet
