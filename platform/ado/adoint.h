// The ActiveX data objects' vtable interfaces and identifiers (ADO 2.0).
//
// Conventions as for the data access objects: get_X / put_X properties, an
// object returned through an out pointer carries a reference for the
// caller, a failing call returns a failing HRESULT. Provider failures are
// added to the connection's Errors collection (Number = the HRESULT); ADO's
// own errors (0x800A0000 + number) are not.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/oleaut/oleauto.h"

namespace ado {

// _Connection's methods already name _Recordset and Errors, and pointers to incomplete types are
// enough for that.
struct _Connection;
struct _Recordset;
struct Fields;
struct Field;
struct Errors;
struct Error;

// The methods below take plain LONG, not these enum types, so the compiler does not notice a value
// from the wrong enum: adUseClient, adOpenStatic and adLockOptimistic are all 3.
enum CursorLocationEnum : LONG { adUseNone = 1, adUseServer = 2, adUseClient = 3 };
enum CursorTypeEnum : LONG {
    adOpenUnspecified = -1, adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3
};
enum LockTypeEnum : LONG {
    adLockUnspecified = -1, adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3,
    adLockBatchOptimistic = 4
};
// Apart from adCmdUnspecified, each value is a single bit. -1 has every bit set, so code that
// tests bits in an Options argument must rule it out first.
enum CommandTypeEnum : LONG {
    adCmdUnspecified = -1, adCmdText = 1, adCmdTable = 2, adCmdStoredProc = 4, adCmdUnknown = 8,
    adCmdTableDirect = 512
};
enum AffectEnum : LONG { adAffectCurrent = 1 };
enum SchemaEnum : LONG { adSchemaColumns = 4, adSchemaTables = 20 };
enum ObjectStateEnum : LONG { adStateClosed = 0, adStateOpen = 1 };
// Up to adGUID the numbers equal the VARTYPE codes (adInteger 3 is VT_I4, adBSTR 8 is VT_BSTR).
// From adBinary 128 on they do not, so a field's type cannot simply be used as a variant's vt.
enum DataTypeEnum : LONG {
    adEmpty = 0, adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5, adCurrency = 6,
    adDate = 7, adBSTR = 8, adBoolean = 11, adVariant = 12, adDecimal = 14, adTinyInt = 16,
    adUnsignedTinyInt = 17, adBigInt = 20, adGUID = 72, adBinary = 128, adChar = 129,
    adWChar = 130, adNumeric = 131, adVarChar = 200, adLongVarChar = 201, adVarWChar = 202,
    adLongVarWChar = 203, adVarBinary = 204, adLongVarBinary = 205
};

// ADO's own error numbers (HRESULT 0x800A0000 + number).
enum ErrorValueEnum : LONG {
    // The base has a zero low word, so the number can be read back from a failing HRESULT by
    // masking with 0xFFFF: adErrNoCurrentRecord, 3021 or 0xBCD, travels as 0x800A0BCD.
    adErrProviderFailed = 3000, adErrInvalidArgument = 3001, adErrNoCurrentRecord = 3021,
    adErrIllegalOperation = 3219, adErrFeatureNotAvailable = 3251, adErrItemNotFound = 3265,
    adErrObjectNotSet = 3420, adErrDataConversion = 3421, adErrObjectClosed = 3704,
    adErrObjectOpen = 3705, adErrProviderNotFound = 3706, adErrInvalidConnection = 3709
};

// The order of the virtual methods fixes their vtable slots, here and in the interfaces below.
// Inserting or moving one shifts the slots after it, so implementations and callers must be
// rebuilt together.
struct _Connection : public IDispatch {
    virtual HRESULT get_ConnectionString(BSTR* pbstr) = 0;
    virtual HRESULT put_ConnectionString(BSTR bstr) = 0;
    virtual HRESULT get_State(LONG* plState) = 0;
    // Worth reading only after a provider failure. For an HRESULT built from ErrorValueEnum the
    // collection gains no entry, and what it holds may belong to an earlier call.
    virtual HRESULT get_Errors(Errors** ppErrors) = 0;
    virtual HRESULT Open(BSTR ConnectionString, BSTR UserID, BSTR Password, LONG Options) = 0;
    virtual HRESULT Close() = 0;
    // Runs a statement; a row-returning one hands back its recordset.
    virtual HRESULT Execute(BSTR CommandText, VARIANT* RecordsAffected, LONG Options,
                            _Recordset** ppRecordset) = 0;
    virtual HRESULT OpenSchema(LONG Schema, VARIANT Restrictions, VARIANT SchemaID,
                               _Recordset** ppRecordset) = 0;
    virtual HRESULT BeginTrans(LONG* pLevel) = 0;
    virtual HRESULT CommitTrans() = 0;
    virtual HRESULT RollbackTrans() = 0;

protected:
    // Protected and non-virtual, so that deleting through an interface pointer does not compile.
    // Holders give the object up with Release, and the implementing class destroys itself.
    ~_Connection() = default;
};

struct _Recordset : public IDispatch {
    virtual HRESULT get_CursorLocation(LONG* pl) = 0;
    virtual HRESULT put_CursorLocation(LONG l) = 0;
    virtual HRESULT get_CacheSize(LONG* pl) = 0;
    virtual HRESULT put_CacheSize(LONG l) = 0;
    // There is no put_ for the cursor type or the lock type: both are chosen by Open's arguments.
    // As a provider may supply another kind than was asked for, read them back after opening.
    virtual HRESULT get_CursorType(LONG* pl) = 0;
    virtual HRESULT get_LockType(LONG* pl) = 0;
    virtual HRESULT get_State(LONG* pl) = 0;
    // Source: VT_BSTR text; ActiveConnection: the connection (VT_UNKNOWN or
    // VT_DISPATCH) or a connection string.
    virtual HRESULT Open(VARIANT Source, VARIANT ActiveConnection, LONG CursorType, LONG LockType,
                         LONG Options) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Requery(LONG Options) = 0;
    virtual HRESULT get_ActiveConnection(VARIANT* pvar) = 0;
    virtual HRESULT get_Source(VARIANT* pvar) = 0;
    virtual HRESULT get_Fields(Fields** ppFields) = 0;
    // A VARIANT_BOOL is true as -1, not 1, so test against VARIANT_FALSE. BOF and EOF are both
    // true when the recordset has no rows.
    virtual HRESULT get_BOF(VARIANT_BOOL* pb) = 0;
    virtual HRESULT get_EOF(VARIANT_BOOL* pb) = 0;
    // ADO reports -1 when the count cannot be determined, so check for it before using the value
    // as a loop limit.
    virtual HRESULT get_RecordCount(LONG* pl) = 0;
    virtual HRESULT get_EditMode(LONG* pl) = 0;
    virtual HRESULT get_Bookmark(VARIANT* pvar) = 0;
    virtual HRESULT put_Bookmark(VARIANT var) = 0;
    virtual HRESULT MoveFirst() = 0;
    virtual HRESULT MoveLast() = 0;
    virtual HRESULT MoveNext() = 0;
    virtual HRESULT MovePrevious() = 0;
    // Both arguments are optional in ADO. A C++ caller still has to pass something, by convention
    // a VT_ERROR variant holding DISP_E_PARAMNOTFOUND.
    virtual HRESULT AddNew(VARIANT FieldList, VARIANT Values) = 0;
    virtual HRESULT Update(VARIANT Fields, VARIANT Values) = 0;
    virtual HRESULT CancelUpdate() = 0;
    virtual HRESULT Delete(LONG AffectRecords) = 0;

protected:
    ~_Recordset() = default;
};

struct Fields : public IDispatch {
    virtual HRESULT get_Count(LONG* c) = 0;
    // Index is a VARIANT so that a field can be asked for by name or by position, counted from 0.
    virtual HRESULT get_Item(VARIANT Index, Field** ppField) = 0;

protected:
    ~Fields() = default;
};

struct Field : public IDispatch {
    virtual HRESULT get_Name(BSTR* pbstr) = 0;
    virtual HRESULT get_Type(LONG* pDataType) = 0;
    virtual HRESULT get_DefinedSize(LONG* pl) = 0;
    virtual HRESULT get_Attributes(LONG* pl) = 0;
    // The caller owns the returned variant and must release it with VariantClear, since it may
    // hold a string or an array.
    virtual HRESULT get_Value(VARIANT* pvar) = 0;
    virtual HRESULT put_Value(VARIANT var) = 0;

protected:
    ~Field() = default;
};

struct Errors : public IDispatch {
    virtual HRESULT get_Count(LONG* c) = 0;
    virtual HRESULT get_Item(VARIANT Index, Error** ppError) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~Errors() = default;
};

struct Error : public IDispatch {
    virtual HRESULT get_Number(LONG* pl) = 0;
    virtual HRESULT get_Source(BSTR* pbstr) = 0;
    virtual HRESULT get_Description(BSTR* pbstr) = 0;
    virtual HRESULT get_HelpFile(BSTR* pbstr) = 0;
    virtual HRESULT get_HelpContext(LONG* pl) = 0;
    virtual HRESULT get_SQLState(BSTR* pbstr) = 0;
    virtual HRESULT get_NativeError(LONG* pl) = 0;

protected:
    ~Error() = default;
};

// A namespace-scope const has internal linkage by default. These extern declarations, seen by the
// defining file too, are what lets other files link to the definitions.
extern const CLSID CLSID_Connection;
extern const CLSID CLSID_Recordset;
extern const IID IID__Connection;
extern const IID IID__Recordset;
extern const IID IID_AdoFields;
extern const IID IID_AdoField;
extern const IID IID_AdoErrors;
extern const IID IID_AdoError;

}  // namespace ado
