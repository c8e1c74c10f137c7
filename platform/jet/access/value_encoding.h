// Values given as variants in the form a Jet 4/ACE row stores them
// (pages/table_write.h): the inverse of values.h's decoding. A value is
// first converted to its field's type as the engine's own store converts it
// (sql/jet_values.h CoerceToField), then laid out as the column stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_tdef.h"
#include "platform/jet/seam/engine.h"

namespace jet {

// Whether values of columns of this type are stored here (every type
// values.h decodes but a complex column's, and not an extended Date/Time).
bool EncodableColumnType(uint8_t type);

// The stored form of `value` for `field` (its column `column`); nullopt for
// Null (and Empty). A Yes/No field's Null is False, as it reads. Errors:
// 3421 a value that does not convert, 3163 text or binary longer than the
// field, 3349 a number a Decimal field's precision cannot hold (a value with
// more decimals than its scale is rounded, half away from zero).
std::optional<access::Bytes> EncodeFieldValue(const access::Column& column, const FieldInfo& field,
                                              const VARIANT& value);

// `value` as a pending record shows it in the field: checked as
// EncodeFieldValue checks it (its errors), then converted to the field's
// type (a Large Number to VT_I8, a Decimal to VT_DECIMAL, the engine's
// types by CoerceToField).
void ConvertFieldValue(const access::Column& column, const FieldInfo& field, const VARIANT& value, VARIANT* out);

}  // namespace jet
