// The dynaset of the SQLite store: it holds the keys (row ids) of its
// records, not the records, and reads a record when it becomes current.
// Its records are those of the open (and those it adds): the keys are all
// taken from the snapshot of the open, the later ones as they are reached.
// Bookmarks are the records' positions in the key list.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/sqlite/database.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sqlite/key_list.h"
#include "platform/oleaut/oleauto.h"

namespace jet {

class SqliteCursor : public Cursor {
public:
    // Opens the record source (a table, link, stored query or SELECT).
    SqliteCursor(std::shared_ptr<SqliteDatabase> db, const std::string& source);
    ~SqliteCursor() override;
    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    // The database closed: every later call gives 3420.
    void Detach();
    // Resets the open statements, ending the read transaction they hold
    // (before any write on the connection, which commits only when no
    // statement of the connection is active).
    void ReleaseStatements();

    // ---- Cursor ----
    void Close() override;
    const std::string& Name() const override { return source_.name; }
    const std::vector<FieldInfo>& Fields() const override { return source_.fields; }
    bool Bof() const override { return pos_ < 0 || keys_.Empty(); }
    bool Eof() const override { return pos_ >= static_cast<long>(keys_.Size()); }
    long RecordCount() const override;
    long TotalCount() const override;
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
    void Require() const;
    void RequireCurrent() const;
    void RequireWritable(bool deleting) const;
    // Reads the keys at the open (the first one now, the others as they
    // are reached).
    void LoadKeys();
    // Reads keys until index is one of them or none is left.
    void LoadKeysTo(size_t index);
    void LoadAllKeys() { LoadKeysTo(SIZE_MAX); }
    void DiscardEdit();
    void MoveTo(long pos);
    sqlite3_stmt* Prepare(sqlite3_stmt** slot, const std::string& sql);
    // Runs a write statement after every cursor of the database let go of
    // its statements; outside a transaction it is one commit.
    void RunWrite(sqlite3_stmt* stmt);
    void FinalizeStatements();
    void Reached(long pos);

    std::shared_ptr<SqliteDatabase> db_;
    std::string sourceText_;
    SourceInfo source_;
    KeyList keys_;
    sqlite3_stmt* keyScan_ = nullptr;  // reads the keys not read yet; null once all are
    std::unordered_set<long> deleted_;  // positions of records deleted through the cursor
    bool IsDeleted(long pos) const { return !deleted_.empty() && deleted_.count(pos) != 0; }
    long pos_ = -1;
    long maxReached_ = -1;
    long originalCount_ = 0;
    long added_ = 0;
    long deletedCount_ = 0;
    long lastModified_ = -1;
    bool detached_ = false;

    // Rows are read by statements that scan forward by row id; a walk in
    // key order steps them once per record. The wide one reads every
    // field; while a walk reads one field alone (a search), a narrow one
    // reads just that field, which costs SQLite a fraction of the work.
    struct Scan {
        sqlite3_stmt* stmt = nullptr;
        bool active = false;  // stepped and not reset
        int64_t row = 0;      // the row id it stands on
        bool loaded = false;  // it stands on the current record
    };
    Scan wide_;
    Scan narrow_;
    int narrowField_ = -1;  // the field narrow_ reads
    int rowField_ = -1;     // the field read on this record so far: -1 none, -2 several
    int walkField_ = -1;    // the one field read on the record before, or -1
    // Loads the current record into the scan that reads `field` (-1: every
    // field); answers it, or null when the record is gone.
    Scan* LoadRow(int field);
    bool Seek(Scan* scan, int64_t key);
    // Write statements, prepared once for each set of written fields (its
    // shape) and reused; a few shapes are kept.
    struct Shaped {
        std::vector<size_t> fields;
        bool insert;
        sqlite3_stmt* stmt;
    };
    sqlite3_stmt* WriteStatement(bool insert, const std::vector<size_t>& fields);
    std::vector<Shaped> writes_;
    sqlite3_stmt* delete_ = nullptr;

    // Update's fields written and their stored form, kept for the next one.
    std::vector<size_t> changed_;
    std::vector<SqlValue> values_;

    int editMode_ = 0;  // 0 none, 1 Edit, 2 AddNew
    std::vector<VARIANT> buffer_;
    std::vector<char> dirty_;
};

}  // namespace jet
