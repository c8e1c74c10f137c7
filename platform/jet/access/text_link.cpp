/*
 * Finds saved text layouts in a database's system tables, works out the options of a text link,
 * and serves the files of a folder as read-only tables. SavedTextLayout joins a specification to
 * its columns by SpecID, reading both tables through SystemRows, and TextLinkOptions puts such a
 * layout in place of the one taken from the connect string. The TextFolder calls shown check the
 * shared open flag first, then work with the folder and options kept at construction. A cursor
 * gets its own copies of these and shares only the flag.
 */
#include "platform/jet/access/text_link.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>

#include "platform/jet/access/file.h"
#include "platform/jet/access/table.h"
#include "platform/jet/access/rows_cursor.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_values.h"

namespace jet {
namespace {

// The values of a system table's records by column name.
class SystemRows {
public:
    SystemRows(AccessFile& file, const char* table) {
        try {
            table_ = file.Table(table);
        } catch (const JetError& e) {
            // A database without the table counts as one with no records: table_ stays null and
            // Count() is 0, so the callers' loops do not run. Other errors pass through.
            if (e.Number() != kErrInputTableNotFound) throw;
            return;
        }
        for (uint32_t address : table_->RecordAddresses()) {
            // The entry is added first and filled in place, so values already decoded are released
            // by RecordValues if a later one throws.
            rows_.emplace_back();
            table_->ReadRecord(address, &rows_.back().values);
        }
    }
    size_t Count() const { return rows_.size(); }
    // Needs row < Count(), which also ensures that table_ is not null. The pointer leads into
    // rows_ and is valid only while this object lives; an unknown column gives nullptr.
    const VARIANT* Value(size_t row, const char* column) const {
        const std::vector<FieldInfo>& fields = table_->Fields();
        for (size_t i = 0; i < fields.size(); ++i)
            if (EqualsIgnoringCase(fields[i].name, column)) return &rows_[row].values[i];
        return nullptr;
    }
    // A missing column, a Null and a value that is not a string all read as empty text.
    std::string Text(size_t row, const char* column) const {
        const VARIANT* v = Value(row, column);
        return v && v->vt == VT_BSTR ? Utf8FromBstr(v->bstrVal) : std::string();
    }
    // A missing column, a Null and an unlisted type read as 0, the same as a stored 0. A true
    // Boolean, stored as -1 in a VARIANT, reads as 1.
    long Number(size_t row, const char* column) const {
        const VARIANT* v = Value(row, column);
        if (v == nullptr) return 0;
        switch (v->vt) {
            case VT_I4: return v->lVal;
            case VT_I2: return v->iVal;
            case VT_UI1: return v->bVal;
            case VT_BOOL: return v->boolVal ? 1 : 0;
            default: return 0;
        }
    }

private:
    std::shared_ptr<AccessTable> table_;
    std::deque<RecordValues> rows_;  // not movable: a deque keeps them in place
};

// A field type of a saved column (the data access objects' numbers) and
// its size.
void SetType(long daoType, TextColumn* c) {
    // Indexed by the DAO type number: 3 (Integer) gives 2 bytes, 10 (Text) gives 255. Binary types
    // and numbers outside the range become Text of 255.
    static const long sizes[] = {0, 1, 1, 2, 4, 8, 4, 8, 8, 0, 255, 0, 0};
    if (daoType >= kBoolean && daoType <= kMemo && daoType != kBinary && daoType != kLongBinary) {
        c->type = static_cast<short>(daoType);
        c->size = sizes[daoType];
    } else {
        c->type = kText;
        c->size = 255;
    }
}

// The character set of a FileType: a code page number (437, 850, 1252 ...)
// in a 16-bit Integer, so that 65001 (UTF-8) reads as -535; 0 and 1 are
// the Windows (ANSI) and DOS (OEM) sets.
std::string CharacterSet(long fileType) {
    if (fileType == 0) return "ANSI";
    if (fileType == 1) return "OEM";
    // The mask undoes the sign extension of the 16-bit value: -535 & 0xFFFF is 65001, while 1252
    // stays 1252.
    return std::to_string(fileType & 0xFFFF);
}

}  // namespace

// Returns nullopt for an empty name, a database without the specifications table, or no match.
// Names are compared without regard to case, and the first match is used.
std::optional<TextLayout> SavedTextLayout(AccessFile& file, const std::string& specName) {
    if (specName.empty()) return std::nullopt;
    // Held across both system tables, because AccessTable expects its callers to hold the file's
    // lock.
    auto lock = file.Lock();
    SystemRows specs(file, "MSysIMEXSpecs");
    for (size_t r = 0; r < specs.Count(); ++r) {
        if (!EqualsIgnoringCase(specs.Text(r, "SpecName"), specName)) continue;
        long id = specs.Number(r, "SpecID");
        TextLayout layout;
        std::string separators = specs.Text(r, "FieldSeparator");
        char separator = separators.empty() ? 0 : separators[0];
        // Tested first, so type 2 means fixed widths even when a separator is stored, and a
        // missing separator means the same for other types.
        if (specs.Number(r, "SpecType") == 2 || separator == 0) layout.format = TextLayout::kFixed;
        else if (separator == ',') layout.format = TextLayout::kCsv;
        else if (separator == '\t') layout.format = TextLayout::kTab, layout.delimiter = '\t';
        else layout.format = TextLayout::kDelimited, layout.delimiter = separator;
        std::string quote = specs.Text(r, "TextDelim");
        layout.quote = quote.size() == 1 ? quote[0] : 0;  // empty or {none}: no text delimiter
        // A StartRow of 1 means the first line holds names; 0, Null or a missing column means
        // there is no header.
        layout.header = specs.Number(r, "StartRow") > 0;
        layout.charset = CharacterSet(specs.Number(r, "FileType"));
        std::vector<std::pair<long, TextColumn>> columns;
        SystemRows saved(file, "MSysIMEXColumns");
        for (size_t c = 0; c < saved.Count(); ++c) {
            if (saved.Number(c, "SpecID") != id) continue;
            TextColumn col;
            col.name = saved.Text(c, "FieldName");
            SetType(saved.Number(c, "DataType"), &col);
            long start = saved.Number(c, "Start");
            if (layout.format == TextLayout::kFixed) {
                // Start counts from 1 and col.start from 0, so 11 becomes 10. A missing Start
                // reads as 0 and is held at 0 instead of becoming -1.
                col.start = std::max(0L, start - 1);
                col.width = saved.Number(c, "Width");
                if (col.type == kText) col.size = col.width;
            }
            // A skipped column stays in the layout with its flag set, so the list still describes
            // every saved column.
            col.skip = saved.Number(c, "SkipColumn") != 0;
            columns.emplace_back(start, col);
        }
        // Records come in storage order, so the columns are put in order by their stored Start;
        // equal starts keep the order they were read in.
        std::stable_sort(columns.begin(), columns.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [start, col] : columns) layout.columns.push_back(std::move(col));
        return layout;
    }
    return std::nullopt;
}

TextOptions TextLinkOptions(AccessFile& file, const std::string& connect) {
    TextOptions options = TextOptionsOfConnect(connect);
    // Begins at the first semicolon, so the text before it is not taken as an option.
    // "Text;DSN=Spec1;HDR=NO" yields "DSN=Spec1" and "HDR=NO", and the npos after the last part
    // ends the loop.
    for (size_t pos = connect.find(';'); pos != std::string::npos;) {
        size_t next = connect.find(';', pos + 1);
        std::string part = connect.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        pos = next;
        size_t eq = part.find('=');
        if (eq == std::string::npos || !EqualsIgnoringCase(Trim(part.substr(0, eq)), "DSN")) continue;
        // A name with no saved layout changes nothing, and the layout from the connect string
        // stays in force.
        if (std::optional<TextLayout> saved = SavedTextLayout(file, Trim(part.substr(eq + 1)))) {
            options.layout = std::move(*saved);
            options.saved = true;
        }
    }
    return options;
}

std::string StoredTextFileName(const std::string& fileName) {
    std::string stored = fileName;
    // Every dot is replaced, not only the extension's: "a.b.csv" is stored as "a#b#csv".
    std::replace(stored.begin(), stored.end(), '.', '#');
    return stored;
}

TextFolder::TextFolder(std::string folder, TextOptions options)
    : folder_(std::move(folder)), options_(std::move(options)) {}

void TextFolder::Require() const {
    if (!*open_) Fail(kErrObjectInvalid);
}

void TextFolder::Refuse() {
    // A closed folder reports that it is closed before it reports that it is read-only.
    Require();
    Fail(kErrReadOnly);
}

bool TextFolder::FindTable(const std::string& name, ObjectInfo* out) {
    Require();
    struct stat st;
    // A directory with the table's name is no table. On false, *out is left untouched.
    if (::stat(TextFilePath(folder_, name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (out) {
        *out = ObjectInfo();
        out->name = name;
    }
    return true;
}

std::vector<FieldInfo> TextFolder::FieldsOf(const std::string& name) {
    Require();
    return TextTableFields(folder_, name, options_);
}

std::shared_ptr<Cursor> TextFolder::OpenCursor(const std::string& name) {
    Require();
    // Local copies for the lambda to capture, so the cursor can read again without this
    // TextFolder.
    std::string folder = folder_;
    TextOptions options = options_;
    // The file is loaded into a private in-memory table by the text reader
    // and its values taken from there, each time the dynaset reads.
    auto read = [folder, name, options]() {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
            // SQLite may hand back a handle even when the open fails, so it is closed here;
            // closing a null handle does nothing.
            sqlite3_close_v2(db);
            Fail(kErrCannotOpenFile, folder);
        }
        std::vector<VARIANT> values;
        sqlite3_stmt* stmt = nullptr;
        try {
            std::vector<FieldInfo> fields = LoadTextTable(db, folder, name, "rows", options);
            // Rowid order keeps the rows in the order they were inserted.
            if (sqlite3_prepare_v2(db, "SELECT * FROM temp.rows ORDER BY rowid", -1, &stmt, nullptr) != SQLITE_OK)
                throw JetError(3000, Message(3000, sqlite3_errmsg(db)));
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    // The values lie in one flat list, row after row: with 3 fields, field 1 of
                    // row 2 is at 2 * 3 + 1 = 7. Each is added and initialized before it is
                    // filled, so the catch block can clear them all.
                    values.emplace_back();
                    VariantInit(&values.back());
                    ColumnToVariant(stmt, static_cast<int>(i), fields[i].type, &values.back());
                }
            }
        } catch (...) {
            // VARIANT has no destructor, so the values must be released by hand. The statement is
            // finalized before its database is closed; finalizing a null one does nothing.
            for (VARIANT& v : values) VariantClear(&v);
            sqlite3_finalize(stmt);
            sqlite3_close_v2(db);
            throw;
        }
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        return values;
    };
    // The flag itself is shared, not its present value, so the function given to the cursor sees a
    // later close.
    std::shared_ptr<bool> open = open_;
    return std::make_shared<RowsCursor>(name, FieldsOf(name), read, [open] { return *open; });
}

}  // namespace jet
