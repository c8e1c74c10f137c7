// The real-file store: a Jet 3, Jet 4 or ACE database file read in place,
// behind the engine's seam. The catalogue, the records of local tables and
// the tables that links reach (real files, the engine's own and text
// files, through the path mapping of path_map.h) can be read, and SELECT
// statements and stored select queries run over them (access_sql.h). The
// records of local tables of a Jet 4 or ACE file are changed through the
// dynasets (cursor.h, table_change.h), in the file's transactions (file.h,
// WRITING); a link can be re-pointed in place (RefreshLink, through
// link_rewrite.h); every other change gives 3027 and leaves the file as it
// was. Every open first rolls back a change that a killed process left
// unfinished.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/access/sql.h"
#include "platform/jet/seam/backend.h"
#include "platform/jet/seam/engine.h"

namespace jet {

class AccessFile;
struct LinkPlace;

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
    // Every other change gives 3027.
    void AppendLink(const std::string& name, long attributes, const std::string& connect,
                    const std::string& foreignName) override;
    void DeleteTable(const std::string& name) override;
    void RenameTable(const std::string& oldName, const std::string& newName) override;
    void CreateQuery(const std::string& name, const std::string& sql) override;
    void DeleteQuery(const std::string& name) override;
    void RenameQuery(const std::string& oldName, const std::string& newName) override;
    void SetQuerySQL(const std::string& name, const std::string& sql) override;
    // A SELECT gives 3065, anything else 3027.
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

    std::shared_ptr<AccessFile> file_;
    std::shared_ptr<const StoreOpener> opener_;
    std::string path_;
    std::string password_;
    bool readOnly_ = true;
    std::map<std::string, std::shared_ptr<BackEnd>> backEnds_;  // by BackEnd::Key
    std::unique_ptr<AccessSql> sql_;
};

}  // namespace jet
