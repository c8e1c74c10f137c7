/*
 * Holds the whole result as one flat list of values and serves it by position. The cursor owns the
 * values and clears them itself, in Close and when Requery replaces them.
 */
#include "platform/jet/access/rows_cursor.h"

#include "platform/jet/seam/jet_error.h"

namespace jet {

RowsCursor::RowsCursor(std::string name, std::vector<FieldInfo> fields, Reader read, std::function<bool()> alive)
    : name_(std::move(name)), fields_(std::move(fields)), read_(std::move(read)), alive_(std::move(alive)) {
    values_ = read_();
    Restart(Rows());
}

RowsCursor::~RowsCursor() { Close(); }

void RowsCursor::Close() {
    for (VARIANT& v : values_) VariantClear(&v);
    values_.clear();
    Restart(0);
    closed_ = true;
}

void RowsCursor::Require() const {
    if (closed_ || !alive_()) Fail(kErrObjectInvalid);
}

void RowsCursor::GetValue(int field, VARIANT* out) {
    RequireCurrent();
    if (field < 0 || field >= static_cast<int>(fields_.size())) Fail(kErrItemNotFound);
    VariantInit(out);
    // With 4 fields, field 1 of row 2 is value 2 * 4 + 1 = 9.
    VariantCopy(out, &values_[static_cast<size_t>(Position()) * fields_.size() + static_cast<size_t>(field)]);
}

void RowsCursor::Requery() {
    Require();
    // Reading comes first: if it throws, the old rows and the position stay.
    std::vector<VARIANT> fresh = read_();
    for (VARIANT& v : values_) VariantClear(&v);
    values_ = std::move(fresh);
    Restart(Rows());
}

}  // namespace jet
