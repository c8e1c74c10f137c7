// The engine's SQL dialect, translated for SQLite.
//
// Accepted: TRANSFORM (crosstabs, crosstab.h), SELECT (DISTINCT, DISTINCTROW, TOP n, joins, GROUP BY, HAVING,
// ORDER BY, UNION), INSERT with VALUES or SELECT, UPDATE (also of a join),
// DELETE (also "DELETE *" and "DELETE t.*"), CREATE TABLE with the engine's
// type names, DROP TABLE, CREATE INDEX, DROP INDEX, CREATE VIEW and CREATE
// PROCEDURE (stored queries), DROP VIEW and DROP PROCEDURE; [bracketed]
// names, 'single' and "double" quoted strings, #date# literals (always
// month/day/year or ISO), * ? # [..] in LIKE and % _ in ALIKE, &
// concatenation, the constants True, Yes, On (-1) and False, No, Off (0)
// (Yes, No, On and Off stay fields where a table of the statement has a
// field of that name), and the common functions of the expression service. Table names are
// resolved by the caller, so a name may stand for a local table, a link or
// a stored query. Expressions nest at most kMaxDepth deep in parentheses,
// signs, NOT, calls and subqueries, and kMaxNesting deep counting each
// operator of a chain (a + b + c) as a level, as SQLite's expression trees
// do; stored queries that use each other count together. Deeper text is a
// syntax error (3075), never a crash. Chains of & and + are written flat
// (one call for many operands), so that hundreds of operators in a row
// stay within SQLite's parser.
#pragma once

#include <string>
#include <vector>

#include "platform/jet/sql/crosstab.h"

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
        kSelect, kInsert, kUpdate, kDelete, kCreateTable, kDropTable, kCreateIndex, kDropIndex,
        kCreateQuery, kDropQuery
    };
    Kind kind = kSelect;
    // The SQLite statement (not for CREATE/DROP TABLE); for CREATE VIEW and
    // CREATE PROCEDURE the engine's text of the query to store.
    std::string sql;
    std::string target;  // the table (or stored query) written, created or dropped
    std::vector<std::string> fields;  // INSERT: the fields given values, as named (empty: all)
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
    // The text of a stored query; false when name is no stored query.
    virtual bool QueryText(const std::string& name, std::string* sql) = 0;
    // The SQLite form of a table that a statement writes. Throws 3078 when
    // there is none, or the engine's error when it cannot be written.
    virtual std::string TargetFor(const std::string& name, Statement::Kind kind) = 0;
    // The field names of a table, link or stored query; empty when unknown.
    // Does not run a query.
    virtual std::vector<std::string> FieldNamesOf(const std::string& name) = 0;
    // The fields (name, type and size) of a table that a statement writes,
    // in order; empty when unknown. INSERT and UPDATE convert the values
    // they write to the types of these fields (field_conversion.h).
    virtual std::vector<ColumnDef> ColumnsOf(const std::string&) { return {}; }
    // Runs select (the translation of text, a SELECT DISTINCT of one
    // column) and returns its values: the columns of a crosstab
    // (crosstab.h). Throws 3129 where no query runs.
    virtual std::vector<PivotValue> PivotValues(const std::string& select, const std::string& text);
};

constexpr int kMaxNesting = 1000;
// SQLite's parser itself takes only about a hundred open parentheses.
constexpr int kMaxDepth = 200;

// Translates one statement (a trailing ";" is allowed). Throws JetError
// with the dialect's syntax error numbers.
Statement Translate(const std::string& sql, SqlResolver& resolver);

// The names in a statement (and in the stored queries it uses) that are no
// field, alias or table in their scope: the parameters the statement
// expects, each once, in order of appearance. For a statement that SQLite
// refused. Throws as Translate does.
std::vector<std::string> UnknownNames(const std::string& sql, SqlResolver& resolver);

// Quotes a name for SQLite ("a""b").
std::string QuoteName(const std::string& name);
// Quotes a text for SQLite ('it''s').
std::string QuoteText(const std::string& text);

}  // namespace jet
