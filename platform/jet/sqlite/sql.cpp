/*
 * Turns Jet SQL into SQLite SQL and runs it. Translate is given a Resolver, which answers from
 * this database what a name stands for: a local table, a link's back-end or a stored query.
 * Execute takes action statements; it sends table and query definitions to the schema methods and
 * runs the rest in a savepoint. OpenSource prepares something to read: a table is used in place,
 * while the rows of a query are copied to a temporary table that ReleaseSource drops. The depth
 * passed along between queries ends the recursion when they refer to each other.
 */
#include "platform/jet/sqlite/database.h"

#include <cstdlib>
#include <cstring>

#include "platform/jet/sql/crosstab.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sqlite/cursor.h"

#include "platform/jet/sqlite/internal.h"

namespace jet {

using namespace sqlite_impl;

// ---- SQL ------------------------------------------------------------------

bool SqliteDatabase::Resolver::QueryText(const std::string& name, std::string* sql) {
    // A table hides a query of the same name. When false is returned *sql is left untouched.
    ObjectInfo o;
    if (db_.FindTable(name, &o) || !db_.FindQuery(name, &o)) return false;
    *sql = o.sql;
    return true;
}

// Gives the quoted name that a writing statement must use, or fails with the reason why the object
// cannot be written. A stored query is refused as read-only, which differs from the error for an
// unknown name.
std::string SqliteDatabase::Resolver::TargetFor(const std::string& name, Statement::Kind kind) {
    ObjectInfo o;
    if (!db_.FindTable(name, &o)) {
        if (db_.FindQuery(name, &o)) Fail(kErrReadOnly);
        Fail(kErrInputTableNotFound, name);
    }
    bool indexChange = kind == Statement::kCreateIndex || kind == Statement::kDropIndex;
    switch (o.kind) {
        case ObjectKind::kSystem: Fail(kErrReadOnly);
        case ObjectKind::kLink: {
            if (indexChange) Fail(kErrNotSupportedOnLink);
            // The back-end decides whether its table may be written and is told when rows are to
            // be deleted, so that it can choose its error.
            return db_.BackEndOf(o.connect)->WriteTarget(db_, o.foreignName, kind == Statement::kDelete);
        }
        default:
            // readOnly_ is tested only for local tables, since a link's rows live in another file.
            if (db_.readOnly_) Fail(kErrReadOnly);
            return "\"main\"." + QuoteName(o.name);
    }
}

std::vector<std::string> SqliteDatabase::Resolver::FieldNamesOf(const std::string& name) {
    std::vector<std::string> names;
    ObjectInfo o;
    if (!db_.FindTable(name, &o) && db_.FindQuery(name, &o)) {
        // A query's fields as SQLite names them, without running it.
        std::string select = db_.TranslateQuerySource(o, depth_ + 1);
        Query q;
        // Preparing is enough to learn the column names. If SQLite refuses the text, the list
        // comes back empty and no error is raised here.
        if (sqlite3_prepare_v2(db_.Handle(), select.c_str(), -1, &q.stmt, nullptr) == SQLITE_OK)
            for (int i = 0; i < sqlite3_column_count(q.stmt); ++i) names.push_back(sqlite3_column_name(q.stmt, i));
        return names;
    }
    for (const auto& f : db_.FieldsOf(name)) names.push_back(f.name);
    return names;
}

std::vector<ColumnDef> SqliteDatabase::Resolver::ColumnsOf(const std::string& name) {
    std::vector<ColumnDef> columns;
    // A query or an unknown name gives an empty list, not an error.
    if (!db_.FindTable(name, nullptr)) return columns;
    for (const auto& f : db_.FieldsOf(name)) {
        ColumnDef c;
        c.name = f.name;
        c.type = f.type;
        c.size = f.size;
        columns.push_back(c);
    }
    return columns;
}

// Runs the select that yields a crosstab's column headings. The text argument serves only for the
// error when SQLite refuses the select.
std::vector<PivotValue> SqliteDatabase::Resolver::PivotValues(const std::string& select, const std::string& text) {
    Query q;
    int rc = sqlite3_prepare_v2(db_.Handle(), select.c_str(), -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) db_.ThrowRefused(rc, text);
    // A field of a table: its type names the values (a date as a date).
    short type = 0;
    // SQLite reports a table and origin only when the result column is a plain column reference.
    // For an expression these are null and type stays 0, as it does when the columns cannot be
    // read.
    const char* table = sqlite3_column_table_name(q.stmt, 0);
    const char* origin = sqlite3_column_origin_name(q.stmt, 0);
    const char* schema = sqlite3_column_database_name(q.stmt, 0);
    if (table && origin && schema && std::strcmp(schema, "temp") != 0) {
        try {
            for (const auto& c : db_.ReadColumns(schema, table))
                if (Lower(c.name) == Lower(origin)) type = c.type;
        } catch (const JetError&) {
        }
    }
    std::vector<PivotValue> values;
    rc = ReadPivotValues(q.stmt, type, &values);
    if (rc != SQLITE_DONE) db_.ThrowRefused(rc, text);
    return values;
}

// Gives the text that can stand in a FROM clause for a name: a quoted table, the table a back-end
// supplies, or a stored query as a subselect in parentheses.
std::string SqliteDatabase::SourceFor(const std::string& name, int depth) {
    ObjectInfo o;
    if (FindTable(name, &o)) {
        if (o.kind != ObjectKind::kLink) return "\"main\"." + QuoteName(o.name);
        return BackEndOf(o.connect)->SqlSource(*this, o.foreignName, false).table;
    }
    if (FindQuery(name, &o)) return "(" + TranslateQuerySource(o, depth + 1) + ")";
    Fail(kErrInputTableNotFound, name);
}

std::string SqliteDatabase::TranslateQuerySource(const ObjectInfo& query, int depth) {
    // Each query inside another adds one to depth. Levels up to 16 are translated and 17 is
    // refused, so if A reads B and B reads A the calls end here instead of using up the stack.
    // Ordinary queries nested that deep get the same error.
    if (depth > 16) Fail(kErrInputTableNotFound, query.name);  // queries that name each other
    Resolver resolver(*this, depth);
    Statement st = Translate(query.sql, resolver);
    // Only a SELECT yields rows, so a stored action query cannot be used as a source.
    if (st.kind != Statement::kSelect) Fail(kErrInvalidOperation);
    return st.sql;
}

Statement SqliteDatabase::TranslateText(const std::string& sql) {
    Resolver resolver(*this, 0);
    return Translate(sql, resolver);
}

// Runs an action statement, or a stored action query given by name, and returns the number of rows
// changed. Definitions of tables, indexes and queries return 0.
long SqliteDatabase::Execute(const std::string& sqlText, bool failOnError) {
    Handle();
    std::string sql = sqlText;
    // A stored action query may be run by its name.
    ObjectInfo query;
    std::vector<Token> tokens = Tokenize(sql);
    // Two tokens mean one name and the end mark, as in [Close month]. A name that is not a stored
    // query goes on to Translate as it is.
    if (tokens.size() == 2 && (tokens[0].kind == Token::kIdent || tokens[0].kind == Token::kBracketed) &&
        FindQuery(tokens[0].text, &query))
        sql = query.sql;
    Statement st = TranslateText(sql);
    switch (st.kind) {
        case Statement::kSelect: Fail(kErrCannotExecuteSelect);
        case Statement::kCreateTable:
            QuiesceCursors();
            CreateTable(st);
            return 0;
        case Statement::kDropTable:
            // Tested here because DropTable does not do it. CreateTable, CreateQuery and
            // DeleteQuery make the test themselves.
            RequireWritable();
            DropTable(st.target);
            return 0;
        case Statement::kCreateIndex:
        case Statement::kDropIndex:
            QuiesceCursors();
            Exec(st.sql);
            return 0;
        case Statement::kCreateQuery:
            CreateQuery(st.target, st.sql);
            return 0;
        case Statement::kDropQuery:
            // Looked up first to give kErrObjectNotFound with the name. DeleteQuery alone would
            // fail with kErrItemNotFound.
            if (!FindQuery(st.target, &query)) Fail(kErrObjectNotFound, st.target);
            DeleteQuery(query.name);
            return 0;
        default: break;
    }
    std::string run = st.sql;
    // Both verbs are six letters long and the translated text must begin with them: "INSERT INTO
    // t" becomes "INSERT OR IGNORE INTO t". A DELETE runs unchanged.
    if (!failOnError) {
        // Rows that would break a key or a required field are skipped.
        if (st.kind == Statement::kInsert) run.replace(0, 6, "INSERT OR IGNORE");
        else if (st.kind == Statement::kUpdate) run.replace(0, 6, "UPDATE OR IGNORE");
    }
    sqlite3* db = Handle();
    sqlite3_stmt* stmt = nullptr;
    // Prepared before the savepoint is opened, so a refused statement leaves nothing to roll back.
    int rc = sqlite3_prepare_v2(db, run.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        ThrowRefused(rc, sql);
    }
    // With dbFailOnError the statement's changes go whole or not at all.
    QuiesceCursors();
    Exec("SAVEPOINT execute");
    // Set only around the step, and cleared before the result is examined, so that an error thrown
    // below cannot leave it on for later statements.
    nullOnFailedConversion_ = !failOnError;
    rc = sqlite3_step(stmt);
    nullOnFailedConversion_ = false;
    // Finalizing keeps the error of the failed step on the connection, so the message can still be
    // read below.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The rollback replaces SQLite's message: keep the statement's.
        std::string message = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK TO execute; RELEASE execute", nullptr, nullptr, nullptr);
        ThrowSqlite(rc, sqlText, message.c_str());
    }
    // Counts the rows really changed, so those skipped by OR IGNORE are left out. RELEASE does not
    // alter the count.
    long changed = sqlite3_changes(db);
    Exec("RELEASE execute");
    return changed;
}

// Tries the source as a table, then as a stored query, and last as SQL text. For rows that come
// from a select, the field types are found first and the rows copied afterwards.
SourceInfo SqliteDatabase::OpenSource(const std::string& source) {
    Handle();
    SourceInfo info;
    // Long SQL text is cut to 256 bytes for the name. A table or stored query replaces it with its
    // own spelling.
    info.name = source.substr(0, 256);
    ObjectInfo o;
    if (FindTable(source, &o)) {
        info.name = o.name;
        if (o.kind == ObjectKind::kLink) {
            SqlTable t = BackEndOf(o.connect)->SqlSource(*this, o.foreignName, true);
            info.table = t.table;
            info.fields = std::move(t.fields);
            info.updatable = t.updatable;
            info.readOnlyError = t.readOnlyError;
        } else {
            info.table = "\"main\"." + QuoteName(o.name);
            info.fields = ReadColumns("main", o.name);
            info.updatable = !readOnly_ && o.kind == ObjectKind::kTable;
            if (info.updatable) info.localTable = o.name;
            info.readOnlyError = kErrReadOnly;
        }
        for (const auto& f : info.fields) info.columns.push_back(f.name);
        return info;
    }
    std::string select;
    std::string text = source;
    if (FindQuery(source, &o)) {
        info.name = o.name;
        text = o.sql;
        select = TranslateQuerySource(o, 1);
    } else {
        std::vector<Token> tokens = Tokenize(source);
        // A lone name that got this far is neither table nor query, so the error names it as a
        // missing table instead of leaving Translate to complain about the syntax. Empty text and
        // a bare SELECT still go to Translate.
        if (tokens.size() <= 2 && tokens[0].kind != Token::kEnd &&
            (tokens[0].kind == Token::kBracketed ||
             (tokens[0].kind == Token::kIdent && !EqualsNoCase(tokens[0].text, "SELECT"))))
            Fail(kErrInputTableNotFound, tokens[0].text);
        Statement st = TranslateText(source);
        if (st.kind != Statement::kSelect) Fail(kErrInvalidOperation);
        select = st.sql;
    }
    // A query's rows are kept in a temporary table; its rows are read-only.
    sqlite3* db = Handle();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        ThrowRefused(rc, text);
    }
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        FieldInfo f;
        f.name = sqlite3_column_name(stmt, i) ? sqlite3_column_name(stmt, i) : "";
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        const char* schema = sqlite3_column_database_name(stmt, i);
        bool typed = false;
        // A result column that comes straight from a stored table takes over that column's type,
        // size and attributes. Temporary tables have no such description and are handled in the
        // next branch.
        if (table && origin && schema && std::strcmp(schema, "temp") != 0) {
            try {
                for (const auto& c : ReadColumns(schema, table)) {
                    if (Lower(c.name) == Lower(origin)) {
                        f.type = c.type;
                        f.size = c.size;
                        f.attributes = c.attributes;
                        typed = true;
                        break;
                    }
                }
            } catch (JetError&) {
            }
        } else if (table && origin && schema) {
            // A text table: its declared type names the field type.
            const char* decl = nullptr;
            sqlite3_table_column_metadata(db, schema, table, origin, &decl, nullptr, nullptr, nullptr, nullptr);
            // The digits after JET are the type and those after the underscore the size: JET10_255
            // gives type 10 and size 255, since atoi stops at the underscore. Without an
            // underscore the size is 0.
            const char* mark = decl ? std::strstr(decl, "JET") : nullptr;
            if (mark) {
                f.type = static_cast<short>(std::atoi(mark + 3));
                const char* comma = std::strchr(mark, '_');
                f.size = comma ? std::atol(comma + 1) : 0;
                typed = true;
            }
        }
        if (!typed) {
            f.type = -1;  // decided by the first value below
            f.size = 0;
        }
        info.fields.push_back(f);
    }
    // A computed column takes the type of its first value that is not Null
    // (a crosstab's cells are Null where a group has no row).
    for (bool open = true; open && (rc = sqlite3_step(stmt)) == SQLITE_ROW;) {
        // Each row is assumed to be the last one needed, until a column without a type turns out
        // to be Null again. With rows (5, Null) and (6, 'x') the first column becomes kLong from
        // row one, the second kText from row two, and reading stops.
        open = false;
        for (int i = 0; i < n; ++i) {
            FieldInfo& f = info.fields[static_cast<size_t>(i)];
            if (f.type != -1) continue;
            int storage = sqlite3_column_type(stmt, i);
            if (storage == SQLITE_INTEGER) f.type = kLong, f.size = 4;
            else if (storage == SQLITE_FLOAT) f.type = kDouble, f.size = 8;
            else if (storage == SQLITE_BLOB) f.type = kLongBinary, f.size = 0;
            else if (storage == SQLITE_TEXT) f.type = kText, f.size = 255;
            else open = true;
        }
    }
    // Columns that held only Null, or a result with no rows, leave nothing to judge by and become
    // text of 255.
    for (auto& f : info.fields)
        if (f.type == -1) f.type = kText, f.size = 255;
    // The statement above served only to find the types. CREATE TABLE AS runs the select again
    // from its first row.
    sqlite3_finalize(stmt);
    std::string temp = "rs" + std::to_string(++tempCounter_);
    Exec("CREATE TEMP TABLE " + QuoteName(temp) + " AS " + select);
    info.table = "\"temp\"." + QuoteName(temp);
    info.temporary = true;
    info.readOnlyError = kErrReadOnly;
    Query cols;
    // The names are read back because SQLite makes duplicates distinct when it creates the table:
    // two columns called Name become Name and Name:1. info.fields keeps the names of the select,
    // in the same order.
    std::string pragma = "PRAGMA temp.table_info(" + QuoteName(temp) + ")";
    sqlite3_prepare_v2(db, pragma.c_str(), -1, &cols.stmt, nullptr);
    while (sqlite3_step(cols.stmt) == SQLITE_ROW) info.columns.push_back(ColumnText(cols.stmt, 1));
    return info;
}

std::shared_ptr<Cursor> SqliteDatabase::OpenCursor(const std::string& source) {
    ObjectInfo o;
    if (FindTable(source, &o) && o.kind == ObjectKind::kLink) {
        // A table of another store's file is read by that store.
        if (std::shared_ptr<Database> back = BackEndOf(o.connect)->CursorDatabase(*this, o.foreignName))
            return back->OpenCursor(o.foreignName);
    }
    // Reached also for a link whose back-end offers no database of its own for cursors.
    // shared_from_this requires that this object is already held by a shared_ptr.
    return std::make_shared<SqliteCursor>(shared_from_this(), source);
}

void SqliteDatabase::ReleaseSource(const SourceInfo& source) {
    // The table name is already quoted and carries its schema. IF EXISTS matters because rolling
    // back a transaction also removes the temporary tables made inside it.
    if (source.temporary && db_) sqlite3_exec(db_, ("DROP TABLE IF EXISTS " + source.table).c_str(), nullptr, nullptr, nullptr);
}

}  // namespace jet
