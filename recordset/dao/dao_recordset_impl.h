// The DAO engine: RecordsetImpl over the data access objects.
//
// One body of code serves DAO 3.0, 3.5 and 3.6; a variant is fully
// described by its DaoVersion record (identifiers, version text, and the
// forms of OpenRecordset and DefaultValue). The engine holds one reference
// on each DAO object it keeps, from the binding operation to Close, and
// closes only the database and record source it opened itself. Its
// catalogue holds the Field pointers of the open record source, borrowed:
// valid while the Fields collection is held.
#pragma once

#include "platform/com/comobject.h"
#include "platform/dao/daoint.h"
#include "recordset/recordset_impl.h"

struct DaoVersion {
    const CLSID* clsid;         // the DBEngine class
    const IID* dbEngineIid;     // _DBEngine
    const IID* databaseIid;     // Database
    const IID* recordsetIid;    // Recordset
    const char* engineVersion;  // GetEngineVersion
    bool dao30Forms;            // three-argument OpenRecordset, BSTR DefaultValue
};

class DaoRecordsetImpl : public RecordsetImpl {
public:
    ~DaoRecordsetImpl() override;

    using RecordsetImpl::FindRecord;
    using RecordsetImpl::GetFieldDefaultValue;
    using RecordsetImpl::GetFieldSize;
    using RecordsetImpl::GetFieldType;
    using RecordsetImpl::GetFieldValue;
    using RecordsetImpl::SetFieldValue;

    // Implementations of the engine interface.
    CString GetEngineVersion() override;
    void Attach(LPDISPATCH pRecordset) override;
    void OpenOnDatabase(LPDISPATCH pDatabase, LPCTSTR lpszSource) override;
    void Open(LPCTSTR lpszDatabase, LPCTSTR lpszSource) override;
    void Close() override;
    void Requery() override;
    LPDISPATCH GetDatabaseDispatch() override;
    void GetDatabaseName(CString& strName) override;
    LPDISPATCH GetRecordsetDispatch() override;
    void GetSourceName(CString& strName) override;
    void GetTableNames(CStringArray& arrNames, BOOL bIncludeAll) override;
    void GetQueryNames(CStringArray& arrNames) override;
    void GetSourceFieldNames(LPCTSTR lpszSource, CStringArray& arrNames) override;
    BOOL IsOpen() override;
    BOOL IsEOF() override;
    LONG GetRecordCount() override;
    void MoveFirst() override;
    void MoveLast() override;
    void MoveNext() override;
    void MovePrev() override;
    void ValueToBookmark(const double* pValue, VARIANT* pOut) override;
    void BookmarkToValue(const VARIANT* pBookmark, double* pOut) override;
    void GetBookmark(VARIANT* pOut) override;
    void GetBookmarkValue(double* pOut) override;
    void SetBookmark(const VARIANT& bookmark) override;
    void SetBookmarkValue(const double* pValue) override;
    LONG FindRecord(int nField, const VARIANT& value) override;
    void AddNew() override;
    void Edit() override;
    void Update() override;
    void CancelUpdate() override;
    void Delete() override;
    void GetFieldValue(int nField, COleVariant& out) override;
    void GetFieldValue(int nField, VARIANT* pOut) override;
    void GetFieldValue(int nField, double& out) override;
    void GetFieldValue(int nField, LONG& out) override;
    void GetFieldValue(int nField, CString& out) override;
    void SetFieldValue(int nField, const VARIANT& value) override;
    void SetFieldValue(int nField, double value) override;
    void SetFieldValue(int nField, LONG value) override;
    void SetFieldValue(int nField, LPCTSTR value) override;
    void GetFieldDefaultValue(int nField, COleVariant& out) override;
    void GetFieldDefaultValue(int nField, VARIANT* pOut) override;
    void Execute(LPCTSTR lpszSQL, BOOL bNoFailOnError) override;
    void AttachTextTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName, LPCTSTR lpszLinkName) override;
    void DeleteTable(LPCTSTR lpszTableName) override;
    void ImportTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName, LPCTSTR lpszDestTable,
                     BOOL bAppend) override;
    int GetErrorCount() override;
    void GetError(int nIndex, LONG* plNumber, CString* pstrSource, CString* pstrDescription,
                  CString* pstrHelpFile, LONG* plHelpContext) override;
    void RenameTable(LPCTSTR lpszOldName, LPCTSTR lpszNewName) override;
    LONG GetTableAttributes(LPCTSTR lpszTableName) override;
    CString GetTableConnect(LPCTSTR lpszTableName) override;
    CString GetTableSourceName(LPCTSTR lpszTableName) override;
    void RefreshLink(LPCTSTR lpszTableName, LPCTSTR lpszConnect, LPCTSTR lpszSourceTable) override;
    void RenameQuery(LPCTSTR lpszOldName, LPCTSTR lpszNewName) override;
    LONG GetQueryType(LPCTSTR lpszQueryName) override;
    CString GetQuerySQL(LPCTSTR lpszQueryName) override;
    void SetQuerySQL(LPCTSTR lpszQueryName, LPCTSTR lpszSQL) override;
    void LoadFieldCatalogue() override;
    void ResetHandles() override;
    // Bulk additions are committed in transactions of kBulkBatch records.
    void BeginBulkAdd() override;
    void BulkRecordAdded() override;
    void EndBulkAdd() override;
    static constexpr int kBulkBatch = 10000;

    // The name of the temporary link through which ImportTable copies rows.
    static constexpr const char* kImportLinkName = "TRAVU_ATTACH_WK";

protected:
    explicit DaoRecordsetImpl(const DaoVersion& version);
    // TRUE when the version's DBEngine can be created; changes nothing.
    static BOOL Probe(const DaoVersion& version);

private:
    void CreateEngine();
    void OpenRecordSource(LPCTSTR lpszSource);
    void LoadFieldsOfRecordSource();
    void RequireRecordset();
    void RequireDatabase();
    dao::Field* FieldAt(int nField);
    // The collections, fetched afresh; a missing one raises the engine error.
    ComPtr<dao::TableDefs> FetchTableDefs();
    ComPtr<dao::QueryDefs> FetchQueryDefs();
    // The item of that name, or nothing when the collection lacks it.
    ComPtr<dao::TableDef> FindTableDef(dao::TableDefs* pTableDefs, LPCTSTR lpszName);
    ComPtr<dao::QueryDef> FindQueryDef(dao::QueryDefs* pQueryDefs, LPCTSTR lpszName);
    // Reads the field's value and converts it; 1005 when it cannot be.
    void ReadConverted(int nField, VARTYPE vt, VARIANT* pTarget, bool nullIsEmptyText);
    void CheckResult(HRESULT hr);

    // DAO objects held for the current binding (owned references).
    dao::_DBEngine* m_pDBEngine;
    dao::Errors* m_pErrors;
    dao::Database* m_pDatabase;
    dao::Recordset* m_pRecordset;
    dao::Fields* m_pFields;
    IDispatch* m_pDatabaseDispatch;
    IDispatch* m_pRecordsetDispatch;
    BOOL m_bOwnsDatabase;
    BOOL m_bOwnsRecordset;
    // The transaction of a bulk addition is open; the records added in it.
    BOOL m_bBulkOpen = FALSE;
    int m_nBulkAdded = 0;

    const DaoVersion& m_version;
};

class Dao30RecordsetImpl : public DaoRecordsetImpl {
public:
    Dao30RecordsetImpl();
    static BOOL IsAvailable();
    static const DaoVersion kVersion;
};

class Dao35RecordsetImpl : public DaoRecordsetImpl {
public:
    Dao35RecordsetImpl();
    static BOOL IsAvailable();
    static const DaoVersion kVersion;
};

class Dao36RecordsetImpl : public DaoRecordsetImpl {
public:
    Dao36RecordsetImpl();
    static BOOL IsAvailable();
    static const DaoVersion kVersion;
};
