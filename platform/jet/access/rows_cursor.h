// A read-only dynaset over rows read when it opens (the result of a SELECT
// over a real file): moves, bookmarks and counts as every dynaset has them;
// Requery reads them again; every change gives 3027.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/engine.h"

namespace jet {

class RowsCursor : public Cursor {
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
    bool Bof() const override { return pos_ < 0 || rows_ == 0; }
    bool Eof() const override { return pos_ >= rows_; }
    long RecordCount() const override { return maxReached_ + 1; }
    long TotalCount() const override { return rows_; }
    int EditMode() const override { return 0; }
    void MoveFirst() override;
    void MoveLast() override;
    void MoveNext() override;
    void MovePrevious() override;
    void GetValue(int field, VARIANT* out) override;
    void SetValue(int field, const VARIANT& value) override;
    void AddNew() override;
    void Edit() override;
    void Update() override;
    void CancelUpdate() override;
    void Delete() override;
    void Requery() override;
    uint32_t Bookmark() const override;
    void SetBookmark(uint32_t bookmark) override;
    bool HasLastModified() const override { return false; }
    uint32_t LastModified() const override { return 0; }

private:
    void Require() const;
    void RequireCurrent() const;
    void MoveTo(long pos);

    std::string name_;
    std::vector<FieldInfo> fields_;
    std::vector<VARIANT> values_;
    Reader read_;
    std::function<bool()> alive_;
    long rows_ = 0;
    long pos_ = 0;
    long maxReached_ = -1;
    bool closed_ = false;
};

}  // namespace jet
