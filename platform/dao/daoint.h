// The data access objects' vtable interfaces and the identifiers of the
// three versions (3.0, 3.5, 3.6).
//
// The versions share one C++ interface family. Two members differ in form
// between DAO 3.0 and the later versions, and both forms are declared:
// Database::OpenRecordset (Name, Type, Options, LockEdits) against
// OpenRecordset30 (Name, Type, Options), and Field::get_DefaultValue (a
// VARIANT) against get_DefaultValue30 (a BSTR). Each version's objects
// answer QueryInterface for their own Database and Recordset IIDs.
//
// Conventions: property getters are get_X(T* out) and setters put_X(T);
// an object returned through an out pointer carries a reference for the
// caller; a failing call returns a failing HRESULT (0x800A0000 + the Jet
// error number) and replaces the DBEngine's Errors collection; a call that
// succeeds leaves the collection as it was. Collection lookups (Item) take a
// VT_I4 position or a VT_BSTR name (names compare without letter case).
#pragma once

#include "platform/com/unknwn.h"
#include "platform/oleaut/oleauto.h"

namespace dao {

struct Errors;
struct Error;
struct Database;
struct Recordset;
struct Fields;
struct Field;
struct TableDefs;
struct TableDef;
struct QueryDefs;
struct QueryDef;
struct Indexes;
struct Index;

// Recordset types, options and attributes used here.
enum : LONG {
    dbOpenTable = 1,
    dbOpenDynaset = 2,
    dbOpenSnapshot = 4,
    dbOpenForwardOnly = 8,
    dbDenyWrite = 0x1,
    dbReadOnly = 0x4,
    dbFailOnError = 0x80,
};
enum : LONG {
    dbHiddenObject = 0x00000001,
    dbAttachExclusive = 0x00010000,
    dbAttachSavePWD = 0x00020000,
    dbAttachedODBC = 0x20000000,
    dbAttachedTable = 0x40000000,
    dbSystemObject = static_cast<LONG>(0x80000002u),
};
// Field.Attributes used here (an index's fields: dbDescending).
enum : LONG { dbDescending = 0x1, dbFixedField = 0x1, dbVariableField = 0x2, dbAutoIncrField = 0x10 };
// Field.Type codes.
enum : short {
    dbBoolean = 1, dbByte = 2, dbInteger = 3, dbLong = 4, dbCurrency = 5, dbSingle = 6,
    dbDouble = 7, dbDate = 8, dbBinary = 9, dbText = 10, dbLongBinary = 11, dbMemo = 12,
    // ACE files: attachment and multi-valued fields.
    dbAttachment = 101, dbComplexByte = 102, dbComplexInteger = 103, dbComplexLong = 104,
    dbComplexSingle = 105, dbComplexDouble = 106, dbComplexGUID = 107, dbComplexDecimal = 108,
    dbComplexText = 109,
};
// QueryDef.Type codes.
enum : short {
    dbQSelect = 0x00, dbQCrosstab = 0x10, dbQDelete = 0x20, dbQUpdate = 0x30,
    dbQAppend = 0x40, dbQMakeTable = 0x50, dbQDDL = 0x60, dbQSQLPassThrough = 0x70,
    dbQSetOperation = 0x80,
};

// The HRESULT of a Jet error number.
inline HRESULT JetHResult(LONG number) {
    return static_cast<HRESULT>(0x800A0000u | static_cast<ULONG>(number & 0xFFFF));
}

struct _DBEngine : public IDispatch {
    virtual HRESULT get_Version(BSTR* pbstr) = 0;
    virtual HRESULT get_Errors(Errors** ppErrors) = 0;
    // Opens the database named by Name, or (Name empty) by the DATABASE key
    // of Connect. Options (VT_BOOL or number): exclusive; ReadOnly: VT_BOOL.
    virtual HRESULT OpenDatabase(BSTR Name, VARIANT Options, VARIANT ReadOnly, VARIANT Connect,
                                 Database** ppDb) = 0;
    // Makes a new, empty database file; 3204 when the file exists.
    virtual HRESULT CreateDatabase(BSTR Name, BSTR Locale, VARIANT Option, Database** ppDb) = 0;
    virtual HRESULT BeginTrans() = 0;
    virtual HRESULT CommitTrans(LONG Options) = 0;
    virtual HRESULT Rollback() = 0;

protected:
    ~_DBEngine() = default;
};

struct Errors : public IDispatch {
    virtual HRESULT get_Count(short* c) = 0;
    virtual HRESULT get_Item(VARIANT Item, Error** ppError) = 0;
    virtual HRESULT Refresh() = 0;

protected:
    ~Errors() = default;
};

struct Error : public IDispatch {
    virtual HRESULT get_Number(LONG* pl) = 0;
    virtual HRESULT get_Source(BSTR* pbstr) = 0;
    virtual HRESULT get_Description(BSTR* pbstr) = 0;
    virtual HRESULT get_HelpFile(BSTR* pbstr) = 0;
    virtual HRESULT get_HelpContext(LONG* pl) = 0;

protected:
    ~Error() = default;
};

struct Database : public IDispatch {
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT get_Connect(BSTR* pbstr) = 0;
    virtual HRESULT get_Updatable(VARIANT_BOOL* pb) = 0;
    virtual HRESULT get_TableDefs(TableDefs** ppTableDefs) = 0;
    virtual HRESULT get_QueryDefs(QueryDefs** ppQueryDefs) = 0;
    virtual HRESULT get_RecordsAffected(LONG* pl) = 0;
    virtual HRESULT Close() = 0;
    // Runs an action statement or stored action query; Options may hold
    // dbFailOnError.
    virtual HRESULT Execute(BSTR Query, VARIANT Options) = 0;
    // DAO 3.5 and 3.6 form.
    virtual HRESULT OpenRecordset(BSTR Name, VARIANT Type, VARIANT Options, VARIANT LockEdits,
                                  Recordset** ppRs) = 0;
    // DAO 3.0 form.
    virtual HRESULT OpenRecordset30(BSTR Name, VARIANT Type, VARIANT Options,
                                    Recordset** ppRs) = 0;
    virtual HRESULT CreateTableDef(VARIANT Name, VARIANT Attributes, VARIANT SourceTableName,
                                   VARIANT Connect, TableDef** ppTableDef) = 0;
    // Creates and stores a query; an empty name gives a temporary one.
    virtual HRESULT CreateQueryDef(VARIANT Name, VARIANT SQLText, QueryDef** ppQueryDef) = 0;

protected:
    ~Database() = default;
};

struct Recordset : public IDispatch {
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT get_Fields(Fields** ppFields) = 0;
    // The database the record source belongs to, as its dispatch interface.
    virtual HRESULT get_Parent(Database** ppDb) = 0;
    virtual HRESULT get_BOF(VARIANT_BOOL* pb) = 0;
    virtual HRESULT get_EOF(VARIANT_BOOL* pb) = 0;
    virtual HRESULT get_RecordCount(LONG* pl) = 0;
    virtual HRESULT get_EditMode(short* pn) = 0;
    virtual HRESULT get_Bookmark(SAFEARRAY** ppsa) = 0;
    virtual HRESULT put_Bookmark(SAFEARRAY** ppsa) = 0;
    virtual HRESULT get_LastModified(SAFEARRAY** ppsa) = 0;
    virtual HRESULT MoveFirst() = 0;
    virtual HRESULT MoveLast() = 0;
    virtual HRESULT MoveNext() = 0;
    virtual HRESULT MovePrevious() = 0;
    virtual HRESULT AddNew() = 0;
    virtual HRESULT Edit() = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT CancelUpdate() = 0;
    virtual HRESULT Delete() = 0;
    virtual HRESULT Requery(VARIANT NewQueryDef) = 0;
    virtual HRESULT Close() = 0;

protected:
    ~Recordset() = default;
};

struct Fields : public IDispatch {
    virtual HRESULT get_Count(short* c) = 0;
    virtual HRESULT get_Item(VARIANT Item, Field** ppField) = 0;

protected:
    ~Fields() = default;
};

struct Field : public IDispatch {
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT get_Type(short* ps) = 0;
    virtual HRESULT get_Size(LONG* pl) = 0;
    virtual HRESULT get_Attributes(LONG* pl) = 0;
    virtual HRESULT get_Value(VARIANT* pvar) = 0;
    virtual HRESULT put_Value(VARIANT var) = 0;
    // DAO 3.5 and 3.6 form.
    virtual HRESULT get_DefaultValue(VARIANT* pvar) = 0;
    // DAO 3.0 form.
    virtual HRESULT get_DefaultValue30(BSTR* pbstr) = 0;
    virtual HRESULT get_Required(VARIANT_BOOL* pb) = 0;

protected:
    ~Field() = default;
};

struct TableDefs : public IDispatch {
    virtual HRESULT get_Count(short* c) = 0;
    virtual HRESULT get_Item(VARIANT Item, TableDef** ppTableDef) = 0;
    // Adds a new TableDef (given by its dispatch interface) to the database.
    virtual HRESULT Append(IDispatch* Object) = 0;
    // Removes a table or link (a link's source table is untouched).
    virtual HRESULT Delete(BSTR Name) = 0;
    // Reads the catalogue again.
    virtual HRESULT Refresh() = 0;

protected:
    ~TableDefs() = default;
};

struct TableDef : public IDispatch {
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT put_Name(BSTR bstr) = 0;
    virtual HRESULT get_Attributes(LONG* pl) = 0;
    virtual HRESULT put_Attributes(LONG l) = 0;
    virtual HRESULT get_Connect(BSTR* pbstr) = 0;
    virtual HRESULT put_Connect(BSTR bstr) = 0;
    virtual HRESULT get_SourceTableName(BSTR* pbstr) = 0;
    virtual HRESULT put_SourceTableName(BSTR bstr) = 0;
    virtual HRESULT get_RecordCount(LONG* pl) = 0;
    virtual HRESULT get_Fields(Fields** ppFields) = 0;
    // Checks the link's target with the current Connect and
    // SourceTableName and only then stores them.
    virtual HRESULT RefreshLink() = 0;
    // The table's indexes, the primary key first (none for a link).
    virtual HRESULT get_Indexes(Indexes** ppIndexes) = 0;

protected:
    ~TableDef() = default;
};

struct Indexes : public IDispatch {
    virtual HRESULT get_Count(short* c) = 0;
    virtual HRESULT get_Item(VARIANT Item, Index** ppIndex) = 0;

protected:
    ~Indexes() = default;
};

// An index: its Fields hold one Field a key field, in key order, whose
// Attributes hold dbDescending for a descending one.
struct Index : public IDispatch {
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT get_Primary(VARIANT_BOOL* pb) = 0;
    virtual HRESULT get_Unique(VARIANT_BOOL* pb) = 0;
    virtual HRESULT get_Fields(Fields** ppFields) = 0;

protected:
    ~Index() = default;
};

struct QueryDefs : public IDispatch {
    virtual HRESULT get_Count(short* c) = 0;
    virtual HRESULT get_Item(VARIANT Item, QueryDef** ppQueryDef) = 0;
    virtual HRESULT Delete(BSTR Name) = 0;
    virtual HRESULT Refresh() = 0;

protected:
    ~QueryDefs() = default;
};

struct QueryDef : public IDispatch {
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT put_Name(BSTR bstr) = 0;
    virtual HRESULT get_Type(short* pi) = 0;
    virtual HRESULT get_SQL(BSTR* pbstr) = 0;
    virtual HRESULT put_SQL(BSTR bstr) = 0;

protected:
    ~QueryDef() = default;
};

// Identifiers of the three versions.
extern const CLSID CLSID_DBEngine30;
extern const CLSID CLSID_DBEngine35;
extern const CLSID CLSID_DBEngine36;
extern const IID IID_DBEngine30;
extern const IID IID_DBEngine35;  // shared by 3.5 and 3.6
extern const IID IID_Database30;
extern const IID IID_Database35;  // shared by 3.5 and 3.6
extern const IID IID_Recordset30;
extern const IID IID_Recordset35; // shared by 3.5 and 3.6
// Identifiers of the other interfaces (one set for every version).
extern const IID IID_DaoErrors;
extern const IID IID_DaoError;
extern const IID IID_DaoFields;
extern const IID IID_DaoField;
extern const IID IID_DaoTableDefs;
extern const IID IID_DaoTableDef;
extern const IID IID_DaoQueryDefs;
extern const IID IID_DaoQueryDef;
extern const IID IID_DaoIndexes;
extern const IID IID_DaoIndex;

}  // namespace dao
