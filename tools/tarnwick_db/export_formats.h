// export's formats for other programs: TSV, CSV and JSON, written from the
// typed values of the records (the transfer text that load reads back is
// the library's own, WriteDelimitedText).
//
// All three end every line with LF, the last one too. TSV and CSV start
// with a header line of the field names unless told not to.
// - TSV: a tab, line feed, carriage return or backslash inside a value is
//   written \t, \n, \r, \\; Null is \N (PostgreSQL's text format).
// - CSV: RFC 4180 quoting (a value with a comma, quote, CR or LF quoted,
//   its quotes doubled); Null is an empty field, empty text is "".
// - JSON: an array of objects, one a line, keyed by field name; numbers
//   as numbers, Decimal and Large Number as exact strings, Yes/No as
//   true/false, Null as null, binary as base64.
// Dates are ISO 8601 (YYYY-MM-DDTHH:MM:SS); binary is lowercase hex in TSV
// and CSV. Text stays in the locale's character set.
#pragma once

#include <functional>
#include <string>

#include "recordset/recordset.h"

namespace tarnwick_db {

enum class ExportFormat { kTsv, kCsv, kJson };

// Writes every record of the open record source to file; progress(rows)
// is called after each record.
void WriteFormatted(RecordsetImpl* engine, ExportFormat format, bool header, CFile* file,
                    const std::function<void(unsigned long long)>& progress);

}  // namespace tarnwick_db
