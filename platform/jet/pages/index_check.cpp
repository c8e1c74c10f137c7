#include "platform/jet/pages/index_check.h"

#include <memory>
#include <set>

#include "platform/jet/pages/index_def.h"
#include "platform/jet/pages/index_keys.h"
#include "platform/jet/pages/index_page.h"
#include "platform/jet/pages/index_walk.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// Problems reported for one index before the rest are only counted.
constexpr size_t kReportedPerIndex = 20;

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

// The global map: bit set = page free.
std::vector<bool> FreePages(const Pager& file) {
    std::vector<bool> free(file.PageCount(), false);
    for (uint32_t n : ReadUsageMap(file, RowPointer{1, 0}.Word())) free[n] = true;
    return free;
}

// Collects the problems of one index (or table), naming it; the first
// kReportedPerIndex in full, the rest counted.
class Report {
public:
    explicit Report(std::string who) : who_(std::move(who)) {}
    void operator()(const std::string& what) {
        if (lines_.size() < kReportedPerIndex) lines_.push_back(who_ + ": " + what);
        else ++dropped_;
    }
    // Adds the problems to `out`.
    void MoveTo(std::vector<std::string>& out) {
        if (dropped_) lines_.push_back(who_ + ": " + std::to_string(dropped_) + " problems more");
        for (std::string& l : lines_) out.push_back(std::move(l));
        lines_.clear();
        dropped_ = 0;
    }

private:
    std::string who_;
    std::vector<std::string> lines_;
    size_t dropped_ = 0;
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

bool AllNullKey(const Bytes& key, size_t columns) {
    if (key.size() != columns) return false;
    for (uint8_t b : key) {
        if (b != 0x00 && b != 0xFF) return false;
    }
    return true;
}

// Calls fn(slot, bytes) for every live row of the table, by the address
// the table lists it at (an overflow pointer followed to the row's bytes;
// a pointer's target not listed again), one row at a time; bad(slot, error)
// for a row whose pointer leads nowhere.
template <class Fn, class Bad>
void ForEachLiveRow(const Pager& file, const TableDef& def, Fn fn, Bad bad) {
    std::vector<uint32_t> pages;
    std::set<uint32_t> targets;
    for (uint32_t n : ReadUsageMap(file, def.usageMap)) {
        Page p = file.Read(n);
        DataPageView v(p, file.Format());
        if (!v.IsData() || v.IsLongValue() || v.TableDefPage() != def.page) continue;
        if (std::string bad = v.CheckInvariants(); !bad.empty()) {
            FailDamaged(file.Path(), "data page " + std::to_string(n) + ": " + bad);
        }
        if (v.RowCount() > 256) FailDamaged(file.Path(), "data page " + std::to_string(n) + " has too many rows");
        pages.push_back(n);
        for (unsigned s = 0; s < v.RowCount(); ++s) {
            if (v.Deleted(s) || !v.Overflow(s)) continue;
            if (v.End(s) - v.Start(s) < 4) FailDamaged(file.Path(), "an overflow pointer is cut short");
            targets.insert(Get32(&p[v.Start(s)]));
        }
    }
    for (uint32_t n : pages) {
        Page p = file.Read(n);
        DataPageView v(p, file.Format());
        for (unsigned s = 0; s < v.RowCount(); ++s) {
            RowPointer here{n, uint8_t(s)};
            if (v.Deleted(s)) continue;
            if (v.Overflow(s)) {
                Bytes bytes;
                try {
                    bytes = ReadRowBytes(file, RowPointer::FromWord(Get32(&p[v.Start(s)])), true);
                } catch (const JetError& e) {
                    bad(here, e);
                    continue;
                }
                fn(here, bytes);
            } else if (!targets.count(here.Word())) {
                fn(here, Bytes(p.begin() + v.Start(s), p.begin() + v.End(s)));
            }
        }
    }
}

// One real index checked: its tree walked at once, then each live row
// matched against its entries (Row), then the entries no row claimed
// (Finish).
class IndexCheck {
public:
    IndexCheck(const Pager& file, const TableDef& def, const IndexDefs& defs, const RealIndex& real,
               const std::vector<bool>& free, const std::string& table)
        : file_(file), def_(def), real_(real), table_(table),
          report_("Table '" + table + "', index '" + IndexName(defs, real) + "'"),
          unwritable_(UnwritableReason(def, real)), values_(def.columns.size()) {
        std::set<uint32_t> owned;
        try {
            std::vector<uint32_t> pages = ReadUsageMap(file, real.usageMap);
            owned.insert(pages.begin(), pages.end());
        } catch (const JetError& e) {
            report_("its usage map: " + e.Description());
        }
        IndexWalk walk(file, def.page, free, owned, [this](const std::string& what) { report_(what); });
        walk.Run(real.rootPage);
        for (uint32_t n : owned) {
            if (free[n] && !walk.Reached(n)) {
                report_("page " + std::to_string(n) + " of its usage map is free in the global map");
            }
        }
        const std::vector<IndexEntry>& entries = walk.Entries();
        for (size_t i = 1; real.Unique() && i < entries.size(); ++i) {
            const Bytes& k = entries[i].key;
            if (k == entries[i - 1].key && !AllNullKey(k, real.columns.size())) {
                report_("the unique key " + Hex(k) + " is held twice");
            }
        }
        for (const IndexEntry& e : entries) {
            if (!byRow_.emplace(e.row.Word(), e.key).second) report_("the row at " + Place(e.row) + " has two entries");
        }
        for (uint16_t number : real.columns) {
            size_t at = 0;
            if (!ColumnNumbered(def, number, &at)) {
                report_("it names a field (" + std::to_string(number) + ") the table does not have");
                usable_ = false;
            }
            at_.push_back(at);
        }
    }

    void Row(RowPointer slot, const RowImage& image) {
        if (!usable_) return;
        bool allNull = true, readable = true;
        for (size_t at : at_) {
            const Column& c = def_.columns[at];
            std::optional<Bytes>& v = values_[at];
            if (c.type == kColBool) {  // never Null
                v = Bytes{uint8_t(image.IsNull(c) ? 0 : 1)};
                allNull = false;
                continue;
            }
            v = image.Value(c);
            if (v && (c.type == kColMemo || c.type == kColOle) && unwritable_.empty()) {
                try {
                    v = ReadLongValue(file_, *v);
                } catch (const JetError& e) {
                    report_("the row at " + Place(slot) + ": " + e.Description());
                    readable = false;
                }
            }
            allNull = allNull && !v;
        }
        auto found = byRow_.find(slot.Word());
        if (real_.IgnoreNulls() && allNull) {
            if (found != byRow_.end()) {
                report_("the row at " + Place(slot) + " has an entry though its key is all Null");
                byRow_.erase(found);
            }
            return;
        }
        if (found == byRow_.end()) {
            report_("the row at " + Place(slot) + " has no entry");
            return;
        }
        if (readable && unwritable_.empty()) {
            Bytes key = RowKey(def_, real_, values_, file_.Format(), table_);
            if (key != found->second) {
                report_("the row at " + Place(slot) + " is stored with the key " + Hex(found->second) +
                        " where its values make " + Hex(key));
            }
        }
        byRow_.erase(found);
    }

    // A row that could not be read: its entry is not reported.
    void Skip(RowPointer slot) { byRow_.erase(slot.Word()); }

    // The problems found so far, when the rows could not all be read (the
    // entries no row claimed are not reported then).
    void Abandon(std::vector<std::string>& problems) { report_.MoveTo(problems); }

    void Finish(std::vector<std::string>& problems) {
        for (const auto& [word, key] : byRow_) {
            report_("the entry for " + Place(RowPointer::FromWord(word)) + " names no live row");
        }
        byRow_.clear();
        report_.MoveTo(problems);
    }

private:
    const Pager& file_;
    const TableDef& def_;
    const RealIndex& real_;
    const std::string& table_;
    Report report_;
    std::string unwritable_;
    std::map<uint32_t, Bytes> byRow_;  // key of each entry, by its row's address
    std::vector<size_t> at_;           // the key columns' places in def.columns
    std::vector<std::optional<Bytes>> values_;
    bool usable_ = true;
};

}  // namespace

std::vector<std::string> CheckIndexes(const Pager& file, uint32_t tdefPage, const std::string& table) {
    std::vector<std::string> problems;
    Report tableReport("Table '" + table + "'");
    TableDef def;
    IndexDefs defs;
    std::vector<bool> free;
    std::vector<std::unique_ptr<IndexCheck>> checks;  // refer to the three above
    try {
        def = ReadTableDef(file, tdefPage);
        defs = ReadIndexDefs(file, tdefPage);
        if (defs.real.empty()) return problems;
        free = FreePages(file);
        for (const RealIndex& real : defs.real) {
            checks.push_back(std::make_unique<IndexCheck>(file, def, defs, real, free, table));
        }
        auto bad = [&](RowPointer slot, const JetError& e) {
            tableReport("the row at " + Place(slot) + ": " + e.Description());
            for (auto& c : checks) c->Skip(slot);
        };
        ForEachLiveRow(
            file, def,
            [&](RowPointer slot, const Bytes& bytes) {
                RowImage image;
                try {
                    image = CrackRow(bytes, def, file.Format(), file.Path());
                } catch (const JetError& e) {
                    bad(slot, e);
                    return;
                }
                for (auto& c : checks) c->Row(slot, image);
            },
            bad);
        tableReport.MoveTo(problems);
        for (auto& c : checks) c->Finish(problems);
    } catch (const JetError& e) {
        tableReport(e.Description());
        tableReport.MoveTo(problems);
        for (auto& c : checks) c->Abandon(problems);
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

void CheckPages(const Pager& file, uint32_t tdefPage, const std::vector<uint32_t>& dataPages, bool strict,
                Report& report) {
    try {
        TableDef def = ReadTableDef(file, tdefPage);
        std::vector<bool> free = FreePages(file);
        std::vector<uint32_t> ownedPages = ReadUsageMap(file, def.usageMap);
        std::set<uint32_t> owned(ownedPages.begin(), ownedPages.end());
        for (uint32_t n : ownedPages) {
            if (free[n]) report("page " + std::to_string(n) + " of its usage map is free in the global map");
        }
        for (uint32_t n : ReadUsageMap(file, def.freeSpaceMap)) {
            if (!owned.count(n)) report("page " + std::to_string(n) + " of its map of pages with room is not its own");
        }
        // Each Memo and OLE field's long-value pages.
        for (const Column& c : def.columns) {
            if (c.longValueMap == 0) continue;
            for (uint32_t n : ReadUsageMap(file, c.longValueMap)) {
                const std::string at = "long-value page " + std::to_string(n) + " of its field " + c.name;
                if (free[n]) report(at + " is free in the global map");
                Page p = file.Read(n);
                DataPageView v(p, file.Format());
                if (!v.IsLongValue()) report(at + " is no long-value page");
                else if (std::string why = v.CheckInvariants(); !why.empty()) report(at + ": " + why);
            }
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
            if (strict && live && !free[n] && !owned.count(n)) {
                report("data page " + std::to_string(n) + " holds rows of the table but its usage map leaves it out");
            }
        }
    } catch (const JetError& e) {
        report(e.Description());
    }
}

}  // namespace

std::vector<std::string> CheckTablePages(const Pager& file, uint32_t tdefPage, const std::string& table,
                                         const std::vector<uint32_t>& dataPages, bool strict) {
    std::vector<std::string> problems;
    Report report("Table '" + table + "'");
    CheckPages(file, tdefPage, dataPages, strict, report);
    report.MoveTo(problems);
    return problems;
}

}  // namespace jet::access
