// Index keys of rows: each column of a real index contributes a flag byte
// (0x7F a value, 0x00 NULL; 0x80 and 0xFF when descending) and its value's
// bytes in an order that sorts as unsigned bytes; an entry is the key, then
// the row's address. Numbers, dates, Yes/No, GUIDs, binary, Decimal (the Jet
// 4 and the ACE rule), Large Number and text (index_text_keys.h).
#pragma once

#include <optional>
#include <string>

#include "platform/jet/pages/index_def.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

// Why the index cannot be kept (a text column in a sort order other than
// the two of index_text_keys.h, a column type with no key form); empty when
// it can.
std::string UnwritableReason(const TableDef& def, const RealIndex& index);

// The key of a row (its values as table_write.h passes them: one per
// TableDef::columns, nullopt for NULL, Yes/No {0} or {1}, fixed-size values
// as stored, text in its stored form, a Memo its whole long value) in
// `index`; a Decimal by the Jet 4 rule when `format` is Jet 4, else by the
// ACE rule.
// Throws JetError 3027 naming the table and the reason when UnwritableReason
// is not empty.
Bytes RowKey(const TableDef& def, const RealIndex& index, const std::vector<std::optional<Bytes>>& values,
             const FileFormat& format, const std::string& table);

}  // namespace jet::access
