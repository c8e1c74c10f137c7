// One index's B-tree (Jet 4/ACE) changed entry by entry, over pages that a
// TreePages serves. Its shape, kept by every change:
//   - Entries are ordered by key bytes (unsigned), then row (page, slot).
//   - A leaf holds entries; a node holds one entry for each child but the
//     last, the child tail, which has none. A node's entry for a child is
//     the largest entry below that child (its tail's tail's ... last entry)
//     and the child's page.
//   - Every leaf is chained to its neighbours (prev/next) across the whole
//     level; node pages only to siblings under the same parent.
//   - The root's page never changes; an empty index is an empty root leaf.
// A page whose entries outgrow kIndexEntrySpace splits: its first half moves
// to a new page placed before it and the parent gains an entry for that
// page, splits cascading upward; a root that must split first hands its
// content to two new children and becomes a node over them. A page left
// empty (not the root) is given back and its parent's entry for it dropped;
// a root left without children becomes an empty leaf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/pages/index_page.h"

namespace jet::access {

// The pages of one index: read, rewritten, added and given back.
class TreePages {
public:
    virtual ~TreePages() = default;
    virtual IndexPage Read(uint32_t page) const = 0;
    // Stores `content` as page `page`; its entries fit kIndexEntrySpace.
    virtual void Write(uint32_t page, const IndexPage& content) = 0;
    // A new page holding `content`; returns its number.
    virtual uint32_t Add(const IndexPage& content) = 0;
    // Gives back a page the tree no longer uses.
    virtual void Drop(uint32_t page) = 0;
};

// -1, 0 or 1 as (ka, ra) sorts before, with or after (kb, rb).
int CompareEntries(const Bytes& ka, RowPointer ra, const Bytes& kb, RowPointer rb);
// The bytes an entry takes on its page, stored whole.
size_t StoredEntrySize(const IndexEntry& entry, bool leaf);

class IndexTree {
public:
    enum class Added { kNewKey, kKnownKey, kRefused };

    // `path` (the file) and `name` (the index and its table) name the tree
    // when it is found damaged (3343).
    IndexTree(TreePages& pages, uint32_t root, std::string path, std::string name)
        : pages_(pages), root_(root), path_(std::move(path)), name_(std::move(name)) {}

    // Adds the entry (key, row). kNewKey when no other entry has its key,
    // kKnownKey when one has; when `refuseKnownKey`, such an entry is not
    // added (kRefused) and nothing changes. 3343 when the entry is there
    // already.
    Added Insert(const Bytes& key, RowPointer row, bool refuseKnownKey);
    // Removes the entry; false, changing nothing, when the tree lacks it.
    bool Remove(const Bytes& key, RowPointer row);
    // The rows of the entries whose key is `key`, in order.
    std::vector<RowPointer> Find(const Bytes& key) const;

private:
    struct Step {
        uint32_t page = 0;
        IndexPage content;
        size_t child = 0;  // the child taken: an entry, or entries.size() for the tail
    };
    using Path = std::vector<Step>;

    Path Descend(const Bytes& key, RowPointer row) const;
    void Store(Path& path, size_t level);
    void SplitRoot(Path& path);
    void SetMax(Path& path, size_t level, const IndexEntry& max);
    void DropPage(Path& path, size_t level);
    void Unlink(const IndexPage& page);
    void Relink(uint32_t page, bool next, uint32_t to);
    void Separate(uint32_t left, uint32_t right);
    size_t SplitPoint(const IndexPage& page) const;
    [[noreturn]] void Damaged(const std::string& what) const;

    TreePages& pages_;
    uint32_t root_;
    std::string path_, name_;
};

}  // namespace jet::access
