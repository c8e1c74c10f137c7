/*
 * Runs statements on tables that SQLite sees as virtual tables. The resolver answers the
 * translator's questions about names, replacing a table by its virtual table and a stored query by
 * its own translated SELECT in brackets. Open translates, finds the type of each column and hands
 * a reading function to a RowsCursor, while a change goes through Prepare and then Run. The names
 * map and the failure kept in tables_ are shared by all of these, so an old failure is cleared
 * before a new statement is prepared.
 */
#include "platform/jet/access/sql.h"

#include <cstring>

#include "platform/jet/access/rows_cursor.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/field_conversion.h"
#include "platform/jet/sql/jet_functions.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/record_tables.h"
#include "platform/jet/sql/sql_translate.h"

namespace jet {
namespace {

struct Statement_ {
    sqlite3_stmt* stmt = nullptr;
    ~Statement_() { sqlite3_finalize(stmt); }
};

}  // namespace

class AccessSql::Resolver : public SqlResolver {
public:
    // With forChange, a table that a statement writes resolves to its name
    // (the statement is checked, never run); else writing one is 3027.
    Resolver(AccessSql& sql, int depth, bool forChange = false) : sql_(sql), depth_(depth), forChange_(forChange) {}
    std::string SourceFor(const std::string& name) override {
        Database* db = nullptr;
        std::string source, text;
        if (sql_.owner_->TableSource(name, &db, &source)) return sql_.TableFor(name);
        if (sql_.owner_->QuerySql(name, &text)) {
            // A query that names itself is expanded at depths 0 to 16 and fails at 17, which ends
            // the recursion.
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
        // A table hides a stored query of the same name, in the same order as SourceFor looks.
        if (sql_.owner_->TableSource(name, &db, &source)) return false;
        return sql_.owner_->QuerySql(name, sql);
    }
    // A change's table: the virtual table of a local table; a table whose
    // definition a statement changes resolves to its name (checked, never
    // run: that is refused with 3027).
    std::string TargetFor(const std::string& name, Statement::Kind kind) override {
        if (!forChange_) Fail(kErrReadOnly);
        Database* db = nullptr;
        std::string source, text;
        if (!sql_.owner_->TableSource(name, &db, &source))
            Fail(sql_.owner_->QuerySql(name, &text) ? kErrReadOnly : kErrInputTableNotFound, name);
        if (kind != Statement::kInsert && kind != Statement::kUpdate && kind != Statement::kDelete)
            return QuoteName(name);
        return sql_.TableFor(name);  // Prepare refuses one that is not written
    }
    // The fields of a table a change writes, whose values it converts.
    std::vector<ColumnDef> ColumnsOf(const std::string& name) override {
        std::vector<ColumnDef> columns;
        if (!forChange_) return columns;
        // FieldsOf throws before anything is added, so a name whose fields cannot be read gives an
        // empty list and not an error.
        try {
            for (const auto& f : sql_.owner_->FieldsOf(name)) {
                ColumnDef c;
                c.name = f.name;
                c.type = f.type;
                c.size = f.size;
                columns.push_back(c);
            }
        } catch (const JetError&) {
        }
        return columns;
    }
    std::vector<std::string> FieldNamesOf(const std::string& name) override {
        std::vector<std::string> names;
        try {
            for (const auto& f : sql_.owner_->FieldsOf(name)) names.push_back(f.name);
        } catch (const JetError&) {
        }
        return names;
    }
    // A crosstab's columns must be known before its SQL can be written, so this runs a query in
    // the middle of a translation. Errors are reported against text, the statement as it was
    // given.
    std::vector<PivotValue> PivotValues(const std::string& select, const std::string& text) override {
        Statement_ q;
        sql_.tables_->ClearFailure();
        if (sqlite3_prepare_v2(sql_.conn_, select.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) sql_.ThrowFailure(text);
        std::vector<PivotValue> values;
        if (ReadPivotValues(q.stmt, 0, &values) != SQLITE_DONE) sql_.ThrowFailure(text);
        return values;
    }

private:
    AccessSql& sql_;
    int depth_;
    bool forChange_;
};

AccessSql::AccessSql(SqlSources* owner) : owner_(owner) {
    // NOMUTEX leaves the connection without a lock of its own, so two threads must not use it at
    // once. The handle is closed even when opening fails, because SQLite usually gives one back
    // then too.
    if (sqlite3_open_v2(":memory:", &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(conn_);
        Fail(kErrDiskIo);
    }
    // A name in double quotes that is no column is an error (a parameter),
    // never a text.
    sqlite3_db_config(conn_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(conn_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    try {
        tables_ = std::make_unique<RecordTables>(conn_);
        RegisterFunctions(conn_);  // what the translation calls: jet_like, jet_cat, ...
        RegisterFieldConversion(conn_, &nullOnFailedConversion_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        sqlite3_close_v2(conn_);
        throw;
    }
}

AccessSql::~AccessSql() { sqlite3_close_v2(conn_); }

void AccessSql::ThrowFailure(const std::string& sql) {
    // An error kept by a table is more exact than the one SQLite reports for the failed scan, so
    // it goes first. It is copied before ClearFailure drops it.
    if (tables_->Failed()) {
        JetError e = tables_->Failure();
        tables_->ClearFailure();
        throw e;
    }
    // The text is copied and the code read before names are looked up below, since the resolver
    // can run statements on this connection and those replace its last error.
    std::string message = sqlite3_errmsg(conn_);
    long number = 0;
    if (FunctionError(message, &number)) Fail(number);  // an expression failed
    int rc = sqlite3_errcode(conn_);
    if (rc == SQLITE_TOOBIG || rc == SQLITE_NOMEM) Fail(kErrOutOfMemory);
    if (rc == SQLITE_ERROR) {
        // The translation resolved every table; a name SQLite did not know
        // is a parameter, as the engine takes it.
        Resolver resolver(*this, 0);
        std::vector<std::string> unknown;
        try {
            unknown = UnknownNames(sql, resolver);
        } catch (const JetError&) {
        }
        if (!unknown.empty()) Fail(kErrTooFewParameters, std::to_string(unknown.size()));
    }
    throw JetError(kErrSyntaxSelect, Message(kErrSyntaxSelect) + " (" + message + ")");
}

Statement AccessSql::Prepare(const std::string& sql) {
    Resolver resolver(*this, 0, true);
    Statement st = Translate(sql, resolver);
    if (st.kind == Statement::kInsert || st.kind == Statement::kUpdate || st.kind == Statement::kDelete) {
        // Nothing is run here, so names that are no field have to be found from the text; two of
        // them give 3061 with the count "2".
        std::vector<std::string> unknown = UnknownNames(sql, resolver);
        if (!unknown.empty()) Fail(kErrTooFewParameters, std::to_string(unknown.size()));
        // Translating the target went through TableFor, which left its entry in names_; a table
        // without a writer is refused here.
        auto it = names_.find(AsciiLower(st.target));
        if (it == names_.end() || !it->second.writable) Fail(kErrReadOnly);
    }
    return st;
}

long AccessSql::Run(const Statement& st, const std::string& sql, bool failOnError) {
    // Both verbs have six letters, so replacing the first six characters turns "INSERT INTO t"
    // into "INSERT OR IGNORE INTO t". This needs the translated SQL to begin with the verb. A
    // DELETE runs as it is.
    std::string run = st.sql;
    if (!failOnError) {
        // A record that breaks a rule is skipped (record_tables.h).
        if (st.kind == Statement::kInsert) run.replace(0, 6, "INSERT OR IGNORE");
        else if (st.kind == Statement::kUpdate) run.replace(0, 6, "UPDATE OR IGNORE");
    }
    tables_->BeginStatement();
    if (st.kind == Statement::kInsert) tables_->SetInsertFields(TableFor(st.target), st.fields);
    Statement_ q;
    if (sqlite3_prepare_v2(conn_, run.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) ThrowFailure(sql);
    // The flag is set only around the step and reset before ThrowFailure can leave, so it never
    // carries over to a later statement. One step runs the whole change, as it returns no rows.
    nullOnFailedConversion_ = !failOnError;
    int rc = sqlite3_step(q.stmt);
    nullOnFailedConversion_ = false;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) ThrowFailure(sql);
    return static_cast<long>(sqlite3_changes(conn_));
}

std::string AccessSql::TableFor(const std::string& name) {
    std::string key = AsciiLower(name);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second.table;
    Database* db = nullptr;
    std::string source;
    owner_->TableSource(name, &db, &source);
    std::shared_ptr<RecordWriter> writer = owner_->WriterOf(name);
    Target target;
    // Noted before the writer is moved into Create, which leaves this pointer null.
    target.writable = writer != nullptr;
    target.table = tables_->Create(db, source, std::move(writer));
    names_[key] = target;
    return target.table;
}

std::string AccessSql::Translated(const std::string& sql, int depth) {
    Resolver resolver(*this, depth);
    jet::Statement st = Translate(sql, resolver);
    // Stored queries used as sources pass here too, so one that changes records is refused inside
    // a SELECT.
    if (st.kind != jet::Statement::kSelect) Fail(kErrReadOnly);
    return st.sql;
}

std::shared_ptr<Cursor> AccessSql::Open(const std::string& name, const std::string& sql, std::shared_ptr<void> keep) {
    std::string select = Translated(sql, 0);
    std::vector<FieldInfo> fields;
    {
        Statement_ q;
        tables_->ClearFailure();
        int rc = sqlite3_prepare_v2(conn_, select.c_str(), -1, &q.stmt, nullptr);
        if (rc != SQLITE_OK) ThrowFailure(sql);
        int n = sqlite3_column_count(q.stmt);
        bool untyped = false;
        for (int i = 0; i < n; ++i) {
            FieldInfo f;
            f.name = sqlite3_column_name(q.stmt, i) ? sqlite3_column_name(q.stmt, i) : "";
            const char* decl = sqlite3_column_decltype(q.stmt, i);
            // The number after "JET" is the type and the one after "_" the size: "JET10_50" gives
            // type 10 and size 50, and without "_" the size is 0.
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
        // A computed column takes the type of its first value that is not
        // Null (a crosstab's cells are Null where a group has no row).
        while (untyped && (rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
            // Each row clears the flag, and a column that is still Null sets it again. With 7 and
            // Null in the first row and 1.5 in the second column of the next, the types become
            // kLong and kDouble and the loop stops. A column that is Null throughout makes it read
            // every row.
            untyped = false;
            for (int i = 0; i < n; ++i) {
                FieldInfo& f = fields[static_cast<size_t>(i)];
                if (f.type != -1) continue;
                int storage = sqlite3_column_type(q.stmt, i);
                if (storage == SQLITE_INTEGER) f.type = kLong, f.size = 4;
                else if (storage == SQLITE_FLOAT) f.type = kDouble, f.size = 8;
                else if (storage == SQLITE_BLOB) f.type = kLongBinary, f.size = 0;
                else if (storage == SQLITE_TEXT) f.type = kText, f.size = 255;
                else untyped = true;
            }
        }
        if (untyped && rc != SQLITE_DONE) ThrowFailure(sql);
        // Columns without a single value to judge by become text.
        for (auto& f : fields)
            if (f.type == -1) f.type = kText, f.size = 255;
    }
    // Requery runs this same translated SELECT with the field types found at opening, so the
    // cursor's columns stay fixed. It uses this object through a plain pointer, so keep has to
    // hold its owner alive.
    auto read = [this, sql, select, fields, keep]() {
        Statement_ q;
        tables_->ClearFailure();
        int rc = sqlite3_prepare_v2(conn_, select.c_str(), -1, &q.stmt, nullptr);
        if (rc != SQLITE_OK) ThrowFailure(sql);
        std::vector<VARIANT> values;
        try {
            while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    // The element is added empty before it is filled, so that the handler below
                    // also clears it if the conversion throws.
                    values.emplace_back();
                    ColumnToVariant(q.stmt, static_cast<int>(i), fields[i].type, &values.back());
                }
            }
            if (rc != SQLITE_DONE) ThrowFailure(sql);
        } catch (...) {
            // A vector does not release what its VARIANTs hold. On success that duty passes to the
            // RowsCursor.
            for (VARIANT& v : values) VariantClear(&v);
            throw;
        }
        return values;
    };
    SqlSources* owner = owner_;
    return std::make_shared<RowsCursor>(name, fields, read, [owner, keep] { return owner->IsOpen(); });
}

}  // namespace jet
