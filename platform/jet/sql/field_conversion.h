// The conversion of the values that SQL writes into fields: INSERT and
// UPDATE pass each value meant for a field through jet_field(value, type),
// which converts it as the recordset converts a value assigned to a field
// of that type (ConvertToFieldType: 1.6 into an Integer is 2, '12' into a
// Long is 12). A value that does not convert fails the statement with
// 3421, one out of the field's range with 3349; while the connection's
// statement runs without dbFailOnError it is Null instead. The size of a
// Text field is the table's own check.
#pragma once

#include <sqlite3.h>

#include <string>

namespace jet {

// The SQL that converts value for a field of that type; value itself for a
// type that takes what it is given (Binary, Long Binary).
std::string FieldValueSql(const std::string& value, short type);

// Registers jet_field on the connection. *nullOnFailure is read at each
// call and must outlive the connection's statements.
void RegisterFieldConversion(sqlite3* db, const bool* nullOnFailure);

}  // namespace jet
