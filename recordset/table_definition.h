// The definition of a table as its database's catalogue holds it: each
// field's type, size, attributes, Required and default expression, and
// the table's indexes. Read through the data access objects of the
// database an engine holds (a DAO engine); what the engine's record
// source shows of its fields is the catalogue of recordset_impl.h.
#pragma once

#include <vector>

#include "recordset/recordset_impl.h"

// Field.Type codes.
#define RS_TYPE_BOOLEAN 1
#define RS_TYPE_BYTE 2
#define RS_TYPE_INTEGER 3
#define RS_TYPE_LONG 4
#define RS_TYPE_CURRENCY 5
#define RS_TYPE_SINGLE 6
#define RS_TYPE_DOUBLE 7
#define RS_TYPE_DATE 8
#define RS_TYPE_BINARY 9
#define RS_TYPE_TEXT 10
#define RS_TYPE_LONGBINARY 11
#define RS_TYPE_MEMO 12
#define RS_TYPE_GUID 15
#define RS_TYPE_BIGINT 16
#define RS_TYPE_DECIMAL 20
#define RS_TYPE_DATETIME_EXTENDED 26

// Field attributes.
#define RS_FIELD_FIXED 0x1
#define RS_FIELD_AUTOINCREMENT 0x10
// Table attributes (GetTableAttributes).
#define RS_TABLE_HIDDEN 0x00000001L
#define RS_TABLE_ATTACHED_ODBC 0x20000000L
#define RS_TABLE_ATTACHED 0x40000000L
#define RS_TABLE_SYSTEM static_cast<LONG>(0x80000002UL)

struct RecordsetFieldDefinition {
    CString name;
    int type = 0;          // RS_TYPE_*
    LONG size = 0;
    LONG attributes = 0;   // RS_FIELD_*
    BOOL required = FALSE;
    CString defaultValue;  // the default expression as stored; empty for none
};

struct RecordsetIndexField {
    CString name;
    BOOL descending = FALSE;
};

struct RecordsetIndexDefinition {
    CString name;
    BOOL primary = FALSE;
    BOOL unique = FALSE;
    std::vector<RecordsetIndexField> fields;  // in key order
};

struct RecordsetTableDefinition {
    CString name;     // as the catalogue spells it
    LONG attributes = 0;
    std::vector<RecordsetFieldDefinition> fields;
    // The primary key first; none for a link. A real Access file's
    // foreign-key indexes are left out.
    std::vector<RecordsetIndexDefinition> indexes;
};

// The definition of the table or link lpszTable of the database the engine
// holds (a link's fields are those of its source table). Throws a
// RecordsetException: RSERR_NOT_OPEN without a database, RSERR_BAD_PARAMETER
// for an ADO engine, and the engine's error (3265) for a name that is no
// table.
void GetTableDefinition(RecordsetImpl* pEngine, LPCTSTR lpszTable, RecordsetTableDefinition& out);

// Adds to the database the engine holds (a DAO engine) a link named
// lpszName to the table lpszSourceTable of the database that lpszConnect
// names (";DATABASE=path", with ";PWD=" for a password), after the
// engine has checked that the target can be reached. Throws a
// RecordsetException: RSERR_NOT_OPEN without a database,
// RSERR_BAD_PARAMETER for an ADO engine, and the engine's error otherwise
// (3010 when the name is taken, 3024 for a missing back-end).
void CreateLinkedTable(RecordsetImpl* pEngine, LPCTSTR lpszName, LPCTSTR lpszSourceTable, LPCTSTR lpszConnect);
