// The dynaset over a server table: it holds the primary key values of its
// records, in key order, and reads a record by its key when it becomes
// current, so that records changed by others show their new values and
// records deleted by others read as deleted (3167). A walk with MoveNext
// reads the records ahead in batches, which any other move, Edit and every
// write drop. Writes go to the server
// by key, each in a server transaction of its own. A table without a
// primary key is read as it is when opened (or requeried) and is
// read-only (3027). Bookmarks are positions in the key list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/jet/odbc/database.h"
#include "platform/jet/seam/engine.h"
#include "platform/oleaut/oleauto.h"

namespace jet::odbc {

// A VARIANT that clears itself.
struct Value {
    VARIANT v;
    Value() { VariantInit(&v); }
    ~Value() { VariantClear(&v); }
    Value(const Value& o) {
        VariantInit(&v);
        VariantCopy(&v, &o.v);
    }
    Value(Value&& o) noexcept : v(o.v) { VariantInit(&o.v); }
    Value& operator=(const Value& o) {
        if (this != &o) VariantCopy(&v, &o.v);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            VariantClear(&v);
            v = o.v;
            VariantInit(&o.v);
        }
        return *this;
    }
};
using Row = std::vector<Value>;

class OdbcCursor : public Cursor {
public:
    OdbcCursor(std::shared_ptr<OdbcDatabase> db, OdbcDatabase::TableDescription table);

    void Close() override { closed_ = true; }
    const std::string& Name() const override { return name_; }
    const std::vector<FieldInfo>& Fields() const override { return fields_; }
    bool Bof() const override { return pos_ < 0 || Size() == 0; }
    bool Eof() const override { return pos_ >= Size(); }
    long RecordCount() const override;
    long TotalCount() const override { return Size() - deletedCount_; }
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
    long Size() const { return static_cast<long>(keyed_ ? keys_.size() : rows_.size()); }
    void Require() const;
    void RequireCurrent() const;
    void RequireWritable() const;
    void Load();
    void MoveTo(long pos, bool keepAhead = false);
    void DiscardEdit();
    bool LoadRow();
    // Reads the record at pos and those after it into ahead_.
    void ReadAhead(long pos);
    // The WHERE that names the record with this key, and its parameters.
    std::string KeyCondition(const Row& key, std::vector<Param>* params) const;
    std::string ColumnList(const std::vector<int>& columns) const;

    std::shared_ptr<OdbcDatabase> db_;
    OdbcDatabase::TableDescription table_;
    std::string name_;
    std::vector<FieldInfo> fields_;
    bool keyed_;
    std::vector<Row> keys_;  // keyed: the key values of each record
    std::vector<Row> rows_;  // without a key: the records
    std::unordered_set<long> deleted_;
    long pos_ = 0;
    long originalCount_ = 0, added_ = 0, deletedCount_ = 0, maxReached_ = -1, lastModified_ = -1;
    Row row_;  // the current record, once read
    bool rowLoaded_ = false;
    std::unordered_map<long, Row> ahead_;  // records read ahead, by position
    std::unordered_set<long> gone_;        // ahead positions the server no longer has
    Row buffer_;  // the pending record
    std::vector<char> dirty_;
    int editMode_ = 0;
    bool closed_ = false;
};

}  // namespace jet::odbc
