// A read-only dynaset over rows read when it opens (the result of a SELECT
// over a real file): moves, bookmarks and counts as every dynaset has them;
// Requery reads them again; every change gives 3027.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/access/read_only_cursor.h"

namespace jet {

class RowsCursor : public ReadOnlyCursor {
public:
    // read gives fields.size() values per row, row after row; alive says
    // whether the database is still open.
    using Reader = std::function<std::vector<VARIANT>()>;
    RowsCursor(std::string name, std::vector<FieldInfo> fields, Reader read, std::function<bool()> alive);
    ~RowsCursor() override;
    RowsCursor(const RowsCursor&) = delete;
    RowsCursor& operator=(const RowsCursor&) = delete;

    void Close() override;
    const std::string& Name() const override { return name_; }
    const std::vector<FieldInfo>& Fields() const override { return fields_; }
    void GetValue(int field, VARIANT* out) override;
    void Requery() override;

private:
    void Require() const override;
    long Rows() const { return fields_.empty() ? 0 : static_cast<long>(values_.size() / fields_.size()); }

    std::string name_;
    std::vector<FieldInfo> fields_;
    std::vector<VARIANT> values_;
    Reader read_;
    std::function<bool()> alive_;
    bool closed_ = false;
};

}  // namespace jet
