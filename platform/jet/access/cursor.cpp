#include "platform/jet/access/cursor.h"

#include "platform/jet/access/database.h"
#include "platform/jet/access/file.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

AccessCursor::AccessCursor(std::shared_ptr<AccessDatabase> db, std::shared_ptr<AccessFile> file,
                           std::shared_ptr<AccessTable> table)
    : db_(std::move(db)), file_(std::move(file)), table_(std::move(table)) {
    auto lock = file_->Lock();
    addresses_ = table_->RecordPlaces();
    Restart(static_cast<long>(addresses_.size()));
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

void AccessCursor::Load() {
    if (loaded_ == Position()) return;
    auto lock = file_->Lock();
    loaded_ = -1;
    row_ = table_->CrackRecord(addresses_[static_cast<size_t>(Position())]);
    size_t n = table_->Fields().size();
    values_.resize(n);
    for (VARIANT& v : values_) VariantClear(&v);
    decoded_.assign(n, false);
    errors_.clear();
    loaded_ = Position();
}

void AccessCursor::GetValue(int field, VARIANT* out) {
    RequireCurrent();
    if (field < 0 || field >= static_cast<int>(table_->Fields().size())) Fail(kErrItemNotFound);
    Load();
    size_t i = static_cast<size_t>(field);
    if (!decoded_[i]) {
        size_t n = values_.size();
        // Each field is decoded when first asked for: a statement reading
        // one field of every record decodes only that one.
        auto lock = file_->Lock();
        try {
            table_->DecodeField(row_, i, &values_[i]);
        } catch (const JetError& e) {
            if (e.Number() == kErrNotDatabase) throw;
            errors_.resize(n, JetError(0, ""));
            errors_[i] = e;
        }
        decoded_[i] = true;
    }
    if (i < errors_.size() && errors_[i].Number() != 0) throw errors_[i];
    VariantInit(out);
    VariantCopy(out, &values_[static_cast<size_t>(field)]);
}

void AccessCursor::Requery() {
    Require();
    auto lock = file_->Lock();
    addresses_ = table_->RecordPlaces();
    loaded_ = -1;
    Restart(static_cast<long>(addresses_.size()));
}

}  // namespace jet
