// The ADO engine: RecordsetImpl over the ActiveX data objects.
//
// The first argument of Open is the complete connection string, handed to
// ADO unchanged. The engine opens record sources with a client-side static
// cursor and optimistic locking, holds one reference on each ADO object it
// keeps until Close, and closes only the connection and recordset it opened
// itself. Its catalogue holds ADO's Field pointers (borrowed) and ADO's
// data type numbers. The table, query and link operations that only DAO
// carries out do nothing here.
#pragma once

#include "platform/ado/adoint.h"
#include "recordset/recordset_impl.h"

class AdoRecordsetImpl : public RecordsetImpl {
public:
    AdoRecordsetImpl();
    ~AdoRecordsetImpl() override;

    using RecordsetImpl::FindRecord;
    using RecordsetImpl::GetFieldDefaultValue;
    using RecordsetImpl::GetFieldSize;
    using RecordsetImpl::GetFieldType;
    using RecordsetImpl::GetFieldValue;
    using RecordsetImpl::SetFieldValue;

    // Implementations of the engine interface.
    CString GetEngineVersion() override;
    void Attach(LPDISPATCH pRecordset) override;
    void OpenOnDatabase(LPDISPATCH pConnection, LPCTSTR lpszSource) override;
    void Open(LPCTSTR lpszConnection, LPCTSTR lpszSource) override;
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
    static constexpr int kBulkBatch = 1000;

private:
    void OpenRecordSource(LPCTSTR lpszSource);
    void LoadFieldsOfRecordSource();
    void RequireRecordset();
    ado::Field* FieldAt(int nField);
    void CheckResult(HRESULT hr);
    void ReadConverted(int nField, VARTYPE vt, VARIANT* pTarget, bool nullIsEmptyText);
    // Walks a schema rowset, handing items 2 and 3 of each row to visit.
    template <class Visit>
    void WalkSchema(LONG schema, Visit visit);

    ado::Errors* m_pErrors;
    ado::_Connection* m_pConnection;
    ado::_Recordset* m_pRecordset;
    ado::Fields* m_pFields;
    IDispatch* m_pConnectionDispatch;
    IDispatch* m_pRecordsetDispatch;
    BOOL m_bOwnsConnection;
    BOOL m_bOwnsRecordset;
    // The transaction of a bulk addition is open; the records added in it.
    BOOL m_bBulkOpen = FALSE;
    int m_nBulkAdded = 0;
};
