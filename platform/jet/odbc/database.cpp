/*
 * Answers questions about a server's tables from the driver's catalogue calls, and runs statements
 * and transactions on one connection. A table name from a caller goes through Resolve, which finds
 * the server's own spelling, before it is quoted into SQL or passed to a further catalogue call;
 * Describe builds on that and supplies FieldsOf, IndexesOf and the cursor. depth_ counts the open
 * BeginTrans levels and decides whether a write gets a transaction of its own or a savepoint, so
 * it has to stay in step with the server. Operations start at Server(), which fails once Close has
 * dropped the connection.
 */
#include "platform/jet/odbc/database.h"

#include <algorithm>
#include <map>

#include "platform/jet/odbc/cursor.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/connect.h"

namespace jet::odbc {
namespace {

// An embedded quote is doubled so that it cannot end the identifier early: a"b becomes "a""b".
std::string QuoteIdentifier(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}


// A column that yields no text gives "", so a table listed without a schema is later shown and
// quoted without a dot.
std::string Name(Statement& s, int column) {
    std::u16string wide;
    std::string out;
    if (s.GetText(column, &wide)) out = Utf8FromWide(reinterpret_cast<const OLECHAR*>(wide.data()), wide.size());
    return out;
}

// The caller picks what a missing value means through absent, and picks it per column: Describe
// passes 1 for nullability, 0 for sizes.
long Number(Statement& s, int column, long absent) {
    int64_t v = 0;
    return s.GetInt(column, &v) ? static_cast<long>(v) : absent;
}

}  // namespace

std::string TableName::Quoted() const {
    return schema.empty() ? QuoteIdentifier(table) : QuoteIdentifier(schema) + "." + QuoteIdentifier(table);
}

// A name that begins with a dot gets an empty schema, which Resolve treats like no schema at all.
TableName SplitName(const std::string& name) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return {"", name};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

OdbcDatabase::OdbcDatabase(const std::string& connect, bool readOnly)
    : readOnly_(readOnly) {
    std::string text = connect;
    // A link's Connect starts with "ODBC;", which the driver manager does not take.
    if (text.size() >= 5 && EqualsIgnoringCase(text.substr(0, 5), "ODBC;")) text = text.substr(5);
    // The PostgreSQL driver rolls a whole transaction back when a statement
    // in it fails, unless told not to: a failed write rolls back to its own
    // savepoint instead, and the transaction goes on. (Other drivers ignore
    // the keyword; one given in the string wins.)
    std::string shown = text;
    // Without the separator the keyword would run into the last value: "DSN=a" has to become
    // "DSN=a;Protocol=7.4-0". The copy in shown was taken before this, so it lacks the added
    // keyword.
    if (!text.empty() && text.back() != ';') text += ';';
    text += "Protocol=7.4-0";
    connection_ = std::make_unique<Connection>(text, shown);
    shown_ = connection_->Shown();
}

Connection& OdbcDatabase::Server() {
    if (!connection_) Fail(kErrObjectInvalid);
    return *connection_;
}

// A transaction still open is rolled back, and an error from that is dropped so that closing goes
// on. A second call finds no connection and changes nothing.
void OdbcDatabase::Close() {
    if (connection_ && depth_ > 0) {
        try {
            connection_->EndTransaction(false);
        } catch (const JetError&) {
        }
    }
    depth_ = 0;
    connection_.reset();
}

void OdbcDatabase::Run(const std::string& sql) {
    Statement s(Server());
    s.ExecuteDirect(sql);
}

std::vector<ObjectInfo> OdbcDatabase::Tables() {
    Statement s(Server());
    s.Tables();
    std::vector<ObjectInfo> out;
    while (s.Fetch()) {
        std::string schema = Name(s, 2);
        // The system schemas are left out of the list only; Resolve does not skip them, so their
        // tables can still be opened by name.
        if (schema == "pg_catalog" || schema == "information_schema") continue;
        ObjectInfo o;
        o.name = TableName{schema, Name(s, 3)}.Shown();
        o.kind = ObjectKind::kTable;
        out.push_back(o);
    }
    return out;
}

// One pass over the catalogue fills both lists, and folded counts only when exact is empty:
// "ordrar" finds "Ordrar" unless a table spelled "ordrar" exists too.
bool OdbcDatabase::Resolve(const std::string& name, TableName* out) {
    TableName wanted = SplitName(name);
    std::vector<TableName> exact, folded;
    Statement s(Server());
    s.Tables();
    while (s.Fetch()) {
        TableName t{Name(s, 2), Name(s, 3)};
        bool schemaExact = wanted.schema.empty() || t.schema == wanted.schema;
        bool schemaFolded = wanted.schema.empty() || EqualsIgnoringCase(t.schema, wanted.schema);
        if (schemaExact && t.table == wanted.table) exact.push_back(t);
        else if (schemaFolded && EqualsIgnoringCase(t.table, wanted.table)) folded.push_back(t);
    }
    const std::vector<TableName>& found = exact.empty() ? folded : exact;
    if (found.empty()) return false;
    // Without a schema, the default one wins over the others.
    *out = found.front();
    for (const TableName& t : found)
        if (t.schema == "public") *out = t;
    return true;
}

bool OdbcDatabase::FindTable(const std::string& name, ObjectInfo* out) {
    TableName t;
    if (!Resolve(name, &t)) return false;
    if (out) {
        *out = ObjectInfo();
        out->name = t.Shown();
        out->kind = ObjectKind::kTable;
    }
    return true;
}

OdbcDatabase::TableDescription OdbcDatabase::Describe(const std::string& name) {
    TableDescription d;
    if (!Resolve(name, &d.name)) Fail(kErrObjectNotFound, name);
    Statement s(Server());
    s.Columns(d.name.schema, d.name.table);
    while (s.Fetch()) {
        // The numbers are the result columns of ODBC's SQLColumns: 4 name, 5 type code, 6 type
        // name, 7 size, 9 decimal digits, 11 nullability, 13 default.
        std::string column = Name(s, 4);
        short sqlType = static_cast<short>(Number(s, 5, 0));
        std::string typeName = Name(s, 6);
        long size = Number(s, 7, 0);
        short digits = static_cast<short>(Number(s, 9, 0));
        // Only an explicit 0 makes the field required; ODBC's "unknown" (2) and a missing value
        // both count as nullable.
        bool nullable = Number(s, 11, 1) != 0;
        ServerColumn c = DescribeColumn(column, sqlType, typeName, size, digits, nullable);
        std::u16string def;
        if (s.GetText(13, &def)) c.field.defaultValue = Utf8FromWide(reinterpret_cast<const OLECHAR*>(def.data()), def.size());
        d.columns.push_back(c);
    }
    // The map sorts by key sequence, not by table position: sequence 1 at column 3 and sequence 2
    // at column 0 give the key {3, 0}.
    std::map<long, int> key;
    s.PrimaryKeys(d.name.schema, d.name.table);
    while (s.Fetch()) {
        std::string column = Name(s, 4);
        long seq = Number(s, 5, 0);
        for (size_t i = 0; i < d.columns.size(); ++i)
            if (d.columns[i].field.name == column) key[seq] = static_cast<int>(i);
    }
    for (const auto& [seq, index] : key) d.key.push_back(index);
    return d;
}

std::vector<FieldInfo> OdbcDatabase::FieldsOf(const std::string& name) {
    std::vector<FieldInfo> out;
    for (const ServerColumn& c : Describe(name).columns) out.push_back(c.field);
    return out;
}

long OdbcDatabase::RowCount(const std::string& name) {
    TableName t;
    if (!Resolve(name, &t)) Fail(kErrObjectNotFound, name);
    Statement s(Server());
    s.ExecuteDirect("SELECT COUNT(*) FROM " + t.Quoted());
    int64_t n = 0;
    if (!s.Fetch() || !s.GetInt(1, &n)) return 0;
    return static_cast<long>(n);
}

std::vector<IndexInfo> OdbcDatabase::IndexesOf(const std::string& name) {
    TableDescription d = Describe(name);
    std::vector<std::string> keyFields;
    for (int k : d.key) keyFields.push_back(d.columns[static_cast<size_t>(k)].field.name);
    std::vector<IndexInfo> out;
    Statement s(Server());
    s.Statistics(d.name.schema, d.name.table);
    // There is one row per index column. A row is compared only with the last index collected,
    // which relies on the rows of an index standing together, as SQLStatistics orders them.
    while (s.Fetch()) {
        if (Number(s, 7, 0) == 0) continue;  // the table's statistics, not an index
        bool nonUnique = Number(s, 4, 1) != 0;
        std::string index = Name(s, 6);
        std::string column = Name(s, 9);
        std::string order;
        s.GetAscii(10, &order);
        if (out.empty() || out.back().name != index) {
            IndexInfo info;
            info.name = index;
            info.unique = !nonUnique;
            out.push_back(info);
        }
        out.back().fields.push_back(column);
        out.back().descending.push_back(order == "D");
    }
    // The statistics do not mark the primary key, so it is recognised by its columns, in the same
    // order: a key on (a, b) does not match an index on (b, a).
    for (IndexInfo& i : out) i.primary = !keyFields.empty() && i.unique && i.fields == keyFields;
    // The primary index comes first and the others keep the server's order.
    std::stable_partition(out.begin(), out.end(), [](const IndexInfo& i) { return i.primary; });
    return out;
}

long OdbcDatabase::Execute(const std::string& sql, bool) {
    Server();
    // Skipping blanks and opening parentheses lets "(SELECT ..." be recognised as a select too.
    size_t start = sql.find_first_not_of(" \t\r\n(");
    std::string first = start == std::string::npos ? "" : AsciiLower(sql.substr(start, 6));
    if (first == "select") Fail(kErrCannotExecuteSelect);
    if (readOnly_) Fail(kErrReadOnly);
    long affected = 0;
    Write([&] {
        Statement s(*connection_);
        s.ExecuteDirect(sql);
        // ODBC reports -1 when the count is not known; the caller gets 0 then.
        affected = std::max(0L, s.RowCount());
    });
    return affected;
}

std::shared_ptr<Cursor> OdbcDatabase::OpenCursor(const std::string& source) {
    Server();
    size_t start = source.find_first_not_of(" \t\r\n(");
    // The blank is part of the test, so a table named "selection" is still opened as a table.
    if (start != std::string::npos && AsciiLower(source.substr(start, 7)) == "select ") Unsupported();
    // The cursor shares ownership of the database, which therefore must itself be held by a
    // shared_ptr.
    return std::make_shared<OdbcCursor>(shared_from_this(), Describe(source));
}

void OdbcDatabase::Write(const std::function<void()>& write) {
    Connection& server = Server();
    if (depth_ > 0) {
        // The RELEASE stands inside the try, so its failure also rolls back to the savepoint. An
        // error from the rollback is dropped, and the caller sees the one that started it.
        Run("SAVEPOINT tarnwick_write");
        try {
            write();
            Run("RELEASE SAVEPOINT tarnwick_write");
        } catch (...) {
            try {
                Run("ROLLBACK TO SAVEPOINT tarnwick_write");
            } catch (const JetError&) {
            }
            throw;
        }
        return;
    }
    // With autocommit off, the statements of write form one transaction. It must be ended before
    // autocommit is turned on again, because ODBC commits an open transaction at that switch.
    server.SetAutoCommit(false);
    try {
        write();
        server.EndTransaction(true);
    } catch (...) {
        try {
            server.EndTransaction(false);
        } catch (const JetError&) {
        }
        try {
            server.SetAutoCommit(true);
        } catch (const JetError&) {
        }
        throw;
    }
    server.SetAutoCommit(true);
}

namespace {

// Ends the outermost transaction and goes back to autocommit, whether
// ending it worked or not (its failure is what is thrown).
void EndServerTransaction(Connection& server, bool commit) {
    try {
        server.EndTransaction(commit);
    } catch (...) {
        try {
            server.SetAutoCommit(true);
        } catch (const JetError&) {
        }
        throw;
    }
    server.SetAutoCommit(true);
}

}  // namespace

// The first level is a real transaction and deeper ones are savepoints numbered by the depth
// before the call: three calls give the transaction, level1 and level2. depth_ rises last, so a
// failed begin is not counted.
void OdbcDatabase::BeginTrans() {
    Connection& server = Server();
    if (depth_ >= 5) Fail(kErrTooManyTransactions);
    if (depth_ == 0) server.SetAutoCommit(false);
    else Run("SAVEPOINT tarnwick_level" + std::to_string(depth_));
    ++depth_;
}

void OdbcDatabase::CommitTrans() {
    Connection& server = Server();
    if (depth_ == 0) Fail(kErrCommitWithoutBegin);
    // Lowering the depth first gives the number BeginTrans used: at depth 3 this releases level2.
    // The work of an inner level becomes permanent only when the outermost level commits.
    --depth_;
    if (depth_ > 0) {
        Run("RELEASE SAVEPOINT tarnwick_level" + std::to_string(depth_));
        return;
    }
    EndServerTransaction(server, true);
}

void OdbcDatabase::Rollback() {
    Connection& server = Server();
    if (depth_ == 0) Fail(kErrCommitWithoutBegin);
    --depth_;
    if (depth_ > 0) {
        // Rolling back to a savepoint undoes the work but keeps the savepoint defined; the release
        // then removes it, and the level is really closed.
        Run("ROLLBACK TO SAVEPOINT tarnwick_level" + std::to_string(depth_));
        Run("RELEASE SAVEPOINT tarnwick_level" + std::to_string(depth_));
        return;
    }
    EndServerTransaction(server, false);
}

}  // namespace jet::odbc
