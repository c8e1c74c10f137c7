/*
 * Supplies the SQL function jet_field, which converts a value to a field's type at the moment a
 * statement writes it. FieldValueSql wraps a value's SQL in a call to it, and
 * RegisterFieldConversion must have run on the connection before such SQL is prepared. FnField
 * returns fitting values at once and sends the rest through ConvertToFieldType.
 */
#include "platform/jet/sql/field_conversion.h"

#include <cstdint>

#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_functions.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/oleaut/vardate.h"

namespace jet {
namespace {

// The field types whose values are converted; the others (Binary, Long
// Binary) take what they are given.
bool Converts(short type) {
    // A type missing from this list is written without conversion, because FieldValueSql then
    // leaves out the call.
    switch (type) {
        case kBoolean: case kByte: case kInteger: case kLong: case kCurrency: case kSingle: case kDouble:
        case kDate: case kText: case kMemo:
            return true;
        default: return false;
    }
}

// Whether the value is of the field's type already and within its range,
// so that converting it would give it back unchanged (most values are).
bool Unchanged(sqlite3_value* v, short type) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            sqlite3_int64 i = sqlite3_value_int64(v);
            switch (type) {
                case kByte: return i >= 0 && i <= UINT8_MAX;
                case kInteger: return i >= INT16_MIN && i <= INT16_MAX;
                case kLong: return i >= INT32_MIN && i <= INT32_MAX;
                // True is stored as -1, so a 1 is not passed through but goes on to the
                // conversion.
                case kBoolean: return i == 0 || i == -1;
                default: return false;
            }
        }
        case SQLITE_FLOAT: {
            double d = sqlite3_value_double(v);
            // A Date must also lie in the range of dates. A Single is left to the conversion,
            // since a double may hold more digits than it can.
            return type == kDouble || (type == kDate && OleDateInRange(d));
        }
        case SQLITE_TEXT: return type == kText || type == kMemo;
        default: return false;
    }
}

void FnField(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Null has no type to convert; whether the field accepts it is not decided here.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    short type = static_cast<short>(sqlite3_value_int(argv[1]));
    if (Unchanged(argv[0], type)) return sqlite3_result_value(ctx, argv[0]);
    VARIANT in, out;
    SqlValueToVariant(argv[0], &in);
    FieldConversion result = ConvertToFieldType(in, type, &out);
    VariantClear(&in);
    if (result != FieldConversion::kConverted) {
        // The flag is read at the time of the failure, so a change to it applies to a statement
        // that is already prepared.
        if (*static_cast<const bool*>(sqlite3_user_data(ctx))) return sqlite3_result_null(ctx);
        // The number travels inside the message text, from which FunctionError reads it back.
        std::string message =
            FunctionErrorMessage(result == FieldConversion::kOverflow ? kErrNumericOverflow : kErrConversion);
        return sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
    }
    SqlValue value;
    ToSqlValue(out, &value);
    VariantClear(&out);
    switch (value.type) {
        case SQLITE_INTEGER: return sqlite3_result_int64(ctx, value.integer);
        case SQLITE_FLOAT: return sqlite3_result_double(ctx, value.real);
        case SQLITE_TEXT:
            // The bytes belong to a local variable, so SQLite has to take its own copy.
            return sqlite3_result_text64(ctx, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        default: return sqlite3_result_null(ctx);
    }
}

}  // namespace

// The value is SQL text, not data: it must be a complete expression, with its own quotes if it is
// a literal.
std::string FieldValueSql(const std::string& value, short type) {
    if (!Converts(type)) return value;
    return "jet_field(" + value + ", " + std::to_string(type) + ")";
}

void RegisterFieldConversion(sqlite3* db, const bool* nullOnFailure) {
    // The function is not declared deterministic, because its result for a failing value depends
    // on the flag. The cast only fits SQLite's parameter type; FnField reads the flag and does not
    // write it.
    sqlite3_create_function_v2(db, "jet_field", 2, SQLITE_UTF8, const_cast<bool*>(nullOnFailure), FnField, nullptr,
                               nullptr, nullptr);
}

}  // namespace jet
