/*
 * Serves links to text files, where a folder acts as the database and a file in it as a table. For
 * SQL, SqlSource has the host load the file into a table and hands back its name; Open instead
 * gives a database over the folder and keeps it until Close. Linked text is read-only to SQL, so
 * WriteTarget does nothing but fail.
 */
#include "platform/jet/text/text_back_end.h"

#include <sys/stat.h>

#include "platform/jet/seam/jet_error.h"

namespace jet {

TextBackEnd::TextBackEnd(std::string stored, std::string connect, LocalPath local, Options options,
                         FolderDatabase database)
    : stored_(std::move(stored)),
      connect_(std::move(connect)),
      local_(std::move(local)),
      options_(std::move(options)),
      database_(std::move(database)) {}

std::string TextBackEnd::Path() { return local_ ? local_(stored_) : stored_; }

// A missing folder is reported as an invalid path under its stored name, whether the mapping to a
// local path or stat notices it. Other errors pass through unchanged.
std::string TextBackEnd::CheckedFolder() {
    std::string local;
    try {
        local = Path();
    } catch (const JetError& e) {
        if (e.Number() == kErrFileNotFound) Fail(kErrInvalidPath, stored_);
        throw;
    }
    struct stat st;
    if (stored_.empty() || ::stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(kErrInvalidPath, stored_);
    return local;
}

TextOptions TextBackEnd::OptionsOf() const { return options_ ? options_(connect_) : TextOptionsOfConnect(connect_); }

// The connect text is part of the key, so one folder linked with different options gives different
// keys.
std::string TextBackEnd::Key() { return "text|" + connect_ + "|" + CheckedFolder(); }

std::vector<FieldInfo> TextBackEnd::FieldsOf(const std::string& table, SqlHost*) {
    std::string folder = CheckedFolder();
    return TextTableFields(folder, table, OptionsOf());
}

std::shared_ptr<Database> TextBackEnd::Open() {
    // Checked even when a database is already open, so a folder that has since vanished is still
    // reported.
    std::string folder = CheckedFolder();
    if (db_ && !db_->IsClosed()) return db_;
    if (!database_) Fail(kErrReadOnly);
    db_ = database_(folder, OptionsOf());
    return db_;
}

SqlTable TextBackEnd::SqlSource(SqlHost& host, const std::string& table, bool withFields) {
    // Loaded again when the file has changed since (by its time and size).
    std::string folder = Path();
    std::string path = TextFilePath(folder, table);
    struct stat st;
    std::string key = connect_ + "|" + path;
    // When stat fails the key is just the connect text and path, without time and size.
    if (::stat(path.c_str(), &st) == 0)
        key += "|" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "|" +
               std::to_string(st.st_size);
    SqlTable t;
    t.table = host.LoadedTable(key, [&](sqlite3* db, const std::string& name) {
        LoadTextTable(db, folder, table, name, OptionsOf());
    });
    // The fields are read from the file separately, so callers that need only the table name pass
    // false.
    if (withFields) t.fields = TextTableFields(folder, table, OptionsOf());
    t.readOnlyError = kErrIsamCannotUpdate;
    return t;
}

std::string TextBackEnd::WriteTarget(SqlHost&, const std::string&, bool deleting) {
    Fail(deleting ? kErrIsamCannotDelete : kErrIsamCannotUpdate);
}

void TextBackEnd::AddFiles(const std::string& table, std::vector<std::string>* files,
                           const std::function<void(const std::string&, const std::string&)>&) {
    // A text link reads one file of its folder.
    files->push_back(TextFilePath(Path(), table));
}

void TextBackEnd::Close() {
    if (db_) db_->Close();
    db_.reset();
}

}  // namespace jet
