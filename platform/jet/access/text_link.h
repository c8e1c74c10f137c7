// Links of a real file to text files. Such a link stores Connect
// "Text;DSN=<layout>;FMT=...;HDR=...;CharacterSet=...;...", the folder as its
// Database and the file name with '#' for its dot as its ForeignName. DSN
// names an import layout saved in the linking file (MSysIMEXSpecs
// and MSysIMEXColumns); where the file holds it, it describes the text
// file whole, else the file is read as the engine's own text links read
// theirs (Schema.ini, then the Connect's FMT, HDR and CharacterSet).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/text/text_isam.h"

namespace jet {

class AccessFile;

// The import layout saved in the file under a name (compared without
// letter case); nullopt when the file holds no such layout.
// Fixed-width when its SpecType is 2 or it has no field separator; columns
// in the order of their Start, which is a 1-based character position in a
// fixed-width file. An empty TextDelim means none; FileType is a code page.
std::optional<TextLayout> SavedTextLayout(AccessFile& file, const std::string& specName);

// How a text link with this Connect reads its file.
TextOptions TextLinkOptions(AccessFile& file, const std::string& connect);

// The ForeignName a text link stores for a file name: '#' for each '.'.
std::string StoredTextFileName(const std::string& fileName);

// The folder of a text link as a database whose tables are its files: it
// reads them with the link's options, and nothing can be changed (3027).
// A missing file gives 3011, as on the engine's own text links.
class TextFolder : public Database {
public:
    TextFolder(std::string folder, TextOptions options);

    void Close() override { *open_ = false; }
    bool IsClosed() const override { return !*open_; }
    const std::string& Path() const override { return folder_; }
    bool ReadOnly() const override { return true; }
    std::vector<ObjectInfo> Tables() override { return {}; }
    std::vector<ObjectInfo> Queries() override { return {}; }
    bool FindTable(const std::string& name, ObjectInfo* out) override;
    bool FindQuery(const std::string&, ObjectInfo*) override { return false; }
    std::vector<FieldInfo> FieldsOf(const std::string& name) override;
    long RowCount(const std::string&) override { return -1; }
    std::vector<IndexInfo> IndexesOf(const std::string&) override { return {}; }  // text files have none
    void AppendLink(const std::string&, long, const std::string&, const std::string&) override { Refuse(); }
    void RefreshLink(const std::string&, const std::string&, const std::string&) override { Refuse(); }
    void DeleteTable(const std::string&) override { Refuse(); }
    void RenameTable(const std::string&, const std::string&) override { Refuse(); }
    void CreateQuery(const std::string&, const std::string&) override { Refuse(); }
    void DeleteQuery(const std::string&) override { Refuse(); }
    void RenameQuery(const std::string&, const std::string&) override { Refuse(); }
    void SetQuerySQL(const std::string&, const std::string&) override { Refuse(); }
    long Execute(const std::string&, bool) override { Refuse(); }
    // A read-only dynaset over the file's records, read when it opens.
    std::shared_ptr<Cursor> OpenCursor(const std::string& name) override;
    void BeginTrans() override {}
    void CommitTrans() override {}
    void Rollback() override {}
    int TransactionDepth() const override { return 0; }

private:
    [[noreturn]] void Refuse();
    void Require() const;

    std::string folder_;
    TextOptions options_;
    std::shared_ptr<bool> open_ = std::make_shared<bool>(true);  // the dynasets watch it
};

}  // namespace jet
