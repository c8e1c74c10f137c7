// The DAO engine: RecordsetImpl over the data access objects.
//
// One body of code serves DAO 3.0, 3.5 and 3.6; a variant is fully
// described by its DaoVersion record (identifiers, version text, and the
// forms of OpenRecordset and DefaultValue). The engine holds one reference
// on each DAO object it keeps, from the binding operation to Close, and
// closes only the database and record source it opened itself (see
// ComRecordsetImpl); besides, it holds its own DBEngine.
#pragma once

#include "platform/com/comobject.h"
#include "platform/dao/daoint.h"
#include "recordset/com_recordset_impl.h"

struct DaoVersion {
    const CLSID* clsid;         // the DBEngine class
    const IID* dbEngineIid;     // _DBEngine
    const IID* databaseIid;     // Database
    const IID* recordsetIid;    // Recordset
    const char* engineVersion;  // GetEngineVersion
    bool dao30Forms;            // three-argument OpenRecordset, BSTR DefaultValue
};

// The data access objects as ComRecordsetImpl reaches them.
struct DaoObjects {
    using Database = dao::Database;
    using Recordset = dao::Recordset;
    using Fields = dao::Fields;
    using Field = dao::Field;
    using Errors = dao::Errors;
    using Error = dao::Error;
    using Count = short;
    using TypeCode = short;
    static constexpr short kBooleanType = dao::dbBoolean;
    static HRESULT Requery(dao::Recordset* recordset) { return recordset->Requery(MissingVariant()); }
    static HRESULT GetFieldSize(dao::Field* field, LONG* size) { return field->get_Size(size); }
};

class DaoRecordsetImpl : public ComRecordsetImpl<DaoObjects> {
public:
    ~DaoRecordsetImpl() override;

    using ComRecordsetImpl::GetFieldDefaultValue;

    // Implementations of the engine interface.
    CString GetEngineVersion() override;
    void Attach(LPDISPATCH pRecordset) override;
    void OpenOnDatabase(LPDISPATCH pDatabase, LPCTSTR lpszSource) override;
    void Open(LPCTSTR lpszDatabase, LPCTSTR lpszSource) override;
    void Close() override;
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
    void ResetHandles() override;
    // Bulk additions run in transactions of the engine's own DBEngine.
    void BeginBulkAdd() override;
    void EndBulkAdd() override;

    // Makes a new, empty database file through this version's DBEngine and
    // closes it again; the engine is left closed. Failures as Open's:
    // RSERR_NO_ENGINE, or the engine's error (3204 when the file exists).
    void CreateDatabase(LPCTSTR lpszPath);

    // The name of the temporary link through which ImportTable copies rows.
    static constexpr const char* kImportLinkName = "TRAVU_ATTACH_WK";

protected:
    explicit DaoRecordsetImpl(const DaoVersion& version);
    // TRUE when the version's DBEngine can be created; changes nothing.
    static BOOL Probe(const DaoVersion& version);

private:
    void CreateEngine();
    void OpenRecordSource(LPCTSTR lpszSource);
    void RequireDatabase();
    // The collections, fetched afresh; a missing one raises the engine error.
    ComPtr<dao::TableDefs> FetchTableDefs();
    ComPtr<dao::QueryDefs> FetchQueryDefs();
    // The item of that name, or nothing when the collection lacks it.
    ComPtr<dao::TableDef> FindTableDef(dao::TableDefs* pTableDefs, LPCTSTR lpszName);
    ComPtr<dao::QueryDef> FindQueryDef(dao::QueryDefs* pQueryDefs, LPCTSTR lpszName);

    // The engine's own DBEngine (an owned reference), besides the binding.
    dao::_DBEngine* m_pDBEngine = nullptr;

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
