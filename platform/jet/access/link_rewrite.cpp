#include "platform/jet/access/link_rewrite.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage/codepage.h"
#include "platform/jet/access/journal.h"
#include "platform/jet/access/page_table.h"
#include "platform/jet/access/page_value.h"
#include "platform/jet/jet_error.h"

namespace jet::access {
namespace {

constexpr int16_t kTypeLinkedTable = 6;
// A new memo value longer than this many stored bytes goes to a record of
// its own on a long-value page, as Access stores long link paths.
constexpr size_t kMaxInlineLongValue = 64;

// The file, opened for writing and locked against every other process.
class LockedFile {
public:
    explicit LockedFile(const std::string& path);
    ~LockedFile() { close(fd_); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

std::string StripDatabaseExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// True when Access (or the engine of another program) has the file open: its
// lock file exists beside it.
bool LockFileExists(const std::string& path) {
    std::string base = StripDatabaseExtension(path);
    for (const char* ext : {".ldb", ".laccdb"}) {
        struct stat st;
        if (stat((base + ext).c_str(), &st) == 0) return true;
    }
    return false;
}

LockedFile::LockedFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) Fail(kErrFileNotFound, path);
    if (!S_ISREG(st.st_mode)) throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path));
    if (LockFileExists(path)) Fail(kErrFileInUse, path);
    // A file nobody may write (the read-only attribute of a Windows client)
    // is read-only even to a process that could override its mode.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Fail(kErrReadOnly);
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY) Fail(kErrReadOnly);
        Fail(kErrCannotOpenFile, path);
    }
    // One write lock over every byte, at any offset: it conflicts with any
    // byte-range lock another process (a file server's client included)
    // holds on the file, and keeps them out while it is held.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
        close(fd_);
        Fail(kErrFileInUse, path);
    }
    if (LockFileExists(path)) {
        close(fd_);
        Fail(kErrFileInUse, path);
    }
}

// Lower case to upper case for ASCII, Latin-1 and full-width Latin letters.
char16_t Fold(char16_t c) {
    bool lower = (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0xFF41 && c <= 0xFF5A);
    return lower ? char16_t(c - 0x20) : c;
}

bool SameName(const std::string& a, const std::string& b) {
    std::u16string wa = AnsiToWide(a, CP_UTF8), wb = AnsiToWide(b, CP_UTF8);
    if (wa.size() != wb.size()) return false;
    for (size_t i = 0; i < wa.size(); ++i) {
        if (Fold(wa[i]) != Fold(wb[i])) return false;
    }
    return true;
}

[[noreturn]] void Refuse(long number, const std::string& path, const std::string& link, const std::string& why) {
    throw JetError(number, "Cannot re-point the link '" + link + "' in '" + path + "': " + why +
                               ". The file was not changed.");
}

const Column& CatalogColumn(const TableDef& cat, const PageFile& file, const char* name, uint8_t type) {
    const Column* c = cat.Find(name);
    if (c == nullptr || c->type != type || (type != kColInt && c->Fixed())) {
        FailDamaged(file.Path(), std::string("MSysObjects has no usable column ") + name);
    }
    return *c;
}

// The pages a rewrite changes, each read once and edited in memory.
class PageEdits {
public:
    explicit PageEdits(const PageFile& file) : file_(file) {}
    Page& Get(uint32_t n) {
        auto it = pages_.find(n);
        if (it == pages_.end()) it = pages_.emplace(n, file_.Read(n)).first;
        return it->second;
    }
    void Reset() { pages_.clear(); }
    // The pages that differ from what the file reads now.
    std::map<uint32_t, Page> Changed() const {
        std::map<uint32_t, Page> out;
        for (const auto& [n, after] : pages_) {
            if (file_.Read(n) != after) out.emplace(n, after);
        }
        return out;
    }

private:
    const PageFile& file_;
    std::map<uint32_t, Page> pages_;
};

class Rewrite {
public:
    Rewrite(const PageFile& file, const std::string& link) : file_(file), link_(link), edits_(file) {}

    // The new content of every page the rewrite changes (decoded).
    std::map<uint32_t, Page> Plan(const LinkValues& values);

private:
    // Places the values in memory; false when the row does not fit its page.
    bool TryPlace(const StoredRow& found, const TableDef& cat, const LinkValues& values);
    void SetText(RowImage& row, const Column& c, const std::optional<std::string>& text);
    void SetMemo(RowImage& row, const Column& c, const std::optional<std::string>& text);
    void CheckPage(uint32_t n, const std::set<uint32_t>& changedSlots);
    // Stores `data` as a new record on a long-value page MSysObjects already
    // uses; refuses when none has the room.
    RowPointer NewRecord(const Bytes& data, const Column& c);
    // Fails unless at is a live record of a long-value page.
    void CheckRecord(RowPointer at);
    void ReleaseRecord(RowPointer at);
    [[noreturn]] void NoRoom(const std::string& why) { Refuse(kErrFieldTooSmall, file_.Path(), link_, why); }

    const PageFile& file_;
    std::string link_;
    PageEdits edits_;
    std::map<uint32_t, std::set<uint32_t>> changedSlots_;  // page -> slots that may change
    std::map<uint32_t, unsigned> appended_;                 // page -> records added to it
    std::set<uint32_t> longValuePages_;                     // the long-value pages MSysObjects' rows use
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

void Rewrite::CheckRecord(RowPointer at) {
    Page& p = edits_.Get(at.page);
    DataPageView v(p, file_.Format());
    if (!v.IsLongValue() || at.slot >= v.RowCount() || v.Deleted(at.slot) || v.Overflow(at.slot)) {
        FailDamaged(file_.Path(), "a long value's record is missing");
    }
}

void Rewrite::ReleaseRecord(RowPointer at) {
    // A record given up is flagged the way a deleted row is, its bytes left
    // in place; only a live record of a long-value page is ever released.
    CheckRecord(at);
    Page& p = edits_.Get(at.page);
    DataPageView v(p, file_.Format());
    unsigned word = RowCountOffset(file_.Format()) + 2 + 2 * at.slot;
    Put16(&p[word], uint16_t(v.SlotWord(at.slot) | kDeletedRow));
    changedSlots_[at.page].insert(at.slot);
}

RowPointer Rewrite::NewRecord(const Bytes& data, const Column& c) {
    for (uint32_t n : longValuePages_) {
        Page& p = edits_.Get(n);
        DataPageView v(p, file_.Format());
        if (!v.IsLongValue() || !v.CheckInvariants().empty()) continue;
        int slot = AppendRow(p, file_.Format(), data);
        if (slot < 0) continue;
        changedSlots_[n].insert(unsigned(slot));
        ++appended_[n];
        return {n, uint8_t(slot)};
    }
    NoRoom("no long-value page of MSysObjects has room for the new " + c.name + " value (" +
           std::to_string(data.size()) + " bytes), and pages are not allocated");
}

void Rewrite::SetMemo(RowImage& row, const Column& c, const std::optional<std::string>& text) {
    if (!row.Holds(c)) NoRoom("its catalogue row holds fewer columns than the table");
    std::optional<Bytes> old = row.Value(c);
    std::optional<LongValueField> oldField;
    std::optional<Bytes> oldText;
    if (old) {
        oldField = ParseLongValueField(*old, file_.Path());
        oldText = ReadLongValue(file_, *old);
        if (oldField->kind == kLongValueChain) {
            NoRoom("its " + c.name + " value is stored as a chain of long-value records");
        }
    }
    const bool oldRecord = oldField && oldField->kind == kLongValueSingle;
    if (oldRecord) CheckRecord(oldField->first);
    if (!text) {
        if (oldRecord) ReleaseRecord(oldField->first);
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
    if (oldRecord) {
        RowPointer at = oldField->first;
        Page& p = edits_.Get(at.page);
        DataPageView v(p, file_.Format());
        std::string bad = v.CheckInvariants();
        if (!bad.empty()) NoRoom("its long-value page " + std::to_string(at.page) + " is irregular (" + bad + ")");
        field.assign(old->begin(), old->begin() + kLongValueField);
        if (ReplaceRow(p, file_.Format(), at.slot, data)) {
            changedSlots_[at.page].insert(at.slot);
        } else {
            RowPointer moved = NewRecord(data, c);
            ReleaseRecord(at);
            Put32(&field[4], moved.Word());
        }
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
    if (!bad.empty() || a.RowCount() != b.RowCount() + appended_[n]) {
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

bool Rewrite::TryPlace(const StoredRow& found, const TableDef& cat, const LinkValues& values) {
    RowImage row = CrackRow(found.bytes, file_.Format(), file_.Path());
    auto orNull = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
    SetMemo(row, *cat.Find("Database"), orNull(values.database));
    SetMemo(row, *cat.Find("Connect"), values.connect ? orNull(*values.connect) : std::nullopt);
    SetText(row, *cat.Find("ForeignName"), orNull(values.foreignName));

    Page& p = edits_.Get(found.place.page);
    if (std::string bad = DataPageView(p, file_.Format()).CheckInvariants(); !bad.empty()) {
        FailDamaged(file_.Path(), "page " + std::to_string(found.place.page) + ": " + bad);
    }
    if (!ReplaceRow(p, file_.Format(), found.place.slot, row.Serialize())) return false;
    changedSlots_[found.place.page].insert(found.place.slot);
    return true;
}

std::map<uint32_t, Page> Rewrite::Plan(const LinkValues& values) {
    TableDef cat = ReadTableDef(file_, kCatalogTableDefPage);
    const Column& name = CatalogColumn(cat, file_, "Name", kColText);
    const Column& type = CatalogColumn(cat, file_, "Type", kColInt);
    const Column& database = CatalogColumn(cat, file_, "Database", kColMemo);
    const Column& connect = CatalogColumn(cat, file_, "Connect", kColMemo);
    const Column& foreign = CatalogColumn(cat, file_, "ForeignName", kColText);

    std::optional<StoredRow> found;
    for (StoredRow& r : ReadTableRows(file_, cat)) {
        RowImage img = CrackRow(r.bytes, file_.Format(), file_.Path());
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
            SameName(DecodeText(*n), link_)) {
            if (!found) found = std::move(r);
        }
    }
    if (!found) Fail(kErrObjectNotFound, link_);

    if (CrackRow(found->bytes, file_.Format(), file_.Path()).Serialize() != found->bytes) {
        Refuse(kErrInvalidOperation, file_.Path(), link_, "the layout of its catalogue row is not understood");
    }
    // First with short memo values inline, as Access stores them; when the
    // row then does not fit its page, with every memo value in a record.
    if (!TryPlace(*found, cat, values)) {
        maxInline_ = 0;
        edits_.Reset();
        changedSlots_.clear();
        appended_.clear();
        if (!TryPlace(*found, cat, values)) {
            NoRoom("the new values do not fit on the page that holds its catalogue row");
        }
    }
    for (const auto& [n, slots] : changedSlots_) CheckPage(n, slots);
    Page& p = edits_.Get(found->place.page);
    auto orNull = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };

    // Read the new row back as stored and check that it says what was asked.
    RowImage back = CrackRow(Bytes(p.begin() + DataPageView(p, file_.Format()).Start(found->place.slot),
                                   p.begin() + DataPageView(p, file_.Format()).End(found->place.slot)),
                             file_.Format(), file_.Path());
    auto memoText = [&](const Column& c) -> std::optional<std::string> {
        std::optional<Bytes> f = back.Value(c);
        if (!f) return std::nullopt;
        LongValueField lf = ParseLongValueField(*f, file_.Path());
        if (lf.kind == kLongValueInline) return DecodeText(ReadLongValue(file_, *f));
        Page& lp = edits_.Get(lf.first.page);
        DataPageView v(lp, file_.Format());
        return DecodeText(Bytes(lp.begin() + v.Start(lf.first.slot), lp.begin() + v.End(lf.first.slot)));
    };
    std::optional<Bytes> fn = back.Value(foreign);
    bool ok = memoText(database) == orNull(values.database) &&
              memoText(connect) == (values.connect ? orNull(*values.connect) : std::nullopt) &&
              (fn ? std::optional<std::string>(DecodeText(*fn)) : std::nullopt) == orNull(values.foreignName);
    if (!ok) {
        throw JetError(kErrInvalidOperation, "Re-pointing the link '" + link_ + "' in '" + file_.Path() +
                                                 "' did not read back as written. The file was not changed.");
    }
    return edits_.Changed();
}

}  // namespace

void RewriteLinks(const std::string& path, const std::vector<LinkChange>& changes) {
    LockedFile locked(path);
    RollBack(locked.Fd(), path);
    PageFile file(locked.Fd(), path);
    if (file.Format().IsJet3()) {
        Refuse(kErrNotSupportedForObject, path, changes.empty() ? "" : changes.front().linkName,
               "links of Jet 3 (Access 97) files are not re-pointed in place");
    }
    // Each link is planned over the pages the links before it changed.
    for (const LinkChange& c : changes) {
        for (auto& [n, page] : Rewrite(file, c.linkName).Plan(c.values)) file.SetPending(n, std::move(page));
    }
    std::vector<PageChange> writes;
    for (const auto& [n, page] : file.Pending()) {
        Page before = file.ReadStored(n);
        Page after = file.Encode(n, page);
        if (before != after) writes.push_back({n, std::move(before), std::move(after)});
    }
    if (!writes.empty()) WritePages(locked.Fd(), path, file.PageSize(), writes);
}

void RewriteLink(const std::string& path, const std::string& linkName, const LinkValues& values) {
    RewriteLinks(path, {{linkName, values}});
}

void RecoverIfNeeded(const std::string& path) {
    struct stat st;
    if (stat(JournalPath(path).c_str(), &st) != 0) return;
    if (stat(path.c_str(), &st) != 0) return;  // a journal without its file is left alone
    LockedFile locked(path);
    RollBack(locked.Fd(), path);
}

}  // namespace jet::access
