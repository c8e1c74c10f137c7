// A dynaset: a cursor over a record source that holds the keys of its
// records, not the records. The first record is current after opening;
// moves cost O(1); records added through the cursor join its end; a record
// deleted through it reads as deleted until the next move. Bookmarks are
// the records' positions in the key list and stay valid for the cursor's
// life.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/jet/jet_database.h"
#include "platform/jet/key_list.h"
#include "platform/oleaut/oleauto.h"

namespace jet {

class Cursor {
public:
    // Opens the record source (a table, link, stored query or SELECT).
    Cursor(std::shared_ptr<Database> db, const std::string& source);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The database closed: every later call gives 3420.
    void Detach();
    // Resets the open statements, ending the read transaction they hold
    // (before any write on the connection, which commits only when no
    // statement of the connection is active).
    void ReleaseStatements();
    void Close();

    const std::string& Name() const { return source_.name; }
    const std::vector<FieldInfo>& Fields() const { return source_.fields; }
    bool Bof() const { return pos_ < 0 || keys_.Empty(); }
    bool Eof() const { return pos_ >= static_cast<long>(keys_.Size()); }
    // The records reached so far; all of them after MoveLast.
    long RecordCount() const;
    // Every record of the cursor, reached or not (deleted ones left out).
    long TotalCount() const { return static_cast<long>(keys_.Size()) - deletedCount_; }
    int EditMode() const { return editMode_; }

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();

    // The value of a field of the current record (of the pending record
    // during AddNew or Edit).
    void GetValue(int field, VARIANT* out);
    // Changes a field of the pending record: 3020 without AddNew or Edit.
    void SetValue(int field, const VARIANT& value);

    void AddNew();
    void Edit();
    void Update();
    void CancelUpdate();
    void Delete();
    void Requery();

    // Bookmarks: 3021 without a current record; 3159 for one that names no
    // record of this cursor.
    uint32_t Bookmark() const;
    void SetBookmark(uint32_t bookmark);
    bool HasLastModified() const { return lastModified_ >= 0; }
    uint32_t LastModified() const { return static_cast<uint32_t>(lastModified_); }

private:
    void Require() const;
    void RequireCurrent() const;
    void RequireWritable(bool deleting) const;
    void LoadKeys();
    void DiscardEdit();
    void MoveTo(long pos);
    bool LoadRow();
    sqlite3_stmt* Prepare(sqlite3_stmt** slot, const std::string& sql);
    // Runs a write statement: in the database's write group when it takes
    // this source's changes (then logs the change), else on its own after
    // every cursor of the database let go of its statements. Answers the
    // row id written.
    int64_t RunWrite(sqlite3_stmt* stmt, RedoLog::Op op, int64_t rowid, size_t count);
    void FinalizeStatements();
    void Reached(long pos);

    std::shared_ptr<Database> db_;
    std::string sourceText_;
    SourceInfo source_;
    KeyList keys_;
    std::unordered_set<long> deleted_;  // positions of records deleted through the cursor
    bool IsDeleted(long pos) const { return !deleted_.empty() && deleted_.count(pos) != 0; }
    long pos_ = -1;
    long maxReached_ = -1;
    long originalCount_ = 0;
    long added_ = 0;
    long deletedCount_ = 0;
    long lastModified_ = -1;
    bool detached_ = false;

    // Rows are read by a statement that scans forward by row id; a walk in
    // key order steps it once per record.
    sqlite3_stmt* scan_ = nullptr;
    bool scanActive_ = false;
    int64_t scanRow_ = 0;
    bool rowLoaded_ = false;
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

    // The stored form of the values being written, and their columns.
    std::vector<SqlValue> values_;
    std::vector<const std::string*> valueColumns_;

    int editMode_ = 0;  // 0 none, 1 Edit, 2 AddNew
    std::vector<VARIANT> buffer_;
    std::vector<char> dirty_;
};

}  // namespace jet
