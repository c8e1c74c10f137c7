/*
 * Runs a SELECT by translating it to SQLite's dialect and stepping it on a private in-memory
 * connection. During translation the Resolver maps each source name either to a table made once by
 * TableFor or to the text of a saved query, itself translated and put in parentheses. Open
 * prepares the result first to settle the field types, then gives the RowsCursor a function that
 * runs the same statement for the rows. Failures of SQLite calls in Open go through ThrowFailure,
 * which looks for the most specific cause.
 */
#include "platform/jet/access/access_sql.h"

#include <cstring>

#include "platform/jet/access/rows_cursor.h"
#include "platform/jet/ascii.h"
#include "platform/jet/jet_error.h"
#include "platform/jet/jet_functions.h"
#include "platform/jet/jet_values.h"
#include "platform/jet/record_tables.h"
#include "platform/jet/sql_translate.h"

namespace jet {
namespace {

// Finalizes the statement on every way out of a scope, exceptions included; finalizing a null
// statement does nothing.
struct Statement_ {
    sqlite3_stmt* stmt = nullptr;
    ~Statement_() { sqlite3_finalize(stmt); }
};

}  // namespace

// Answers the translator's questions about names. depth_ counts how many saved queries enclose the
// text being translated; Open starts at 0.
class AccessSql::Resolver : public SqlResolver {
public:
    Resolver(AccessSql& sql, int depth) : sql_(sql), depth_(depth) {}
    std::string SourceFor(const std::string& name) override {
        Database* db = nullptr;
        std::string source, text;
        if (sql_.owner_->TableSource(name, &db, &source)) return sql_.TableFor(name);
        if (sql_.owner_->QuerySql(name, &text)) {
            // Without this limit, queries naming each other would recurse until the stack ran out.
            // A query named at depth 16 is still expanded, with its text at depth 17; a query
            // named in that text fails.
            if (depth_ > 16) Fail(kErrInputTableNotFound, name);  // queries that name each other
            std::string sub = "(";
            sub += sql_.Translated(text, depth_ + 1);
            return sub + ")";
        }
        Fail(kErrInputTableNotFound, name);
    }
    bool QueryText(const std::string& name, std::string* sql) override {
        Database* db = nullptr;
        std::string source;
        // A table hides a query of the same name, in the same order as SourceFor, so both answers
        // agree.
        if (sql_.owner_->TableSource(name, &db, &source)) return false;
        return sql_.owner_->QuerySql(name, sql);
    }
    std::string TargetFor(const std::string&, Statement::Kind) override { Fail(kErrReadOnly); }
    // A name whose fields cannot be read gives an empty list instead of ending the translation.
    std::vector<std::string> FieldNamesOf(const std::string& name) override {
        std::vector<std::string> names;
        try {
            for (const auto& f : sql_.owner_->FieldsOf(name)) names.push_back(f.name);
        } catch (const JetError&) {
        }
        return names;
    }

private:
    AccessSql& sql_;
    int depth_;
};

AccessSql::AccessSql(SqlSources* owner) : owner_(owner) {
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking, so the connection must not be used by
    // two threads at once. A failed open can still yield a handle, which has to be closed.
    if (sqlite3_open_v2(":memory:", &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(conn_);
        Fail(kErrDiskIo);
    }
    try {
        tables_ = std::make_unique<RecordTables>(conn_);
        RegisterFunctions(conn_);  // what the translation calls: jet_like, jet_cat, ...
    } catch (...) {
        sqlite3_close_v2(conn_);
        throw;
    }
}

AccessSql::~AccessSql() { sqlite3_close_v2(conn_); }

// A failure recorded by the record tables comes first, since SQLite's message would not carry its
// JetError. Next comes an error number found in the message, and whatever remains is reported as a
// syntax error.
void AccessSql::ThrowFailure() {
    if (tables_->Failed()) {
        JetError e = tables_->Failure();
        tables_->ClearFailure();
        throw e;
    }
    long number = 0;
    if (FunctionError(sqlite3_errmsg(conn_), &number)) Fail(number);  // an expression failed
    throw JetError(kErrSyntaxSelect, Message(kErrSyntaxSelect) + " (" + sqlite3_errmsg(conn_) + ")");
}

std::string AccessSql::TableFor(const std::string& name) {
    // The lower-case key lets names that differ only in case share one table.
    std::string key = AsciiLower(name);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    Database* db = nullptr;
    std::string source;
    owner_->TableSource(name, &db, &source);
    std::string table = tables_->Create(db, source);
    names_[key] = table;
    return table;
}

std::string AccessSql::Translated(const std::string& sql, int depth) {
    Resolver resolver(*this, depth);
    jet::Statement st = Translate(sql, resolver);
    if (st.kind != jet::Statement::kSelect) Fail(kErrReadOnly);
    return st.sql;
}

std::shared_ptr<Cursor> AccessSql::Open(const std::string& name, const std::string& sql, std::shared_ptr<void> keep) {
    std::string select = Translated(sql, 0);
    std::vector<FieldInfo> fields;
    {
        Statement_ q;
        // A failure left from an earlier statement would otherwise be reported by ThrowFailure in
        // place of the new one.
        tables_->ClearFailure();
        int rc = sqlite3_prepare_v2(conn_, select.c_str(), -1, &q.stmt, nullptr);
        if (rc != SQLITE_OK) ThrowFailure();
        int n = sqlite3_column_count(q.stmt);
        bool untyped = false;
        for (int i = 0; i < n; ++i) {
            FieldInfo f;
            f.name = sqlite3_column_name(q.stmt, i) ? sqlite3_column_name(q.stmt, i) : "";
            const char* decl = sqlite3_column_decltype(q.stmt, i);
            // The type and size are read from the declared type: "JET10_50" gives type 10 and size
            // 50, and without the underscore the size is 0.
            const char* mark = decl ? std::strstr(decl, "JET") : nullptr;
            if (mark) {
                f.type = static_cast<short>(std::atoi(mark + 3));
                const char* size = std::strchr(mark, '_');
                f.size = size ? std::atol(size + 1) : 0;
            } else {
                f.type = -1;
                untyped = true;
            }
            fields.push_back(f);
        }
        if (untyped) {
            // A computed column takes the type of its first value.
            rc = sqlite3_step(q.stmt);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) ThrowFailure();
            for (int i = 0; i < n; ++i) {
                FieldInfo& f = fields[static_cast<size_t>(i)];
                if (f.type != -1) continue;
                // With no row, or a null in the first one, the column becomes text of size 255.
                int storage = rc == SQLITE_ROW ? sqlite3_column_type(q.stmt, i) : SQLITE_TEXT;
                if (storage == SQLITE_INTEGER) f.type = kLong, f.size = 4;
                else if (storage == SQLITE_FLOAT) f.type = kDouble, f.size = 8;
                else if (storage == SQLITE_BLOB) f.type = kLongBinary, f.size = 0;
                else f.type = kText, f.size = 255;
            }
        }
    }
    // Runs the statement afresh on each call but keeps the field types found above. The values
    // come back in one flat list, row after row: with 3 fields, field 1 of the second row is at
    // index 4. Capturing keep holds what it owns for as long as the function exists.
    auto read = [this, select, fields, keep]() {
        Statement_ q;
        tables_->ClearFailure();
        int rc = sqlite3_prepare_v2(conn_, select.c_str(), -1, &q.stmt, nullptr);
        if (rc != SQLITE_OK) ThrowFailure();
        std::vector<VARIANT> values;
        try {
            while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    values.emplace_back();
                    ColumnToVariant(q.stmt, static_cast<int>(i), fields[i].type, &values.back());
                }
            }
            if (rc != SQLITE_DONE) ThrowFailure();
        } catch (...) {
            // A VARIANT has no destructor that frees its string or array, so the rows read so far
            // are cleared by hand.
            for (VARIANT& v : values) VariantClear(&v);
            throw;
        }
        return values;
    };
    SqlSources* owner = owner_;
    return std::make_shared<RowsCursor>(name, fields, read, [owner, keep] { return owner->IsOpen(); });
}

}  // namespace jet
