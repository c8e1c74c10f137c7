#include "platform/jet/pages/link_rewrite.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/long_value_space.h"
#include "platform/jet/pages/page_edits.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

constexpr int16_t kTypeLinkedTable = 6;
// A new memo value longer than this many stored bytes goes to a record of
// its own on a long-value page, as Access stores long link paths.
constexpr size_t kMaxInlineLongValue = 64;


[[noreturn]] void Refuse(long number, const std::string& path, const std::string& link, const std::string& why) {
    throw JetError(number, "Cannot re-point the link '" + link + "' in '" + path + "': " + why +
                               ". The file was not changed.");
}

const Column& CatalogColumn(const TableDef& cat, const Pager& file, const char* name, uint8_t type) {
    const Column* c = cat.Find(name);
    if (c == nullptr || c->type != type || (type != kColInt && c->Fixed())) {
        FailDamaged(file.Path(), std::string("MSysObjects has no usable column ") + name);
    }
    return *c;
}

// Why a way of placing the new values failed; another way may still work.
struct NoPlace {
    std::string why;
};

// How one attempt places the row: short memo values inline or in records,
// and the row kept where it is or moved to another page of the catalogue.
struct Placement {
    size_t maxInline;
    bool move;
};

// What a rewrite asked for, to be checked once every change is planned.
struct Requested {
    RowPointer slot;  // the link's row, where the catalogue lists it
    LinkValues values;
};

class Rewrite {
public:
    Rewrite(const Pager& file, const std::string& link) : file_(file), link_(link), edits_(file) {}

    // The new content of every page the rewrite changes (decoded).
    std::map<uint32_t, Page> Plan(const LinkValues& values);
    // The link's row, found by Plan.
    RowPointer Slot() const { return slot_; }

private:
    // Places the values in memory; throws NoPlace when this way cannot.
    void TryPlace(const StoredRow& found, const TableDef& cat, const LinkValues& values, bool move);
    // Puts the row's new bytes on another data page of the catalogue and
    // points its slot there.
    void MoveRow(const StoredRow& found, const Bytes& row);
    void SetText(RowImage& row, const Column& c, const std::optional<std::string>& text);
    void SetMemo(RowImage& row, const Column& c, const std::optional<std::string>& text);
    void CheckPage(uint32_t n, const std::set<uint32_t>& changedSlots);
    // Stores `data` as a new record on a long-value page MSysObjects already
    // uses; NoPlace when none has the room.
    RowPointer NewRecord(const Bytes& data, const Column& c);
    [[noreturn]] void NoRoom(const std::string& why) { throw NoPlace{why}; }

    const Pager& file_;
    std::string link_;
    PageEdits edits_;
    std::optional<LongValueSpace> records_;  // on the long-value pages MSysObjects' columns list
    RowPointer slot_;
    std::set<uint32_t> longValuePages_;  // the long-value pages MSysObjects' rows use
    std::vector<uint32_t> rowPages_;                        // the data pages of MSysObjects
    uint32_t freeSpaceMap_ = 0;                             // its map of pages with room
    size_t maxInline_ = kMaxInlineLongValue;                // longest memo value stored in the row
};

bool WantsCompressed(const Column& c, const std::optional<Bytes>& old) {
    return c.compressedText || (old && old->size() >= 2 && (*old)[0] == 0xFF && (*old)[1] == 0xFE);
}

void Rewrite::SetText(RowImage& row, const Column& c, const std::optional<std::string>& text) {
    if (!row.Holds(c)) NoRoom("its catalogue row holds fewer columns than the table");
    std::optional<Bytes> old = row.Value(c);
    if (!text) {
        row.vars[c.varIndex].clear();
        row.SetNull(c, true);
        return;
    }
    // The field's size counts bytes: two a character in Jet 4 and ACE.
    if (AnsiToWide(*text, CP_UTF8).size() > size_t(c.length / 2)) {
        Refuse(kErrFieldTooSmall, file_.Path(), link_, "the value for " + c.name + " is longer than the field");
    }
    Bytes data = EncodeText(*text, WantsCompressed(c, old));
    row.vars[c.varIndex] = data;
    row.SetNull(c, false);
}

RowPointer Rewrite::NewRecord(const Bytes& data, const Column& c) {
    std::optional<RowPointer> at = records_->Add(longValuePages_, data);
    if (!at) {
        NoRoom("no long-value page of MSysObjects has room for the new " + c.name + " value (" +
               std::to_string(data.size()) + " bytes), and pages are not allocated");
    }
    return *at;
}

void Rewrite::SetMemo(RowImage& row, const Column& c, const std::optional<std::string>& text) {
    if (!row.Holds(c)) NoRoom("its catalogue row holds fewer columns than the table");
    std::optional<Bytes> old = row.Value(c);
    std::optional<LongValueField> oldField;
    std::optional<Bytes> oldText;
    std::vector<RowPointer> oldRecords;  // where the old value is stored, when in records
    if (old) {
        oldField = ParseLongValueField(*old, file_.Path());
        oldText = ReadLongValue(file_, *old);
        if (oldField->kind != kLongValueInline) oldRecords = records_->RecordsOf(*oldField);
    }
    if (!text) {
        for (RowPointer r : oldRecords) records_->Release(r);
        row.vars[c.varIndex].clear();
        row.SetNull(c, true);
        return;
    }
    // A long memo is stored plain: only values of up to 1024 characters may
    // be compressed.
    bool compress = WantsCompressed(c, oldText) && AnsiToWide(*text, CP_UTF8).size() <= 1024;
    Bytes data = EncodeText(*text, compress);
    if (data.size() > 0xFFFFFF) NoRoom("the value for " + c.name + " is too long");
    Bytes field(kLongValueField, 0);
    if (!oldRecords.empty()) {
        // The new value goes to one record: the old value's first record
        // when its page has the room, else a new one; the old value's other
        // records (a chain's) are given up.
        RowPointer at = oldRecords.front();
        Page& p = edits_.Get(at.page);
        DataPageView v(p, file_.Format());
        std::string bad = v.CheckInvariants();
        if (!bad.empty()) NoRoom("its long-value page " + std::to_string(at.page) + " is irregular (" + bad + ")");
        field.assign(old->begin(), old->begin() + kLongValueField);
        if (ReplaceRow(p, file_.Format(), at.slot, data)) {
            edits_.Touch(at.page, at.slot);
            oldRecords.erase(oldRecords.begin());
        } else {
            Put32(&field[4], NewRecord(data, c).Word());
        }
        for (RowPointer r : oldRecords) records_->Release(r);
        field[3] = kLongValueSingle;
    } else if (data.size() > maxInline_) {
        field[3] = kLongValueSingle;
        Put32(&field[4], NewRecord(data, c).Word());
    } else {
        if (oldField) field.assign(old->begin(), old->begin() + kLongValueField);
        field[3] = kLongValueInline;
        if (!oldField) Put32(&field[4], 0);
        field.insert(field.end(), data.begin(), data.end());
    }
    Put24(&field[0], uint32_t(data.size()));
    row.vars[c.varIndex] = field;
    row.SetNull(c, false);
}

void Rewrite::CheckPage(uint32_t n, const std::set<uint32_t>& changed) {
    Page before = file_.Read(n);
    const Page& after = edits_.Get(n);
    DataPageView b(before, file_.Format()), a(after, file_.Format());
    std::string bad = a.CheckInvariants();
    if (!bad.empty() || a.RowCount() != b.RowCount() + edits_.AddedRows(n)) {
        throw JetError(kErrInvalidOperation, "Re-pointing the link '" + link_ + "' would damage page " +
                                                 std::to_string(n) + " of '" + file_.Path() + "' (" + bad +
                                                 "). The file was not changed.");
    }
    for (unsigned s = 0; s < b.RowCount(); ++s) {
        if (changed.count(s)) continue;
        bool same = a.SlotWord(s) >> 13 == b.SlotWord(s) >> 13 &&
                    Bytes(after.begin() + a.Start(s), after.begin() + a.End(s)) ==
                        Bytes(before.begin() + b.Start(s), before.begin() + b.End(s));
        if (!same) {
            throw JetError(kErrInvalidOperation, "Re-pointing the link '" + link_ + "' would change another row on page " +
                                                     std::to_string(n) + " of '" + file_.Path() +
                                                     "'. The file was not changed.");
        }
    }
}

void Rewrite::MoveRow(const StoredRow& found, const Bytes& row) {
    // The new place: a row added to another data page of the catalogue,
    // flagged deleted alone, as every overflow row measured is. The pages
    // the catalogue's map of pages with room lists come first: Access put
    // every overflow row measured there.
    std::vector<uint32_t> pages;
    for (uint32_t n : ReadUsageMap(file_, freeSpaceMap_)) {
        if (std::find(rowPages_.begin(), rowPages_.end(), n) != rowPages_.end()) pages.push_back(n);
    }
    for (uint32_t n : rowPages_) {
        if (std::find(pages.begin(), pages.end(), n) == pages.end()) pages.push_back(n);
    }
    std::optional<RowPointer> to;
    for (uint32_t n : pages) {
        if (n == found.slot.page || n == found.place.page) continue;
        Page& p = edits_.Get(n);
        DataPageView v(p, file_.Format());
        if (!v.IsData() || v.IsLongValue() || v.TableDefPage() != kCatalogTableDefPage || !v.CheckInvariants().empty()) {
            continue;
        }
        int slot = AppendRow(p, file_.Format(), row);
        if (slot < 0) continue;
        AddSlotFlags(p, file_.Format(), unsigned(slot), kDeletedRow);
        edits_.Added(n, unsigned(slot));
        to = RowPointer{n, uint8_t(slot)};
        break;
    }
    if (!to) {
        NoRoom("no data page of MSysObjects has room for its grown catalogue row (" + std::to_string(row.size()) +
               " bytes), and pages are not allocated");
    }
    // The row's own slot keeps its place (the catalogue's indexes name it)
    // and holds the 4-byte pointer; a slot that already pointed elsewhere
    // now points to the new place, its old target flagged as Access flags a
    // deleted row (a target keeps only the deleted flag, and a reader that
    // scans the pages, as libmdb does, lists such a row).
    if (!(found.place == found.slot)) {
        Page& old = edits_.Get(found.place.page);
        DataPageView v(old, file_.Format());
        if (found.place.slot >= v.RowCount() || (v.SlotWord(found.place.slot) & ~kOffsetMask) != kDeletedRow) {
            FailDamaged(file_.Path(), "an overflow row's target is not flagged as one");
        }
        AddSlotFlags(old, file_.Format(), found.place.slot, kOverflowRow);
        edits_.Touch(found.place.page, found.place.slot);
    }
    Page& home = edits_.Get(found.slot.page);
    Bytes pointer(4);
    Put32(pointer.data(), to->Word());
    if (!ReplaceRow(home, file_.Format(), found.slot.slot, pointer)) NoRoom("its page cannot hold the row's pointer");
    AddSlotFlags(home, file_.Format(), found.slot.slot, kOverflowRow);
    edits_.Touch(found.slot.page, found.slot.slot);
}

void Rewrite::TryPlace(const StoredRow& found, const TableDef& cat, const LinkValues& values, bool move) {
    RowImage row = CrackRow(found.bytes, cat, file_.Format(), file_.Path());
    auto orNull = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
    SetMemo(row, *cat.Find("Database"), orNull(values.database));
    SetMemo(row, *cat.Find("Connect"), values.connect ? orNull(*values.connect) : std::nullopt);
    SetText(row, *cat.Find("ForeignName"), orNull(values.foreignName));

    for (uint32_t n : {found.slot.page, found.place.page}) {
        if (std::string bad = DataPageView(edits_.Get(n), file_.Format()).CheckInvariants(); !bad.empty()) {
            FailDamaged(file_.Path(), "page " + std::to_string(n) + ": " + bad);
        }
    }
    if (!(found.place == found.slot)) {
        // An overflow row is rewritten only where MSysObjects keeps such
        // rows: on a data page of its own, flagged as a pointer's target.
        DataPageView v(edits_.Get(found.place.page), file_.Format());
        if (v.IsLongValue() || v.TableDefPage() != kCatalogTableDefPage ||
            std::find(rowPages_.begin(), rowPages_.end(), found.place.page) == rowPages_.end() ||
            (v.SlotWord(found.place.slot) & ~kOffsetMask) != kDeletedRow) {
            FailDamaged(file_.Path(), "an overflow row's target is not a row of MSysObjects");
        }
    }
    Bytes bytes = row.Serialize();
    if (move) return MoveRow(found, bytes);
    // In place: in the row's slot, or in the place its slot points to.
    if (!ReplaceRow(edits_.Get(found.place.page), file_.Format(), found.place.slot, bytes)) {
        NoRoom("the new values do not fit on the page that holds its catalogue row");
    }
    edits_.Touch(found.place.page, found.place.slot);
}

std::map<uint32_t, Page> Rewrite::Plan(const LinkValues& values) {
    TableDef cat = ReadTableDef(file_, kCatalogTableDefPage);
    const Column& name = CatalogColumn(cat, file_, "Name", kColText);
    const Column& type = CatalogColumn(cat, file_, "Type", kColInt);
    CatalogColumn(cat, file_, "Database", kColMemo);
    CatalogColumn(cat, file_, "Connect", kColMemo);
    CatalogColumn(cat, file_, "ForeignName", kColText);
    rowPages_ = ReadUsageMap(file_, cat.usageMap);
    freeSpaceMap_ = cat.freeSpaceMap;
    std::set<uint32_t> own;
    for (const Column& c : cat.columns) {
        if (c.longValueMap == 0) continue;
        for (uint32_t n : ReadUsageMap(file_, c.longValueMap)) own.insert(n);
    }
    records_.emplace(edits_, file_, std::move(own), "MSysObjects");

    std::optional<StoredRow> found;
    for (StoredRow& r : ReadTableRows(file_, cat)) {
        RowImage img = CrackRow(r.bytes, cat, file_.Format(), file_.Path());
        for (const Column& c : cat.columns) {
            if (c.type != kColMemo && c.type != kColOle) continue;
            std::optional<Bytes> v = img.Value(c);
            if (v && v->size() >= kLongValueField && (*v)[3] != kLongValueInline) {
                longValuePages_.insert(RowPointer::FromWord(Get32(&(*v)[4])).page);
            }
        }
        std::optional<Bytes> t = img.Value(type);
        std::optional<Bytes> n = img.Value(name);
        if (t && t->size() == 2 && int16_t(Get16(t->data())) == kTypeLinkedTable && n &&
            SameObjectName(DecodeText(*n), link_)) {
            if (!found) found = std::move(r);
        }
    }
    if (!found) Fail(kErrObjectNotFound, link_);
    slot_ = found->slot;

    // The row rebuilt from its parts must be the stored one, its slack after
    // its data included: the reader takes only zeros there, and the rebuilt
    // row keeps them, since they may be the end of a value whose offset is
    // damaged.
    if (CrackRow(found->bytes, cat, file_.Format(), file_.Path()).Serialize() != found->bytes) {
        Refuse(kErrInvalidOperation, file_.Path(), link_, "the layout of its catalogue row is not understood");
    }
    // In turn: short memo values inline, as Access stores them, then every
    // memo value in a record; each with the row where it is, then moved to
    // another page of the catalogue.
    const Placement ways[] = {
        {kMaxInlineLongValue, false}, {0, false}, {kMaxInlineLongValue, true}, {0, true}};
    std::string why;
    bool placed = false;
    for (const Placement& way : ways) {
        maxInline_ = way.maxInline;
        edits_.Reset();
        try {
            TryPlace(*found, cat, values, way.move);
            placed = true;
            break;
        } catch (const NoPlace& e) {
            why = e.why;
        }
    }
    if (!placed) Refuse(kErrFieldTooSmall, file_.Path(), link_, why);
    for (const auto& [n, slots] : edits_.TouchedSlots()) CheckPage(n, slots);
    return edits_.Changed();
}

// Every row of the catalogue as the page model reads it, each long value
// read through its records.
struct CatalogRowRead {
    RowPointer slot;
    Bytes bytes;
    std::vector<std::optional<Bytes>> longValues;  // by column, for memo and OLE columns
};

std::vector<CatalogRowRead> ReadCatalog(const Pager& file, const TableDef& cat) {
    std::vector<CatalogRowRead> out;
    for (StoredRow& r : ReadTableRows(file, cat)) {
        RowImage img = CrackRow(r.bytes, cat, file.Format(), file.Path());
        CatalogRowRead row{r.slot, std::move(r.bytes), {}};
        for (const Column& c : cat.columns) {
            if (c.type != kColMemo && c.type != kColOle) continue;
            std::optional<Bytes> v = img.Value(c);
            row.longValues.push_back(v ? std::optional<Bytes>(ReadLongValue(file, *v)) : std::nullopt);
        }
        out.push_back(std::move(row));
    }
    return out;
}

// Reads the catalogue back through the planned pages: the same rows at the
// same slots, every row but the links' byte for byte with the same long
// values, and each link's row differing only in the three values asked for.
void CheckCatalog(const Pager& file, const std::vector<CatalogRowRead>& before,
                  const std::vector<Requested>& asked, const std::string& link) {
    auto fail = [&](const std::string& what) {
        throw JetError(kErrInvalidOperation, "Re-pointing the link '" + link + "' in '" + file.Path() + "' " + what +
                                                 ". The file was not changed.");
    };
    TableDef cat = ReadTableDef(file, kCatalogTableDefPage);
    std::vector<CatalogRowRead> after = ReadCatalog(file, cat);
    if (after.size() != before.size()) fail("would change the number of catalogue rows");
    const std::set<std::string> linkColumns = {"Database", "Connect", "ForeignName"};
    for (size_t i = 0; i < after.size(); ++i) {
        const CatalogRowRead& b = before[i];
        const CatalogRowRead& a = after[i];
        if (!(a.slot == b.slot)) fail("would move a catalogue row's slot");
        const Requested* req = nullptr;
        for (const Requested& r : asked) {
            if (r.slot == a.slot) req = &r;  // the last change of a row wins
        }
        if (!req) {
            if (a.bytes != b.bytes || a.longValues != b.longValues) fail("would change another catalogue row");
            continue;
        }
        RowImage ia = CrackRow(a.bytes, cat, file.Format(), file.Path());
        RowImage ib = CrackRow(b.bytes, cat, file.Format(), file.Path());
        size_t k = 0;
        auto orNull = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
        for (const Column& c : cat.columns) {
            bool isLong = c.type == kColMemo || c.type == kColOle;
            std::optional<Bytes> value = isLong ? a.longValues[k] : ia.Value(c);
            std::optional<std::string> text;
            if (value && linkColumns.count(c.name)) text = DecodeText(*value);
            bool ok = true;
            if (c.name == "Database") ok = text == orNull(req->values.database);
            else if (c.name == "Connect") ok = text == (req->values.connect ? orNull(*req->values.connect) : std::nullopt);
            else if (c.name == "ForeignName") ok = text == orNull(req->values.foreignName);
            else ok = isLong ? a.longValues[k] == b.longValues[k] : value == ib.Value(c);
            if (!ok) fail(linkColumns.count(c.name) ? "did not read back as written" : "would change its row's " + c.name);
            k += isLong;
        }
    }
}

}  // namespace

void RewriteLinks(const std::string& path, const std::vector<LinkChange>& changes) {
    FileLock lock = Pager::LockForWriting(path);
    // The journal is found by the name the file is opened by (symbolic
    // links followed): one left beside another name of the file would be
    // missed, and a write made now undone by its rollback later.
    if (unsigned long names = lock.LinkCount(); names > 1) {
        Refuse(kErrReadOnly, path, changes.empty() ? "" : changes.front().linkName,
               "the file has " + std::to_string(names) +
                   " names (hard links), and the journal of a change cut short through another of them would "
                   "not be found through this one");
    }
    Pager file(std::move(lock), path);
    if (file.Format().IsJet3()) {
        Refuse(kErrNotSupportedForObject, path, changes.empty() ? "" : changes.front().linkName,
               "links of Jet 3 (Access 97) files are not re-pointed in place");
    }
    std::vector<CatalogRowRead> before = ReadCatalog(file, ReadTableDef(file, kCatalogTableDefPage));
    // Each link is planned over the pages the links before it changed.
    std::vector<Requested> asked;
    for (const LinkChange& c : changes) {
        Rewrite rewrite(file, c.linkName);
        for (auto& [n, page] : rewrite.Plan(c.values)) file.Put(n, std::move(page));
        asked.push_back({rewrite.Slot(), c.values});
    }
    if (!changes.empty()) CheckCatalog(file, before, asked, changes.front().linkName);
    file.Commit();
}

void RewriteLink(const std::string& path, const std::string& linkName, const LinkValues& values) {
    RewriteLinks(path, {{linkName, values}});
}

}  // namespace jet::access
