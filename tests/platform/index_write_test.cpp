// Indexes kept in step with rows. The tree alone, on pages held in memory:
// thousands of entries added and removed in random order against a model,
// the tree's shape walked after each round (order, node entries, tails,
// chains, page room, no page lost). Then on copies of real files, the rows
// written by the table writer: thousands added (two and three levels),
// most removed, keys changed, each commit walked by the index checker and,
// where Java is installed, by the independent tool access-oracle; refused
// changes (duplicates, NULLs) leave the file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "platform/jet/access/file.h"
#include "platform/jet/pages/index_check.h"
#include "platform/jet/pages/index_tree.h"
#include "platform/jet/pages/index_write.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/seam/jet_error.h"
#include "tests/support/access_oracle.h"

namespace fs = std::filesystem;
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
    std::map<Bytes, int> keys;  // the model's entries by key
    auto check = [&](const char* when) {
        Walk walk(store, kRoot);
        EXPECT_TRUE(walk.problems.empty()) << when << ": " << walk.problems.front();
        EXPECT_TRUE(std::equal(walk.entries.begin(), walk.entries.end(), model.begin(), model.end())) << when;
        return walk.leafDepth;
    };
    auto add = [&](unsigned n, uint32_t word) {
        Bytes key = KeyOf(n % 900, 150 + n % 900 % 250);
        bool known = keys[key]++ > 0;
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
        --keys[all[i].first];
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
    keys.clear();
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
        k.resize(36, 0x20);
        return k;
    };
    for (uint32_t n = 1; n <= 6000; ++n) {
        ASSERT_EQ(tree.Insert(key(n), RowPointer{n / 100 + 1, uint8_t(n % 100)}, true), IndexTree::Added::kNewKey);
    }
    Walk full(store, kRoot);
    EXPECT_TRUE(full.problems.empty()) << full.problems.front();
    EXPECT_EQ(full.entries.size(), 6000u);
    EXPECT_GE(full.leafDepth, 2);
    for (uint32_t n = 1; n <= 5990; ++n) ASSERT_TRUE(tree.Remove(key(n), RowPointer{n / 100 + 1, uint8_t(n % 100)}));
    Walk rest(store, kRoot);
    EXPECT_TRUE(rest.problems.empty()) << rest.problems.front();
    EXPECT_EQ(rest.entries.size(), 10u);
    const std::vector<RowPointer> last{RowPointer{6000 / 100 + 1, 0}};
    EXPECT_EQ(tree.Find(key(6000)), last);
}

}  // namespace

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";
const std::string kOracle = AccessOracle();

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit status of a program (its output to /dev/null unless `out`).
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr, const std::string& input = "") {
    int pipeOut[2], pipeIn[2];
    if (pipe(pipeOut) != 0 || pipe(pipeIn) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeIn[0], 0);
        dup2(pipeOut[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(pipeOut[0]);
        close(pipeIn[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeOut[1]);
    close(pipeIn[0]);
    if (!input.empty() && write(pipeIn[1], input.data(), input.size()) < 0) return -1;
    close(pipeIn[1]);
    char buf[4096];
    for (ssize_t n; (n = read(pipeOut[0], buf, sizeof buf)) > 0;) {
        if (out) out->append(buf, size_t(n));
    }
    close(pipeOut[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveOracle() {
    static const bool have = fs::exists(kOracle) && RunProgram({"java", "-version"}) == 0;
    return have;
}

long ErrorOf(const std::function<void()>& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const jet::JetError& e) {
        if (message) *message = e.Description();
        return e.Number();
    }
    return 0;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/index_write_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Copy(const std::string& fixture) const {
        std::string path = Path(fs::path(fixture).filename());
        fs::copy_file(kFixtures + fixture, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }

private:
    std::string dir_;
};

uint32_t TableDefPage(const std::string& path, const std::string& table) {
    auto file = jet::AccessFile::Open(path);
    const jet::CatalogRow* row = file->FindObject(table, false);
    return row ? uint32_t(row->id) & 0x00FFFFFF : 0;
}

// A writer on a file's table: its rows and its indexes on one pager.
struct Writer {
    Writer(const std::string& path, const std::string& table)
        : pager(Pager::LockForWriting(path), path), space(pager), def(ReadTableDef(pager, TableDefPage(path, table))),
          rows(space, def, table), indexes(space, def, table) {}
    RowPointer Insert(const StoredValues& values) {
        indexes.CheckInsert(values);
        RowPointer at = rows.Insert(values);
        indexes.Insert(values, at);
        return at;
    }
    void Update(RowPointer at, const StoredValues& before, const StoredValues& after) {
        indexes.CheckUpdate(before, after, at);
        rows.Update(at, after);
        indexes.Update(before, after, at);
    }
    void Delete(RowPointer at, const StoredValues& values) {
        rows.Delete(at);
        indexes.Delete(values, at);
    }
    Pager pager;
    PageSpace space;
    TableDef def;
    TableWriter rows;
    TableIndexes indexes;
};

Bytes Le(uint64_t v, size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

// A row of `def` whose ID (its AutoNumber or first Long) is `id` and whose
// other values follow from `n` (the Double and Date/Time ones from `id`, in
// another order): text of about 36 characters, repeating every 1,500 rows.
StoredValues RowValues(const TableDef& def, int32_t id, unsigned n) {
    StoredValues values;
    bool idDone = false;
    for (const Column& c : def.columns) {
        switch (c.type) {
            case kColLong:
                values.push_back(Le(uint32_t(idDone ? int32_t(n * 3) : id), 4));
                idDone = true;
                break;
            case kColBool: values.push_back(Bytes{uint8_t(n % 2)}); break;
            case kColText: {
                char name[64];
                snprintf(name, sizeof name, "Customer %05u of the northern region", (n * 7919) % 1500);
                values.push_back(EncodeText(name, c.compressedText));
                break;
            }
            case kColMemo: values.push_back(EncodeText("note " + std::to_string(n), c.compressedText)); break;
            case kColDouble:
            case kColDateTime: {
                double d = 36000.25 + (uint32_t(id) * 7919u) % 6007u;
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                values.push_back(Le(bits, 8));
                break;
            }
            case kColFloat: {
                float f = 0.5f * float(n);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                values.push_back(Le(bits, 4));
                break;
            }
            default: values.push_back(c.Fixed() ? std::optional<Bytes>(Le(n, c.length)) : std::nullopt); break;
        }
    }
    return values;
}

// The number of levels of the tree rooted at `root`.
int Levels(const Pager& pager, uint32_t root) {
    int levels = 1;
    for (IndexPage page = ParseIndexPage(pager.Read(root), pager.Path()); !page.Leaf(); ++levels) {
        page = ParseIndexPage(pager.Read(page.entries.empty() ? page.tail : page.entries[0].child), pager.Path());
    }
    return levels;
}

// Every entry's key, in leaf order.
std::vector<Bytes> LeafKeys(const Pager& pager, uint32_t root) {
    IndexPage page = ParseIndexPage(pager.Read(root), pager.Path());
    while (!page.Leaf()) {
        page = ParseIndexPage(pager.Read(page.entries.empty() ? page.tail : page.entries[0].child), pager.Path());
    }
    std::vector<Bytes> keys;
    while (true) {
        for (const auto& e : page.entries) keys.push_back(e.key);
        if (page.next == 0) return keys;
        page = ParseIndexPage(pager.Read(page.next), pager.Path());
    }
}

// What the checker and (when there and `oracle`) the independent tool find
// wrong with the table's indexes in the file as committed.
std::vector<std::string> Problems(const std::string& path, const std::string& table, bool oracle = true) {
    int fd = open(path.c_str(), O_RDONLY);
    Pager reader(fd, path, true);
    std::vector<std::string> problems = CheckIndexes(reader, TableDefPage(path, table), table);
    std::string out;
    if (oracle && HaveOracle() && RunProgram({kOracle, "check", path, table}, &out) != 0) problems.push_back("access-oracle: " + out);
    return problems;
}

struct FileCase {
    const char* name;
    const char* fixture;  // a fixture, or else a file access-oracle makes in `format`:
    const char* format;   // with its table Rows, or with table Wide (a primary key of five
    const char* table;    // columns: Double, Double, Long, Double, Double; 41 bytes a key)
    int rows;             // the rows added
    int levels;           // the least depth its indexes reach
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class IndexWriteFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(IndexWriteFileTest, RowsAddedRemovedAndRekeyedKeepEveryIndex) {
    const FileCase& c = GetParam();
    TempDir dir;
    std::string path;
    if (c.fixture[0]) {
        path = dir.Copy(c.fixture);
    } else {
        if (!HaveOracle()) GTEST_SKIP() << "needs Java and access-oracle to make the file";
        path = dir.Path(std::string(c.name) + (std::string(c.format) == "V2000" ? ".mdb" : ".accdb"));
        if (std::string(c.table) == "Rows") {
            ASSERT_EQ(RunProgram({kOracle, "make-rows", path, c.format, "20"}), 0);
        } else {
            ASSERT_EQ(RunProgram({kOracle, "make-table", path, c.format, c.table, "A:DOUBLE*", "B:DOUBLE*", "C:LONG*",
                                  "E:DOUBLE*", "F:DOUBLE*", "N:LONG"}),
                      0);
        }
    }
    std::mt19937 rng(7);
    std::map<int32_t, std::pair<RowPointer, StoredValues>> live;
    {
        Writer w(path, c.table);
        std::string why = w.indexes.Unwritable();
        if (!why.empty()) GTEST_SKIP() << "indexes not writable here: " << why;
        // Rows whose IDs come in random order, after those the file holds.
        std::vector<int32_t> ids;
        for (int32_t id = 1000; id < 1000 + c.rows; ++id) ids.push_back(id);
        std::shuffle(ids.begin(), ids.end(), rng);
        for (size_t i = 0; i < ids.size(); ++i) {
            StoredValues v = RowValues(w.def, ids[i], unsigned(i));
            live[ids[i]] = {w.Insert(v), v};
        }
        w.rows.RaiseAutoNumber(7000);
        w.pager.Commit();
        int deepest = 0;
        for (const RealIndex& ix : w.indexes.Indexes().real) deepest = std::max(deepest, Levels(w.pager, ix.rootPage));
        EXPECT_GE(deepest, c.levels);
    }
    auto problems = Problems(path, c.table);
    EXPECT_TRUE(problems.empty()) << "after adding: " << problems.front();

    {
        // Most go, in random order.
        Writer w(path, c.table);
        std::vector<int32_t> ids;
        for (const auto& [id, row] : live) {
            if (id >= 1000) ids.push_back(id);
        }
        std::shuffle(ids.begin(), ids.end(), rng);
        for (size_t i = 0; i < ids.size() * 9 / 10; ++i) {
            w.Delete(live[ids[i]].first, live[ids[i]].second);
            live.erase(ids[i]);
        }
        w.pager.Commit();
    }
    problems = Problems(path, c.table);
    EXPECT_TRUE(problems.empty()) << "after removing: " << problems.front();

    {
        // The rest change keys: IDs moved past every other, other columns
        // rewritten.
        Writer w(path, c.table);
        std::map<int32_t, std::pair<RowPointer, StoredValues>> moved;
        unsigned n = 50000;
        for (auto& [id, row] : live) {
            if (id < 1000) {
                moved[id] = row;
                continue;
            }
            StoredValues after = RowValues(w.def, id + 10000, n++);
            w.Update(row.first, row.second, after);
            moved[id + 10000] = {row.first, after};
        }
        live = std::move(moved);
        w.rows.RaiseAutoNumber(17000);
        w.pager.Commit();
    }
    problems = Problems(path, c.table);
    EXPECT_TRUE(problems.empty()) << "after changing keys: " << problems.front();
}

INSTANTIATE_TEST_SUITE_P(
    Files, IndexWriteFileTest,
    ::testing::Values(FileCase{"Jet4Fixed", "jet4/fixedColumnsV2000.mdb", "", "Fixed", 1500, 2},
                      FileCase{"AceFixed", "ace/fixedColumnsV2016.accdb", "", "Fixed", 1500, 2},
                      FileCase{"Jet4Wide", "", "V2000", "Wide", 6000, 3},
                      FileCase{"AceRows", "", "V2010", "Rows", 6000, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IndexWriteRefusalTest, DuplicateAndNullLeaveTheFileAsItWas) {
    TempDir dir;
    std::string path = dir.Copy("jet4/fixedColumnsV2000.mdb");
    Bytes original = FileBytes(path);
    {
        Writer w(path, "Fixed");
        StoredValues fresh = RowValues(w.def, 500, 1);
        RowPointer at = w.Insert(fresh);
        StoredValues duplicate = RowValues(w.def, 500, 2);
        std::string message;
        EXPECT_EQ(ErrorOf([&] { w.indexes.CheckInsert(duplicate); }, &message), 3022);
        EXPECT_NE(message.find("Fixed"), std::string::npos) << message;
        EXPECT_NE(message.find("index '"), std::string::npos) << message;
        // Applied without its check, it is refused all the same, the
        // overlay kept as it was.
        auto before = w.pager.Overlay();
        EXPECT_EQ(ErrorOf([&] { w.indexes.Insert(duplicate, RowPointer{at.page, uint8_t(at.slot + 1)}); }), 3022);
        EXPECT_TRUE(w.pager.Overlay() == before);
        // A key changed to another row's.
        StoredValues other = RowValues(w.def, 501, 3);
        RowPointer at2 = w.Insert(other);
        EXPECT_EQ(ErrorOf([&] { w.indexes.CheckUpdate(other, duplicate, at2); }), 3022);
        EXPECT_EQ(ErrorOf([&] { w.indexes.CheckUpdate(fresh, duplicate, at); }), 0);
        StoredValues null = fresh;
        null[0].reset();
        EXPECT_EQ(ErrorOf([&] { w.indexes.CheckInsert(null); }, &message), 3058);
        EXPECT_NE(message.find("Fixed"), std::string::npos) << message;
        EXPECT_EQ(w.indexes.Find(w.indexes.Indexes().real[0].number, RowKey(w.def, w.indexes.Indexes().real[0], fresh,
                                                                           w.pager.Format(), "Fixed")),
                  std::vector<RowPointer>{at});
        w.pager.Discard();
    }
    EXPECT_TRUE(FileBytes(path) == original);
}

// Access stores a few leaves with the prefix their entries share left out,
// entries that would not fit whole (both leaves of MSysQueries' index in
// this file): rows taken out shrink them, the same rows put back split them.
TEST(IndexWriteSharedPrefixTest, LeavesStoredWithASharedPrefixShrinkAndSplit) {
    TempDir dir;
    std::string path = dir.Copy("linked/odbcLinkerTestV2007.accdb");
    {
        Writer w(path, "MSysQueries");
        ASSERT_TRUE(w.indexes.Unwritable().empty()) << w.indexes.Unwritable();
        const RealIndex& ix = w.indexes.Indexes().real.at(0);
        ASSERT_EQ(Levels(w.pager, ix.rootPage), 2);
        std::vector<StoredRow> rows = ReadTableRows(w.pager, w.def);
        std::vector<StoredValues> taken;
        for (size_t i = 0; i < rows.size(); i += 20) {
            taken.push_back(w.rows.Read(rows[i].slot));
            w.Delete(rows[i].slot, taken.back());
        }
        w.pager.Commit();
        auto problems = Problems(path, "MSysQueries");
        EXPECT_TRUE(problems.empty()) << problems.front();
        for (const StoredValues& v : taken) w.Insert(v);
        w.pager.Commit();
    }
    auto problems = Problems(path, "MSysQueries");
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// The Fixed table's one index (its primary key on ID) made a plain index
// with these flags in a copy: the flag byte of its block in the definition,
// the type of its logical index 0 (no primary key).
void MakePlainIndex(const std::string& path, uint8_t flags) {
    uint32_t tdef = TableDefPage(path, "Fixed");
    Pager pager(Pager::LockForWriting(path), path);
    IndexDefs defs = ReadIndexDefs(pager, tdef);
    ASSERT_EQ(defs.real.size(), 1u);
    Page page = pager.Read(tdef);
    for (size_t at = 63; at + 13 < page.size(); ++at) {
        if (Get32(&page[at]) != defs.real[0].usageMap || Get32(&page[at + 4]) != defs.real[0].rootPage) continue;
        // The block: 4 bytes, 10 columns of 3, the map, the root, 4 bytes, the flags.
        page[at + 12] = flags;
        size_t logical = at - 34 + 52;
        page[logical + 23] = 0;
        break;
    }
    pager.Put(tdef, page);
    pager.Commit();
    defs = ReadIndexDefs(pager, tdef);
    ASSERT_EQ(defs.real[0].flags, flags);
    ASSERT_EQ(defs.logical[0].type, 0);
}

// Rows whose key is NULL: in a unique index each has an entry, the key
// counted once; in one that ignores NULLs none has.
TEST(IndexWriteNullTest, NullKeysInUniqueIndexes) {
    for (uint8_t flags : {uint8_t(0x01), uint8_t(0x03)}) {
        SCOPED_TRACE(int(flags));
        TempDir dir;
        std::string path = dir.Copy("jet4/fixedColumnsV2000.mdb");
        MakePlainIndex(path, flags);
        size_t entries = 0;
        uint32_t count = 0;
        {
            Writer w(path, "Fixed");
            const RealIndex& ix = w.indexes.Indexes().real[0];
            entries = LeafKeys(w.pager, ix.rootPage).size();
            count = Get32(&w.pager.Read(w.def.page)[ix.uniqueCountOffset]);
            for (unsigned n = 0; n < 3; ++n) {
                StoredValues v = RowValues(w.def, 0, n);
                v[0].reset();
                w.Insert(v);
            }
            StoredValues taken = RowValues(w.def, 1, 9);
            EXPECT_EQ(ErrorOf([&] { w.indexes.CheckInsert(taken); }), 3022);
            w.pager.Commit();
            bool ignored = flags & 0x02;
            EXPECT_EQ(LeafKeys(w.pager, ix.rootPage).size(), entries + (ignored ? 0 : 3));
            EXPECT_EQ(Get32(&w.pager.Read(w.def.page)[ix.uniqueCountOffset]), count + (ignored ? 0 : 1));
        }
        // access-oracle's check wants an entry for every row whatever the
        // flags (its own writer's rows fail it so too).
        auto problems = Problems(path, "Fixed", !(flags & 0x02));
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

// The same rows added by access-oracle on one copy and here on another: the
// same entries in the same order, the same unique-entry counts.
class IndexWriteOracleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(IndexWriteOracleTest, SameEntriesAsTheIndependentWriter) {
    if (!HaveOracle()) GTEST_SKIP() << "needs Java and access-oracle";
    const std::string table = GetParam();
    TempDir dir;
    std::string ours = dir.Path("ours.mdb"), theirs = dir.Path("theirs.mdb");
    if (table == "Rows") {
        ASSERT_EQ(RunProgram({kOracle, "make-rows", ours, "V2000", "1"}), 0);
    } else {
        ASSERT_EQ(RunProgram({kOracle, "make-table", ours, "V2000", table, "A:DOUBLE*", "B:DOUBLE*", "C:LONG*",
                              "E:DOUBLE*", "F:DOUBLE*", "N:LONG"}),
                  0);
    }
    fs::copy_file(ours, theirs);
    std::string tsv;
    {
        Writer w(ours, table);
        if (!w.indexes.Unwritable().empty()) GTEST_SKIP() << w.indexes.Unwritable();
        std::vector<int32_t> ids;
        for (int32_t id = 2; id < 3002; ++id) ids.push_back(id);
        if (table != "Rows") std::shuffle(ids.begin(), ids.end(), std::mt19937(3));
        for (unsigned n = 0; n < ids.size(); ++n) {
            int32_t id = table == "Rows" ? w.rows.NextAutoNumber() : ids[n];
            w.Insert(RowValues(w.def, id, n));
            double d = 36000.25 + (uint32_t(id) * 7919u) % 6007u;
            char line[160];
            if (table == "Rows") {
                snprintf(line, sizeof line, "0\tCustomer %05u of the northern region\t%u\t%.2f\t2000-01-01T00:00\t%s\tnote %u\n",
                         (n * 7919) % 1500, n * 3, d, n % 2 ? "true" : "false", n);
            } else {
                snprintf(line, sizeof line, "%.2f\t%.2f\t%d\t%.2f\t%.2f\t%u\n", d, d, id, d, d, n * 3);
            }
            tsv += line;
        }
        w.pager.Commit();
    }
    std::string out;
    ASSERT_EQ(RunProgram({kOracle, "add-rows", theirs, table}, &out, tsv), 0) << out;
    auto problems = Problems(ours, table);
    EXPECT_TRUE(problems.empty()) << problems.front();
    problems = Problems(theirs, table);
    EXPECT_TRUE(problems.empty()) << problems.front();
    int fa = open(ours.c_str(), O_RDONLY), fb = open(theirs.c_str(), O_RDONLY);
    Pager a(fa, ours, true), b(fb, theirs, true);
    uint32_t tdef = TableDefPage(ours, table);
    ASSERT_EQ(tdef, TableDefPage(theirs, table));
    IndexDefs da = ReadIndexDefs(a, tdef), db = ReadIndexDefs(b, tdef);
    ASSERT_EQ(da.real.size(), db.real.size());
    Page ta = a.Read(tdef), tb = b.Read(tdef);
    for (size_t i = 0; i < da.real.size(); ++i) {
        std::vector<Bytes> ka = LeafKeys(a, da.real[i].rootPage), kb = LeafKeys(b, db.real[i].rootPage);
        EXPECT_EQ(ka.size(), table == "Rows" ? 3001u : 3000u);
        EXPECT_TRUE(ka == kb) << "index " << i;
        uint32_t at = da.real[i].uniqueCountOffset;
        EXPECT_EQ(Get32(&ta[at]), Get32(&tb[at])) << "unique-entry count of index " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, IndexWriteOracleTest, ::testing::Values("Wide", "Rows"));

}  // namespace
