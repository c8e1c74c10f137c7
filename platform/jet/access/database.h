// The real-file store: a Jet 3, Jet 4 or ACE database file read in place,
// behind the engine's seam. The catalogue, the records of local tables and
// the tables that links reach (real files, the engine's own and text
// files, through the path mapping of path_map.h) can be read, and SELECT
// statements and stored select queries run over them (access_sql.h). The
// records of local tables of a Jet 4 or ACE file are changed through the
// dynasets (cursor.h, table_change.h) and by INSERT, UPDATE and DELETE
// (sql.h, record_writer.h), in the file's transactions (file.h, WRITING); a link can be re-pointed in place (RefreshLink, through
// link_rewrite.h), and links added, deleted and renamed (catalog_write.h);
// every other change gives 3027 and leaves the file as it was. Every open
// first rolls back a change that a killed process left
// unfinished.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/access/sql.h"
#include "platform/jet/seam/backend.h"
#include "platform/jet/seam/engine.h"

namespace jet {

class AccessFile;
class CatalogWriter;
struct LinkPlace;
namespace access {
struct LinkValues;
}

class AccessDatabase : public Database, public SqlSources, public std::enable_shared_from_this<AccessDatabase> {
public:
    // As Database::Open, for a file whose page 0 is Jet's or ACE's. The
    // file is read through a read-only descriptor until its first change
    // takes the write lock (file.h); readOnly refuses every change (3027).
    // A journal left beside it is rolled back first (3045 when the file is
    // in use then, 3027 when it cannot be written). The password is kept to
    // read the file again after a link is re-pointed.
    static std::shared_ptr<AccessDatabase> Open(const std::string& path, const std::string& password, bool readOnly,
                                                std::shared_ptr<const StoreOpener> opener);
    // As Database::CheckFile: every table's definition and every value of
    // every record read, every stored query's SQL rebuilt; the damage found,
    // one text a problem. A field of a kind not read here is not damage.
    static std::vector<std::string> CheckFile(const std::string& path, const std::string& password,
                                             std::shared_ptr<const StoreOpener> opener);
    ~AccessDatabase() override;

    void Close() override;
    bool IsClosed() const override { return file_ == nullptr; }
    const std::string& Path() const override { return path_; }
    // True when no record can be changed (AccessFile::WriteRefusal).
    bool ReadOnly() const override;

    std::vector<ObjectInfo> Tables() override;
    std::vector<ObjectInfo> Queries() override;
    bool FindTable(const std::string& name, ObjectInfo* out) override;
    bool FindQuery(const std::string& name, ObjectInfo* out) override;
    std::vector<FieldInfo> FieldsOf(const std::string& name) override;
    long RowCount(const std::string& name) override;
    std::vector<IndexInfo> IndexesOf(const std::string& name) override;

    // Re-points a Jet or text link in the file: the target (its DATABASE
    // path mapped to this machine) must open and hold the source table
    // (foreignName, or the link's own when empty), or for "Text;..." be a
    // folder holding a text file that reads as the link would read it
    // (text_link.h); the values are then stored as given (a text file's
    // name with '#' for its dot), and read back at once. Errors as on the
    // engine's own files (3024, 3011, 3044, 3170, 3151 for an ODBC target),
    // 3251 for an ODBC link, and the rewriter's (3045, 3027, 3163, 3251 for
    // Jet 3); 3027 for an encrypted ACE file, which is never written; the
    // file is unchanged after any of them.
    void RefreshLink(const std::string& name, const std::string& connect, const std::string& foreignName) override;
    // Adds a link to a database file or a text file, its target checked as
    // RefreshLink checks it: 3010 when a table or link has the name (3012 a
    // query), 3125 for a name that cannot name one; then written as one
    // change of the file (catalog_write.h: committed at once, or in the
    // open transaction), 3027 naming the reason when the file's catalogue is
    // not written here (Jet 3, encrypted, opened read-only or a read-only
    // file, a sort order whose keys are not made here), 3045 when the file
    // is in use; the file is unchanged after any of them.
    void AppendLink(const std::string& name, long attributes, const std::string& connect,
                    const std::string& foreignName) override;
    // Deletes or renames a link in the same way (3265 no such table when
    // deleting, 3011 when renaming); a local table gives 3027 and a
    // system table 3219.
    void DeleteTable(const std::string& name) override;
    void RenameTable(const std::string& oldName, const std::string& newName) override;
    // Every other change gives 3027.
    void CreateQuery(const std::string& name, const std::string& sql) override;
    void DeleteQuery(const std::string& name) override;
    void RenameQuery(const std::string& oldName, const std::string& newName) override;
    void SetQuerySQL(const std::string& name, const std::string& sql) override;
    // INSERT, UPDATE and DELETE (and stored append, update and delete
    // queries by name) change the records of local tables (access/sql.h),
    // each statement one change: committed, or part of the open transaction;
    // a statement that fails leaves the file and the transaction as they
    // were. A SELECT gives 3065; a change of a link or a system table, and
    // statements that define tables, indexes or queries, give 3027.
    long Execute(const std::string& sql, bool failOnError) override;
    std::shared_ptr<Cursor> OpenCursor(const std::string& source) override;

    // The file's transactions (AccessFile::BeginTransaction); closing the
    // database rolls back those still open.
    void BeginTrans() override;
    void CommitTrans() override;
    void Rollback() override;
    int TransactionDepth() const override;

    // The file, for the readers of this store.
    std::shared_ptr<AccessFile> File();

    // ---- SqlSources ----
    bool TableSource(const std::string& name, Database** db, std::string* source) override;
    bool QuerySql(const std::string& name, std::string* sql) override;
    bool IsOpen() const override { return file_ != nullptr; }
    std::shared_ptr<RecordWriter> WriterOf(const std::string& name) override;

private:
    AccessDatabase(std::shared_ptr<AccessFile> file, std::shared_ptr<const StoreOpener> opener, std::string path,
                   std::string password, bool readOnly);
    ObjectInfo ObjectOf(const struct CatalogRow& row) const;
    // Where this file's links are read: through the path mapping, with
    // the text layouts saved in the file.
    LinkPlace Place();
    // The back-end a link reaches, one object for each target.
    std::shared_ptr<BackEnd> LinkBackEnd(const ObjectInfo& link);
    // The database a link reaches, opened once, once it is known to hold
    // the link's table (its foreign name): 3011 if not.
    std::shared_ptr<Database> BackEndHolding(const ObjectInfo& link);
    [[noreturn]] void ReadOnlyError();
    // The values a link to `source` through `connect` stores once its
    // target is checked (links.cpp); `text` set for a text file's.
    access::LinkValues CheckedTarget(const std::string& connect, const std::string& source, bool* text);
    // 3027 naming the reason when this file's links are not changed here.
    void CheckLinksWritable();
    // The link of the catalogue named `name` for DeleteTable and
    // RenameTable: `missing` when there is none, 3027 for a local table,
    // 3219 for a system one.
    std::string LinkToChange(const std::string& name, long missing);
    // Makes `change` to the catalogue as one change of the file (file.h,
    // FileChange).
    void ChangeLinks(const std::function<void(CatalogWriter&)>& change);

    std::shared_ptr<AccessFile> file_;
    std::shared_ptr<const StoreOpener> opener_;
    std::string path_;
    std::string password_;
    bool readOnly_ = true;
    std::map<std::string, std::shared_ptr<BackEnd>> backEnds_;  // by BackEnd::Key
    std::unique_ptr<AccessSql> sql_;
};

}  // namespace jet
