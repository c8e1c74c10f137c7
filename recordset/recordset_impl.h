// RecordsetImpl: the engine interface of the recordset library.
//
// One engine object covers one database and at most one open record source
// of it (a table, a stored query or an SQL statement), with the field
// catalogue of that record source. The virtual operations below keep a fixed
// order; after CObject's three (GetRuntimeClass, the destructor, Serialize)
// come the library's own. Engines implement the operations marked "engine";
// the others are implemented once here and reach the engine only through
// the virtual operations.
//
// Conventions shared by every operation:
// - Failures are reported only by throwing a heap-allocated
//   RecordsetException by pointer (rsexception.h); nothing returns a status.
// - An operation on the record source throws RSERR_NOT_OPEN (1003) when none
//   is open; one on the schema throws it when no database is held.
// - Field positions (int) are 0-based catalogue positions and are not
//   checked against the field count, except by the record text operations,
//   which throw RSERR_BAD_PARAMETER (1004). By-name operations throw
//   RSERR_BAD_FIELD_NAME (1006) for a name not in the catalogue.
// - Strings are byte strings in the ANSI code page.
// - Dispatch pointers and the catalogue's field objects handed out are
//   borrowed: valid until Close, never released by the caller.
// - A bookmark value is the engine-neutral 8-byte bookmark (a double).
#pragma once

#include "platform/framework/afxcoll.h"
#include "platform/framework/afxfile.h"
#include "platform/framework/afxobj.h"
#include "platform/framework/afxole.h"
#include "platform/framework/afxstr.h"
#include "platform/oleaut/oleauto.h"
#include "recordset/rsexception.h"

class RecordsetImpl : public CObject {
public:
    RecordsetImpl();

    // ---- binding and naming (engine) --------------------------------------

    // Closes the engine as Close does, then destroys the catalogue.
    ~RecordsetImpl() override;

    // The engine's version text ("2.0" for ADO; "3.0", "3.5", "4.0" for DAO).
    virtual CString GetEngineVersion() = 0;
    // Binds to a record source object the caller holds.
    virtual void Attach(LPDISPATCH pRecordset) = 0;
    // Binds to a database (ADO: connection) the caller holds; opens
    // lpszSource in it when that is not empty.
    virtual void OpenOnDatabase(LPDISPATCH pDatabase, LPCTSTR lpszSource) = 0;
    // Opens a database by file name or connect string; opens lpszSource in
    // it when that is not empty.
    virtual void Open(LPCTSTR lpszDatabase, LPCTSTR lpszSource) = 0;
    // Closes what the engine opened and releases every platform object;
    // harmless when nothing is open. Never throws.
    virtual void Close() = 0;
    // Re-runs the record source and reloads the catalogue.
    virtual void Requery() = 0;
    // The database (ADO: connection) object, borrowed; null when none.
    virtual LPDISPATCH GetDatabaseDispatch() = 0;
    // The database's connect string (or name); empty when there is none.
    virtual void GetDatabaseName(CString& strName) = 0;
    // The record source object, borrowed; null when none.
    virtual LPDISPATCH GetRecordsetDispatch() = 0;
    // The record source's name (ADO: its source text); empty when none.
    virtual void GetSourceName(CString& strName) = 0;
    // Appends the database's table names (all of them when bIncludeAll).
    virtual void GetTableNames(CStringArray& arrNames, BOOL bIncludeAll) = 0;
    // Appends the names of the stored queries (ADO: views).
    virtual void GetQueryNames(CStringArray& arrNames) = 0;
    // The field names of another record source of the same database.
    virtual void GetSourceFieldNames(LPCTSTR lpszSource, CStringArray& arrNames) = 0;
    // TRUE when a record source is open.
    virtual BOOL IsOpen() = 0;

    // ---- navigation (engine) ----------------------------------------------

    // Non-zero (-1) when the position is past the last record, else 0.
    virtual BOOL IsEOF() = 0;
    // The number of records of the record source.
    virtual LONG GetRecordCount() = 0;
    virtual void MoveFirst() = 0;
    virtual void MoveLast() = 0;
    virtual void MoveNext() = 0;
    virtual void MovePrev() = 0;
    // Builds the engine's bookmark variant from a bookmark value; *pOut is
    // overwritten, not cleared.
    virtual void ValueToBookmark(const double* pValue, VARIANT* pOut) = 0;
    // Builds a bookmark value from the engine's bookmark variant.
    virtual void BookmarkToValue(const VARIANT* pBookmark, double* pOut) = 0;
    // The current record's bookmark; the caller owns and clears it.
    virtual void GetBookmark(VARIANT* pOut) = 0;
    // GetBookmark into a temporary, then BookmarkToValue.
    virtual void GetBookmarkValue(double* pOut) = 0;
    // Moves to the bookmarked record.
    virtual void SetBookmark(const VARIANT& bookmark) = 0;
    // ValueToBookmark into a temporary, then SetBookmark.
    virtual void SetBookmarkValue(const double* pValue) = 0;
    // Searches from the first record: the 0-based position of the first
    // record whose field equals value (the cursor left there), or -1 when
    // none matches or value is Null.
    virtual LONG FindRecord(int nField, const VARIANT& value) = 0;
    virtual LONG FindRecord(LPCTSTR lpszField, const VARIANT& value);

    // ---- editing (engine) -------------------------------------------------

    virtual void AddNew() = 0;
    virtual void Edit() = 0;
    virtual void Update() = 0;
    virtual void CancelUpdate() = 0;
    virtual void Delete() = 0;

    // ---- field values -----------------------------------------------------

    // The VARIANT* form into a temporary, copied into out.
    virtual void GetFieldValue(int nField, COleVariant& out) = 0;
    // The field's value in the current record; the caller passes an empty
    // variant and owns the result.
    virtual void GetFieldValue(int nField, VARIANT* pOut) = 0;
    // The value converted; RSERR_CONVERSION (1005) when it cannot be.
    virtual void GetFieldValue(int nField, double& out) = 0;
    virtual void GetFieldValue(int nField, LONG& out) = 0;
    // Null or Empty gives the empty string.
    virtual void GetFieldValue(int nField, CString& out) = 0;
    virtual void GetFieldValue(LPCTSTR lpszField, COleVariant& out);
    virtual void GetFieldValue(LPCTSTR lpszField, VARIANT* pOut);
    virtual void GetFieldValue(LPCTSTR lpszField, double& out);
    virtual void GetFieldValue(LPCTSTR lpszField, LONG& out);
    virtual void GetFieldValue(LPCTSTR lpszField, CString& out);
    // Writes the value; Null written to a Boolean field is written as False.
    virtual void SetFieldValue(int nField, const VARIANT& value) = 0;
    virtual void SetFieldValue(int nField, double value) = 0;
    virtual void SetFieldValue(int nField, LONG value) = 0;
    virtual void SetFieldValue(int nField, LPCTSTR value) = 0;
    virtual void SetFieldValue(LPCTSTR lpszField, const VARIANT& value);
    virtual void SetFieldValue(LPCTSTR lpszField, double value);
    virtual void SetFieldValue(LPCTSTR lpszField, LONG value);
    virtual void SetFieldValue(LPCTSTR lpszField, LPCTSTR value);
    // The VARIANT* form into a temporary, copied into out.
    virtual void GetFieldDefaultValue(int nField, COleVariant& out) = 0;
    // The field's default value as a value of the field's type.
    virtual void GetFieldDefaultValue(int nField, VARIANT* pOut) = 0;
    virtual void GetFieldDefaultValue(LPCTSTR lpszField, COleVariant& out);
    virtual void GetFieldDefaultValue(LPCTSTR lpszField, VARIANT* pOut);

    // ---- the field catalogue (base) ---------------------------------------

    virtual int GetFieldCount();
    // The first position whose name equals lpszField exactly; -1 if none.
    virtual int GetFieldIndex(LPCTSTR lpszField);
    virtual int GetFieldType(int nField);
    virtual int GetFieldType(LPCTSTR lpszField);
    virtual LONG GetFieldSize(int nField);
    virtual LONG GetFieldSize(LPCTSTR lpszField);
    // Replaces arrNames' contents with the catalogue's names (no open check).
    virtual void GetFieldNames(CStringArray& arrNames);

    // ---- record text (base) -----------------------------------------------

    // Fields nFirst..nLast of the current record between lpszPrefix and
    // lpszTerminator, separated by lpszSeparator; each fixed-width (cut or
    // padded to the field size) or, with bTrimmed, without trailing blanks.
    virtual CString& GetRecordText(CString& strOut, LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                                   LPCTSTR lpszTerminator, int nFirst, int nLast,
                                   BOOL bTrimmed);
    // Parses such a text into fields nFirst..nLast of the current record
    // (fixed-width when lpszSeparator is empty). Calls neither Edit nor Update.
    virtual void SetRecordText(LPCTSTR lpszText, LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                               LPCTSTR lpszTerminator, int nFirst, int nLast);
    // Adds one record for each line of tab-separated transfer text.
    virtual void AppendDelimitedText(LPCTSTR lpszText);
    // Writes every record as a line of tab-separated transfer text.
    virtual void WriteDelimitedText(CFile* pFile);
    // The sum of the field sizes.
    virtual LONG GetRecordSize();

    // ---- schema and SQL (engine) ------------------------------------------

    // Executes an SQL statement; errors are raised unless bNoFailOnError.
    virtual void Execute(LPCTSTR lpszSQL, BOOL bNoFailOnError) = 0;

    // ---- record text (base) -----------------------------------------------

    // The names of fields nFirst..nLast framed as GetRecordText frames values.
    virtual void GetHeaderText(CString& strOut, LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                               LPCTSTR lpszTerminator, int nFirst, int nLast, BOOL bTrimmed);
    // Cuts a fixed-width record at the field sizes and joins the pieces with
    // lpszSeparator, doubling the first character of lpszQuote inside them.
    virtual void FixedToDelimitedText(LPCTSTR lpszFixedRecord, CString& strOut,
                                      LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                                      LPCTSTR lpszTerminator, LPCTSTR lpszQuote, int nFirst,
                                      int nLast);

    // ---- schema, links and errors (engine) --------------------------------

    // Links a text file of a folder as a table (DAO); ADO does nothing.
    virtual void AttachTextTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName,
                                 LPCTSTR lpszLinkName) = 0;
    // Deletes a table or link (DAO); ADO does nothing.
    virtual void DeleteTable(LPCTSTR lpszTableName) = 0;
    // Copies the rows of a text file into a table (DAO); ADO does nothing.
    virtual void ImportTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName, LPCTSTR lpszDestTable,
                             BOOL bAppend) = 0;
    // The number of entries in the engine's error list.
    virtual int GetErrorCount() = 0;
    // Fills the five values of one error-list entry; a missing entry leaves
    // them untouched.
    virtual void GetError(int nIndex, LONG* plNumber, CString* pstrSource,
                          CString* pstrDescription, CString* pstrHelpFile,
                          LONG* plHelpContext) = 0;
    // Throws a RecordsetException built from the engine's error list (base).
    [[noreturn]] virtual void ThrowError();
    virtual void RenameTable(LPCTSTR lpszOldName, LPCTSTR lpszNewName) = 0;
    virtual LONG GetTableAttributes(LPCTSTR lpszTableName) = 0;
    virtual CString GetTableConnect(LPCTSTR lpszTableName) = 0;
    virtual CString GetTableSourceName(LPCTSTR lpszTableName) = 0;
    // Re-points a linked table; an empty lpszSourceTable keeps its source.
    virtual void RefreshLink(LPCTSTR lpszTableName, LPCTSTR lpszConnect,
                             LPCTSTR lpszSourceTable) = 0;
    virtual void RenameQuery(LPCTSTR lpszOldName, LPCTSTR lpszNewName) = 0;
    virtual LONG GetQueryType(LPCTSTR lpszQueryName) = 0;
    virtual CString GetQuerySQL(LPCTSTR lpszQueryName) = 0;
    virtual void SetQuerySQL(LPCTSTR lpszQueryName, LPCTSTR lpszSQL) = 0;

    // ---- value helpers (base) ---------------------------------------------

    // Converts a default-value text to a value of the DAO field type; pOut
    // is initialised first (whatever it held is not freed).
    virtual void DefaultValueToVariant(int nFieldType, LPCTSTR lpszText, VARIANT* pOut);
    // The first nLength bytes of lpszText without trailing blanks (0x20).
    virtual int TrimmedLength(LPCTSTR lpszText, int nLength);

    // ---- catalogue loading (engine) ---------------------------------------

    // Rebuilds the field catalogue from the open record source.
    virtual void LoadFieldCatalogue() = 0;
    // Sets the engine's platform pointers and flags to null or FALSE
    // without releasing anything.
    virtual void ResetHandles() = 0;

    // ---- bulk additions (engine; the base's do nothing) -------------------

    // AppendDelimitedText adds its records between BeginBulkAdd and
    // EndBulkAdd and calls BulkRecordAdded after each Update, so that an
    // engine may commit them in batches instead of one by one. When
    // EndBulkAdd returns, every record added is as durable as Update alone
    // makes it; inside the caller's own transaction the records stay part
    // of that transaction. EndBulkAdd throws when the records could not be
    // kept.
    virtual void BeginBulkAdd();
    virtual void BulkRecordAdded();
    virtual void EndBulkAdd();

    // The field catalogue: four parallel arrays, entry i for field i.
    CPtrArray m_arrFieldObjects;    // the engine's field objects, borrowed
    CStringArray m_arrFieldNames;
    CWordArray m_arrFieldTypes;     // the engine's type codes
    CDWordArray m_arrFieldSizes;    // the engine's sizes

protected:
    // Throws a RecordsetException built from this engine, with nCode set.
    [[noreturn]] void ThrowCode(LONG nCode);
    // Throws RSERR_NOT_OPEN unless IsOpen answers TRUE.
    void RequireOpen();
    // The position of lpszField: RSERR_NOT_OPEN when closed, and
    // RSERR_BAD_FIELD_NAME when the name is not in the catalogue.
    int RequireFieldIndex(LPCTSTR lpszField);
    // The shared bodies of the "all engines alike" operations.
    void CopyFieldValueThroughVariant(int nField, COleVariant& out);
    void CopyDefaultValueThroughVariant(int nField, COleVariant& out);
    void BookmarkValueThroughVariant(double* pOut);
    void SetBookmarkValueThroughVariant(const double* pValue);

private:
    // AppendDelimitedText's lines, from text up to end.
    void AddDelimitedRecords(const char* text, const char* end);
};

// 1 when the two values are equal, else 0: same-type values compare by
// value; values of different types compare by their text forms.
int VariantsEqual(const VARIANT* a, const VARIANT* b);
