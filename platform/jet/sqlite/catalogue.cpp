#include "platform/jet/sqlite/database.h"

#include <algorithm>
#include <utility>

#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/sql_lexer.h"

#include "platform/jet/sqlite/internal.h"

namespace jet {

using namespace sqlite_impl;

// ---- the catalogue --------------------------------------------------------

namespace {

// The column numbers are those of the SELECT in Tables and FindTable: Name, Type, Flags, Connect,
// ForeignName. Both lists must change together with this function. Type is cast to ObjectKind
// unchecked, so the queries' "Type IN (1, 2, 6)" is what bounds it.
ObjectInfo ReadObject(sqlite3_stmt* s) {
    ObjectInfo o;
    o.name = ColumnText(s, 0);
    o.kind = static_cast<ObjectKind>(sqlite3_column_int(s, 1));
    o.attributes = static_cast<long>(sqlite3_column_int64(s, 2));
    o.connect = ColumnText(s, 3);
    o.foreignName = ColumnText(s, 4);
    return o;
}

}  // namespace

std::vector<ObjectInfo> SqliteDatabase::Tables() {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(),
                                "SELECT Name, Type, Flags, Connect, ForeignName FROM MSysObjects"
                                " WHERE Type IN (1, 2, 6) ORDER BY Name COLLATE NOCASE",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    std::vector<ObjectInfo> out;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) out.push_back(ReadObject(q.stmt));
    // The loop stops at anything but a row, and only SQLITE_DONE means the list is whole. An error
    // halfway is thrown, so a caller does not take a partial list for a full one.
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return out;
}

std::vector<ObjectInfo> SqliteDatabase::Queries() {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(), "SELECT Name, SQL, Type FROM MSysQueries ORDER BY Name COLLATE NOCASE",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    std::vector<ObjectInfo> out;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        ObjectInfo o;
        o.name = ColumnText(q.stmt, 0);
        o.kind = ObjectKind::kQuery;
        o.sql = ColumnText(q.stmt, 1);
        o.queryType = static_cast<short>(sqlite3_column_int(q.stmt, 2));
        out.push_back(o);
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return out;
}

// A null out makes this a plain test of existence. On a miss *out is left as it was, which lets
// FieldsOf hand the same ObjectInfo on to FindQuery.
bool SqliteDatabase::FindTable(const std::string& name, ObjectInfo* out) {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(),
                                "SELECT Name, Type, Flags, Connect, ForeignName FROM MSysObjects"
                                " WHERE Name = ?1 AND Type IN (1, 2, 6)",
                                -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    // The name is bound, not pasted into the SQL, so quotes in it need no escaping.
    // SQLITE_TRANSIENT makes SQLite take its own copy.
    CheckBind(sqlite3_bind_text(q.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    if (rc == SQLITE_ROW) {
        if (out) *out = ReadObject(q.stmt);
        return true;
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return false;
}

// Fills only name, kind, sql and queryType; the other members of *out keep what the caller had in
// them.
bool SqliteDatabase::FindQuery(const std::string& name, ObjectInfo* out) {
    Query q;
    int rc = sqlite3_prepare_v2(Handle(), "SELECT Name, SQL, Type FROM MSysQueries WHERE Name = ?1", -1,
                                &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT));
    rc = sqlite3_step(q.stmt);
    if (rc == SQLITE_ROW && out == nullptr) return true;
    if (rc == SQLITE_ROW) {
        out->name = ColumnText(q.stmt, 0);
        out->kind = ObjectKind::kQuery;
        out->sql = ColumnText(q.stmt, 1);
        out->queryType = static_cast<short>(sqlite3_column_int(q.stmt, 2));
        return true;
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    return false;
}

// The schema name cannot be a bound parameter, so it is quoted into the text, while the table name
// is bound. Ordinal sets the order of the result.
std::vector<FieldInfo> SqliteDatabase::ReadColumns(const std::string& schema, const std::string& table) {
    Query q;
    std::string sql = "SELECT Name, Type, Size, Attributes, DefaultValue, Required FROM " + QuoteName(schema) +
                      ".MSysColumns WHERE TableName = ?1 ORDER BY Ordinal";
    int rc = sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    CheckBind(sqlite3_bind_text(q.stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT));
    std::vector<FieldInfo> out;
    while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
        FieldInfo f;
        f.name = ColumnText(q.stmt, 0);
        f.type = static_cast<short>(sqlite3_column_int(q.stmt, 1));
        f.size = static_cast<long>(sqlite3_column_int64(q.stmt, 2));
        f.attributes = static_cast<long>(sqlite3_column_int64(q.stmt, 3));
        f.defaultValue = ColumnText(q.stmt, 4);
        f.required = sqlite3_column_int(q.stmt, 5) != 0;
        out.push_back(f);
    }
    if (rc != SQLITE_DONE) ThrowSqlite(rc);
    if (out.empty()) {
        // A table without catalogue entries (a system table): its SQLite
        // columns, typed by their declarations.
        std::string info = "PRAGMA " + QuoteName(schema) + ".table_info(" + QuoteName(table) + ")";
        // table_info gives no rows for a table SQLite does not know, so the list then stays empty.
        Query t;
        if (sqlite3_prepare_v2(Handle(), info.c_str(), -1, &t.stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(t.stmt) == SQLITE_ROW) {
                FieldInfo f;
                f.name = ColumnText(t.stmt, 1);
                std::string decl = Lower(ColumnText(t.stmt, 2));
                // The declaration is searched for a part of a word, and "int" is tried first:
                // INTEGER and SMALLINT become kLong, REAL becomes kDouble. TEXT, BLOB and an empty
                // declaration match neither and become kMemo.
                if (decl.find("int") != std::string::npos) f.type = kLong, f.size = 4;
                else if (decl.find("real") != std::string::npos) f.type = kDouble, f.size = 8;
                else f.type = kMemo, f.size = 0;
                out.push_back(f);
            }
        }
    }
    return out;
}

// Tables are tried before queries, so a table wins where both have the name. A link's fields come
// from its target, not from the local catalogue.
std::vector<FieldInfo> SqliteDatabase::FieldsOf(const std::string& name) {
    ObjectInfo o;
    if (FindTable(name, &o)) {
        if (o.kind == ObjectKind::kLink) return CheckLinkTarget(o.connect, o.foreignName);
        return ReadColumns("main", o.name);
    }
    if (FindQuery(name, &o)) {
        // A query's fields are known only by opening it as a source. They are returned after the
        // release, so ReleaseSource must leave s.fields intact.
        SourceInfo s = OpenSource(o.name);
        ReleaseSource(s);
        return s.fields;
    }
    Fail(kErrInputTableNotFound, name);
}

// The answer -1 means that no count is to be had: the name is unknown, is a query or a link, or
// the count could not be run.
long SqliteDatabase::RowCount(const std::string& name) {
    ObjectInfo o;
    if (!FindTable(name, &o) || o.kind == ObjectKind::kLink) return -1;
    Query q;
    std::string sql = "SELECT count(*) FROM main." + QuoteName(o.name);
    if (sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) return -1;
    int rc = sqlite3_step(q.stmt);
    // Extended result codes keep the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xFF is 11, SQLITE_CORRUPT. Without the mask such codes would pass as -1.
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) ThrowSqlite(rc);  // damage is not "no count"
    return rc == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(q.stmt, 0)) : -1;
}

// The primary key (the columns that table_info numbers in its pk column),
// then each index SQLite holds: those made by CREATE INDEX, named
// "table.index", and those of UNIQUE constraints, which have no name of
// their own and are given one.
std::vector<IndexInfo> SqliteDatabase::IndexesOf(const std::string& name) {
    ObjectInfo o;
    // FindTable also accepts links and the third object type; those get an empty list here.
    if (!FindTable(name, &o) || o.kind != ObjectKind::kTable) return {};
    std::vector<IndexInfo> out;
    auto each = [&](const std::string& sql, auto row) {
        Query q;
        if (sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &q.stmt, nullptr) != SQLITE_OK) ThrowSqlite(SQLITE_ERROR);
        int rc;
        while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) row(q.stmt);
        if (rc != SQLITE_DONE) ThrowSqlite(rc);
    };
    auto text = [](sqlite3_stmt* s, int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    // table_info lists columns in table order, so each is paired with its place in the key and
    // then sorted. For columns a, b and PRIMARY KEY (b, a) the rows give (2, a) and (1, b), and
    // sorting yields b, a.
    std::vector<std::pair<int, std::string>> key;
    each("PRAGMA main.table_info(" + QuoteName(o.name) + ")", [&](sqlite3_stmt* s) {
        int pk = sqlite3_column_int(s, 5);
        if (pk > 0) key.emplace_back(pk, text(s, 1));
    });
    if (!key.empty()) {
        std::sort(key.begin(), key.end());
        IndexInfo pk;
        pk.name = "PrimaryKey";
        pk.primary = pk.unique = true;
        for (auto& k : key) pk.fields.push_back(k.second), pk.descending.push_back(false);
        out.push_back(pk);
    }
    std::vector<IndexInfo> made, constraints;
    each("PRAGMA main.index_list(" + QuoteName(o.name) + ")", [&](sqlite3_stmt* s) {
        std::string origin = text(s, 3);
        // The index behind a primary key was already described from table_info; taking it here
        // would list the key twice.
        if (origin == "pk") return;
        IndexInfo index;
        index.name = text(s, 1);
        index.unique = sqlite3_column_int(s, 2) != 0;
        (origin == "c" ? made : constraints).push_back(index);
    });
    std::reverse(made.begin(), made.end());  // index_list gives the newest first
    std::reverse(constraints.begin(), constraints.end());
    for (size_t i = 0; i < constraints.size(); ++i) made.push_back(constraints[i]);
    std::string prefix = o.name + ".";
    auto taken = [&](const std::string& n) {
        for (const IndexInfo& index : made)
            if (EqualsNoCase(index.name, (prefix + n).c_str())) return true;
        return false;
    };
    int unnamed = 0;
    for (IndexInfo& index : made) {
        // index_xinfo is used because, unlike index_info, it tells the sort direction. It needs
        // the name SQLite knows, so it must run before the prefix is cut off below. Indexed
        // expressions have a negative column number and are left out of the fields.
        each("PRAGMA main.index_xinfo(" + QuoteName(index.name) + ")", [&](sqlite3_stmt* s) {
            if (sqlite3_column_int(s, 5) == 0 || sqlite3_column_int(s, 1) < 0) return;  // not a key column
            index.fields.push_back(text(s, 2));
            index.descending.push_back(sqlite3_column_int(s, 3) != 0);
        });
        // For table Orders the index "Orders.ByDate" is reported as "ByDate".
        if (index.name.compare(0, prefix.size(), prefix) == 0) {
            index.name.erase(0, prefix.size());
        } else {
            // A UNIQUE constraint on the primary key's own fields (where a
            // counter took the primary key's place) says nothing more.
            if (!out.empty() && out[0].primary && index.fields == out[0].fields) continue;
            do index.name = "Unique" + std::to_string(++unnamed);
            while (taken(index.name));
        }
        out.push_back(index);
    }
    return out;
}

}  // namespace jet
