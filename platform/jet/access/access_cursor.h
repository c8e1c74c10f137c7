// The dynaset of the real-file store over a local table: it holds the
// addresses of the table's records and decodes a record when it becomes
// current. Bookmarks are the records' positions. Records cannot be
// changed: every change gives 3027.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/jet/access/access_table.h"
#include "platform/jet/engine.h"

namespace jet {

class AccessDatabase;
class AccessFile;

class AccessCursor : public Cursor {
public:
    AccessCursor(std::shared_ptr<AccessDatabase> db, std::shared_ptr<AccessFile> file,
                 std::shared_ptr<AccessTable> table);
    ~AccessCursor() override;
    AccessCursor(const AccessCursor&) = delete;
    AccessCursor& operator=(const AccessCursor&) = delete;

    void Close() override;
    const std::string& Name() const override { return table_->Name(); }
    const std::vector<FieldInfo>& Fields() const override { return table_->Fields(); }
    bool Bof() const override { return pos_ < 0 || addresses_.empty(); }
    bool Eof() const override { return pos_ >= static_cast<long>(addresses_.size()); }
    long RecordCount() const override { return maxReached_ + 1; }
    long TotalCount() const override { return static_cast<long>(addresses_.size()); }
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
    void Load();

    std::shared_ptr<AccessDatabase> db_;
    std::shared_ptr<AccessFile> file_;
    std::shared_ptr<AccessTable> table_;
    std::vector<uint32_t> addresses_;
    long pos_ = 0;
    long maxReached_ = -1;
    bool closed_ = false;
    long loaded_ = -1;  // the position whose values are in values_
    std::vector<VARIANT> values_;
    std::vector<JetError> errors_;  // of the values that could not be decoded
};

}  // namespace jet
