// ADO engine: counts, bookmarks, editing, default values and bulk additions.
#include <cstring>

#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/engine_com.h"

LONG AdoRecordsetImpl::GetRecordCount() {
    RequireRecordset();
    LONG count = 0;
    if (FAILED(m_pRecordset->get_RecordCount(&count))) return 0;
    return count;
}

void AdoRecordsetImpl::AddNew() {
    RequireRecordset();
    CheckResult(m_pRecordset->AddNew(MissingVariant(), MissingVariant()));
}

void AdoRecordsetImpl::Edit() {}  // ADO edits the current record in place

void AdoRecordsetImpl::Update() {
    RequireRecordset();
    CheckResult(m_pRecordset->Update(MissingVariant(), MissingVariant()));
}

void AdoRecordsetImpl::Delete() {
    RequireRecordset();
    CheckResult(m_pRecordset->Delete(ado::adAffectCurrent));
    Update();
}

void AdoRecordsetImpl::ValueToBookmark(const double* pValue, VARIANT* pOut) {
    pOut->vt = VT_R8;
    std::memcpy(&pOut->dblVal, pValue, sizeof(double));
}

void AdoRecordsetImpl::BookmarkToValue(const VARIANT* pBookmark, double* pOut) {
    std::memset(pOut, 0, sizeof(double));
    if (pBookmark->vt == (VT_BYREF | VT_VARIANT)) pBookmark = pBookmark->pvarVal;
    if (pBookmark != nullptr && pBookmark->vt == VT_R8)
        std::memcpy(pOut, &pBookmark->dblVal, sizeof(double));
}

void AdoRecordsetImpl::GetBookmark(VARIANT* pOut) {
    RequireRecordset();
    CheckResult(m_pRecordset->get_Bookmark(pOut));
}

void AdoRecordsetImpl::SetBookmark(const VARIANT& bookmark) {
    RequireRecordset();
    CheckResult(m_pRecordset->put_Bookmark(bookmark));
}

void AdoRecordsetImpl::GetFieldDefaultValue(int, VARIANT* pOut) {
    VariantInit(pOut);
    pOut->vt = VT_NULL;  // no ADO field offers a default value
}

// A bulk addition runs in transactions of kBulkBatch records on the
// connection; inside a transaction of the caller's they nest in it and
// commit nothing.
void AdoRecordsetImpl::BeginBulkAdd() {
    m_nBulkAdded = 0;
    LONG level = 0;
    m_bBulkOpen = m_pDatabase && SUCCEEDED(m_pDatabase->BeginTrans(&level));
}

void AdoRecordsetImpl::EndBulkAdd() {
    if (!m_bBulkOpen) return;
    m_bBulkOpen = FALSE;
    if (SUCCEEDED(m_pDatabase->CommitTrans())) return;
    // The batch is not kept: it is rolled back and the commit's error raised.
    RecordsetException* e = new RecordsetException(this);
    m_pDatabase->RollbackTrans();
    throw e;
}
