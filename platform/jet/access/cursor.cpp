/*
 * Walks a table's records by position and buffers one pending change at a time. Start lists the
 * record addresses, a move only sets the position, and GetValue has Load crack the row there and
 * then decodes the one field asked for. While an edit is open, GetValue and SetValue work on the
 * buffer instead, and Update hands the fields marked dirty to TableChange. Positions hold until
 * Requery: added records go on the end, and deleted ones keep their place and are skipped by the
 * moves.
 */
#include "platform/jet/access/cursor.h"

#include <algorithm>

#include "platform/jet/access/database.h"
#include "platform/jet/access/file.h"
#include "platform/jet/access/value_encoding.h"
#include "platform/jet/access/write_refusal.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_values.h"

namespace jet {

AccessCursor::AccessCursor(std::shared_ptr<AccessDatabase> db, std::shared_ptr<AccessFile> file,
                           std::shared_ptr<AccessTable> table, bool system)
    : db_(std::move(db)), file_(std::move(file)), table_(std::move(table)), system_(system) {
    Start();
}

AccessCursor::~AccessCursor() { Close(); }

// May run twice, as when the destructor follows an explicit Close: the second time there is no
// edit to drop and no value left to clear.
void AccessCursor::Close() {
    DiscardEdit();
    for (VARIANT& v : values_) VariantClear(&v);
    values_.clear();
    loaded_ = -1;
    closed_ = true;
}

void AccessCursor::Start() {
    auto lock = file_->Lock();
    addresses_ = table_->RecordPlaces();
    added_.clear();
    deleted_.clear();
    maxReached_ = -1;
    lastModified_ = -1;
    loaded_ = -1;
    // Position 0 is set even for an empty table. Count() is then 0, so Bof and Eof both hold and
    // RequireCurrent fails.
    MoveTo(0);
}

uint32_t AccessCursor::Address(long pos) const {
    size_t p = static_cast<size_t>(pos);
    return p < addresses_.size() ? addresses_[p] : added_[p - addresses_.size()];
}

void AccessCursor::Require() const {
    if (closed_ || db_->IsClosed()) Fail(kErrObjectInvalid);
}

void AccessCursor::RequireCurrent() const {
    Require();
    if (pos_ < 0 || pos_ >= Count()) Fail(kErrNoCurrentRecord);
    if (IsDeleted(pos_)) Fail(kErrRecordDeleted);
}

// Counts the records reached so far, not all there are. With 10 records at the open and position 3
// the furthest reached it gives 4; one added and one deleted leave it at 4. The cap at the open's
// records keeps added ones that were moved to from counting twice.
long AccessCursor::RecordCount() const {
    long reached = std::min(maxReached_ + 1, static_cast<long>(addresses_.size()));
    return reached + static_cast<long>(added_.size()) - static_cast<long>(deleted_.size());
}

// ---- moves -----------------------------------------------------------------

void AccessCursor::MoveTo(long pos) {
    DiscardEdit();  // a pending change is dropped by any move
    pos_ = pos;
    if (pos >= 0 && pos < Count() && pos > maxReached_) maxReached_ = pos;
}

void AccessCursor::MoveFirst() {
    Require();
    long p = 0;
    while (p < Count() && IsDeleted(p)) ++p;
    if (p >= Count()) Fail(kErrNoCurrentRecord);
    MoveTo(p);
}

void AccessCursor::MoveLast() {
    Require();
    long p = Count() - 1;
    while (p >= 0 && IsDeleted(p)) --p;
    if (p < 0) Fail(kErrNoCurrentRecord);
    // Set to the last position even when that record is deleted and the move stops short of it, so
    // that RecordCount then agrees with TotalCount.
    maxReached_ = Count() - 1;
    MoveTo(p);
}

void AccessCursor::MoveNext() {
    Require();
    if (Eof() || Count() == 0) Fail(kErrNoCurrentRecord);
    long p = pos_ + 1;
    while (p < Count() && IsDeleted(p)) ++p;
    MoveTo(p);
}

void AccessCursor::MovePrevious() {
    Require();
    if (pos_ < 0 || Count() == 0) Fail(kErrNoCurrentRecord);
    long p = pos_ - 1;
    while (p >= 0 && IsDeleted(p)) --p;
    MoveTo(p);
}

uint32_t AccessCursor::Bookmark() const {
    RequireCurrent();
    // A bookmark is a plain position, so after a Requery the same number may name another record.
    return static_cast<uint32_t>(pos_);
}

void AccessCursor::SetBookmark(uint32_t bookmark) {
    Require();
    if (bookmark >= static_cast<uint32_t>(Count()) || IsDeleted(static_cast<long>(bookmark))) Fail(kErrInvalidBookmark);
    MoveTo(static_cast<long>(bookmark));
}

void AccessCursor::Requery() {
    Require();
    DiscardEdit();
    Start();
}

// ---- reading ---------------------------------------------------------------

void AccessCursor::Load() {
    if (loaded_ == pos_) return;
    auto lock = file_->Lock();
    // Marked as not loaded first, so that a failing CrackRecord does not leave the earlier
    // position passing for loaded.
    loaded_ = -1;
    row_ = table_->CrackRecord(Address(pos_));
    size_t n = table_->Fields().size();
    values_.resize(n);
    for (VARIANT& v : values_) VariantClear(&v);
    decoded_.assign(n, false);
    errors_.clear();
    loaded_ = pos_;
}

void AccessCursor::GetValue(int field, VARIANT* out) {
    Require();
    if (field < 0 || field >= static_cast<int>(table_->Fields().size())) Fail(kErrItemNotFound);
    size_t i = static_cast<size_t>(field);
    // An open edit is read without RequireCurrent, since AddNew also works where there is no
    // current record, as in an empty table.
    if (editMode_ != 0) {
        VariantInit(out);
        VariantCopy(out, &buffer_[i]);
        return;
    }
    RequireCurrent();
    Load();
    if (!decoded_[i]) {
        size_t n = values_.size();
        // Each field is decoded when first asked for: a statement reading
        // one field of every record decodes only that one.
        auto lock = file_->Lock();
        try {
            table_->DecodeField(row_, i, &values_[i]);
        } catch (const JetError& e) {
            // This error leaves the field undecoded, so the next read tries again. Any other is
            // kept and thrown at each read while the row stays loaded; the list is sized at the
            // first one, with number 0 meaning no error.
            if (e.Number() == kErrNotDatabase) throw;
            errors_.resize(n, JetError(0, ""));
            errors_[i] = e;
        }
        decoded_[i] = true;
    }
    if (i < errors_.size() && errors_[i].Number() != 0) throw errors_[i];
    VariantInit(out);
    VariantCopy(out, &values_[i]);
}

// ---- changes ---------------------------------------------------------------

TableChange& AccessCursor::Changes() {
    if (system_) RefuseTableWrite(table_->Name(), "it is a system table");
    if (!changes_) changes_ = std::make_unique<TableChange>(file_, table_);
    return *changes_;
}

void AccessCursor::DiscardEdit() {
    if (editMode_ != 0)
        for (VARIANT& v : buffer_) VariantClear(&v);
    editMode_ = 0;
}

void AccessCursor::SetValue(int field, const VARIANT& value) {
    Require();
    if (field < 0 || field >= static_cast<int>(table_->Fields().size())) Fail(kErrItemNotFound);
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    size_t i = static_cast<size_t>(field);
    const FieldInfo& f = table_->Fields()[i];
    // The value must be one the field stores: 3421, 3163, 3349 now, not at
    // Update.
    VARIANT converted;
    // Converted into a temporary first, so a refused value leaves the pending one as it was. The
    // slot then takes the VARIANT over, which is why it is not cleared here.
    ConvertFieldValue(table_->RowColumn(i), f, value, &converted);
    VARIANT& slot = buffer_[i];
    VariantClear(&slot);
    slot = converted;
    dirty_[i] = 1;
}

void AccessCursor::AddNew() {
    Require();
    Changes();
    DiscardEdit();
    const std::vector<FieldInfo>& fields = table_->Fields();
    buffer_.resize(fields.size());
    dirty_.assign(fields.size(), 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = fields[i];
        VariantInit(&buffer_[i]);
        // A default not evaluated here leaves the field to Update, which
        // refuses the record saying so unless a value is set.
        bool defaulted = false;
        try {
            defaulted = (f.attributes & 0x10) == 0 && TableChange::DefaultValue(f, table_->Name(), &buffer_[i]);
        } catch (const JetError&) {
            VariantInit(&buffer_[i]);
        }
        if (defaulted) {
            dirty_[i] = 1;
        } else {
            // A Boolean without a default starts as False and counts as set. Other fields start as
            // Null and not set, which leaves them to the change.
            buffer_[i].vt = f.type == kBoolean ? VT_BOOL : VT_NULL;
            buffer_[i].boolVal = VARIANT_FALSE;
            if (f.type == kBoolean) dirty_[i] = 1;
        }
    }
    editMode_ = 2;
}

void AccessCursor::Edit() {
    Require();
    Changes();
    RequireCurrent();
    // The edit mode must be 0 before the loop, or GetValue would read the old buffer instead of
    // the stored record. One unreadable field makes Edit fail with no edit open.
    DiscardEdit();
    size_t n = table_->Fields().size();
    std::vector<VARIANT> values(n);
    for (size_t i = 0; i < n; ++i) {
        try {
            GetValue(static_cast<int>(i), &values[i]);
        } catch (...) {
            for (VARIANT& v : values) VariantClear(&v);
            throw;
        }
    }
    buffer_ = std::move(values);
    dirty_.assign(n, 0);
    editMode_ = 1;
}

void AccessCursor::Update() {
    Require();
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    bool any = std::find(dirty_.begin(), dirty_.end(), 1) != dirty_.end();
    // An edit with no field set writes nothing and leaves LastModified as it was.
    if (editMode_ == 1 && !any) {
        DiscardEdit();
        return;
    }
    // The fields not set are left to the change: a new record's defaults
    // and AutoNumber, an edited record's stored values.
    std::vector<VARIANT> values(buffer_.size());
    for (size_t i = 0; i < buffer_.size(); ++i) {
        VariantInit(&values[i]);
        if (dirty_[i]) values[i] = buffer_[i];  // borrowed, not cleared here
    }
    // On failure the pending record and the edit mode stay, for a retry or
    // CancelUpdate.
    if (editMode_ == 2) {
        uint32_t address = Changes().Insert(values);
        added_.push_back(address);
        // Taken after the push_back: with 10 records from the open, the first one added is at
        // position 10. The current position does not move to it.
        lastModified_ = Count() - 1;
    } else {
        Changes().Update(Address(pos_), values);
        lastModified_ = pos_;
    }
    loaded_ = -1;
    DiscardEdit();
}

void AccessCursor::CancelUpdate() {
    Require();
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    DiscardEdit();
}

void AccessCursor::Delete() {
    Require();
    Changes();
    RequireCurrent();
    DiscardEdit();
    Changes().Delete(Address(pos_));
    // The address stays in its list, so later positions and bookmarks do not shift.
    deleted_.insert(pos_);
    loaded_ = -1;
}

}  // namespace jet
