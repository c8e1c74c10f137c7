// DAO engine: counts, bookmarks, editing and bulk additions.
#include <cstring>

#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/engine_com.h"

LONG DaoRecordsetImpl::GetRecordCount() {
    RequireRecordset();
    m_pRecordset->MoveLast();  // an empty record source refuses; the count is 0 then
    LONG count = 0;
    m_pRecordset->get_RecordCount(&count);
    return count;
}

void DaoRecordsetImpl::AddNew() {
    RequireRecordset();
    CheckResult(m_pRecordset->AddNew());
}

void DaoRecordsetImpl::Edit() {
    RequireRecordset();
    CheckResult(m_pRecordset->Edit());
}

void DaoRecordsetImpl::Update() {
    RequireRecordset();
    CheckResult(m_pRecordset->Update());
}

void DaoRecordsetImpl::Delete() {
    RequireRecordset();
    CheckResult(m_pRecordset->Delete());
}

void DaoRecordsetImpl::GetBookmark(VARIANT* pOut) {
    RequireRecordset();
    pOut->vt = VT_ARRAY | VT_UI1;
    pOut->parray = nullptr;
    HRESULT hr = m_pRecordset->get_Bookmark(&pOut->parray);
    if (FAILED(hr)) {
        pOut->vt = VT_EMPTY;
        ThrowError();
    }
}

void DaoRecordsetImpl::SetBookmark(const VARIANT& bookmark) {
    RequireRecordset();
    // Only a byte array is handed over; any other value reaches DAO as no
    // array at all, which it refuses, instead of as a stray pointer.
    SAFEARRAY* psa = bookmark.vt == (VT_ARRAY | VT_UI1) ? bookmark.parray : nullptr;
    CheckResult(m_pRecordset->put_Bookmark(&psa));
}

void DaoRecordsetImpl::ValueToBookmark(const double* pValue, VARIANT* pOut) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
    if (psa == nullptr) AfxThrowMemoryException();
    std::memcpy(psa->pvData, pValue, 4);
    pOut->vt = VT_ARRAY | VT_UI1;
    pOut->parray = psa;
}

void DaoRecordsetImpl::BookmarkToValue(const VARIANT* pBookmark, double* pOut) {
    std::memset(pOut, 0, sizeof(double));
    if (pBookmark->vt == (VT_BYREF | VT_VARIANT)) pBookmark = pBookmark->pvarVal;
    if (pBookmark == nullptr || pBookmark->vt != (VT_ARRAY | VT_UI1) || pBookmark->parray == nullptr)
        return;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(pBookmark->parray, 1, &lower);
    SafeArrayGetUBound(pBookmark->parray, 1, &upper);
    LONGLONG n = static_cast<LONGLONG>(upper) - lower + 1;
    // A bookmark longer than the value keeps its first eight bytes.
    if (n > static_cast<LONGLONG>(sizeof(double))) n = sizeof(double);
    if (n > 0) std::memcpy(pOut, pBookmark->parray->pvData, static_cast<size_t>(n));
}

// A bulk addition runs in transactions of kBulkBatch records. They are the
// engine's own DBEngine's, which reaches the database only when the engine
// opened it itself; on other bindings each Update stands alone. Inside a
// transaction of the caller's the batches nest in it and commit nothing.
void DaoRecordsetImpl::BeginBulkAdd() {
    m_nBulkAdded = 0;
    m_bBulkOpen = m_pDBEngine && SUCCEEDED(m_pDBEngine->BeginTrans());
}

void DaoRecordsetImpl::EndBulkAdd() {
    if (!m_bBulkOpen) return;
    m_bBulkOpen = FALSE;
    if (SUCCEEDED(m_pDBEngine->CommitTrans(0))) return;
    // The batch is not kept: it is rolled back and the commit's error raised.
    RecordsetException* e = new RecordsetException(this);
    m_pDBEngine->Rollback();
    throw e;
}
