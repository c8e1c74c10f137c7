// The store's links added, deleted and renamed: the checks the data access
// objects make, then the catalogue changed through catalog_write.h.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/access/catalog_write.h"
#include "platform/jet/access/database.h"
#include "platform/jet/access/file.h"
#include "platform/jet/seam/object_names.h"
#include "platform/jet/pages/link_rewrite.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

void AccessDatabase::CheckLinksWritable() {
    auto file = File();
    if (std::string why = file->WriteRefusal(); !why.empty())
        throw JetError(kErrReadOnly, Message(kErrReadOnly) + " (" + why + ".)");
    // A file without write permission is read-only even to a user whom the
    // system would let write it, as the file's write lock has it.
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(path_.c_str(), W_OK) != 0)
        throw JetError(kErrReadOnly, Message(kErrReadOnly) + " ('" + path_ + "' cannot be written.)");
}

void AccessDatabase::ChangeLinks(const std::function<void(CatalogWriter&)>& change) {
    // One change of the file: committed before it returns, or kept for the
    // open transaction; undone when it fails. The catalogue is read again
    // after a commit or a rollback.
    auto file = File();
    FileChange pages(*file);
    access::PageSpace space(pages.Pages());
    CatalogWriter writer(space);
    change(writer);
    pages.Done();
    if (file->TransactionDepth() > 0) file->CatalogChanged();
    if (sql_) sql_->ForgetTables();
}

std::string AccessDatabase::LinkToChange(const std::string& name, long missing) {
    auto file = File();
    const CatalogRow* row = file->FindObject(name, false);
    if (row == nullptr) Fail(missing, name);
    if (!row->IsLink()) {
        if (static_cast<uint32_t>(row->flags) & 0x80000002u) Fail(kErrInvalidOperation);
        throw JetError(kErrReadOnly, Message(kErrReadOnly) + " ('" + row->name +
                                         "' is a local table of a real database file: only links are deleted and "
                                         "renamed in such files.)");
    }
    return row->name;
}

void AccessDatabase::AppendLink(const std::string& name, long attributes, const std::string& connect,
                                const std::string& foreignName) {
    auto file = File();
    auto lock = file->Lock();
    CheckLinksWritable();
    if (!IsValidObjectName(name)) Fail(kErrInvalidName, name);
    if (FindTable(name, nullptr)) Fail(kErrTableExists, name);
    if (FindQuery(name, nullptr)) Fail(kErrObjectExists, name);
    if (foreignName.empty()) Fail(kErrObjectNotFound, foreignName);
    LinkToAdd link;
    link.name = name;
    link.attributes = attributes;
    access::LinkValues values = CheckedTarget(connect, foreignName, &link.text);
    if (!values.database.empty()) link.database = values.database;
    if (values.connect && !values.connect->empty()) link.connect = values.connect;
    link.foreignName = values.foreignName;
    ChangeLinks([&](CatalogWriter& writer) { writer.AddLink(link); });
}

void AccessDatabase::DeleteTable(const std::string& name) {
    auto file = File();
    auto lock = file->Lock();
    CheckLinksWritable();
    std::string link = LinkToChange(name, kErrItemNotFound);
    ChangeLinks([&](CatalogWriter& writer) { writer.DeleteLink(link); });
}

void AccessDatabase::RenameTable(const std::string& oldName, const std::string& newName) {
    auto file = File();
    auto lock = file->Lock();
    CheckLinksWritable();
    std::string link = LinkToChange(oldName, kErrObjectNotFound);
    if (!IsValidObjectName(newName)) Fail(kErrInvalidName, newName);
    ObjectInfo other;
    if (FindTable(newName, &other) && other.name != link) Fail(kErrTableExists, newName);
    if (FindQuery(newName, &other)) Fail(kErrObjectExists, newName);
    ChangeLinks([&](CatalogWriter& writer) { writer.RenameLink(link, newName); });
}

}  // namespace jet
