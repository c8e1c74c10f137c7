#include "platform/jet/access/database.h"

#include "platform/jet/access/file.h"
#include "platform/jet/access/path_map.h"
#include "platform/jet/access/text_link.h"
#include "platform/jet/links/back_ends.h"
#include "platform/jet/pages/link_rewrite.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/connect.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {
LinkPlace AccessDatabase::Place() {
    // Stored paths through the mapping; text links read with their saved
    // import layout or their Connect's items, through a TextFolder.
    LinkPlace place;
    place.opener = opener_;
    place.localPath = LocalDatabasePath;
    place.exists = LocalPathExists;
    place.textOptions = [this](const std::string& connect) { return TextLinkOptions(*file_, connect); };
    place.textDatabase = [](const std::string& folder, const TextOptions& options) -> std::shared_ptr<Database> {
        return std::make_shared<TextFolder>(folder, options);
    };
    place.odbc = true;
    return place;
}

std::shared_ptr<BackEnd> AccessDatabase::LinkBackEnd(const ObjectInfo& link) {
    std::shared_ptr<BackEnd> back = ResolveBackEnd(link.connect, Place());
    // Where the target is here (3151 for an ODBC link, 3044 for a text
    // folder not found, 3024 for a file whose path maps to nothing).
    std::shared_ptr<BackEnd>& kept = backEnds_[back->Key()];
    if (!kept || !kept->Reached()) kept = back;
    return kept;
}

std::shared_ptr<Database> AccessDatabase::BackEndHolding(const ObjectInfo& link) {
    std::shared_ptr<BackEnd> back = LinkBackEnd(link);
    std::shared_ptr<Database> db = back->Open();
    // A source table or text file that is not there is an object not
    // found, as on the engine's own files.
    if (!db->FindTable(link.foreignName, nullptr)) Fail(kErrObjectNotFound, link.foreignName);
    return db;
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
    if (file->TransactionDepth() > 0) Fail(kErrInTransaction);
    // The rewriter takes the write lock itself.
    file->StopWriting();
    std::string linkName = row->name;
    std::string source = foreignName.empty() ? row->foreignName : foreignName;

    // The new target, checked as on the engine's own files: a database file
    // (here, through the mapping) that holds the source table, or a folder
    // holding the text file.
    ConnectInfo c = ParseConnect(connect, LocalPathExists);
    std::shared_ptr<BackEnd> target = ResolveBackEnd(connect, Place());
    if (target->kind() == BackEnd::Kind::kText) {
        // A folder holding the file, read as the link would read it. The
        // file name is stored with '#' for its dot, as Access stores it.
        target->FieldsOf(source, nullptr);
        std::string stored = StoredTextFileName(source);
        access::RewriteLink(path_, linkName, access::LinkValues{c.database, c.rest, stored});
        file_ = AccessFile::Open(path_, password_, readOnly_);
        if (sql_) sql_->ForgetTables();
        return;
    }
    // A database file; an ODBC server is not reached here (3151).
    if (target->kind() == BackEnd::Kind::kDatabase && c.database.empty()) Fail(kErrInvalidPath, c.database);
    {
        std::shared_ptr<Database> db = target->Open();
        // A table of the target's own: a link there (this very one, when
        // the target is this file) would lose the table it reached.
        ObjectInfo table;
        bool found = db->FindTable(source, &table) && table.kind != ObjectKind::kLink;
        target->Close();
        if (!found) Fail(kErrObjectNotFound, source);
    }

    // Stored as given (a Windows path stays one); the catalogue is read
    // again so that the new values show at once. Cursors opened before keep
    // the file they read.
    access::RewriteLink(path_, linkName, access::LinkValues{c.database, c.rest, source});
    file_ = AccessFile::Open(path_, password_, readOnly_);
    if (sql_) sql_->ForgetTables();
}

}  // namespace jet
