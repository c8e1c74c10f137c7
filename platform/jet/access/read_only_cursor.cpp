/*
 * Moves a position over a known count of records, where -1 lies before the first record and the
 * count itself after the last. Whatever can fail asks the subclass's Require first, so a closed
 * cursor gives its own error before any other. Moves end in MoveTo, the one place that keeps the
 * furthest record reached.
 */
#include "platform/jet/access/read_only_cursor.h"

#include "platform/jet/seam/jet_error.h"

namespace jet {

void ReadOnlyCursor::RequireCurrent() const {
    Require();
    if (pos_ < 0 || pos_ >= count_) Fail(kErrNoCurrentRecord);
}

void ReadOnlyCursor::Restart(long count) {
    count_ = count;
    maxReached_ = -1;
    MoveTo(0);
}

// The furthest position only grows until Restart: of 5 records, MoveNext from the first makes
// RecordCount 2, MoveLast makes it 5, and going back leaves it at 5.
void ReadOnlyCursor::MoveTo(long pos) {
    pos_ = pos;
    if (pos >= 0 && pos < count_ && pos > maxReached_) maxReached_ = pos;
}

void ReadOnlyCursor::MoveFirst() {
    Require();
    if (count_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(0);
}

void ReadOnlyCursor::MoveLast() {
    Require();
    if (count_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(count_ - 1);
}

void ReadOnlyCursor::MoveNext() {
    Require();
    if (Eof() || count_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(pos_ + 1);
}

void ReadOnlyCursor::MovePrevious() {
    Require();
    // One step back from the first record is allowed and gives position -1; the next one fails.
    if (pos_ < 0 || count_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(pos_ - 1);
}

void ReadOnlyCursor::SetValue(int, const VARIANT&) {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void ReadOnlyCursor::AddNew() {
    Require();
    Fail(kErrReadOnly);
}

void ReadOnlyCursor::Edit() {
    RequireCurrent();
    Fail(kErrReadOnly);
}

void ReadOnlyCursor::Update() {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void ReadOnlyCursor::CancelUpdate() {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void ReadOnlyCursor::Delete() {
    RequireCurrent();
    Fail(kErrReadOnly);
}

uint32_t ReadOnlyCursor::Bookmark() const {
    RequireCurrent();
    return static_cast<uint32_t>(pos_);
}

void ReadOnlyCursor::SetBookmark(uint32_t bookmark) {
    Require();
    if (bookmark >= static_cast<uint32_t>(count_)) Fail(kErrInvalidBookmark);
    MoveTo(static_cast<long>(bookmark));
}

}  // namespace jet
