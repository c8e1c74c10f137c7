// Values of real Access files: the field types and sizes the data access
// objects show for their columns (access::ColumnType), and the decoding of a
// field's stored bytes into a variant.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jet/pages/page_tdef.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/oleaut/oleauto.h"

namespace jet {

struct AccessColumn {
    std::string name;
    int type = 0;       // access::ColumnType
    int size = 0;       // stored size in bytes
    int scale = 0, precision = 0;
    bool calculated = false;  // an ACE calculated field
    int resultType = 0;       // its ResultType property (a column type); 0 unknown
};

// How the values of a file are decoded.
struct DecodeContext {
    // The file's pages, for long values.
    const access::Pager* pages = nullptr;
    bool jet3 = false;
    unsigned codePage = 1252;  // of Jet 3 text
    const std::string* table = nullptr;  // for error texts
};

// The field type and size the data access objects show for a column.
short DaoType(const AccessColumn& c);
long DaoSize(const AccessColumn& c, bool jet3);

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
