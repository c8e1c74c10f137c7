#include "platform/jet/access/database.h"

#include <sys/stat.h>

#include "platform/jet/access/file.h"
#include "platform/jet/access/path_map.h"
#include "platform/jet/access/text_link.h"
#include "platform/jet/pages/link_rewrite.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/connect.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {
namespace {

constexpr long kErrOdbcFailed = 3151;

// The folder of a text link here, through the mapping; 3044 when there is
// no such folder.
std::string LocalTextFolder(const std::string& stored) {
    std::string local;
    try {
        local = LocalDatabasePath(stored);
    } catch (const JetError& e) {
        if (e.Number() == kErrFileNotFound) Fail(kErrInvalidPath, stored);
        throw;
    }
    struct stat st;
    if (stored.empty() || ::stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(kErrInvalidPath, stored);
    return local;
}

}  // namespace

std::shared_ptr<Database> AccessDatabase::BackEnd(const ObjectInfo& link) {
    ConnectInfo c = ParseConnect(link.connect);
    if (c.type == "odbc") throw JetError(kErrOdbcFailed, "ODBC--connection to '" + HidePasswords(link.connect) + "' failed.");
    if (c.type == "text") {
        // The folder, read with the link's own options (its saved
        // specification, or its Connect's items).
        std::string folder = LocalTextFolder(c.database);
        std::string key = "text|" + link.connect + "|" + folder;
        auto it = backEnds_.find(key);
        if (it != backEnds_.end() && !it->second->IsClosed()) return it->second;
        auto db = std::make_shared<TextFolder>(folder, TextLinkOptions(*file_, link.connect));
        backEnds_[key] = db;
        return db;
    }
    if (!c.type.empty()) Fail(kErrIsamNotFound);
    std::string local = LocalDatabasePath(c.database);
    auto it = backEnds_.find(local);
    if (it != backEnds_.end() && !it->second->IsClosed()) return it->second;
    std::shared_ptr<Database> db;
    try {
        db = opener_->Open(local, true, false, c.password);
    } catch (const JetError& e) {
        // The stored path names the file the user knows.
        if (e.Number() == kErrFileNotFound) Fail(kErrFileNotFound, c.database);
        throw;
    }
    backEnds_[local] = db;
    return db;
}

std::shared_ptr<Database> AccessDatabase::BackEndHolding(const ObjectInfo& link) {
    std::shared_ptr<Database> back = BackEnd(link);
    if (!back->FindTable(link.foreignName, nullptr)) {
        // A text file that is not there is an object not found, as on the
        // engine's own text links.
        if (dynamic_cast<TextFolder*>(back.get())) Fail(kErrObjectNotFound, link.foreignName);
        Fail(kErrInputTableNotFound, link.foreignName);
    }
    return back;
}

void AccessDatabase::AppendLink(const std::string&, long, const std::string&, const std::string&) { ReadOnlyError(); }
void AccessDatabase::RefreshLink(const std::string& name, const std::string& connect, const std::string& foreignName) {
    auto file = File();
    auto lock = file->Lock();
    // Pages are written only as they are stored plainly (or RC4-encoded).
    if (file->Encrypted())
        throw JetError(kErrReadOnly, Message(kErrReadOnly) + " ('" + path_ +
                                         "' is encrypted with its database password, and such files are not written.)");
    const CatalogRow* row = file->FindObject(name, false);
    if (row == nullptr) Fail(kErrObjectNotFound, name);
    if (!row->IsLink()) Fail(kErrInvalidOperation);
    if (row->type == 4) Fail(kErrNotSupportedForObject);  // an ODBC link: no ODBC here to check or reach
    // The file is rewritten durably at once, which a Rollback could not undo.
    if (depth_ > 0) Fail(kErrInTransaction);
    std::string linkName = row->name;
    std::string source = foreignName.empty() ? row->foreignName : foreignName;

    // The new target, checked as on the engine's own files: a database file
    // (here, through the mapping) that holds the source table, or a folder
    // holding the text file.
    ConnectInfo c = ParseConnect(connect, LocalPathExists);
    if (c.type == "odbc") throw JetError(kErrOdbcFailed, "ODBC--connection to '" + HidePasswords(connect) + "' failed.");
    if (c.type == "text") {
        // A folder holding the file, read as the link would read it. The
        // file name is stored with '#' for its dot, as Access stores it.
        TextTableFields(LocalTextFolder(c.database), source, TextLinkOptions(*file, connect));
        std::string stored = StoredTextFileName(source);
        access::RewriteLink(path_, linkName, access::LinkValues{c.database, c.rest, stored});
        file_ = AccessFile::Open(path_);
        if (sql_) sql_->ForgetTables();
        return;
    }
    if (!c.type.empty()) Fail(kErrIsamNotFound);
    if (c.database.empty()) Fail(kErrInvalidPath, c.database);
    {
        std::shared_ptr<Database> target;
        try {
            target = opener_->Open(LocalDatabasePath(c.database), true, false, c.password);
        } catch (const JetError& e) {
            if (e.Number() == kErrFileNotFound) Fail(kErrFileNotFound, c.database);
            throw;
        }
        // A table of the target's own: a link there (this very one, when
        // the target is this file) would lose the table it reached.
        ObjectInfo table;
        bool found = target->FindTable(source, &table) && table.kind != ObjectKind::kLink;
        target->Close();
        if (!found) Fail(kErrObjectNotFound, source);
    }

    // Stored as given (a Windows path stays one); the catalogue is read
    // again so that the new values show at once. Cursors opened before keep
    // the file they read.
    access::RewriteLink(path_, linkName, access::LinkValues{c.database, c.rest, source});
    file_ = AccessFile::Open(path_, password_);
    if (sql_) sql_->ForgetTables();
}

}  // namespace jet
