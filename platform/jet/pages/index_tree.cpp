/*
 * Searches and changes an index's B-tree, whose root keeps its page number however the tree grows
 * or shrinks. Each operation first descends to a leaf, keeping a copy of every page passed and the
 * child taken there; changes are made to those copies and written from the leaf upwards. An
 * overfull page splits and hands its parent one more entry, and an emptied page is unlinked and
 * dropped from its parent. Pages that are merely sparse are not merged. A path serves one
 * operation only, since a split or drop leaves its child positions out of date.
 */
#include "platform/jet/pages/index_tree.h"

#include <algorithm>

#include "platform/jet/pages/page_file.h"

namespace jet::access {
namespace {

// Deeper than any tree a file of 2 GB can hold: a loop among the pages.
constexpr size_t kMaxDepth = 32;

// Counts entries whole, so a page that fits only by sharing a prefix is too full by this measure
// and Store splits it.
bool Fits(const IndexPage& page) {
    size_t bytes = 0;
    for (const IndexEntry& e : page.entries) bytes += StoredEntrySize(e, page.Leaf());
    return bytes <= kIndexEntrySpace;
}

// The first entry of `entries` not before (key, row).
size_t LowerBound(const std::vector<IndexEntry>& entries, const Bytes& key, RowPointer row) {
    // The binary search needs the entries sorted by CompareEntries; a result equal to
    // entries.size() means all of them come before the key and row.
    auto it = std::partition_point(entries.begin(), entries.end(), [&](const IndexEntry& e) {
        return CompareEntries(e.key, e.row, key, row) < 0;
    });
    return size_t(it - entries.begin());
}

// The sibling links and child tail start at 0, so the caller has to set those the new page needs.
IndexPage EmptyLike(const IndexPage& page) {
    IndexPage out;
    out.type = page.type;
    out.tdefPage = page.tdefPage;
    return out;
}

}  // namespace

int CompareEntries(const Bytes& ka, RowPointer ra, const Bytes& kb, RowPointer rb) {
    size_t n = std::min(ka.size(), kb.size());
    // A key that is the start of a longer one sorts first: 7F 80 comes before 7F 80 01. The row
    // address decides only between equal keys, which keeps duplicates side by side in address
    // order.
    for (size_t i = 0; i < n; ++i) {
        if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
    }
    if (ka.size() != kb.size()) return ka.size() < kb.size() ? -1 : 1;
    if (ra.page != rb.page) return ra.page < rb.page ? -1 : 1;
    if (ra.slot != rb.slot) return ra.slot < rb.slot ? -1 : 1;
    return 0;
}

size_t StoredEntrySize(const IndexEntry& entry, bool leaf) {
    return entry.key.size() + 4 + (leaf ? 0 : 4);
}

void IndexTree::Damaged(const std::string& what) const {
    FailDamaged(path_, name_ + ": " + what);
}

IndexTree::Path IndexTree::Descend(const Bytes& key, RowPointer row) const {
    Path path;
    uint32_t page = root_;
    while (true) {
        if (path.size() == kMaxDepth) Damaged("its pages form a loop");
        Step step{page, pages_.Read(page), 0};
        if (step.content.Leaf()) {
            path.push_back(std::move(step));
            return path;
        }
        if (step.content.tail == 0) Damaged("node page " + std::to_string(page) + " has no child tail");
        // Takes the first child whose largest entry is not before the target. With entries 10 and
        // 20, target 15 or 20 goes to child 1, and 25 gives child 2, the number of entries, which
        // stands for the tail.
        step.child = LowerBound(step.content.entries, key, row);
        page = step.child < step.content.entries.size() ? step.content.entries[step.child].child
                                                        : step.content.tail;
        path.push_back(std::move(step));
    }
}

IndexTree::Added IndexTree::Insert(const Bytes& key, RowPointer row, bool refuseKnownKey) {
    Path path = Descend(key, row);
    IndexPage& leaf = path.back().content;
    std::vector<IndexEntry>& entries = leaf.entries;
    size_t at = LowerBound(entries, key, row);
    if (at < entries.size() && entries[at].key == key && entries[at].row == row) {
        Damaged("row " + std::to_string(row.page) + ":" + std::to_string(row.slot) + " has its entry already");
    }
    // The entries next to the new one, on this leaf or its neighbours.
    bool known = (at > 0 && entries[at - 1].key == key) || (at < entries.size() && entries[at].key == key);
    if (!known && at == 0 && leaf.prev != 0) {
        IndexPage prev = pages_.Read(leaf.prev);
        known = !prev.entries.empty() && prev.entries.back().key == key;
    }
    if (!known && at == entries.size() && leaf.next != 0) {
        IndexPage next = pages_.Read(leaf.next);
        known = !next.entries.empty() && next.entries.front().key == key;
    }
    // Refusing here leaves the tree untouched, as only reads have happened so far.
    if (known && refuseKnownKey) return Added::kRefused;
    // No parent entry needs a new maximum: the descent chose a child whose largest entry is not
    // before this one, or a tail, which has no entry to update.
    entries.insert(entries.begin() + long(at), IndexEntry{key, row, 0});
    Store(path, path.size() - 1);
    return known ? Added::kKnownKey : Added::kNewKey;
}

bool IndexTree::Remove(const Bytes& key, RowPointer row) {
    Path path = Descend(key, row);
    size_t level = path.size() - 1;
    std::vector<IndexEntry>& entries = path.back().content.entries;
    size_t at = LowerBound(entries, key, row);
    if (at == entries.size() || entries[at].key != key || !(entries[at].row == row)) return false;
    entries.erase(entries.begin() + long(at));
    // An emptied leaf leaves the tree, but a root leaf stays as an empty page so that the index
    // still has a root.
    if (entries.empty() && level > 0) {
        DropPage(path, level);
        return true;
    }
    pages_.Write(path.back().page, path.back().content);
    // After the erase, at equals the size only when the largest entry went, so the entry above
    // that names it must change too.
    if (at == entries.size() && level > 0) SetMax(path, level, entries.back());
    return true;
}

std::vector<RowPointer> IndexTree::Find(const Bytes& key) const {
    // Address 0:0 sorts before the other addresses of the key, so the search lands on its first
    // entry; further duplicates may continue on the following leaves.
    Path path = Descend(key, RowPointer{0, 0});
    IndexPage page = std::move(path.back().content);
    size_t at = LowerBound(page.entries, key, RowPointer{0, 0});
    std::vector<RowPointer> rows;
    for (size_t hops = 0;; ++hops) {
        for (; at < page.entries.size(); ++at) {
            if (page.entries[at].key != key) return rows;
            rows.push_back(page.entries[at].row);
        }
        if (page.next == 0) return rows;
        // A chain longer than the file has pages loops.
        if (hops > (size_t(1) << 20)) Damaged("its leaves form a loop");
        page = pages_.Read(page.next);
        at = 0;
    }
}

// Writes the page at path[level], splitting it when its entries outgrow it.
void IndexTree::Store(Path& path, size_t level) {
    Step& step = path[level];
    if (Fits(step.content)) {
        pages_.Write(step.page, step.content);
        return;
    }
    if (level == 0) {
        SplitRoot(path);
        return;
    }
    // The full page keeps its number and the upper entries, and the new page takes the lower ones.
    // The parent's entry or tail for the old page therefore stays true, and only one entry for the
    // new page has to be added.
    IndexPage& right = step.content;
    size_t m = SplitPoint(right);
    IndexPage left = EmptyLike(right);
    IndexEntry max;
    if (right.Leaf()) {
        left.entries.assign(right.entries.begin(), right.entries.begin() + long(m));
        max = left.entries.back();
    } else {
        // In a node, entry m - 1 moves up instead of staying on either side: with four entries and
        // m = 2, the left page keeps entry 0 and has entry 1's child as its tail, and the right
        // keeps entries 2 and 3.
        left.entries.assign(right.entries.begin(), right.entries.begin() + long(m - 1));
        left.tail = right.entries[m - 1].child;
        max = right.entries[m - 1];
    }
    right.entries.erase(right.entries.begin(), right.entries.begin() + long(m));
    left.prev = right.prev;
    left.next = step.page;
    // The new page must be added first, because its number is what the right page and the old left
    // neighbour link to.
    uint32_t added = pages_.Add(left);
    right.prev = added;
    if (left.prev != 0) Relink(left.prev, true, added);
    pages_.Write(step.page, right);
    // Node pages are chained only under one parent.
    if (!right.Leaf() && level + 2 < path.size()) {
        // The leaf level is path.size() - 1, so the children here are nodes and their chain is cut
        // where the parents divide. Leaves stay linked across parents, as Find walks them. The
        // children on the path were written before this level, so relinking them loses nothing.
        Separate(left.tail, right.entries.empty() ? right.tail : right.entries.front().child);
    }
    max.child = added;
    Step& parent = path[level - 1];
    // Inserting at parent.child puts the lower half directly before the old page; the parent may
    // now overflow, so it goes through Store as well.
    parent.content.entries.insert(parent.content.entries.begin() + long(parent.child), max);
    Store(path, level - 1);
}

// The root's entries, too many for it, go to two new pages under it.
void IndexTree::SplitRoot(Path& path) {
    IndexPage& root = path[0].content;
    size_t m = SplitPoint(root);
    IndexPage left = EmptyLike(root), right = EmptyLike(root);
    IndexEntry max;
    if (root.Leaf()) {
        left.entries.assign(root.entries.begin(), root.entries.begin() + long(m));
        max = left.entries.back();
    } else {
        left.entries.assign(root.entries.begin(), root.entries.begin() + long(m - 1));
        left.tail = root.entries[m - 1].child;
        max = root.entries[m - 1];
        right.tail = root.tail;
    }
    right.entries.assign(root.entries.begin() + long(m), root.entries.end());
    // Each half needs the other's number, so the right one is added first and written again once
    // the left one has a number.
    uint32_t r = pages_.Add(right);
    left.next = r;
    uint32_t l = pages_.Add(left);
    right.prev = l;
    pages_.Write(r, right);
    if (!root.Leaf() && path.size() > 2) {
        Separate(left.tail, right.entries.empty() ? right.tail : right.entries.front().child);
    }
    IndexPage top = EmptyLike(root);
    top.type = kIndexNodePage;
    max.child = l;
    top.entries.push_back(max);
    top.tail = r;
    // Rewriting the root in place, now a node with one entry and a tail, adds a level without
    // changing the page number.
    pages_.Write(root_, top);
}

// The subtree at path[level] has a new largest entry: the parent entry that
// names it follows (the first one up the path that is no child tail).
void IndexTree::SetMax(Path& path, size_t level, const IndexEntry& max) {
    // Passes over levels where the path went through a tail; if that holds up to the root, no
    // entry names this maximum and nothing is written.
    for (size_t l = level; l-- > 0;) {
        Step& step = path[l];
        if (step.child < step.content.entries.size()) {
            IndexEntry& e = step.content.entries[step.child];
            e.key = max.key;
            e.row = max.row;
            // The new key may be longer than the one it replaces, so this node can overflow and
            // need a split.
            Store(path, l);
            return;
        }
    }
}

// The page at path[level] has no entries (or children) left.
void IndexTree::DropPage(Path& path, size_t level) {
    Step& step = path[level];
    if (level == 0) {
        IndexPage empty = EmptyLike(step.content);
        empty.type = kIndexLeafPage;
        pages_.Write(root_, empty);
        return;
    }
    Unlink(step.content);
    pages_.Drop(step.page);
    Step& parent = path[level - 1];
    std::vector<IndexEntry>& entries = parent.content.entries;
    if (parent.child < entries.size()) {
        // The node may be left with only its tail, which is still a valid node, and its largest
        // entry has not changed.
        entries.erase(entries.begin() + long(parent.child));
        pages_.Write(parent.page, parent.content);
        return;
    }
    if (entries.empty()) {
        // The lost child was the tail and there are no entries, so the parent has no children left
        // and goes too, possibly up to the root, which becomes an empty leaf.
        DropPage(path, level - 1);
        return;
    }
    // The tail went: the last child with an entry takes its place.
    IndexEntry max = entries.back();
    entries.pop_back();
    // The promoted child's entry held its largest key and row, which is now the maximum of this
    // whole subtree and is passed up.
    parent.content.tail = max.child;
    pages_.Write(parent.page, parent.content);
    SetMax(path, level - 1, max);
}

void IndexTree::Unlink(const IndexPage& page) {
    if (page.prev != 0) Relink(page.prev, true, page.next);
    if (page.next != 0) Relink(page.next, false, page.prev);
}

void IndexTree::Relink(uint32_t page, bool next, uint32_t to) {
    // Works on a fresh copy from the file, so a page with unwritten changes in a path must not be
    // relinked: the later write would undo one of the two.
    IndexPage content = pages_.Read(page);
    (next ? content.next : content.prev) = to;
    pages_.Write(page, content);
}

void IndexTree::Separate(uint32_t left, uint32_t right) {
    Relink(left, true, 0);
    Relink(right, false, 0);
}

// Where a page too full splits: the first entries holding about half its
// bytes go before it. A leaf keeps at least one entry on each side; a node
// at least one child.
size_t IndexTree::SplitPoint(const IndexPage& page) const {
    const std::vector<IndexEntry>& entries = page.entries;
    size_t lowest = page.Leaf() ? 2 : 1;
    if (entries.size() < lowest) Damaged("an entry is longer than an index page holds");
    size_t total = 0;
    for (const IndexEntry& e : entries) total += StoredEntrySize(e, page.Leaf());
    size_t m = 0, bytes = 0;
    while (m < entries.size() && bytes * 2 < total) bytes += StoredEntrySize(entries[m++], page.Leaf());
    // Entries of 100 and 3000 bytes on a leaf give m = 2, cut to 1 so that the right side keeps
    // one. A node may give up all its entries, as its tail still leaves the right side a child.
    return std::clamp<size_t>(m, 1, page.Leaf() ? entries.size() - 1 : entries.size());
}

}  // namespace jet::access
