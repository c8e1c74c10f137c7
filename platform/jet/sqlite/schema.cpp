/*
 * Changes the stored schema: tables and queries are created, renamed and removed here, along with
 * the rows that describe them in MSysObjects, MSysColumns and MSysQueries. Names are looked up
 * first, and the spelling found, not the caller's, is used in the SQL that follows. Tables and
 * queries share one set of names, so creating or renaming either checks both. Dropping, renaming
 * and creating a table each run in a savepoint, so that SQLite's own table and its describing rows
 * change together or stay as they were.
 */
#include "platform/jet/sqlite/database.h"

#include <algorithm>

#include "platform/jet/sql/jet_functions.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/sql_lexer.h"

#include "platform/jet/sqlite/internal.h"

namespace jet {

using namespace sqlite_impl;

// ---- schema changes -------------------------------------------------------

void SqliteDatabase::DeleteTable(const std::string& name) {
    // Does its own lookup before DropTable repeats it, so that a missing name gives
    // kErrItemNotFound here, while DROP TABLE run through Execute gives kErrTableNotExists.
    RequireWritable();
    ObjectInfo o;
    if (!FindTable(name, &o)) Fail(kErrItemNotFound);
    if (o.kind == ObjectKind::kSystem) Fail(kErrInvalidOperation);
    DropTable(o.name);
}

// Does not test for a writable database itself: DeleteTable and Execute do that before calling it.
void SqliteDatabase::DropTable(const std::string& name) {
    ObjectInfo o;
    if (!FindTable(name, &o)) Fail(kErrTableNotExists, name);
    if (o.kind == ObjectKind::kSystem) Fail(kErrInvalidOperation);
    // Must come before the DROP, because SQLite refuses to drop a table while a statement on the
    // same connection is still reading.
    QuiesceCursors();
    Exec("SAVEPOINT droptable");
    try {
        // A link has no table of its own in main, so only its describing rows go and the table it
        // points to is left alone.
        if (o.kind == ObjectKind::kTable) Exec("DROP TABLE main." + QuoteName(o.name));
        Exec("DELETE FROM MSysColumns WHERE TableName = " + QuoteText(o.name));
        Exec("DELETE FROM MSysObjects WHERE Name = " + QuoteText(o.name));
        Exec("RELEASE droptable");
    } catch (JetError&) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE after it.
        // The result is ignored so that the first error is the one thrown on.
        sqlite3_exec(db_, "ROLLBACK TO droptable; RELEASE droptable", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDatabase::RenameTable(const std::string& oldName, const std::string& newName) {
    RequireWritable();
    ObjectInfo o, other;
    if (!FindTable(oldName, &o)) Fail(kErrObjectNotFound, oldName);
    if (!IsValidObjectName(newName)) Fail(kErrInvalidName, newName);
    if (Lower(newName) != Lower(o.name) && (FindTable(newName, &other) || FindQuery(newName, &other)))
        Fail(kErrTableExists, newName);
    if (o.kind == ObjectKind::kSystem) Fail(kErrInvalidOperation);
    QuiesceCursors();
    Exec("SAVEPOINT renametable");
    try {
        // For a link only the local name changes. The foreign name it reads from is not touched.
        if (o.kind == ObjectKind::kTable)
            Exec("ALTER TABLE main." + QuoteName(o.name) + " RENAME TO " + QuoteName(newName));
        Exec("UPDATE MSysColumns SET TableName = " + QuoteText(newName) + " WHERE TableName = " + QuoteText(o.name));
        Exec("UPDATE MSysObjects SET Name = " + QuoteText(newName) + " WHERE Name = " + QuoteText(o.name));
        Exec("RELEASE renametable");
    } catch (JetError&) {
        sqlite3_exec(db_, "ROLLBACK TO renametable; RELEASE renametable", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

// Works out the Type stored with a query from its first word. A text that cannot be split into
// tokens, one that begins with something other than a plain word, and a simple SELECT all give 0.
short QueryTypeOfText(const std::string& sql) {
    std::vector<Token> tokens;
    try {
        tokens = Tokenize(sql);
    } catch (JetError&) {
        return 0;
    }
    const Token& t = tokens.front();
    if (t.kind != Token::kIdent) return 0;
    if (EqualsNoCase(t.text, "INSERT")) return 0x40;
    if (EqualsNoCase(t.text, "UPDATE")) return 0x30;
    if (EqualsNoCase(t.text, "DELETE")) return 0x20;
    if (EqualsNoCase(t.text, "TRANSFORM")) return 0x10;
    if (EqualsNoCase(t.text, "CREATE") || EqualsNoCase(t.text, "DROP") || EqualsNoCase(t.text, "ALTER"))
        return 0x60;
    if (EqualsNoCase(t.text, "SELECT")) {
        // In a SELECT the earlier of UNION and INTO decides: "SELECT a INTO t FROM b UNION SELECT
        // a FROM c" gives 0x50. The kind is tested too, so a field written [Union] does not count.
        for (const auto& k : tokens) {
            if (k.kind == Token::kIdent && EqualsNoCase(k.text, "UNION")) return 0x80;
            if (k.kind == Token::kIdent && EqualsNoCase(k.text, "INTO")) return 0x50;
        }
    }
    return 0;
}

}  // namespace

void SqliteDatabase::CreateQuery(const std::string& name, const std::string& sql) {
    RequireWritable();
    if (!IsValidObjectName(name)) Fail(kErrInvalidName, name);
    ObjectInfo other;
    if (FindTable(name, &other) || FindQuery(name, &other)) Fail(kErrObjectExists, name);
    Tokenize(sql);  // an unterminated string or name is refused now
    Exec("INSERT INTO MSysQueries (Name, SQL, Type) VALUES (" + QuoteText(name) + ", " + QuoteText(sql) + ", " +
         std::to_string(QueryTypeOfText(sql)) + ")");
    Exec("INSERT INTO MSysObjects (Name, Type, Flags, DateCreate, DateUpdate) VALUES (" + QuoteText(name) +
         ", 5, 0, " + std::to_string(Now()) + ", " + std::to_string(Now()) + ")");
}

void SqliteDatabase::DeleteQuery(const std::string& name) {
    RequireWritable();
    ObjectInfo o;
    // The name passed on is only for the lookup. Both deletes use o.name, so the two rows are
    // matched by the same spelling.
    if (!FindQuery(name, &o)) Fail(kErrItemNotFound);
    Exec("DELETE FROM MSysQueries WHERE Name = " + QuoteText(o.name));
    Exec("DELETE FROM MSysObjects WHERE Name = " + QuoteText(o.name));
}

void SqliteDatabase::RenameQuery(const std::string& oldName, const std::string& newName) {
    RequireWritable();
    ObjectInfo o, other;
    if (!FindQuery(oldName, &o)) Fail(kErrObjectNotFound, oldName);
    if (!IsValidObjectName(newName)) Fail(kErrInvalidName, newName);
    // A change of case alone, such as "orders" to "Orders", would find the query itself and look
    // like a clash, so it skips the check.
    if (Lower(newName) != Lower(o.name) && (FindTable(newName, &other) || FindQuery(newName, &other)))
        Fail(kErrObjectExists, newName);
    Exec("UPDATE MSysQueries SET Name = " + QuoteText(newName) + " WHERE Name = " + QuoteText(o.name));
    Exec("UPDATE MSysObjects SET Name = " + QuoteText(newName) + " WHERE Name = " + QuoteText(o.name));
}

void SqliteDatabase::SetQuerySQL(const std::string& name, const std::string& sql) {
    RequireWritable();
    ObjectInfo o;
    if (!FindQuery(name, &o)) Fail(kErrObjectNotFound, name);
    // Called only for its error: QueryTypeOfText swallows the same error and would let a broken
    // text be stored with type 0.
    Tokenize(sql);
    Exec("UPDATE MSysQueries SET SQL = " + QuoteText(sql) + ", Type = " + std::to_string(QueryTypeOfText(sql)) +
         " WHERE Name = " + QuoteText(o.name));
}

// Builds the column and key definitions from the parsed statement, then runs the DDL and writes
// the describing rows. Names are checked before anything is built, and nothing is written until
// the savepoint is open.
void SqliteDatabase::CreateTable(const Statement& st) {
    RequireWritable();
    if (!IsValidObjectName(st.target)) Fail(kErrInvalidName, st.target);
    ObjectInfo other;
    if (FindTable(st.target, &other)) Fail(kErrTableExists, st.target);
    if (FindQuery(st.target, &other)) Fail(kErrObjectExists, st.target);
    // Points at the first auto-increment column, or stays null. It is found before the definitions
    // are built because it changes how the keys of the other columns are written, also of those
    // declared before it.
    const ColumnDef* counter = nullptr;
    for (const auto& c : st.columns) {
        if (!IsValidObjectName(c.name)) Fail(kErrInvalidName, c.name);
        if (c.autoIncrement && counter == nullptr) counter = &c;
    }
    std::vector<std::string> defs;
    std::vector<std::string> primary = st.primaryKey;
    std::vector<std::vector<std::string>> uniques = st.uniques;
    for (const auto& c : st.columns) {
        std::string d = QuoteName(c.name) + " ";
        // SQLite accepts AUTOINCREMENT only on INTEGER PRIMARY KEY and allows one primary key to a
        // table. The counter takes that place, so another column declared as primary key becomes
        // UNIQUE instead.
        if (&c == counter) {
            d += "INTEGER PRIMARY KEY AUTOINCREMENT";
        } else {
            d += StorageDeclaration(c.type);
            if (c.primaryKey) {
                if (counter) uniques.push_back({c.name});
                else primary.push_back(c.name);
            }
        }
        // Every field of a primary key is required, also one named in a
        // PRIMARY KEY (a, b) clause (SQLite would take Nulls there).
        bool keyField = c.primaryKey;
        for (const std::string& k : st.primaryKey) keyField = keyField || EqualsNoCase(k, c.name.c_str());
        if (c.notNull || keyField) d += " NOT NULL";
        if (c.unique) d += " UNIQUE";
        // SQLite does not enforce a declared text length, so a size of 50 becomes CHECK
        // (length("Name") <= 50). Null passes, because a CHECK fails only when its result is
        // false.
        if (c.type == kText && c.size > 0)
            d += " CHECK (length(" + QuoteName(c.name) + ") <= " + std::to_string(c.size) + ")";
        VARIANT v;
        // When the default cannot be evaluated the column gets no DEFAULT in SQLite, but its text
        // is still recorded in MSysColumns below.
        if (c.hasDefault && EvaluateDefault(c.defaultText, c.type, &v)) {
            std::string lower = Lower(c.defaultText);
            // A default with Date() or Now() must not become a literal, or each new row would get
            // the moment the table was created.
            bool constant = lower.find("date()") == std::string::npos && lower.find("now()") == std::string::npos;
            if (constant) {
                // quote() lets SQLite write the literal with its own escaping: the text O'Brien
                // comes back as 'O''Brien', ready to be put into the DDL.
                Query q;
                sqlite3_prepare_v2(db_, "SELECT quote(?1)", -1, &q.stmt, nullptr);
                BindVariant(q.stmt, 1, v);
                if (sqlite3_step(q.stmt) == SQLITE_ROW) d += " DEFAULT " + ColumnText(q.stmt, 0);
            }
            VariantClear(&v);
        }
        defs.push_back(d);
    }
    if (!primary.empty()) {
        // Column keys and a PRIMARY KEY clause were gathered into one list. With fields a and b it
        // becomes PRIMARY KEY ("a", "b"), or UNIQUE ("a", "b") when a counter already holds the
        // primary key.
        if (counter) {
            uniques.push_back(primary);
        } else {
            std::string pk = "PRIMARY KEY (";
            for (size_t i = 0; i < primary.size(); ++i) pk += (i ? ", " : "") + QuoteName(primary[i]);
            defs.push_back(pk + ")");
        }
    }
    for (const auto& u : uniques) {
        std::string uq = "UNIQUE (";
        for (size_t i = 0; i < u.size(); ++i) uq += (i ? ", " : "") + QuoteName(u[i]);
        defs.push_back(uq + ")");
    }
    std::string ddl = "CREATE TABLE main." + QuoteName(st.target) + " (";
    for (size_t i = 0; i < defs.size(); ++i) ddl += (i ? ", " : "") + defs[i];
    ddl += ")";
    Exec("SAVEPOINT createtable");
    try {
        Exec(ddl);
        // Read once, so that the creation and update dates of a new table are equal.
        double now = Now();
        Exec("INSERT INTO MSysObjects (Name, Type, Flags, DateCreate, DateUpdate) VALUES (" + QuoteText(st.target) +
             ", 1, 0, " + std::to_string(now) + ", " + std::to_string(now) + ")");
        // Ordinals start at 0 and follow the order of declaration.
        int ordinal = 0;
        for (const auto& c : st.columns) {
            long attributes = (c.type == kText || c.type == kMemo || c.type == kLongBinary) ? 2 : 1;
            if (c.autoIncrement) attributes = 17;
            bool required = c.notNull || c.primaryKey ||
                            std::find(primary.begin(), primary.end(), c.name) != primary.end();
            // The default is kept as the text that was written, not as the evaluated literal, and
            // is NULL when the column has none.
            Exec("INSERT INTO MSysColumns (TableName, Name, Ordinal, Type, Size, Attributes, DefaultValue, Required)"
                 " VALUES (" + QuoteText(st.target) + ", " + QuoteText(c.name) + ", " + std::to_string(ordinal++) +
                 ", " + std::to_string(c.type) + ", " + std::to_string(c.size) + ", " + std::to_string(attributes) +
                 ", " + (c.hasDefault ? QuoteText(c.defaultText) : std::string("NULL")) + ", " +
                 (required ? "1" : "0") + ")");
        }
        Exec("RELEASE createtable");
    } catch (JetError&) {
        sqlite3_exec(db_, "ROLLBACK TO createtable; RELEASE createtable", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace jet
