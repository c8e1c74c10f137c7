// The dynaset of the real-file store over a local table: it holds the
// addresses of the table's records, cracks a record's row when it becomes
// current and decodes each field when first read. Bookmarks are the
// records' positions. Records cannot be changed: every change gives 3027.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/access/table.h"
#include "platform/jet/access/read_only_cursor.h"

namespace jet {

class AccessDatabase;
class AccessFile;

class AccessCursor : public ReadOnlyCursor {
public:
    AccessCursor(std::shared_ptr<AccessDatabase> db, std::shared_ptr<AccessFile> file,
                 std::shared_ptr<AccessTable> table);
    ~AccessCursor() override;
    AccessCursor(const AccessCursor&) = delete;
    AccessCursor& operator=(const AccessCursor&) = delete;

    void Close() override;
    const std::string& Name() const override { return table_->Name(); }
    const std::vector<FieldInfo>& Fields() const override { return table_->Fields(); }
    void GetValue(int field, VARIANT* out) override;
    void Requery() override;

private:
    void Require() const override;
    void Load();

    std::shared_ptr<AccessDatabase> db_;
    std::shared_ptr<AccessFile> file_;
    std::shared_ptr<AccessTable> table_;
    access::RowPlaces addresses_;
    bool closed_ = false;
    long loaded_ = -1;  // the position whose row is in row_
    access::RowImage row_;
    std::vector<VARIANT> values_;
    std::vector<bool> decoded_;     // whether values_ holds the field's value yet
    std::vector<JetError> errors_;  // of the values that could not be decoded
};

}  // namespace jet
