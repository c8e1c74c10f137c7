// A folder of text files as the back-end of links (the BackEnd of
// seam/backend.h for "Text;DATABASE=folder"): each file of the folder is a
// table, read with the link's options and never written. The engine's own
// store loads a file into a temporary table of its connection, again when
// the file changes; the real-file store reads it through a database made
// for the folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/backend.h"
#include "platform/jet/text/text_isam.h"

namespace jet {

class TextBackEnd final : public BackEnd {
public:
    // The folder here of a stored one (as written when not set).
    using LocalPath = std::function<std::string(const std::string&)>;
    // How a link with this Connect reads its files (TextOptionsOfConnect
    // when not set).
    using Options = std::function<TextOptions(const std::string& connect)>;
    // The database that reads the folder's files (none when not set: 3027).
    using FolderDatabase = std::function<std::shared_ptr<Database>(const std::string& folder, const TextOptions&)>;

    TextBackEnd(std::string stored, std::string connect, LocalPath local, Options options, FolderDatabase database);

    Kind kind() const override { return Kind::kText; }
    const std::string& StoredPath() const override { return stored_; }
    std::string Path() override;
    std::string Key() override;
    std::vector<FieldInfo> FieldsOf(const std::string& table, SqlHost* host) override;
    std::shared_ptr<Database> Open() override;
    SqlTable SqlSource(SqlHost& host, const std::string& table, bool withFields) override;
    std::string WriteTarget(SqlHost& host, const std::string& table, bool deleting) override;
    std::shared_ptr<Database> CursorDatabase(SqlHost&, const std::string&) override { return nullptr; }
    void AddFiles(const std::string& table, std::vector<std::string>* files,
                  const std::function<void(const std::string&, const std::string&)>& follow) override;
    bool Reached() const override { return db_ && !db_->IsClosed(); }
    void Close() override;

private:
    // The folder here; 3044 when there is none.
    std::string CheckedFolder();
    TextOptions OptionsOf() const;

    std::string stored_;
    std::string connect_;
    LocalPath local_;
    Options options_;
    FolderDatabase database_;
    std::shared_ptr<Database> db_;
};

}  // namespace jet
