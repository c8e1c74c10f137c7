// DAO engine: tables, queries, SQL, links, the import through a text link,
// and the error list.
#include <cstring>

#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/engine_com.h"

namespace {

// Lists, reads and changes the tables and queries of the bound database, runs SQL on it and
// imports text files. Schema operations check for a database, fetch the collection afresh and work
// on items held only for the call. Where FindTableDef or FindQueryDef finds nothing, readers
// answer 0 or empty text, and changers go straight to refreshing the collection. ImportTable
// combines three other methods: AttachTextTable links the file, Execute copies the rows and
// DeleteTable removes the link.
VARIANT NameKey(const ScopedBstr& name) { return BstrArgument(name); }

// Jet object names cannot hold these characters, nor begin with a blank.
bool IsValidJetName(const char* name) {
    if (name == nullptr || *name == 0 || *name == ' ') return false;
    // Bytes are compared unsigned, so one such as 0xE4 is not taken as negative and thus below
    // 0x20. "Sales]x" is refused at the bracket, which would end the quoted name early in SQL.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p < 0x20 || std::strchr(".![]`", *p)) return false;
    return true;
}

}  // namespace

// Uses m_pDatabase unchecked, so callers run RequireDatabase first.
ComPtr<dao::TableDefs> DaoRecordsetImpl::FetchTableDefs() {
    ComPtr<dao::TableDefs> tableDefs;
    m_pDatabase->get_TableDefs(tableDefs.Receive());
    if (!tableDefs) ThrowError();
    return tableDefs;
}

ComPtr<dao::QueryDefs> DaoRecordsetImpl::FetchQueryDefs() {
    ComPtr<dao::QueryDefs> queryDefs;
    m_pDatabase->get_QueryDefs(queryDefs.Receive());
    if (!queryDefs) ThrowError();
    return queryDefs;
}

// The result code is dropped, so any failure of the lookup looks like a missing name; the returned
// pointer must be tested before use.
ComPtr<dao::TableDef> DaoRecordsetImpl::FindTableDef(dao::TableDefs* pTableDefs, LPCTSTR lpszName) {
    ScopedBstr name(lpszName);
    ComPtr<dao::TableDef> item;
    pTableDefs->get_Item(NameKey(name), item.Receive());  // a missing name yields nothing
    return item;
}

ComPtr<dao::QueryDef> DaoRecordsetImpl::FindQueryDef(dao::QueryDefs* pQueryDefs, LPCTSTR lpszName) {
    ScopedBstr name(lpszName);
    ComPtr<dao::QueryDef> item;
    pQueryDefs->get_Item(NameKey(name), item.Receive());
    return item;
}

// Appends to arrNames without emptying it. With bIncludeAll the names come as DAO gives them,
// system and hidden tables and ODBC prefixes included.
void DaoRecordsetImpl::GetTableNames(CStringArray& arrNames, BOOL bIncludeAll) {
    RequireDatabase();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    short count = 0;
    tableDefs->get_Count(&count);
    for (short i = 0; i < count; ++i) {
        ComPtr<dao::TableDef> item;
        tableDefs->get_Item(LongVariant(i), item.Receive());
        if (!item) continue;
        ScopedBstr name;
        item->get_Name(name.Receive());
        CString tableName = name.Text();
        if (bIncludeAll) {
            arrNames.Add(tableName);
            continue;
        }
        LONG attributes = 0;
        item->get_Attributes(&attributes);
        if ((attributes & dao::dbSystemObject) != 0 || (attributes & dao::dbHiddenObject) != 0)
            continue;
        ScopedBstr connect;
        m_pDatabase->get_Connect(connect.Receive());
        if (std::strncmp(connect.Text().GetString(), "ODBC;", 5) != 0) {
            arrNames.Add(tableName);
            continue;
        }
        // An ODBC database lists the tables qualified by its own name.
        ScopedBstr databaseName;
        m_pDatabase->get_Name(databaseName.Receive());
        // With a database named "Sales", "Sales.Orders" matches the six-character prefix and is
        // listed as "Orders"; "Other.Orders" does not match and is left out.
        CString prefix = databaseName.Text() + ".";
        if (tableName.Left(prefix.GetLength()) == prefix)
            arrNames.Add(tableName.Mid(prefix.GetLength()));
    }
}

// Appends to arrNames too, but without a filter such as GetTableNames applies.
void DaoRecordsetImpl::GetQueryNames(CStringArray& arrNames) {
    RequireDatabase();
    ComPtr<dao::QueryDefs> queryDefs = FetchQueryDefs();
    short count = 0;
    queryDefs->get_Count(&count);
    for (short i = 0; i < count; ++i) {
        ComPtr<dao::QueryDef> item;
        queryDefs->get_Item(LongVariant(i), item.Receive());
        if (!item) continue;
        ScopedBstr name;
        item->get_Name(name.Receive());
        arrNames.Add(name.Text());
    }
}

// Moves the object itself: Open closes the current binding and leaves the object on lpszSource, so
// the current position is lost. The database name is read beforehand because that Close drops the
// database. With none bound the name is empty and Open refuses it.
void DaoRecordsetImpl::GetSourceFieldNames(LPCTSTR lpszSource, CStringArray& arrNames) {
    CString database;
    GetDatabaseName(database);
    Open(database, lpszSource);
    GetFieldNames(arrNames);
}

void DaoRecordsetImpl::Execute(LPCTSTR lpszSQL, BOOL bNoFailOnError) {
    RequireDatabase();
    ScopedBstr sql(lpszSQL);
    // The flag is inverted: 0 passes dbFailOnError, so a failing statement raises an error and its
    // changes are rolled back. Nonzero passes 0, and DAO may then skip rows it cannot change
    // without reporting them.
    CheckResult(m_pDatabase->Execute(sql.Get(), LongVariant(bNoFailOnError == 0 ? dao::dbFailOnError : 0)));
}

void DaoRecordsetImpl::AttachTextTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName,
                                       LPCTSTR lpszLinkName) {
    RequireDatabase();
    CString connect = CString("TEXT; Database=") + (lpszFolder ? lpszFolder : "");
    ScopedBstr link(lpszLinkName), file(lpszFileName), connectText(connect);
    ComPtr<dao::TableDef> tableDef;
    // The new TableDef exists only in memory until Append stores it, so a failure before that
    // leaves the database unchanged.
    HRESULT hr = m_pDatabase->CreateTableDef(BstrArgument(link), LongVariant(0), BstrArgument(file),
                                             BstrArgument(connectText), tableDef.Receive());
    if (FAILED(hr) || !tableDef) ThrowError();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    ComPtr<IDispatch> dispatch;
    tableDef->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid());
    if (!dispatch) ThrowError();
    CheckResult(tableDefs->Append(dispatch.Get()));
}

void DaoRecordsetImpl::DeleteTable(LPCTSTR lpszTableName) {
    RequireDatabase();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    ScopedBstr name(lpszTableName);
    // For a linked table this removes the link only, not the file behind it, which ImportTable
    // relies on. The result is kept so that the collection can be released before the error is
    // raised.
    HRESULT hr = tableDefs->Delete(name.Get());
    tableDefs.Reset();
    CheckResult(hr);
}

void DaoRecordsetImpl::ImportTable(LPCTSTR lpszFolder, LPCTSTR lpszFileName, LPCTSTR lpszDestTable,
                                   BOOL bAppend) {
    RequireDatabase();
    // The destination goes into SQL between brackets: a name Jet could not
    // hold (a "]" above all) is refused before anything is linked or run.
    if (!IsValidJetName(lpszDestTable)) ThrowCode(RSERR_BAD_PARAMETER);
    // Stands outside the try: if linking fails, there is no link of this call to remove.
    AttachTextTable(lpszFolder, lpszFileName, kImportLinkName);
    CString dest(lpszDestTable);
    bool inTransaction = false;
    try {
        if (!bAppend) {
            // Emptying and refilling succeed or fail together, so a failed
            // copy leaves the destination's rows in place.
            CheckResult(m_pDBEngine->BeginTrans());
            // Set only after BeginTrans succeeded, so the handler does not roll back a transaction
            // that was not begun.
            inTransaction = true;
            Execute(CString("DELETE * FROM [") + dest + "]", 0);
        }
        Execute(CString("INSERT INTO [") + dest + "] SELECT * FROM " + kImportLinkName, 0);
        if (inTransaction) {
            inTransaction = false;
            CheckResult(m_pDBEngine->CommitTrans(0));
        }
    } catch (RecordsetException* e) {
        // Rolled back before the link is deleted, so that the deletion does not fall into the
        // abandoned transaction.
        if (inTransaction) m_pDBEngine->Rollback();
        try {
            DeleteTable(kImportLinkName);
        } catch (RecordsetException* cleanup) {
            cleanup->Delete();  // the first failure is the one to report
        }
        throw e;
    }
    // The rows are already in place here, so an error from this call means a leftover link, not a
    // failed copy.
    DeleteTable(kImportLinkName);
}

int DaoRecordsetImpl::GetErrorCount() {
    // Without a binding there is no error list, and the answer is 0 rather than an exception.
    if (m_pErrors == nullptr) return 0;
    short count = 0;
    m_pErrors->get_Count(&count);
    return count;
}

void DaoRecordsetImpl::RenameTable(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
    RequireDatabase();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    if (ComPtr<dao::TableDef> item = FindTableDef(tableDefs.Get(), lpszOldName)) {
        ScopedBstr name(lpszNewName);
        CheckResult(item->put_Name(name.Get()));
    }
    // Runs even when the old name was not found, so a caller that must know has to check for the
    // table itself.
    CheckResult(tableDefs->Refresh());
}

LONG DaoRecordsetImpl::GetTableAttributes(LPCTSTR lpszTableName) {
    RequireDatabase();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    // Stays 0 for a missing table, which a plain local table can report as well, so 0 does not
    // prove that the table exists.
    LONG attributes = 0;
    if (ComPtr<dao::TableDef> item = FindTableDef(tableDefs.Get(), lpszTableName))
        item->get_Attributes(&attributes);
    return attributes;
}

CString DaoRecordsetImpl::GetTableConnect(LPCTSTR lpszTableName) {
    RequireDatabase();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    // Stays empty for a missing table, and a local table has no connect string either, so the two
    // look alike.
    ScopedBstr text;
    if (ComPtr<dao::TableDef> item = FindTableDef(tableDefs.Get(), lpszTableName))
        item->get_Connect(text.Receive());
    return text.Text();
}

CString DaoRecordsetImpl::GetTableSourceName(LPCTSTR lpszTableName) {
    RequireDatabase();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    ScopedBstr text;
    if (ComPtr<dao::TableDef> item = FindTableDef(tableDefs.Get(), lpszTableName))
        item->get_SourceTableName(text.Receive());
    return text.Text();
}

void DaoRecordsetImpl::RefreshLink(LPCTSTR lpszTableName, LPCTSTR lpszConnect,
                                   LPCTSTR lpszSourceTable) {
    RequireDatabase();
    ComPtr<dao::TableDefs> tableDefs = FetchTableDefs();
    if (ComPtr<dao::TableDef> item = FindTableDef(tableDefs.Get(), lpszTableName)) {
        // A null connect string is written as empty text, whereas a null or empty source table
        // leaves the present one.
        ScopedBstr connect(lpszConnect ? lpszConnect : "");
        CheckResult(item->put_Connect(connect.Get()));
        if (lpszSourceTable && *lpszSourceTable) {
            ScopedBstr source(lpszSourceTable);
            CheckResult(item->put_SourceTableName(source.Get()));
        }
        // A changed connect string takes effect only with this call, so it comes after the
        // properties are set.
        CheckResult(item->RefreshLink());
    }
    CheckResult(tableDefs->Refresh());
}

void DaoRecordsetImpl::RenameQuery(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
    RequireDatabase();
    ComPtr<dao::QueryDefs> queryDefs = FetchQueryDefs();
    if (ComPtr<dao::QueryDef> item = FindQueryDef(queryDefs.Get(), lpszOldName)) {
        ScopedBstr name(lpszNewName);
        CheckResult(item->put_Name(name.Get()));
    }
    CheckResult(queryDefs->Refresh());
}

LONG DaoRecordsetImpl::GetQueryType(LPCTSTR lpszQueryName) {
    RequireDatabase();
    ComPtr<dao::QueryDefs> queryDefs = FetchQueryDefs();
    // A missing query answers 0, which is also DAO's code for a select query.
    short type = 0;
    if (ComPtr<dao::QueryDef> item = FindQueryDef(queryDefs.Get(), lpszQueryName))
        item->get_Type(&type);
    return type;
}

CString DaoRecordsetImpl::GetQuerySQL(LPCTSTR lpszQueryName) {
    RequireDatabase();
    ComPtr<dao::QueryDefs> queryDefs = FetchQueryDefs();
    ScopedBstr text;
    if (ComPtr<dao::QueryDef> item = FindQueryDef(queryDefs.Get(), lpszQueryName))
        item->get_SQL(text.Receive());
    return text.Text();
}

// Changes an existing query only: an unknown name creates nothing and raises no error of its own.
void DaoRecordsetImpl::SetQuerySQL(LPCTSTR lpszQueryName, LPCTSTR lpszSQL) {
    RequireDatabase();
    ComPtr<dao::QueryDefs> queryDefs = FetchQueryDefs();
    if (ComPtr<dao::QueryDef> item = FindQueryDef(queryDefs.Get(), lpszQueryName)) {
        ScopedBstr sql(lpszSQL);
        CheckResult(item->put_SQL(sql.Get()));
    }
    CheckResult(queryDefs->Refresh());
}
