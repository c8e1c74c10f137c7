// What fields and schema print of a table definition: type names, and
// CREATE TABLE and CREATE INDEX statements in Jet SQL (which this engine
// runs again), SQLite's or PostgreSQL's SQL.
#pragma once

#include <string>

#include "recordset/recordset.h"

namespace tarnwick_db {

// The name of a field type as fields prints it: the data access objects'
// name without its "db" ("Text", "Long", "BigInt", ...).
std::string TypeName(int type);

enum class Dialect { kJet, kSqlite, kPostgres };

// The statements that make the table and its indexes: CREATE TABLE (the
// fields with types, sizes, NOT NULL, defaults, the primary key) and a
// CREATE INDEX for each other index; each ends with ";" and a line end.
std::string CreateStatements(const RecordsetTableDefinition& table, Dialect dialect);

}  // namespace tarnwick_db
