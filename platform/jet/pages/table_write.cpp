/*
 * Reads, inserts, updates and deletes one table's rows through the pager. Insert and Update build
 * the row's bytes with Compose, which first settles where long values live; the bytes then go to
 * PlaceRecord or over the old place. Locate is the gate for calls that take an existing slot: it
 * refuses dead slots and follows an overflow pointer. Row changes run inside Atomically, since one
 * change can touch several pages, while the AutoNumber calls edit the definition page alone.
 */
#include "platform/jet/pages/table_write.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/pages/long_value_write.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// The first table definition page's counters.
constexpr size_t kTdefRowCount = 16;
constexpr size_t kTdefAutoNumber = 20;

bool IsLongValue(const Column& c) { return c.type == kColMemo || c.type == kColOle; }

}  // namespace

TableWriter::TableWriter(PageSpace& space, const TableDef& def, std::string name)
    : space_(space), def_(def), name_(std::move(name)) {
    if (Pages().Format().IsJet3()) throw JetError(kErrReadOnly, Message(kErrReadOnly));
    const uint32_t tdef = def_.page;
    // A page counts as this table's only if it is a data page, holds no long values and names this
    // definition. The number is captured by value, so the test keeps no reference to this object.
    rows_ = {def_.usageMap, def_.freeSpaceMap,
             [tdef](const DataPageView& v) { return v.IsData() && !v.IsLongValue() && v.TableDefPage() == tdef; },
             NewDataPage(Pages().Format(), tdef)};
}

template <class F>
auto TableWriter::Atomically(F f) {
    // The mark is released on both paths, on failure only after the rollback that needs it. The
    // result of f is kept in a variable, so f must return something, which is why the lambdas in
    // Update and Delete return 0.
    size_t mark = Pages().Mark();
    try {
        auto done = f();
        Pages().Release(mark);
        return done;
    } catch (...) {
        Pages().RollbackTo(mark);
        Pages().Release(mark);
        throw;
    }
}

// Follows one pointer at most. The target page is checked to lie within the file, but its flags
// and slot are not looked at here. A dead slot gives the record-deleted error, a broken pointer
// the damaged-file error.
RowPointer TableWriter::Locate(RowPointer slot) const {
    auto none = [&]() -> RowPointer { throw JetError(kErrRecordDeleted, Message(kErrRecordDeleted)); };
    if (slot.page == 0 || slot.page >= Pages().PageCount()) return none();
    Page page = Pages().Read(slot.page);
    DataPageView v(page, Pages().Format());
    if (!v.IsData() || v.IsLongValue() || v.TableDefPage() != def_.page || slot.slot >= v.RowCount() ||
        v.Deleted(slot.slot)) {
        return none();
    }
    if (!v.Overflow(slot.slot)) return slot;
    if (v.End(slot.slot) - v.Start(slot.slot) < 4) FailDamaged(Pages().Path(), "an overflow pointer is cut short");
    RowPointer to = RowPointer::FromWord(Get32(&page[v.Start(slot.slot)]));
    if (to.page == 0 || to.page >= Pages().PageCount()) FailDamaged(Pages().Path(), "an overflow pointer leads nowhere");
    return to;
}

StoredValues TableWriter::Read(RowPointer slot) const {
    RowPointer place = Locate(slot);
    // The last argument is true for a moved row, whose place carries the deleted flag although the
    // row lives.
    Bytes bytes = ReadRowBytes(Pages(), place, !(place == slot));
    StoredValues values = RowValues(def_, CrackRow(bytes, def_, Pages().Format(), Pages().Path()));
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        if (IsLongValue(def_.columns[i]) && values[i]) values[i] = ReadLongValue(Pages(), *values[i]);
    }
    return values;
}

Bytes TableWriter::Compose(const StoredValues& values, const RowImage* old, size_t minSize) {
    if (values.size() != def_.columns.size()) {
        throw JetError(kErrInvalidArgument, Message(kErrInvalidArgument) + " (one value is needed for each column)");
    }
    // Long values first measured as bare fields; those short enough then
    // stay in the row, in column order, while it has room.
    StoredValues fields = values;
    std::vector<size_t> toStore;
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        const Column& c = def_.columns[i];
        if (!IsLongValue(c) || !values[i]) continue;
        if (old) {
            std::optional<Bytes> was = old->Value(c);
            bool same = false;
            try {
                same = was && ReadLongValue(Pages(), *was) == *values[i];
            } catch (const JetError&) {
                same = false;  // a damaged old value is replaced
            }
            if (same) {
                fields[i] = was;
                continue;
            }
        }
        // Stands in as a bare field for now, so that the size measured below leaves out the
        // value's own bytes.
        fields[i] = Bytes(kLongValueField, 0);
        toStore.push_back(i);
    }
    size_t size = BuildRow(def_, fields).size();
    if (size > kMaxRowSize) throw JetError(kErrRecordTooLarge, Message(kErrRecordTooLarge));
    // With 60 bytes of room, two values of 50 and 20 bytes, both within the inline limit, part
    // ways: the first goes inline and leaves 10, so the second is stored outside the row.
    size_t room = kMaxRowSize - size;
    for (size_t i : toStore) {
        const Bytes& v = *values[i];
        if (v.size() <= kLongValueInlineMost && v.size() <= room) {
            fields[i] = InlineLongValue(v);
            room -= v.size();
        } else {
            fields[i] = StoreLongValue(space_, def_.columns[i], v, name_);
        }
    }
    return BuildRow(def_, fields, minSize);
}

void TableWriter::FlagDeleted(RowPointer at) {
    Page page = Pages().Read(at.page);
    AddSlotFlags(page, Pages().Format(), at.slot, kDeletedRow | kOverflowRow);
    Pages().Put(at.page, std::move(page));
}

void TableWriter::AddToRowCount(int delta) {
    Page tdef = Pages().Read(def_.page);
    // The sum below relies on unsigned wraparound: count 5 with delta -1 adds 4294967295 and gives
    // 4.
    uint32_t count = Get32(&tdef[kTdefRowCount]);
    // A stale count (Access leaves some) is never taken below zero.
    count = delta < 0 && count < uint32_t(-delta) ? 0 : count + uint32_t(delta);
    Put32(&tdef[kTdefRowCount], count);
    Pages().Put(def_.page, std::move(tdef));
}

RowPointer TableWriter::Insert(const StoredValues& values) {
    return Atomically([&] {
        Bytes row = Compose(values, nullptr, 0);
        RowPointer at = PlaceRecord(space_, rows_, row);
        AddToRowCount(1);
        return at;
    });
}

void TableWriter::Update(RowPointer slot, const StoredValues& values) {
    Atomically([&] {
        RowPointer place = Locate(slot);
        Bytes oldBytes = ReadRowBytes(Pages(), place, !(place == slot));
        RowImage old = CrackRow(oldBytes, def_, Pages().Format(), Pages().Path());
        // The old length is the minimum, so a shorter row comes back padded to it and is written
        // in place.
        Bytes row = Compose(values, &old, oldBytes.size());
        if (row.size() == oldBytes.size()) {
            Page page = Pages().Read(place.page);
            DataPageView v(page, Pages().Format());
            std::memcpy(&page[v.Start(place.slot)], row.data(), row.size());
            Pages().Put(place.page, std::move(page));
            return 0;
        }
        // Grown past its place: the row moves (flagged so that scans skip it
        // there) and the slot becomes a pointer to it, its bytes after the
        // pointer zeroed. A place left by an earlier move is flagged as a
        // deleted row, so that no reader takes it for a row of its own.
        RowPointer to = PlaceRecord(space_, rows_, row, kDeletedRow);
        if (!(place == slot)) FlagDeleted(place);
        // Read only after the row is placed and the old place flagged, so that changes those steps
        // put to this same page are kept.
        Page page = Pages().Read(slot.page);
        DataPageView v(page, Pages().Format());
        // The slot keeps its old length, except that a row under 4 bytes must grow to hold the
        // pointer.
        Bytes pointer(std::max<size_t>(4, v.End(slot.slot) - v.Start(slot.slot)), 0);
        Put32(pointer.data(), to.Word());
        if (!ReplaceRow(page, Pages().Format(), slot.slot, pointer)) {
            throw JetError(kErrRecordTooLarge, Message(kErrRecordTooLarge));
        }
        AddSlotFlags(page, Pages().Format(), slot.slot, kOverflowRow);
        Pages().Put(slot.page, std::move(page));
        return 0;
    });
}

void TableWriter::Delete(RowPointer slot) {
    Atomically([&] {
        // The place has to be found before the slot is flagged, because Locate refuses a deleted
        // slot.
        RowPointer place = Locate(slot);
        FlagDeleted(slot);
        if (!(place == slot)) FlagDeleted(place);
        AddToRowCount(-1);
        return 0;
    });
}

int32_t TableWriter::NextAutoNumber() {
    Page tdef = Pages().Read(def_.page);
    // The definition holds the last value handed out, not the next: a stored 41 gives 42 and
    // leaves 42 behind.
    int32_t next = int32_t(Get32(&tdef[kTdefAutoNumber]) + 1);
    Put32(&tdef[kTdefAutoNumber], uint32_t(next));
    Pages().Put(def_.page, std::move(tdef));
    return next;
}

void TableWriter::RaiseAutoNumber(int32_t used) {
    Page tdef = Pages().Read(def_.page);
    // Compared as signed numbers, and never lowered: with 10 stored, a used value of 7 changes
    // nothing, while 15 makes the next one 16.
    if (int32_t(Get32(&tdef[kTdefAutoNumber])) >= used) return;
    Put32(&tdef[kTdefAutoNumber], uint32_t(used));
    Pages().Put(def_.page, std::move(tdef));
}

}  // namespace jet::access
