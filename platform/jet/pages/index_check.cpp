#include "platform/jet/pages/index_check.h"

#include <set>

#include "platform/jet/pages/index_def.h"
#include "platform/jet/pages/index_keys.h"
#include "platform/jet/pages/index_page.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// Problems reported for one index before the rest are only counted.
constexpr size_t kReportedPerIndex = 20;
constexpr int kDeepest = 16;

std::string Place(RowPointer r) { return "page " + std::to_string(r.page) + " slot " + std::to_string(r.slot); }

std::string Hex(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < b.size() && i < 48; ++i) {
        if (i) out += ' ';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    if (b.size() > 48) out += " ...";
    return out;
}

// Entries order by their key bytes (unsigned), then their row's page and slot.
bool Before(const IndexEntry& a, const IndexEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.row.page != b.row.page) return a.row.page < b.row.page;
    return a.row.slot < b.row.slot;
}

// The global map: bit set = page free.
std::vector<bool> FreePages(const Pager& file) {
    std::vector<bool> free(file.PageCount(), false);
    for (uint32_t n : ReadUsageMap(file, RowPointer{1, 0}.Word())) free[n] = true;
    return free;
}

// Collects the problems of one index, naming it.
class Report {
public:
    Report(std::vector<std::string>& out, std::string who) : out_(out), who_(std::move(who)) {}
    ~Report() {
        if (dropped_) out_.push_back(who_ + ": " + std::to_string(dropped_) + " problems more");
    }
    void operator()(const std::string& what) {
        if (count_++ < kReportedPerIndex) out_.push_back(who_ + ": " + what);
        else ++dropped_;
    }

private:
    std::vector<std::string>& out_;
    std::string who_;
    size_t count_ = 0, dropped_ = 0;
};

// The walk of one index's tree from its root: the pages in order, the leaf
// entries in order.
class TreeWalk {
public:
    TreeWalk(const Pager& file, uint32_t tdefPage, const std::vector<bool>& free, const std::set<uint32_t>& owned,
             Report& report)
        : file_(file), tdefPage_(tdefPage), free_(free), owned_(owned), report_(report) {}

    void Run(uint32_t root) {
        Walk(root, 0);
        for (size_t i = 0; i < leaves_.size(); ++i) {
            const Leaf& l = leaves_[i];
            uint32_t prev = i ? leaves_[i - 1].page : 0, next = i + 1 < leaves_.size() ? leaves_[i + 1].page : 0;
            if (l.prev != prev || l.next != next) {
                report_("leaf page " + std::to_string(l.page) + " links to " + std::to_string(l.prev) + " and " +
                        std::to_string(l.next) + " where its neighbours are " + std::to_string(prev) + " and " +
                        std::to_string(next));
            }
            if (i && !entries.empty() && l.firstEntry > 0 && l.firstEntry < entries.size() &&
                !Before(entries[l.firstEntry - 1], entries[l.firstEntry])) {
                report_("the first entry of leaf page " + std::to_string(l.page) +
                        " does not sort after the last of the page before it");
            }
        }
    }

    std::vector<IndexEntry> entries;  // the leaves' entries, in order

private:
    struct Sub {
        bool ok = false, hasLast = false, leaf = false;
        IndexEntry last;  // the subtree's greatest entry
        uint32_t prev = 0, next = 0;
    };
    struct Leaf {
        uint32_t page, prev, next;
        size_t firstEntry;
    };

    Sub Walk(uint32_t number, int depth) {
        Sub out;
        if (depth > kDeepest) {
            report_("the tree is deeper than " + std::to_string(kDeepest) + " levels");
            return out;
        }
        if (number == 0 || number >= file_.PageCount()) {
            report_("it names page " + std::to_string(number) + ", which the file does not have");
            return out;
        }
        if (!seen_.insert(number).second) {
            report_("page " + std::to_string(number) + " is reached twice");
            return out;
        }
        if (!owned_.count(number)) report_("page " + std::to_string(number) + " is not in the index's usage map");
        if (free_[number]) report_("page " + std::to_string(number) + " is free in the global map");
        const std::string at = "page " + std::to_string(number);
        Page page = file_.Read(number);
        IndexPage ip;
        try {
            ip = ParseIndexPage(page, file_.Path());
        } catch (const JetError& e) {
            report_(at + ": " + e.Description());
            return out;
        }
        if (ip.tdefPage != tdefPage_) report_(at + " names table definition " + std::to_string(ip.tdefPage));
        if (Get16(&page[2]) != file_.PageSize() - 480 - StoredEntriesEnd(page)) {
            report_(at + ": its free-space field does not match its entries");
        }
        for (size_t i = 1; i < ip.entries.size(); ++i) {
            if (!Before(ip.entries[i - 1], ip.entries[i])) {
                report_(at + ": entry " + std::to_string(i) + " does not sort after the one before it");
                break;
            }
        }
        out.ok = true;
        out.leaf = ip.Leaf();
        out.prev = ip.prev;
        out.next = ip.next;
        if (ip.Leaf()) {
            if (leafDepth_ < 0) leafDepth_ = depth;
            else if (leafDepth_ != depth) report_("leaf " + at + " lies at another depth than the first leaf");
            leaves_.push_back({number, ip.prev, ip.next, entries.size()});
            entries.insert(entries.end(), ip.entries.begin(), ip.entries.end());
            if (!ip.entries.empty()) {
                out.hasLast = true;
                out.last = ip.entries.back();
            }
            return out;
        }
        if (ip.tail == 0) report_("node " + at + " has no child tail");
        std::vector<Sub> children;
        for (size_t i = 0; i < ip.entries.size(); ++i) {
            const IndexEntry& e = ip.entries[i];
            Sub c = Walk(e.child, depth + 1);
            if (c.ok && c.hasLast && (c.last.key != e.key || !(c.last.row == e.row))) {
                report_("entry " + std::to_string(i) + " of node " + at + " is not the last entry of its child page " +
                        std::to_string(e.child));
            }
            if (c.ok && !c.hasLast) report_("child page " + std::to_string(e.child) + " of node " + at + " is empty");
            children.push_back(c);
        }
        if (ip.tail != 0) {
            Sub t = Walk(ip.tail, depth + 1);
            if (t.ok && t.hasLast && !ip.entries.empty() && !Before(ip.entries.back(), t.last)) {
                report_("the child tail of node " + at + " does not hold its greatest entries");
            }
            children.push_back(t);
            out.hasLast = t.hasLast;
            out.last = t.last;
        } else if (!children.empty()) {
            out.hasLast = children.back().hasLast;
            out.last = children.back().last;
        }
        // Node pages link to their siblings under the same parent.
        std::vector<uint32_t> pages;
        for (const IndexEntry& e : ip.entries) pages.push_back(e.child);
        pages.push_back(ip.tail);
        for (size_t i = 0; i + 1 < children.size(); ++i) {
            const Sub& a = children[i];
            const Sub& b = children[i + 1];
            if (a.ok && b.ok && !a.leaf && !b.leaf && (a.next != pages[i + 1] || b.prev != pages[i])) {
                report_("node pages " + std::to_string(pages[i]) + " and " + std::to_string(pages[i + 1]) +
                        " under " + at + " do not link to each other");
            }
        }
        return out;
    }

    const Pager& file_;
    uint32_t tdefPage_;
    const std::vector<bool>& free_;
    const std::set<uint32_t>& owned_;
    Report& report_;
    std::set<uint32_t> seen_;
    std::vector<Leaf> leaves_;
    int leafDepth_ = -1;
};

// The index's names: those of the logical indexes over it.
std::string IndexName(const IndexDefs& defs, const RealIndex& real) {
    std::string name;
    for (const LogicalIndex& l : defs.logical) {
        if (l.realIndex != real.number) continue;
        if (!name.empty()) name += ", ";
        name += l.name;
    }
    return name.empty() ? "#" + std::to_string(real.number) : name;
}

const Column* ColumnNumbered(const TableDef& def, uint16_t number, size_t* at) {
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (def.columns[i].number == number) {
            *at = i;
            return &def.columns[i];
        }
    }
    return nullptr;
}

// A row cracked once, its indexed values read as the key encoder takes them.
struct LiveRow {
    RowPointer slot;
    RowImage image;
};

bool AllNullKey(const Bytes& key, size_t columns) {
    if (key.size() != columns) return false;
    for (uint8_t b : key) {
        if (b != 0x00 && b != 0xFF) return false;
    }
    return true;
}

void CheckOneIndex(const Pager& file, const TableDef& def, const IndexDefs& defs, const RealIndex& real,
                   const std::vector<LiveRow>& rows, const std::vector<bool>& free, const std::string& table,
                   std::vector<std::string>& problems) {
    Report report(problems, "table '" + table + "', index '" + IndexName(defs, real) + "'");
    std::set<uint32_t> owned;
    try {
        std::vector<uint32_t> pages = ReadUsageMap(file, real.usageMap);
        owned.insert(pages.begin(), pages.end());
    } catch (const JetError& e) {
        report("its usage map: " + e.Description());
    }
    TreeWalk walk(file, def.page, free, owned, report);
    walk.Run(real.rootPage);

    if (real.Unique()) {
        for (size_t i = 1; i < walk.entries.size(); ++i) {
            const Bytes& k = walk.entries[i].key;
            if (k == walk.entries[i - 1].key && !AllNullKey(k, real.columns.size())) {
                report("the unique key " + Hex(k) + " is held twice");
            }
        }
    }

    std::map<uint32_t, const IndexEntry*> byRow;
    for (const IndexEntry& e : walk.entries) {
        if (!byRow.emplace(e.row.Word(), &e).second) report("the row at " + Place(e.row) + " has two entries");
    }
    const std::string unwritable = UnwritableReason(def, real);
    std::vector<size_t> at(real.columns.size(), 0);
    for (size_t k = 0; k < real.columns.size(); ++k) {
        if (!ColumnNumbered(def, real.columns[k], &at[k])) {
            report("it names a field (" + std::to_string(real.columns[k]) + ") the table does not have");
            return;
        }
    }
    std::vector<std::optional<Bytes>> values(def.columns.size());
    for (const LiveRow& row : rows) {
        bool allNull = true, readable = true;
        for (size_t k = 0; k < at.size(); ++k) {
            const Column& c = def.columns[at[k]];
            std::optional<Bytes>& v = values[at[k]];
            if (c.type == kColBool) {
                v = Bytes{uint8_t(row.image.IsNull(c) ? 0 : 1)};
                allNull = false;
                continue;
            }
            v = row.image.Value(c);
            if (v && (c.type == kColMemo || c.type == kColOle) && unwritable.empty()) {
                try {
                    v = ReadLongValue(file, *v);
                } catch (const JetError& e) {
                    report("the row at " + Place(row.slot) + ": " + e.Description());
                    readable = false;
                }
            }
            allNull = allNull && !v;
        }
        auto found = byRow.find(row.slot.Word());
        if (real.IgnoreNulls() && allNull) {
            if (found != byRow.end()) {
                report("the row at " + Place(row.slot) + " has an entry though its key is all Null");
                byRow.erase(found);
            }
            continue;
        }
        if (found == byRow.end()) {
            report("the row at " + Place(row.slot) + " has no entry");
            continue;
        }
        if (readable && unwritable.empty()) {
            Bytes key = RowKey(def, real, values, file.Format(), table);
            if (key != found->second->key) {
                report("the row at " + Place(row.slot) + " is stored with the key " + Hex(found->second->key) +
                       " where its values make " + Hex(key));
            }
        }
        byRow.erase(found);
    }
    for (const auto& [word, entry] : byRow) {
        report("the entry for " + Place(entry->row) + " names no live row");
    }
}

}  // namespace

std::vector<std::string> CheckIndexes(const Pager& file, uint32_t tdefPage, const std::string& table) {
    std::vector<std::string> problems;
    TableDef def;
    IndexDefs defs;
    std::vector<bool> free;
    std::vector<LiveRow> rows;
    try {
        def = ReadTableDef(file, tdefPage);
        defs = ReadIndexDefs(file, tdefPage);
        if (defs.real.empty()) return problems;
        free = FreePages(file);
        for (StoredRow& r : ReadTableRows(file, def)) {
            rows.push_back({r.slot, CrackRow(r.bytes, def, file.Format(), file.Path())});
        }
    } catch (const JetError& e) {
        problems.push_back("table '" + table + "': " + e.Description());
        return problems;
    }
    for (const RealIndex& real : defs.real) {
        try {
            CheckOneIndex(file, def, defs, real, rows, free, table, problems);
        } catch (const JetError& e) {
            problems.push_back("table '" + table + "', index '" + IndexName(defs, real) + "': " + e.Description());
        }
    }
    return problems;
}

std::map<uint32_t, std::vector<uint32_t>> DataPagesByTable(const Pager& file) {
    std::map<uint32_t, std::vector<uint32_t>> out;
    for (uint32_t n = 1; n < file.PageCount(); ++n) {
        Page p = file.Read(n);
        DataPageView v(p, file.Format());
        if (v.IsData() && !v.IsLongValue()) out[v.TableDefPage()].push_back(n);
    }
    return out;
}

namespace {

void CheckPages(const Pager& file, uint32_t tdefPage, const std::vector<uint32_t>& dataPages, Report& report) {
    try {
        TableDef def = ReadTableDef(file, tdefPage);
        std::vector<bool> free = FreePages(file);
        std::vector<uint32_t> ownedPages = ReadUsageMap(file, def.usageMap);
        std::set<uint32_t> owned(ownedPages.begin(), ownedPages.end());
        for (uint32_t n : ownedPages) {
            if (free[n]) report("page " + std::to_string(n) + " of its usage map is free in the global map");
        }
        for (uint32_t n : dataPages) {
            Page p = file.Read(n);
            DataPageView v(p, file.Format());
            if (std::string why = v.CheckInvariants(); !why.empty()) {
                report("data page " + std::to_string(n) + ": " + why);
                continue;
            }
            bool live = false;
            for (unsigned s = 0; s < v.RowCount() && !live; ++s) live = !v.Deleted(s);
            // A page the global map calls free is left over from rows
            // deleted long ago; its bytes stay until it is used again.
            if (live && !free[n] && !owned.count(n)) {
                report("data page " + std::to_string(n) + " holds rows of the table but its usage map leaves it out");
            }
        }
    } catch (const JetError& e) {
        report(e.Description());
    }
}

}  // namespace

std::vector<std::string> CheckTablePages(const Pager& file, uint32_t tdefPage, const std::string& table,
                                         const std::vector<uint32_t>& dataPages) {
    std::vector<std::string> problems;
    {
        Report report(problems, "table '" + table + "'");  // reports what it dropped when it goes
        CheckPages(file, tdefPage, dataPages, report);
    }
    return problems;
}

}  // namespace jet::access
