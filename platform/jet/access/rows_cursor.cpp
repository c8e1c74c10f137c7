#include "platform/jet/access/rows_cursor.h"

#include "platform/jet/jet_error.h"

namespace jet {

RowsCursor::RowsCursor(std::string name, std::vector<FieldInfo> fields, Reader read, std::function<bool()> alive)
    : name_(std::move(name)), fields_(std::move(fields)), read_(std::move(read)), alive_(std::move(alive)) {
    values_ = read_();
    rows_ = fields_.empty() ? 0 : static_cast<long>(values_.size() / fields_.size());
    MoveTo(0);
}

RowsCursor::~RowsCursor() { Close(); }

void RowsCursor::Close() {
    for (VARIANT& v : values_) VariantClear(&v);
    values_.clear();
    rows_ = 0;
    closed_ = true;
}

void RowsCursor::Require() const {
    if (closed_ || !alive_()) Fail(kErrObjectInvalid);
}

void RowsCursor::RequireCurrent() const {
    Require();
    if (pos_ < 0 || pos_ >= rows_) Fail(kErrNoCurrentRecord);
}

void RowsCursor::MoveTo(long pos) {
    pos_ = pos;
    if (pos >= 0 && pos < rows_ && pos > maxReached_) maxReached_ = pos;
}

void RowsCursor::MoveFirst() {
    Require();
    if (rows_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(0);
}

void RowsCursor::MoveLast() {
    Require();
    if (rows_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(rows_ - 1);
}

void RowsCursor::MoveNext() {
    Require();
    if (Eof() || rows_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(pos_ + 1);
}

void RowsCursor::MovePrevious() {
    Require();
    if (pos_ < 0 || rows_ == 0) Fail(kErrNoCurrentRecord);
    MoveTo(pos_ - 1);
}

void RowsCursor::GetValue(int field, VARIANT* out) {
    RequireCurrent();
    if (field < 0 || field >= static_cast<int>(fields_.size())) Fail(kErrItemNotFound);
    VariantInit(out);
    VariantCopy(out, &values_[static_cast<size_t>(pos_) * fields_.size() + static_cast<size_t>(field)]);
}

void RowsCursor::SetValue(int, const VARIANT&) {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void RowsCursor::AddNew() {
    Require();
    Fail(kErrReadOnly);
}

void RowsCursor::Edit() {
    RequireCurrent();
    Fail(kErrReadOnly);
}

void RowsCursor::Update() {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void RowsCursor::CancelUpdate() {
    Require();
    Fail(kErrUpdateWithoutEdit);
}

void RowsCursor::Delete() {
    RequireCurrent();
    Fail(kErrReadOnly);
}

void RowsCursor::Requery() {
    Require();
    std::vector<VARIANT> fresh = read_();
    for (VARIANT& v : values_) VariantClear(&v);
    values_ = std::move(fresh);
    rows_ = fields_.empty() ? 0 : static_cast<long>(values_.size() / fields_.size());
    maxReached_ = -1;
    MoveTo(0);
}

uint32_t RowsCursor::Bookmark() const {
    RequireCurrent();
    return static_cast<uint32_t>(pos_);
}

void RowsCursor::SetBookmark(uint32_t bookmark) {
    Require();
    if (bookmark >= static_cast<uint32_t>(rows_)) Fail(kErrInvalidBookmark);
    MoveTo(static_cast<long>(bookmark));
}

}  // namespace jet
