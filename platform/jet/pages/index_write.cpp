/*
 * Turns a row's values into index entries and changes the trees that hold them. EntryOf builds the
 * key and NULL flags for one index; Add and Remove hand the key to an IndexTree, which reaches its
 * pages through FilePages and so through the PageSpace and its pager. Insert, Update and Delete do
 * this for each index inside one savepoint, so a failure in the third index also undoes the first
 * two. Trees are built anew for each operation and keep nothing between them.
 */
#include "platform/jet/pages/index_write.h"

#include <utility>

#include "platform/jet/pages/index_page.h"
#include "platform/jet/pages/index_tree.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// Jet's error for a NULL in a primary key or a required index.
constexpr long kErrNullInIndex = 3058;

// An index's pages on the writer pager: new ones taken at the file's end
// and listed in the index's own map, emptied ones given back.
class FilePages : public TreePages {
public:
    // path_ is read through space_, so space_ must stay declared before it.
    FilePages(PageSpace& space, uint32_t usageMap)
        : space_(space), map_(usageMap), path_(space.Pages().Path()) {}

    IndexPage Read(uint32_t page) const override { return ParseIndexPage(space_.Pages().Read(page), path_); }
    void Write(uint32_t page, const IndexPage& content) override { space_.Pages().Put(page, Build(content)); }
    uint32_t Add(const IndexPage& content) override {
        // Build runs before Allocate, so content that does not fit throws before a page is taken.
        uint32_t page = space_.Allocate(Build(content));
        space_.MapAdd(map_, page);
        return page;
    }
    void Drop(uint32_t page) override {
        // The map lets go of the page first, so it does not list one that is already free.
        space_.MapRemove(map_, page);
        space_.Free(page);
    }

private:
    Page Build(const IndexPage& content) const {
        std::optional<Page> page = BuildIndexPage(content, space_.Pages().PageSize());
        if (!page) FailDamaged(path_, "an index page's entries outgrow it");
        return std::move(*page);
    }

    PageSpace& space_;
    uint32_t map_;
    std::string path_;
};

// Runs `change` within a savepoint of `pager`: when it throws, the overlay
// is put back as it was.
template <class F>
void Atomically(Pager& pager, F&& change) {
    size_t mark = pager.Mark();
    try {
        change();
    } catch (...) {
        pager.RollbackTo(mark);
        pager.Release(mark);
        throw;
    }
    pager.Release(mark);
}

}  // namespace

// The index definitions are read once, here. Their root pages stay right because a tree keeps its
// root page through splits and drops; the unique counts do change, and RaiseUniqueCount takes them
// from the page.
TableIndexes::TableIndexes(PageSpace& space, const TableDef& def, std::string table)
    : space_(space), def_(def), indexes_(ReadIndexDefs(space.Pages(), def.page)), table_(std::move(table)) {}

std::string TableIndexes::Name(const RealIndex& index) const {
    const LogicalIndex* named = nullptr;
    for (const LogicalIndex& l : indexes_.logical) {
        if (l.realIndex != index.number) continue;
        // Several logical indexes can share one real index. The first found gives the name, unless
        // a later one has type 1, which Primary takes for the primary key.
        if (!named || (l.type == 1 && named->type != 1)) named = &l;
    }
    return named ? named->name : "index " + std::to_string(index.number);
}

bool TableIndexes::Primary(const RealIndex& index) const {
    for (const LogicalIndex& l : indexes_.logical) {
        if (l.realIndex == index.number && l.type == 1) return true;
    }
    return false;
}

std::string TableIndexes::Unwritable() const {
    for (const RealIndex& index : indexes_.real) {
        std::string why = UnwritableReason(def_, index);
        if (!why.empty()) return "index '" + Name(index) + "' of table '" + table_ + "': " + why;
    }
    return {};
}

TableIndexes::Entry TableIndexes::EntryOf(const RealIndex& index, const StoredValues& values) const {
    // Values are matched to columns by position, so there must be one for each column of the
    // definition.
    if (values.size() != def_.columns.size()) Fail(kErrInvalidArgument);
    Entry entry;
    entry.allNull = true;
    for (uint16_t number : index.columns) {
        for (size_t i = 0; i < def_.columns.size(); ++i) {
            if (def_.columns[i].number != number) continue;
            bool null = !values[i].has_value();
            // For the values (NULL, 5) allNull ends false and anyNull true; such a row has an
            // entry even in an index that ignores NULLs.
            entry.allNull = entry.allNull && null;
            entry.anyNull = entry.anyNull || null;
        }
    }
    entry.present = !(entry.allNull && index.IgnoreNulls());
    if (entry.present) entry.key = RowKey(def_, index, values, space_.Pages().Format(), table_);
    return entry;
}

void TableIndexes::CheckNulls(const RealIndex& index, const Entry& entry) const {
    // One NULL among several key columns is enough. `present` is not asked, so a row that the
    // index would leave out is still refused when the index is required or primary.
    if (entry.anyNull && (index.Required() || Primary(index))) {
        throw JetError(kErrNullInIndex, "Index or primary key cannot contain a Null value. (table '" + table_ + "', index '" +
                                 Name(index) + "')");
    }
}

void TableIndexes::CheckUnique(const RealIndex& index, const Entry& entry, const RowPointer* row) const {
    // Only a key that is all NULL may repeat: (NULL, 5) stored twice in a unique index is a
    // duplicate.
    if (!index.Unique() || !entry.present || entry.allNull) return;
    for (const RowPointer& other : FindIn(index, entry.key)) {
        // Without a row, any holder of the key is a conflict; with one, its own entry is not.
        if (!row || !(other == *row)) {
            throw JetError(kErrDuplicateKey, Message(kErrDuplicateKey, table_) + " (index '" + Name(index) + "')");
        }
    }
}

void TableIndexes::CheckInsert(const StoredValues& values) const {
    for (const RealIndex& index : indexes_.real) {
        Entry entry = EntryOf(index, values);
        CheckNulls(index, entry);
        CheckUnique(index, entry, nullptr);
    }
}

void TableIndexes::CheckUpdate(const StoredValues& before, const StoredValues& after, RowPointer row) const {
    for (const RealIndex& index : indexes_.real) {
        Entry old = EntryOf(index, before), now = EntryOf(index, after);
        // An unchanged entry needs no check. `present` is compared along with the key because an
        // absent entry's key is left empty.
        if (old.present == now.present && old.key == now.key) continue;
        CheckNulls(index, now);
        CheckUnique(index, now, &row);
    }
}

void TableIndexes::Add(const RealIndex& index, const Entry& entry, RowPointer row) {
    CheckNulls(index, entry);
    if (!entry.present) return;
    FilePages pages(space_, index.usageMap);
    IndexTree tree(pages, index.rootPage, space_.Pages().Path(), "index '" + Name(index) + "' of table '" + table_ + "'");
    // The tree itself refuses a known key, so uniqueness holds even when the caller ran no check
    // first.
    IndexTree::Added added = tree.Insert(entry.key, row, index.Unique() && !entry.allNull);
    if (added == IndexTree::Added::kRefused) {
        throw JetError(kErrDuplicateKey, Message(kErrDuplicateKey, table_) + " (index '" + Name(index) + "')");
    }
    if (added == IndexTree::Added::kNewKey) RaiseUniqueCount(index);
}

void TableIndexes::Remove(const RealIndex& index, const Entry& entry, RowPointer row) {
    if (!entry.present) return;
    FilePages pages(space_, index.usageMap);
    std::string name = "index '" + Name(index) + "' of table '" + table_ + "'";
    IndexTree tree(pages, index.rootPage, space_.Pages().Path(), name);
    // The key comes from the values passed in, so they must be those the row was indexed with; a
    // key the tree lacks for this row is reported as damage.
    if (!tree.Remove(entry.key, row)) {
        FailDamaged(space_.Pages().Path(), name + " has no entry for row " + std::to_string(row.page) + ":" +
                                               std::to_string(row.slot));
    }
}

void TableIndexes::RaiseUniqueCount(const RealIndex& index) {
    Pager& pager = space_.Pages();
    // The page is read afresh, as an earlier index in the same change may have raised its own
    // count on it.
    Page page = pager.Read(def_.page);
    uint32_t at = index.uniqueCountOffset;
    if (at < 8 || at + 4 > page.size()) FailDamaged(pager.Path(), "table '" + table_ + "' has no unique-entry counts");
    Put32(&page[at], Get32(&page[at]) + 1);
    pager.Put(def_.page, std::move(page));
}

void TableIndexes::Insert(const StoredValues& values, RowPointer row) {
    Atomically(space_.Pages(), [&] {
        for (const RealIndex& index : indexes_.real) Add(index, EntryOf(index, values), row);
    });
}

void TableIndexes::Update(const StoredValues& before, const StoredValues& after, RowPointer row) {
    Atomically(space_.Pages(), [&] {
        for (const RealIndex& index : indexes_.real) {
            Entry old = EntryOf(index, before), now = EntryOf(index, after);
            if (old.present == now.present && old.key == now.key) continue;
            // Both calls use one address, so the row must keep its page and slot through the
            // update.
            Remove(index, old, row);
            Add(index, now, row);
        }
    });
}

void TableIndexes::Delete(const StoredValues& values, RowPointer row) {
    Atomically(space_.Pages(), [&] {
        for (const RealIndex& index : indexes_.real) Remove(index, EntryOf(index, values), row);
    });
}

std::vector<RowPointer> TableIndexes::FindIn(const RealIndex& index, const Bytes& key) const {
    FilePages pages(space_, index.usageMap);
    IndexTree tree(pages, index.rootPage, space_.Pages().Path(), "index '" + Name(index) + "' of table '" + table_ + "'");
    return tree.Find(key);
}

std::vector<RowPointer> TableIndexes::Find(unsigned index, const Bytes& key) const {
    for (const RealIndex& real : indexes_.real) {
        if (real.number == index) return FindIn(real, key);
    }
    // A number that no real index has is an error, not an empty result.
    Fail(kErrItemNotFound);
}

}  // namespace jet::access
