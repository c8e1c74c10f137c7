// Indexes kept in step with rows. The tree alone, on pages held in memory:
// thousands of entries added and removed in random order against a model,
// the tree's shape walked after each round (order, node entries, tails,
// chains, page room, no page lost).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "platform/jet/pages/index_tree.h"
#include "platform/jet/seam/jet_error.h"

using namespace jet::access;

namespace {

class MemoryPages : public TreePages {
public:
    explicit MemoryPages(uint32_t root) { pages[root] = IndexPage{}; }
    IndexPage Read(uint32_t page) const override { return pages.at(page); }
    void Write(uint32_t page, const IndexPage& content) override {
        EXPECT_TRUE(pages.count(page)) << page;
        pages[page] = content;
    }
    uint32_t Add(const IndexPage& content) override {
        pages[next] = content;
        return next++;
    }
    void Drop(uint32_t page) override { EXPECT_EQ(pages.erase(page), 1u) << page; }

    std::map<uint32_t, IndexPage> pages;
    uint32_t next = 100;
};

using Entry = std::pair<Bytes, uint32_t>;  // key, row word
bool Before(const Entry& a, const Entry& b) {
    return CompareEntries(a.first, RowPointer::FromWord(a.second), b.first, RowPointer::FromWord(b.second)) < 0;
}

// The tree's entries in order, checking its shape on the way.
struct Walk {
    const std::map<uint32_t, IndexPage>& pages;
    std::vector<Entry> entries;
    std::vector<uint32_t> leaves;
    std::set<uint32_t> seen;
    std::vector<std::string> problems;
    int leafDepth = -1;

    // Returns the subtree's largest entry.
    Entry Visit(uint32_t n, int depth, bool root) {
        if (!seen.insert(n).second || !pages.count(n)) {
            problems.push_back("page " + std::to_string(n) + " reached twice or missing");
            return {};
        }
        const IndexPage& p = pages.at(n);
        size_t bytes = 0;
        for (const auto& e : p.entries) bytes += StoredEntrySize(e, p.Leaf());
        if (bytes > kIndexEntrySpace) problems.push_back("page " + std::to_string(n) + " overfull");
        if (p.Leaf()) {
            if (leafDepth < 0) leafDepth = depth;
            if (depth != leafDepth) problems.push_back("leaves at two depths");
            if (p.entries.empty() && !root) problems.push_back("empty leaf " + std::to_string(n));
            leaves.push_back(n);
            for (const auto& e : p.entries) entries.emplace_back(e.key, e.row.Word());
            return p.entries.empty() ? Entry{} : Entry{p.entries.back().key, p.entries.back().row.Word()};
        }
        if (p.tail == 0) problems.push_back("node " + std::to_string(n) + " without tail");
        std::vector<uint32_t> children;
        for (const auto& e : p.entries) {
            Entry max = Visit(e.child, depth + 1, false);
            if (max != Entry{e.key, e.row.Word()}) problems.push_back("node " + std::to_string(n) + " entry is not its child's largest");
            children.push_back(e.child);
        }
        children.push_back(p.tail);
        Entry max = Visit(p.tail, depth + 1, false);
        // Node children are chained among themselves only.
        if (!pages.at(children[0]).Leaf()) {
            for (size_t i = 0; i < children.size(); ++i) {
                const IndexPage& c = pages.at(children[i]);
                uint32_t prev = i ? children[i - 1] : 0, next = i + 1 < children.size() ? children[i + 1] : 0;
                if (c.prev != prev || c.next != next) problems.push_back("node chain at " + std::to_string(children[i]));
            }
        }
        return max;
    }

    explicit Walk(const MemoryPages& store, uint32_t root) : pages(store.pages) {
        Visit(root, 0, true);
        for (size_t i = 0; i < leaves.size(); ++i) {
            const IndexPage& c = pages.at(leaves[i]);
            uint32_t prev = i ? leaves[i - 1] : 0, next = i + 1 < leaves.size() ? leaves[i + 1] : 0;
            if (c.prev != prev || c.next != next) problems.push_back("leaf chain at " + std::to_string(leaves[i]));
        }
        for (size_t i = 1; i < entries.size(); ++i) {
            if (!Before(entries[i - 1], entries[i])) problems.push_back("entries out of order");
        }
        if (seen.size() != pages.size()) problems.push_back("pages kept that the tree does not reach");
    }
};

// Keys of the form an index stores (a flag byte, then bytes), long enough
// that few fit a page, from a small set so that many repeat.
Bytes KeyOf(unsigned n, unsigned width) {
    Bytes key{0x7F};
    for (unsigned i = 0; i < width; ++i) key.push_back(uint8_t(0x20 + (n * 7 + i) % 50));
    key.push_back(uint8_t(n >> 8));
    key.push_back(uint8_t(n));
    return key;
}

TEST(IndexTreeTest, RandomChangesKeepTheShapeAndTheEntries) {
    constexpr uint32_t kRoot = 7;
    MemoryPages store(kRoot);
    IndexTree tree(store, kRoot, "test.mdb", "index 'Key' of table 'T'");
    std::mt19937 rng(42);
    std::set<Entry, decltype(&Before)> model(&Before);
    auto check = [&](const char* when) {
        Walk walk(store, kRoot);
        EXPECT_TRUE(walk.problems.empty()) << when << ": " << walk.problems.front();
        EXPECT_TRUE(std::equal(walk.entries.begin(), walk.entries.end(), model.begin(), model.end())) << when;
        return walk.leafDepth;
    };
    auto add = [&](unsigned n, uint32_t word) {
        Bytes key = KeyOf(n % 900, 150 + n % 900 % 250);
        bool known = std::any_of(model.begin(), model.end(), [&](const Entry& e) { return e.first == key; });
        IndexTree::Added added = tree.Insert(key, RowPointer::FromWord(word), false);
        EXPECT_EQ(added, known ? IndexTree::Added::kKnownKey : IndexTree::Added::kNewKey) << n;
        model.emplace(key, word);
    };

    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 6000; ++i) words.push_back(((i / 200 + 1) << 8) | (i % 200));
    std::shuffle(words.begin(), words.end(), rng);
    for (size_t i = 0; i < words.size(); ++i) add(unsigned(i), words[i]);
    EXPECT_GE(check("after adding"), 3);

    // Every entry of a key is found, across leaves; a known key refused
    // changes nothing.
    for (unsigned n : {0u, 17u, 899u}) {
        Bytes key = KeyOf(n, 150 + n % 250);
        std::vector<RowPointer> want;
        for (const auto& e : model) {
            if (e.first == key) want.push_back(RowPointer::FromWord(e.second));
        }
        EXPECT_EQ(tree.Find(key), want);
        EXPECT_FALSE(want.empty());
        auto before = store.pages;
        EXPECT_EQ(tree.Insert(key, RowPointer{9999, 1}, true), IndexTree::Added::kRefused);
        EXPECT_EQ(store.pages.size(), before.size());
    }
    EXPECT_TRUE(tree.Find(KeyOf(5000, 3)).empty());

    // Most go, in another order; a missing entry is reported, not removed.
    std::vector<Entry> all(model.begin(), model.end());
    std::shuffle(all.begin(), all.end(), rng);
    for (size_t i = 0; i < all.size() * 9 / 10; ++i) {
        EXPECT_TRUE(tree.Remove(all[i].first, RowPointer::FromWord(all[i].second)));
        model.erase(all[i]);
        if (i % 1500 == 0) check("while removing");
    }
    EXPECT_FALSE(tree.Remove(all[0].first, RowPointer::FromWord(all[0].second)));
    check("after removing");

    // Added again, then every entry removed: an empty root leaf alone.
    for (size_t i = 0; i < 2000; ++i) add(unsigned(i * 3), words[i] + 0x100000);
    check("after adding again");
    all.assign(model.begin(), model.end());
    std::shuffle(all.begin(), all.end(), rng);
    for (const Entry& e : all) EXPECT_TRUE(tree.Remove(e.first, RowPointer::FromWord(e.second)));
    model.clear();
    check("emptied");
    ASSERT_EQ(store.pages.size(), 1u);
    EXPECT_TRUE(store.pages.at(kRoot).Leaf());
    EXPECT_TRUE(store.pages.at(kRoot).entries.empty());
}

TEST(IndexTreeTest, AscendingKeysGrowOnTheRightAndShrinkBack) {
    // Keys added in order (an AutoNumber's) and removed from the front.
    constexpr uint32_t kRoot = 3;
    MemoryPages store(kRoot);
    IndexTree tree(store, kRoot, "test.mdb", "index 'ID' of table 'T'");
    auto key = [](uint32_t n) {
        Bytes k{0x7F, uint8_t(0x80 | n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        k.resize(24, 0x20);
        return k;
    };
    for (uint32_t n = 1; n <= 15000; ++n) {
        ASSERT_EQ(tree.Insert(key(n), RowPointer{n / 100 + 1, uint8_t(n % 100)}, true), IndexTree::Added::kNewKey);
    }
    Walk full(store, kRoot);
    EXPECT_TRUE(full.problems.empty()) << full.problems.front();
    EXPECT_EQ(full.entries.size(), 15000u);
    EXPECT_GE(full.leafDepth, 2);
    for (uint32_t n = 1; n <= 14990; ++n) ASSERT_TRUE(tree.Remove(key(n), RowPointer{n / 100 + 1, uint8_t(n % 100)}));
    Walk rest(store, kRoot);
    EXPECT_TRUE(rest.problems.empty()) << rest.problems.front();
    EXPECT_EQ(rest.entries.size(), 10u);
    const std::vector<RowPointer> last{RowPointer{15000 / 100 + 1, 0}};
    EXPECT_EQ(tree.Find(key(15000)), last);
}

}  // namespace
