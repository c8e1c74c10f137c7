// ADO engine: schema listings, SQL, the error list, and the operations that
// only the DAO engine carries out.
#include <cstring>

#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/engine_com.h"

// Callers must have checked m_pDatabase. The rowset and its fields sit in ComPtr holders, so they
// are released even when visit throws.
template <class Visit>
void AdoRecordsetImpl::WalkSchema(LONG schema, Visit visit) {
    ComPtr<ado::_Recordset> rowset;
    m_pDatabase->OpenSchema(schema, MissingVariant(), MissingVariant(), rowset.Receive());
    if (!rowset) ThrowCode(RSERR_NO_SCHEMA);
    ComPtr<ado::Fields> fields;
    rowset->get_Fields(fields.Receive());
    if (!fields) return;
    // Items count from 0, so these are the third and fourth columns: name and type in the tables
    // schema, table name and column name in the columns schema. The Field objects are fetched
    // once, as they show the value of whichever row is current.
    ComPtr<ado::Field> second, third;
    fields->get_Item(LongVariant(2), second.Receive());
    fields->get_Item(LongVariant(3), third.Receive());
    if (!second || !third) return;
    for (;;) {
        // Starting from true ends the loop if get_EOF fails without writing a result.
        VARIANT_BOOL eof = VARIANT_TRUE;
        rowset->get_EOF(&eof);
        if (eof) break;
        ScopedVariant a, b;
        second->get_Value(&a);
        third->get_Value(&b);
        // A value that is not text (a Null) reads as the empty text.
        visit(a.vt == VT_BSTR ? CString::FromBstr(a.bstrVal) : CString(),
              b.vt == VT_BSTR ? CString::FromBstr(b.bstrVal) : CString());
        rowset->MoveNext();
    }
}

// Adds to arrNames without emptying it. The flag is ignored, so other types, such as system tables
// and views, are left out whatever the caller passes.
void AdoRecordsetImpl::GetTableNames(CStringArray& arrNames, BOOL) {
    if (m_pDatabase == nullptr) return;
    WalkSchema(ado::adSchemaTables, [&](const CString& name, const CString& type) {
        if (type == "TABLE" || type == "SYNONYM") arrNames.Add(name);
    });
}

void AdoRecordsetImpl::GetQueryNames(CStringArray& arrNames) {
    if (m_pDatabase == nullptr) return;
    // Views come from the same rowset as tables and differ only in the type column.
    WalkSchema(ado::adSchemaTables, [&](const CString& name, const CString& type) {
        if (type == "VIEW") arrNames.Add(name);
    });
}

void AdoRecordsetImpl::GetSourceFieldNames(LPCTSTR lpszSource, CStringArray& arrNames) {
    if (m_pDatabase == nullptr) return;
    CString source(lpszSource ? lpszSource : "");
    // The schema is requested unfiltered, so the columns of every table are walked and matched
    // here; the cost grows with the whole database, not with the one table.
    WalkSchema(ado::adSchemaColumns, [&](const CString& table, const CString& column) {
        if (table == source) arrNames.Add(column);
    });
}

void AdoRecordsetImpl::Execute(LPCTSTR lpszSQL, BOOL) {
    // Unlike the listings above, which return quietly without a connection, running SQL without
    // one is an error.
    if (m_pDatabase == nullptr) ThrowCode(RSERR_NOT_OPEN);
    ScopedBstr sql(lpszSQL);
    VARIANT affected;
    VariantInit(&affected);
    affected.vt = VT_ERROR;
    ComPtr<ado::_Recordset> rows;
    HRESULT hr = m_pDatabase->Execute(sql.Get(), &affected, 0, rows.Receive());
    rows.Reset();  // rows a statement returns are discarded unread
    // A failed statement always throws, since the second parameter, bNoFailOnError in the header,
    // is not consulted.
    CheckResult(hr);
}

int AdoRecordsetImpl::GetErrorCount() {
    if (m_pErrors == nullptr) return 0;
    LONG count = 0;
    // A count that cannot be read is reported as no errors rather than raised, as is an engine
    // without a connection.
    if (FAILED(m_pErrors->get_Count(&count))) return 0;
    return count;
}

// Tables, links and stored queries are managed through DAO only.
void AdoRecordsetImpl::AttachTextTable(LPCTSTR, LPCTSTR, LPCTSTR) {}
// Returns normally with the table still in place, so a caller cannot take the return as proof of
// deletion.
void AdoRecordsetImpl::DeleteTable(LPCTSTR) {}
void AdoRecordsetImpl::ImportTable(LPCTSTR, LPCTSTR, LPCTSTR, BOOL) {}
void AdoRecordsetImpl::RenameTable(LPCTSTR, LPCTSTR) {}
// Zero is a fixed answer given without looking the table up, even for a name that does not exist.
LONG AdoRecordsetImpl::GetTableAttributes(LPCTSTR) { return 0; }
CString AdoRecordsetImpl::GetTableConnect(LPCTSTR) { return CString(); }
CString AdoRecordsetImpl::GetTableSourceName(LPCTSTR) { return CString(); }
void AdoRecordsetImpl::RefreshLink(LPCTSTR, LPCTSTR, LPCTSTR) {}
void AdoRecordsetImpl::RenameQuery(LPCTSTR, LPCTSTR) {}
LONG AdoRecordsetImpl::GetQueryType(LPCTSTR) { return 0; }
// The empty text comes back for any name, so it does not show that a query is missing or has no
// SQL.
CString AdoRecordsetImpl::GetQuerySQL(LPCTSTR) { return CString(); }
void AdoRecordsetImpl::SetQuerySQL(LPCTSTR, LPCTSTR) {}
