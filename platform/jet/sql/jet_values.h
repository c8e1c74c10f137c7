// Values between SQLite's storage and OLE Automation variants, by the
// engine's field types.
//
// Storage: Yes/No as INTEGER -1 or 0; Byte, Integer, Long and Large Number
// as INTEGER; a Decimal as its exact TEXT;
// Currency, Single, Double and Date/Time (days since 1899-12-30) as REAL;
// Text and Memo as UTF-8 TEXT; Binary and Long Binary as BLOB.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/jet/seam/engine_values.h"
#include "platform/oleaut/oleauto.h"

namespace jet {

// Field types of the data access objects beyond the engine's own, which
// only the tables of real files have.
enum : short { kDaoGuid = 15, kDaoBigInt = 16, kDaoDecimal = 20, kDaoDateTimeExtended = 26 };
// An ACE file's attachment and multi-valued fields, by the type of their values.
enum : short {
    kDaoAttachment = 101, kDaoComplexByte = 102, kDaoComplexInteger = 103, kDaoComplexLong = 104,
    kDaoComplexSingle = 105, kDaoComplexDouble = 106, kDaoComplexGuid = 107, kDaoComplexDecimal = 108,
    kDaoComplexText = 109,
};

// A Decimal as exact text ("-12.340") and back; false when the text is
// not such a number or does not fit.
std::string DecimalToText(const DECIMAL& d);
bool DecimalFromText(const std::string& s, DECIMAL* d);

// The column's value as a variant of the field's type (a Null Yes/No
// field reads as False; an empty binary value reads as Null).
void ColumnToVariant(sqlite3_stmt* stmt, int col, short type, VARIANT* out);

// Converts a value to a field's type (Null stays Null): kConverted, or why
// not (out is then empty). Text keeps its length here.
enum class FieldConversion { kConverted, kMismatch, kOverflow };
FieldConversion ConvertToFieldType(const VARIANT& in, short type, VARIANT* out);

// Converts a value for storage in a field of that type and size; throws
// JetError 3421 when it cannot be converted and 3163 when text is too long.
void CoerceToField(const VARIANT& in, short type, long size, const std::string& fieldName,
                   VARIANT* out);

// A value in SQLite's storage classes: SQLITE_NULL, SQLITE_INTEGER,
// SQLITE_FLOAT, SQLITE_TEXT (UTF-8 in bytes) or SQLITE_BLOB.
struct SqlValue {
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

// The storage form of a value already coerced to its field's type; reuses
// the buffer of out.
void ToSqlValue(const VARIANT& v, SqlValue* out);
// Throws the engine's error for what an sqlite3_bind_* call returned: 7
// (out of memory) for a value longer than SQLite takes; nothing for
// SQLITE_OK. A value is never left unbound (Null) in its place.
void CheckBind(int rc);
// Binds v (CheckBind); the statement keeps a pointer to v's bytes, so v must outlive
// the statement's next step (or its bindings be cleared first).
void BindSqlValue(sqlite3_stmt* stmt, int index, const SqlValue& v);
// Binds a value already coerced to the field's type (CheckBind).
void BindVariant(sqlite3_stmt* stmt, int index, const VARIANT& v);

// The value of a default-value expression of a field, evaluated when a
// record is added: quoted text, numbers, Yes/No/True/False/On/Off,
// Date() and Now(), and #date# literals. False when it has none or the
// expression is not one of these.
bool EvaluateDefault(const std::string& expression, short type, VARIANT* out);

// The SQLite type declaration of a field type.
const char* StorageDeclaration(short type);

}  // namespace jet
