// The engine's SQL dialect, translated for SQLite.
//
// Accepted: SELECT (DISTINCT, TOP n, joins, GROUP BY, HAVING, ORDER BY,
// UNION), INSERT with VALUES or SELECT, UPDATE, DELETE (also "DELETE *" and
// "DELETE t.*"), CREATE TABLE with the engine's type names, DROP TABLE,
// CREATE INDEX, DROP INDEX; [bracketed] names, 'single' and "double" quoted
// strings, #date# literals (always month/day/year or ISO), * ? # [..] in
// LIKE, & concatenation, True and False, and the common functions
// of the expression service. Table names are resolved by the caller, so a
// name may stand for a local table, a link or a stored query.
#pragma once

#include <string>
#include <vector>

namespace jet {

struct ColumnDef {
    std::string name;
    short type = 10;  // DAO type code
    long size = 0;
    bool notNull = false;
    bool primaryKey = false;
    bool unique = false;
    bool autoIncrement = false;
    bool hasDefault = false;
    std::string defaultText;
};

struct Statement {
    enum Kind {
        kSelect, kInsert, kUpdate, kDelete, kCreateTable, kDropTable, kCreateIndex, kDropIndex
    };
    Kind kind = kSelect;
    std::string sql;     // the SQLite statement (not for CREATE/DROP TABLE)
    std::string target;  // the table written, created or dropped
    std::vector<ColumnDef> columns;               // CREATE TABLE
    std::vector<std::string> primaryKey;          // CREATE TABLE: a table constraint
    std::vector<std::vector<std::string>> uniques;  // CREATE TABLE: table constraints
    short queryType = 0;  // the type a stored query of this text has
};

// Resolves the names a statement uses.
class SqlResolver {
public:
    virtual ~SqlResolver() = default;
    // The SQLite form of a table, link or stored query named as a source:
    // a qualified table name or a parenthesised SELECT. Throws 3078 when
    // there is no such object.
    virtual std::string SourceFor(const std::string& name) = 0;
    // The SQLite form of a table that a statement writes. Throws 3078 when
    // there is none, or the engine's error when it cannot be written.
    virtual std::string TargetFor(const std::string& name, Statement::Kind kind) = 0;
    // The field names of a table, link or stored query; empty when unknown.
    virtual std::vector<std::string> FieldNamesOf(const std::string& name) = 0;
};

// Translates one statement (a trailing ";" is allowed). Throws JetError
// with the dialect's syntax error numbers.
Statement Translate(const std::string& sql, SqlResolver& resolver);

// Quotes a name for SQLite ("a""b").
std::string QuoteName(const std::string& name);
// Quotes a text for SQLite ('it''s').
std::string QuoteText(const std::string& text);

}  // namespace jet
