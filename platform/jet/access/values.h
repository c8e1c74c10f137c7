// Values of real Access files: the column types of the file format, their
// types and sizes as the data access objects show them, and the decoding of
// a field's stored bytes into a variant.
#pragma once

#include "platform/jet/access/libmdb.h"

#include <cstdint>
#include <string>

#include "platform/jet/pages/page_file.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/oleaut/oleauto.h"

namespace jet {

// Column types of the file format that libmdb has no name for.
enum : int { kMdbLargeNumber = 0x13, kMdbExtendedDate = 0x14 };

struct AccessColumn {
    std::string name;
    int mdbType = 0;
    int size = 0;       // stored size in bytes
    int scale = 0, precision = 0;
    bool calculated = false;  // an ACE calculated field
    int resultType = 0;       // its ResultType property (a column type); 0 unknown
};

// How the values of a file are decoded.
struct DecodeContext {
    // The file's pages, for long values.
    const access::PageFile* pages = nullptr;
    bool jet3 = false;
    unsigned codePage = 1252;  // of Jet 3 text
    const std::string* table = nullptr;  // for error texts
};

// The field type and size the data access objects show for a column.
short DaoType(const AccessColumn& c);
long DaoSize(const AccessColumn& c, bool jet3);

// Text as stored: Jet 3 text in the code page; Jet 4 and ACE text as UCS-2,
// plain or compressed (starting FF FE), decoded by the page model
// (page_value.h).
std::u16string DecodeText(const unsigned char* p, size_t n, bool jet3, unsigned codePage);

// Why values of this column cannot be read at all (an attachment or
// multi-valued field, a type or calculated result type not decoded here);
// empty when they can. Such a field fails on every record with this reason,
// though nothing is damaged.
std::string UnreadableKind(const AccessColumn& col);

// The variant of a field's stored bytes (isNull from the row's null mask;
// for Yes/No the mask holds the value). Throws a JetError naming the table
// and field when the value cannot be decoded exactly.
void DecodeValue(const DecodeContext& ctx, const AccessColumn& col, const unsigned char* p, int n, bool isNull,
                 VARIANT* out);

}  // namespace jet
