// The dynaset of the real-file store over a local table: it holds the
// addresses of the table's records (their slots, table.h), cracks a record's
// row when it becomes current and decodes each field when first read.
// Bookmarks are the records' positions: those of the open, then the records
// added through it. Records are changed through TableChange, each change
// durable when Update or Delete returns outside a transaction.
//
// EDIT MODES (EditMode())
//   0 none ---AddNew---> 2: a pending record holding the fields' defaults
//          ---Edit-----> 1: a pending copy of the current record
//   1, 2 ---Update succeeds---> 0 (the record stored; LastModified names it)
//   1, 2 ---Update fails------> unchanged: the pending record kept for a
//                               retry or CancelUpdate
//   1, 2 ---CancelUpdate, any move, Requery, Delete---> 0 (pending dropped)
// A record deleted through the dynaset reads as deleted (3167) until the
// next move, which skips it from then on.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/jet/access/table.h"
#include "platform/jet/access/table_change.h"

namespace jet {

class AccessDatabase;
class AccessFile;

class AccessCursor : public Cursor {
public:
    // `system`: a system table, whose records are never changed (3027).
    AccessCursor(std::shared_ptr<AccessDatabase> db, std::shared_ptr<AccessFile> file,
                 std::shared_ptr<AccessTable> table, bool system);
    ~AccessCursor() override;
    AccessCursor(const AccessCursor&) = delete;
    AccessCursor& operator=(const AccessCursor&) = delete;

    void Close() override;
    const std::string& Name() const override { return table_->Name(); }
    const std::vector<FieldInfo>& Fields() const override { return table_->Fields(); }
    bool Bof() const override { return pos_ < 0 || Count() == 0; }
    bool Eof() const override { return pos_ >= Count(); }
    long RecordCount() const override;
    long TotalCount() const override { return Count() - static_cast<long>(deleted_.size()); }
    int EditMode() const override { return editMode_; }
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
    bool HasLastModified() const override { return lastModified_ >= 0; }
    uint32_t LastModified() const override { return static_cast<uint32_t>(lastModified_); }

private:
    long Count() const { return static_cast<long>(addresses_.size() + added_.size()); }
    uint32_t Address(long pos) const;
    bool IsDeleted(long pos) const { return !deleted_.empty() && deleted_.count(pos) != 0; }
    void Require() const;
    void RequireCurrent() const;
    // The table's changes (made at the first change: 3027 when refused).
    TableChange& Changes();
    void Load();
    void MoveTo(long pos);
    void DiscardEdit();
    void Start();

    std::shared_ptr<AccessDatabase> db_;
    std::shared_ptr<AccessFile> file_;
    std::shared_ptr<AccessTable> table_;
    bool system_;
    std::unique_ptr<TableChange> changes_;
    access::RowPlaces addresses_;     // the records of the open
    std::vector<uint32_t> added_;     // then those added through the dynaset
    std::unordered_set<long> deleted_;  // positions deleted through it
    long pos_ = 0;
    long maxReached_ = -1;
    long lastModified_ = -1;
    bool closed_ = false;

    long loaded_ = -1;  // the position whose row is in row_
    access::RowImage row_;
    std::vector<VARIANT> values_;
    std::vector<bool> decoded_;     // whether values_ holds the field's value yet
    std::vector<JetError> errors_;  // of the values that could not be decoded

    int editMode_ = 0;
    std::vector<VARIANT> buffer_;  // the pending record
    std::vector<char> dirty_;      // the fields set (or defaulted) in it
};

}  // namespace jet
