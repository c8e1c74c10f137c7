// ADO engine: moves, counts, bookmarks, search, editing and field values.
#include <cstring>

#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/engine_com.h"

ado::Field* AdoRecordsetImpl::FieldAt(int nField) {
    if (nField < 0 || nField >= m_arrFieldObjects.GetSize()) ThrowCode(RSERR_BAD_PARAMETER);
    return static_cast<ado::Field*>(m_arrFieldObjects[nField]);
}

BOOL AdoRecordsetImpl::IsEOF() {
    RequireRecordset();
    VARIANT_BOOL eof = VARIANT_FALSE;
    m_pRecordset->get_EOF(&eof);
    return eof;
}

LONG AdoRecordsetImpl::GetRecordCount() {
    RequireRecordset();
    LONG count = 0;
    if (FAILED(m_pRecordset->get_RecordCount(&count))) return 0;
    return count;
}

void AdoRecordsetImpl::MoveFirst() {
    RequireRecordset();
    CheckResult(m_pRecordset->MoveFirst());
}

void AdoRecordsetImpl::MoveLast() {
    RequireRecordset();
    CheckResult(m_pRecordset->MoveLast());
}

void AdoRecordsetImpl::MoveNext() {
    RequireRecordset();
    CheckResult(m_pRecordset->MoveNext());
}

void AdoRecordsetImpl::MovePrev() {
    RequireRecordset();
    CheckResult(m_pRecordset->MovePrevious());
}

void AdoRecordsetImpl::AddNew() {
    RequireRecordset();
    CheckResult(m_pRecordset->AddNew(MissingArgument(), MissingArgument()));
}

void AdoRecordsetImpl::Edit() {}  // ADO edits the current record in place

void AdoRecordsetImpl::Update() {
    RequireRecordset();
    CheckResult(m_pRecordset->Update(MissingArgument(), MissingArgument()));
}

void AdoRecordsetImpl::CancelUpdate() {
    RequireRecordset();
    CheckResult(m_pRecordset->CancelUpdate());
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

void AdoRecordsetImpl::GetBookmarkValue(double* pOut) { BookmarkValueThroughVariant(pOut); }
void AdoRecordsetImpl::SetBookmarkValue(const double* pValue) { SetBookmarkValueThroughVariant(pValue); }

LONG AdoRecordsetImpl::FindRecord(int nField, const VARIANT& value) {
    RequireRecordset();
    if (value.vt == VT_NULL) return -1;
    bool readFailed;
    LONG found = SearchFromFirst(m_pRecordset, FieldAt(nField), value, &readFailed);
    if (readFailed) ThrowError();
    return found;
}

void AdoRecordsetImpl::GetFieldValue(int nField, VARIANT* pOut) {
    RequireRecordset();
    CheckResult(FieldAt(nField)->get_Value(pOut));
}

void AdoRecordsetImpl::GetFieldValue(int nField, COleVariant& out) {
    CopyFieldValueThroughVariant(nField, out);
}

void AdoRecordsetImpl::ReadConverted(int nField, VARTYPE vt, VARIANT* pTarget, bool nullIsEmptyText) {
    RequireRecordset();
    ReadOutcome outcome = ReadFieldAs(FieldAt(nField), vt, nullIsEmptyText, pTarget);
    if (outcome == ReadOutcome::kReadFailed) ThrowError();
    if (outcome == ReadOutcome::kNotConvertible) ThrowCode(RSERR_CONVERSION);
}

void AdoRecordsetImpl::GetFieldValue(int nField, double& out) {
    ScopedVariant target;
    ReadConverted(nField, VT_R8, &target, false);
    out = target.dblVal;
}

void AdoRecordsetImpl::GetFieldValue(int nField, LONG& out) {
    ScopedVariant target;
    ReadConverted(nField, VT_I4, &target, false);
    out = target.lVal;
}

void AdoRecordsetImpl::GetFieldValue(int nField, CString& out) {
    ScopedVariant target;
    ReadConverted(nField, VT_BSTR, &target, true);
    if (target.vt == VT_BSTR) out.AssignBstr(target.bstrVal);
    else out.Empty();
}

void AdoRecordsetImpl::SetFieldValue(int nField, const VARIANT& value) {
    RequireRecordset();
    ado::Field* field = FieldAt(nField);  // an index out of range fails here, before its type is read
    VARIANT written = value;  // a shallow copy: the caller keeps ownership
    if (m_arrFieldTypes[nField] == static_cast<WORD>(ado::adBoolean) && value.vt == VT_NULL)
        written = BoolArgument(false);
    CheckResult(field->put_Value(written));
}

void AdoRecordsetImpl::SetFieldValue(int nField, double value) {
    RequireRecordset();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    CheckResult(FieldAt(nField)->put_Value(v));
}

void AdoRecordsetImpl::SetFieldValue(int nField, LONG value) {
    RequireRecordset();
    CheckResult(FieldAt(nField)->put_Value(LongArgument(value)));
}

void AdoRecordsetImpl::SetFieldValue(int nField, LPCTSTR value) {
    RequireRecordset();
    ScopedBstr text(CString(value ? value : ""));
    CheckResult(FieldAt(nField)->put_Value(BstrArgument(text)));
}

void AdoRecordsetImpl::GetFieldDefaultValue(int, VARIANT* pOut) {
    VariantInit(pOut);
    pOut->vt = VT_NULL;  // no ADO field offers a default value
}

void AdoRecordsetImpl::GetFieldDefaultValue(int nField, COleVariant& out) {
    CopyDefaultValueThroughVariant(nField, out);
}

// A bulk addition runs in transactions of kBulkBatch records on the
// connection; inside a transaction of the caller's they nest in it and
// commit nothing.
void AdoRecordsetImpl::BeginBulkAdd() {
    m_nBulkAdded = 0;
    LONG level = 0;
    m_bBulkOpen = m_pConnection && SUCCEEDED(m_pConnection->BeginTrans(&level));
}

void AdoRecordsetImpl::BulkRecordAdded() {
    if (!m_bBulkOpen || ++m_nBulkAdded < kBulkBatch) return;
    EndBulkAdd();
    BeginBulkAdd();
}

void AdoRecordsetImpl::EndBulkAdd() {
    if (!m_bBulkOpen) return;
    m_bBulkOpen = FALSE;
    if (SUCCEEDED(m_pConnection->CommitTrans())) return;
    // The batch is not kept: it is rolled back and the commit's error raised.
    RecordsetException* e = new RecordsetException(this);
    m_pConnection->RollbackTrans();
    throw e;
}
