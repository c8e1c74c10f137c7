// Server columns as the engine's fields, and values both ways.
//
// integer types → Integer, Long, Large Number (Byte for tinyint); numeric
// → Decimal (money → Currency); real → Single; double → Double; char and
// varchar up to 255 → Text of that size, longer text → Memo; boolean (also
// when the driver shows it as text) → Yes/No; date, time, timestamp →
// Date/Time; binary up to 255 → Binary, bytea → Long Binary; uuid → GUID.
// Other types read as text.
#pragma once

#include <string>

#include "platform/jet/odbc/client.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"
#include "platform/oleaut/oleauto.h"

namespace jet::odbc {

struct ServerColumn {
    FieldInfo field;
    short sqlType = kSqlVarChar;
    std::string typeName;
    long size = 0;      // the driver's column size (precision)
    short digits = 0;   // decimal digits (scale)
};

// The column as the catalogue describes it, with the field it shows as.
ServerColumn DescribeColumn(const std::string& name, short sqlType, const std::string& typeName, long size,
                            short digits, bool nullable);

// The value of a column of the statement's current row, of its field's type
// (a Null Yes/No reads as False).
void ReadValue(Statement& stmt, int column, const ServerColumn& c, VARIANT* out);

// A value assigned to the field, converted to its type: 3421 when it does
// not convert, 3349 for a number beyond the column's precision, 3163 for
// text longer than the field.
void CoerceValue(const VARIANT& in, const ServerColumn& c, VARIANT* out);

// The parameter that writes a converted value to the column.
Param ToParam(const VARIANT& v, const ServerColumn& c);

}  // namespace jet::odbc
