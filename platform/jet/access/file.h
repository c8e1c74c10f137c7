// A real Access database file (Jet 3, Jet 4 or ACE), open for reading and,
// for the records of a Jet 4 or ACE file, writing.
//
// The page model reads everything: page 0 (page_zero.h: the format, the
// code page, the password), the table definitions, the rows, found through
// each table's usage map (page_table.h), and the values decoded from the row
// bytes (values.h), so that every type the file can hold reads exactly or
// fails with an error naming its table and field; the catalogue is read here,
// as the rows of MSysObjects. Pages are read through a pager (pager.h) over
// a read-only descriptor of the file, its cache bounded, so that memory stays
// the same however large the file is.
// One file serves one thread at a time: callers hold Lock().
//
// WRITING (file_write.cpp). A file opened for writing changes records
// through a writer pager (pager.h), made at its first change and kept until
// StopWriting (AccessDatabase::Close) or the object goes: the whole-file
// write lock is held meanwhile, and every read goes through that pager, so
// reads see the changes pending. Each change is made under a savepoint
// (FileChange); outside a transaction it commits before it returns, inside
// one it waits for the outermost CommitTrans.
//
//   READING --first FileChange--> WRITING (lock held, overlay empty between
//   commits) --StopWriting, outside a transaction--> READING
//
// After every commit or rollback the catalogue is read again and the cached
// table definitions dropped. link_rewrite.h re-points links through a pager
// of its own, the writer let go first (StopWriting).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/pages/pager.h"
#include "platform/jet/seam/engine.h"

namespace jet {

class AccessTable;

// A row of MSysObjects, the file's catalogue.
struct CatalogRow {
    int32_t id = 0;
    int32_t parentId = 0;
    std::string name;
    int type = 0;  // as stored: 1 table, 4 ODBC link, 5 query, 6 link ...
    int32_t flags = 0;
    bool hasDatabase = false, hasConnect = false;
    std::string database, connect, foreignName;
    std::string properties;  // LvProp: the design properties of a table

    bool IsLink() const { return type == 4 || type == 6; }  // a Jet or an ODBC link
};

// A row of MSysQueries: one part of a stored query.
struct QueryRow {
    int32_t objectId = 0;
    int attribute = 0;
    std::string name1, name2, expression;
    int32_t flag = 0;
    bool hasFlag = false;
};

class AccessFile : public std::enable_shared_from_this<AccessFile> {
public:
    // Opens a file whose page 0 says it is Jet or ACE, with its database
    // password (UTF-8; ignored when the file has none). Errors: 3343 for a
    // file that cannot be read as one (damaged, truncated, encrypted in a
    // form not read here), 3031 for a wrong password, 3051 when it cannot
    // be opened.
    static std::shared_ptr<AccessFile> Open(const std::string& path, const std::string& password = std::string(),
                                            bool readOnly = true);
    ~AccessFile();
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(mu_); }
    const std::string& Path() const { return path_; }
    // Byte 0x14 of page 0: 0 Jet 3, 1 Jet 4, 2.. ACE.
    int Version() const { return version_; }
    bool IsJet3() const { return version_ == 0; }
    // True for an encrypted ACE file (read through a decrypted copy of its
    // pages in memory; never written).
    bool Encrypted() const { return encrypted_; }
    // The code page of Jet 3 text: TARNWICK_JET3_CODEPAGE when set, else
    // the file's own (1252 when it gives none).
    unsigned CodePage() const { return codePage_; }

    const std::vector<CatalogRow>& Catalog() const { return catalog_; }
    // The catalogue row of a table, link or query by name without letter
    // case; null when there is none.
    const CatalogRow* FindObject(const std::string& name, bool queries) const;
    // The id of the Tables container (the parent of tables and links).
    int32_t TablesContainer() const { return tablesContainer_; }

    // A local or system table by its catalogue name; 3078 when there is
    // no such table.
    std::shared_ptr<AccessTable> Table(const std::string& name);

    // The rows of MSysQueries, read once; empty when the file has none.
    const std::vector<QueryRow>& QueryRows();

    // The field type that the data access objects show for the complex
    // column `complexId` (an attachment, or a multi-valued field of one of
    // the complex types), by its type's template table in
    // MSysComplexColumns; 0 when unknown.
    short ComplexFieldType(uint32_t complexId);

    // The file's pages as the page model reads them (an encrypted file's
    // decrypted, from a copy in memory).
    const access::Pager* Pages() const { return pages_.get(); }

    // ---- writing (file_write.cpp) ----
    // Why no record of this file can be changed: opened read-only, a file
    // this process may not write, Jet 3, an encrypted ACE file; empty when
    // records can be. The reason is a sentence naming the file.
    std::string WriteRefusal() const;
    // Whether the writer pager is in use (and the write lock held).
    bool Writing() const { return writing_; }
    // The writer pager, made at the first call: JetError 3027 with
    // WriteRefusal's reason, else the lock's errors (3045 the file is in use,
    // 3027 a read-only file). Callers change pages only within a FileChange.
    access::Pager& Writer();
    // Goes back to reading through a read-only descriptor, the lock let go;
    // 3246 inside a transaction.
    void StopWriting();

    // Transactions, nested up to five levels (3003 beyond; 3034 commit or
    // rollback without one). The outermost CommitTrans writes every change
    // made in it in one commit (3043 on an I/O failure, the file rolled
    // back); Rollback undoes the changes of its level.
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    int TransactionDepth() const { return static_cast<int>(transactionMarks_.size()); }

private:
    friend class FileChange;
    // The bytes of pages a file's reader keeps: a walk in storage order needs
    // the last few (a data page, the long-value pages of its rows); measured on
    // 1,000,000 rows, a larger cache only costs time (256 KB: 8% more CPU).
    static constexpr size_t kReaderCacheBytes = 32 * 1024;

    AccessFile() = default;
    void ReadCatalog();
    // The catalogue read again and the table cache dropped, after a commit
    // or rollback changed what the pages hold.
    void Reread();
    // Ends a change: commits (outside a transaction) or keeps it (inside).
    void FinishChange(size_t mark);
    void AbandonChange(size_t mark);

    std::recursive_mutex mu_;
    std::string path_;
    std::unique_ptr<access::Pager> pages_;
    int version_ = 0;
    bool encrypted_ = false;
    unsigned codePage_ = 1252;
    std::vector<CatalogRow> catalog_;
    int32_t tablesContainer_ = 0x0F000001;
    std::map<std::string, std::shared_ptr<AccessTable>> tables_;  // by lower-case name
    bool queriesRead_ = false;
    bool complexRead_ = false;
    std::map<uint32_t, short> complexTypes_;  // by ComplexID
    std::vector<QueryRow> queryRows_;  // by lower-case name

    bool readOnly_ = true;
    bool writing_ = false;
    // The pager's mark at the start of each open transaction, outermost
    // first; nullopt while the file is not being written yet.
    std::vector<std::optional<size_t>> transactionMarks_;
    int changes_ = 0;  // FileChange objects alive
};

// One change to the file's pages: made on the writer pager (taken here, see
// AccessFile::Writer) after a savepoint. Done() keeps it: committed, durable,
// when no transaction is open and no other change encloses this one (3043 on
// an I/O failure); else left for the enclosing one. A change that ends
// without Done() (an exception) is undone: the pages are as before it.
class FileChange {
public:
    explicit FileChange(AccessFile& file);
    ~FileChange();
    FileChange(const FileChange&) = delete;
    FileChange& operator=(const FileChange&) = delete;

    access::Pager& Pages() { return pages_; }
    void Done();

private:
    AccessFile& file_;
    access::Pager& pages_;
    size_t mark_;
    bool done_ = false;
};

}  // namespace jet
