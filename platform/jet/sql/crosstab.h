// Crosstab queries: TRANSFORM agg(expr) SELECT rows ... GROUP BY rows
// PIVOT expr [IN (v1, v2, ...)].
//
// A crosstab is rewritten into one SELECT of the dialect: the row columns,
// then one column per pivot value (ascending, named by the value's text,
// "<>" for Null; or the IN list's values in its order). Each cell is the
// aggregate over the group's rows with that pivot value, Null when the group
// has no such row. Without IN, the values are learned by running
// SELECT DISTINCT pivot FROM ... WHERE ... through the resolver.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace jet {

class SqlResolver;

// One column of a crosstab: the value as a literal of the dialect (empty
// for Null) and the column's name.
struct PivotValue {
    std::string literal;
    std::string name;
};

// Whether a statement starts with TRANSFORM.
bool IsCrosstab(const std::string& sql);

// The SELECT of the dialect a TRANSFORM statement stands for. With
// learnValues false, no query is run and the pivot expression is kept in a
// single column (for finding the statement's names). Throws the dialect's
// syntax errors.
std::string CrosstabSelect(const std::string& sql, SqlResolver& resolver, bool learnValues = true);

// Reads the pivot values of a prepared SELECT DISTINCT statement (one
// column) whose values are of the field type (a DAO type code; 0 when the
// column's declared type tells, or the values). Returns an SQLite result
// code other than SQLITE_DONE on failure.
int ReadPivotValues(sqlite3_stmt* stmt, short type, std::vector<PivotValue>* out);

}  // namespace jet
