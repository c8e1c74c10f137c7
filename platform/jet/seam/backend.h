// What a store needs to reach the database behind a link when another
// store keeps it. The stores cannot see each other; the opening layer,
// which sees them all, gives every database it opens one StoreOpener, and
// a store opens a link's back-end file through it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"

struct sqlite3;

namespace jet {

// The store that keeps a database file, by the file's content.
enum class StoreKind { kSqlite, kReal };

class StoreOpener {
public:
    virtual ~StoreOpener() = default;
    // kReal for a file whose page 0 is Jet's or ACE's; kSqlite for any other
    // (the SQLite store gives the errors for a file of no known kind).
    virtual StoreKind KindOf(const std::string& path) const = 0;
    // As Database::Open.
    virtual std::shared_ptr<Database> Open(const std::string& path, bool readOnly, bool exclusive,
                                           const std::string& password) const = 0;
};

// The SQLite store's connection, as a back-end gives that store's SQL a
// table to read (BackEnd::SqlSource).
class SqlHost {
public:
    virtual ~SqlHost() = default;
    // The store of the host's own files: a back-end of that store is
    // attached to the connection.
    virtual StoreKind OwnKind() const = 0;
    // Attaches a database file of the host's store, once; its schema name.
    virtual std::string Attach(const std::string& path) = 0;
    // Checks that the attached file holds the table; its fields.
    virtual std::vector<FieldInfo> AttachedFields(const std::string& schema, const std::string& table) = 0;
    // A table of another store's database (the file at path) read in place
    // through a virtual table of the connection, made once; its name in SQL.
    virtual std::string VirtualTable(const std::string& path, Database& db, const std::string& table) = 0;
    // A temporary table of the connection filled once for key (again after
    // a rollback) by load, given the connection and the table's name; its
    // name in SQL.
    virtual std::string LoadedTable(const std::string& key,
                                    const std::function<void(sqlite3*, const std::string&)>& load) = 0;
};

// A table of a back-end as the SQLite store's SQL reads it.
struct SqlTable {
    std::string table;              // its name in SQL (qualified)
    std::vector<FieldInfo> fields;  // when asked for
    bool updatable = false;
    long readOnlyError = 0;  // the error for a change when not updatable
};

// What a link reaches: another database (reached through the StoreOpener),
// a folder of text files, or an ODBC server. One function picks the kind
// from a link's Connect (ResolveBackEnd, links/back_ends.h); each kind does
// its own job for the tables of it that links read. Its errors are the
// engine's for such a target (3024, 3044, 3011, 3151 ...), given when the
// target is used.
class BackEnd {
public:
    enum class Kind { kDatabase, kText, kOdbc };
    virtual ~BackEnd() = default;
    virtual Kind kind() const = 0;
    // The path the link stores, and where that is here (through the path
    // mapping of the linking store; 3024 when it maps to nothing).
    virtual const std::string& StoredPath() const = 0;
    virtual std::string Path() = 0;
    // What the linking store keeps one back-end object for.
    virtual std::string Key() = 0;
    // Checks that the target holds table; its fields. host: the SQLite
    // store reading it, if it is that store.
    virtual std::vector<FieldInfo> FieldsOf(const std::string& table, SqlHost* host) = 0;
    // The database that reads the target's tables, opened once for reading.
    virtual std::shared_ptr<Database> Open() = 0;
    // The table as the SQLite store's SQL reads it (with its fields when
    // withFields is set).
    virtual SqlTable SqlSource(SqlHost& host, const std::string& table, bool withFields) = 0;
    // The table as a change in the SQLite store's SQL writes it: its name
    // in SQL; the kind's error when it cannot be written.
    virtual std::string WriteTarget(SqlHost& host, const std::string& table, bool deleting) = 0;
    // The database a cursor on the table is opened in, or null when the
    // SQLite store reads it through its SQL.
    virtual std::shared_ptr<Database> CursorDatabase(SqlHost& host, const std::string& table) = 0;
    // The files that reading table reads: a text file is added to files; a
    // database is handed to follow (its path here and its password), whose
    // files are its own and those of its links.
    virtual void AddFiles(const std::string& table, std::vector<std::string>* files,
                          const std::function<void(const std::string&, const std::string&)>& follow) = 0;
    // Whether it has reached its target (opened it, or had it attached) and
    // not closed it since: a store keeps such a back-end for later links
    // to the same target, and takes a new one (with its link's password)
    // otherwise.
    virtual bool Reached() const = 0;
    // Closes what Open opened.
    virtual void Close() = 0;
};

}  // namespace jet
