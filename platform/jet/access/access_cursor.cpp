/*
 * Walks a table by the addresses of its records and decodes a record only when one of its values
 * is asked for. The address list is read under the file's lock at construction and again by
 * Requery, and positions and bookmarks are indexes into it. Moving changes only the position;
 * GetValue then goes through Load, which fills the shared value buffer once for each new position.
 * The editing methods check the cursor's state and then fail.
 */
#include "platform/jet/access/access_cursor.h"

#include "platform/jet/access/access_database.h"
#include "platform/jet/access/access_file.h"
#include "platform/jet/jet_error.h"

namespace jet {

// With no records the position is 0 and the list is empty, so Bof and Eof are both true and
// RecordCount is 0.
AccessCursor::AccessCursor(std::shared_ptr<AccessDatabase> db, std::shared_ptr<AccessFile> file,
                           std::shared_ptr<AccessTable> table)
    : db_(std::move(db)), file_(std::move(file)), table_(std::move(table)) {
    auto lock = file_->Lock();
    addresses_ = table_->RecordAddresses();
    MoveTo(0);
}

AccessCursor::~AccessCursor() { Close(); }

void AccessCursor::Close() {
    for (VARIANT& v : values_) VariantClear(&v);
    values_.clear();
    closed_ = true;
}

void AccessCursor::Require() const {
    if (closed_ || db_->IsClosed()) Fail(kErrObjectInvalid);
}

void AccessCursor::RequireCurrent() const {
    Require();
    if (pos_ < 0 || pos_ >= static_cast<long>(addresses_.size())) Fail(kErrNoCurrentRecord);
}

// Only real positions raise maxReached_, which makes RecordCount the furthest record visited plus
// one: of 5 records, one MoveNext after opening gives 2 and MoveLast gives 5.
void AccessCursor::MoveTo(long pos) {
    pos_ = pos;
    if (pos >= 0 && pos < static_cast<long>(addresses_.size()) && pos > maxReached_) maxReached_ = pos;
}

void AccessCursor::MoveFirst() {
    Require();
    if (addresses_.empty()) Fail(kErrNoCurrentRecord);
    MoveTo(0);
}

void AccessCursor::MoveLast() {
    Require();
    if (addresses_.empty()) Fail(kErrNoCurrentRecord);
    MoveTo(static_cast<long>(addresses_.size()) - 1);
}

// From the last record this steps to the list's size, which is Eof; another call then fails.
void AccessCursor::MoveNext() {
    Require();
    if (Eof() || addresses_.empty()) Fail(kErrNoCurrentRecord);
    MoveTo(pos_ + 1);
}

void AccessCursor::MovePrevious() {
    Require();
    if (pos_ < 0 || addresses_.empty()) Fail(kErrNoCurrentRecord);
    MoveTo(pos_ - 1);
}

// The position must be valid, which GetValue checks first through RequireCurrent.
void AccessCursor::Load() {
    if (loaded_ == pos_) return;
    auto lock = file_->Lock();
    // Reset before the read, so that a read that throws does not leave half-filled values counted
    // as loaded.
    loaded_ = -1;
    table_->ReadRecord(addresses_[static_cast<size_t>(pos_)], &values_, &errors_);
    loaded_ = pos_;
}

void AccessCursor::GetValue(int field, VARIANT* out) {
    RequireCurrent();
    if (field < 0 || field >= static_cast<int>(table_->Fields().size())) Fail(kErrItemNotFound);
    Load();
    size_t i = static_cast<size_t>(field);
    // A value that could not be decoded raises its error only when its own field is asked for.
    // errors_ may be shorter than the field list, hence the bound.
    if (i < errors_.size() && errors_[i].Number() != 0) throw errors_[i];
    VariantInit(out);
    VariantCopy(out, &values_[static_cast<size_t>(field)]);
}

void AccessCursor::SetValue(int, const VARIANT&) {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void AccessCursor::AddNew() {
    Require();
    Fail(kErrReadOnly);
}

void AccessCursor::Edit() {
    RequireCurrent();
    Fail(kErrReadOnly);
}

void AccessCursor::Update() {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void AccessCursor::CancelUpdate() {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void AccessCursor::Delete() {
    RequireCurrent();
    Fail(kErrReadOnly);
}

void AccessCursor::Requery() {
    Require();
    auto lock = file_->Lock();
    addresses_ = table_->RecordAddresses();
    // Position 0 may now be another record, so the buffered values must not be reused.
    loaded_ = -1;
    maxReached_ = -1;
    MoveTo(0);
}

uint32_t AccessCursor::Bookmark() const {
    RequireCurrent();
    return static_cast<uint32_t>(pos_);
}

void AccessCursor::SetBookmark(uint32_t bookmark) {
    Require();
    if (bookmark >= addresses_.size()) Fail(kErrInvalidBookmark);
    MoveTo(static_cast<long>(bookmark));
}

}  // namespace jet
