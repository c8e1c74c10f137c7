// The database engine as the data access objects see it: a database (its
// catalogue, its SQL, its transactions) and the dynasets opened on it.
// Which storage holds a database is the engine's business: Open picks it
// by the file, and nothing above this header knows which one it is. Texts
// are UTF-8. Failures throw JetError; a failed change leaves the database
// as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/connect.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/oleaut/oleauto.h"

namespace jet {

struct FieldInfo {
    std::string name;
    short type = 10;
    long size = 255;
    long attributes = 0;
    std::string defaultValue;  // the expression text, as stored
    bool required = false;
};

// An index of a table: its fields in key order, each ascending or not.
struct IndexInfo {
    std::string name;
    std::vector<std::string> fields;
    std::vector<bool> descending;  // one a field
    bool primary = false;
    bool unique = false;
};

enum class ObjectKind { kTable = 1, kSystem = 2, kQuery = 5, kLink = 6 };

struct ObjectInfo {
    std::string name;
    ObjectKind kind = ObjectKind::kTable;
    long attributes = 0;
    std::string connect;      // links
    std::string foreignName;  // links: the source table
    std::string sql;          // queries
    short queryType = 0;      // queries
};

// A dynaset: the first record is current after opening; moves cost O(1);
// records added through it join its end; a record deleted through it reads
// as deleted until the next move. Bookmarks stay valid for its life. Once
// it or its database is closed, every call gives 3420.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void Close() = 0;

    virtual const std::string& Name() const = 0;
    virtual const std::vector<FieldInfo>& Fields() const = 0;
    virtual bool Bof() const = 0;
    virtual bool Eof() const = 0;
    // The records reached so far; all of them after MoveLast.
    virtual long RecordCount() const = 0;
    // Every record, reached or not (deleted ones left out).
    virtual long TotalCount() const = 0;
    // 0 none, 1 Edit, 2 AddNew.
    virtual int EditMode() const = 0;

    // 3021 without a current record to move from or to.
    virtual void MoveFirst() = 0;
    virtual void MoveLast() = 0;
    virtual void MoveNext() = 0;
    virtual void MovePrevious() = 0;

    // The value of a field of the current record (of the pending record
    // during AddNew or Edit); 3021 without one, 3167 when it was deleted.
    virtual void GetValue(int field, VARIANT* out) = 0;
    // Changes a field of the pending record: 3020 without AddNew or Edit.
    virtual void SetValue(int field, const VARIANT& value) = 0;

    virtual void AddNew() = 0;
    virtual void Edit() = 0;
    // Stores the pending record; it is durable when this returns. On
    // failure the pending record stays, for a retry or CancelUpdate.
    virtual void Update() = 0;
    virtual void CancelUpdate() = 0;
    // Deletes the current record; durable when this returns.
    virtual void Delete() = 0;
    // Runs the source again; the first record becomes current.
    virtual void Requery() = 0;

    // 3021 without a current record; 3159 for one that names no record of
    // this cursor.
    virtual uint32_t Bookmark() const = 0;
    virtual void SetBookmark(uint32_t bookmark) = 0;
    virtual bool HasLastModified() const = 0;
    virtual uint32_t LastModified() const = 0;
};

class Database {
public:
    // Opens an existing database file with the storage that reads it, with
    // its database password (a file without one takes any).
    // Errors: 3024 missing file, 3044 a folder or bad path, 3343 not a
    // database (also an empty or damaged file), 3051 no permission, 3045
    // locked exclusively, 3031 a wrong password.
    static std::shared_ptr<Database> Open(const std::string& path, bool readOnly, bool exclusive,
                                          const std::string& password = std::string());
    // Makes a new, empty database file; 3204 when the file exists.
    static std::shared_ptr<Database> Create(const std::string& path);
    // Reads the whole file and checks its structure (opening does not):
    // the damage found, one text a problem; none when it is sound. The
    // errors of Open when it cannot be opened at all.
    static std::vector<std::string> CheckFile(const std::string& path, const std::string& password = std::string());
    // The files that make up the database file at path on this machine, as
    // its store names them: the file itself and the companion files the
    // store keeps beside it (journals, lock files; whether they exist or
    // not), then the same for the database file behind each of its links
    // (a Windows path through the path mapping), and behind theirs. Writing
    // any of them could destroy what the database reads. The errors of Open
    // when the file itself cannot be opened; a back-end that cannot be is
    // listed without its links. password opens the file itself; a link's
    // back-end opens with the link's own.
    static std::vector<std::string> FilesOf(const std::string& path, const std::string& password = std::string());
    // The lock files that programs which have the database file at path
    // open keep beside it (a real file's kind of lock file, by the name
    // given), whether they exist or not; the file is not opened.
    static std::vector<std::string> LockFilesOf(const std::string& path);
    virtual ~Database() = default;

    // Closes the database; later calls throw 3420.
    virtual void Close() = 0;
    virtual bool IsClosed() const = 0;
    virtual const std::string& Path() const = 0;
    virtual bool ReadOnly() const = 0;

    // ---- catalogue ----
    // Tables, links and system tables, by name without letter case.
    virtual std::vector<ObjectInfo> Tables() = 0;
    virtual std::vector<ObjectInfo> Queries() = 0;
    // Whether the table or link (query) exists; out, when not null, gets it.
    virtual bool FindTable(const std::string& name, ObjectInfo* out) = 0;
    virtual bool FindQuery(const std::string& name, ObjectInfo* out) = 0;
    // The fields of a table, link or stored query (a link's from its
    // back-end). Throws when the object or its target cannot be reached.
    virtual std::vector<FieldInfo> FieldsOf(const std::string& name) = 0;
    // The row count of a local table; -1 for links and queries.
    virtual long RowCount(const std::string& name) = 0;
    // The indexes of a local table, the primary key first; none for links
    // and queries, and none where the storage does not read them.
    virtual std::vector<IndexInfo> IndexesOf(const std::string& name) = 0;

    // ---- schema changes ----
    // Adds a link after checking its target; 3010 when the name is taken.
    virtual void AppendLink(const std::string& name, long attributes, const std::string& connect,
                            const std::string& foreignName) = 0;
    // Checks the new target, then stores Connect and source in one write;
    // on failure the link stays as it was.
    virtual void RefreshLink(const std::string& name, const std::string& connect,
                             const std::string& foreignName) = 0;
    // Removes a table, or a link (never the link's source).
    virtual void DeleteTable(const std::string& name) = 0;
    virtual void RenameTable(const std::string& oldName, const std::string& newName) = 0;
    virtual void CreateQuery(const std::string& name, const std::string& sql) = 0;
    virtual void DeleteQuery(const std::string& name) = 0;
    virtual void RenameQuery(const std::string& oldName, const std::string& newName) = 0;
    virtual void SetQuerySQL(const std::string& name, const std::string& sql) = 0;

    // ---- SQL ----
    // Runs an action statement, or a stored action query by name; returns
    // the number of records affected. A SELECT gives 3065. Without
    // failOnError, rows that break a rule are skipped where Jet would skip
    // them (duplicates and Nulls in required fields).
    virtual long Execute(const std::string& sql, bool failOnError) = 0;
    // A dynaset over the source named by text: a table, a link, a stored
    // query or an SQL SELECT.
    virtual std::shared_ptr<Cursor> OpenCursor(const std::string& source) = 0;

    // ---- transactions (nested up to five levels) ----
    virtual void BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void Rollback() = 0;
    virtual int TransactionDepth() const = 0;
};

}  // namespace jet
