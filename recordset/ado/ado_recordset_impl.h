// The ADO engine: RecordsetImpl over the ActiveX data objects.
//
// The first argument of Open is the complete connection string, handed to
// ADO unchanged. The engine opens record sources with a client-side static
// cursor and optimistic locking, holds one reference on each ADO object it
// keeps until Close, and closes only the connection and recordset it opened
// itself (see ComRecordsetImpl, whose database is the connection). Its
// catalogue holds ADO's Field pointers (borrowed) and ADO's data type
// numbers. The table, query and link operations that only DAO carries out
// do nothing here.
#pragma once

#include "platform/ado/adoint.h"
#include "recordset/com_recordset_impl.h"

// The ActiveX data objects as ComRecordsetImpl reaches them.
struct AdoObjects {
    using Database = ado::_Connection;
    using Recordset = ado::_Recordset;
    using Fields = ado::Fields;
    using Field = ado::Field;
    using Errors = ado::Errors;
    using Error = ado::Error;
    using Count = LONG;
    using TypeCode = LONG;
    static constexpr LONG kBooleanType = ado::adBoolean;
    static HRESULT Requery(ado::_Recordset* recordset) { return recordset->Requery(0); }
    static HRESULT GetFieldSize(ado::Field* field, LONG* size) { return field->get_DefinedSize(size); }
};

class AdoRecordsetImpl : public ComRecordsetImpl<AdoObjects> {
public:
    ~AdoRecordsetImpl() override;

    using ComRecordsetImpl::GetFieldDefaultValue;

    // Implementations of the engine interface.
    CString GetEngineVersion() override;
    void Attach(LPDISPATCH pRecordset) override;
    void OpenOnDatabase(LPDISPATCH pConnection, LPCTSTR lpszSource) override;
    void Open(LPCTSTR lpszConnection, LPCTSTR lpszSource) override;
    void GetDatabaseName(CString& strName) override;
    void GetSourceName(CString& strName) override;
    void GetTableNames(CStringArray& arrNames, BOOL bIncludeAll) override;
    void GetQueryNames(CStringArray& arrNames) override;
    void GetSourceFieldNames(LPCTSTR lpszSource, CStringArray& arrNames) override;
    LONG GetRecordCount() override;
    void ValueToBookmark(const double* pValue, VARIANT* pOut) override;
    void BookmarkToValue(const VARIANT* pBookmark, double* pOut) override;
    void GetBookmark(VARIANT* pOut) override;
    void SetBookmark(const VARIANT& bookmark) override;
    void AddNew() override;
    void Edit() override;
    void Update() override;
    void Delete() override;
    void GetFieldDefaultValue(int nField, VARIANT* pOut) override;
    void Execute(LPCTSTR lpszSQL, BOOL bNoFailOnError) override;
    void AttachTextTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName, LPCTSTR lpszLinkName) override;
    void DeleteTable(LPCTSTR lpszTableName) override;
    void ImportTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName, LPCTSTR lpszDestTable,
                     BOOL bAppend) override;
    int GetErrorCount() override;
    void RenameTable(LPCTSTR lpszOldName, LPCTSTR lpszNewName) override;
    LONG GetTableAttributes(LPCTSTR lpszTableName) override;
    CString GetTableConnect(LPCTSTR lpszTableName) override;
    CString GetTableSourceName(LPCTSTR lpszTableName) override;
    void RefreshLink(LPCTSTR lpszTableName, LPCTSTR lpszConnect, LPCTSTR lpszSourceTable) override;
    void RenameQuery(LPCTSTR lpszOldName, LPCTSTR lpszNewName) override;
    LONG GetQueryType(LPCTSTR lpszQueryName) override;
    CString GetQuerySQL(LPCTSTR lpszQueryName) override;
    void SetQuerySQL(LPCTSTR lpszQueryName, LPCTSTR lpszSQL) override;
    // Bulk additions run in transactions of the connection.
    void BeginBulkAdd() override;
    void EndBulkAdd() override;

private:
    void OpenRecordSource(LPCTSTR lpszSource);
    // Walks a schema rowset, handing items 2 and 3 of each row to visit.
    template <class Visit>
    void WalkSchema(LONG schema, Visit visit);
};
