// The engine-neutral operations of RecordsetImpl: errors, the field
// catalogue and every by-name form.
#include "recordset/recordset_impl.h"

#include <cstring>

RecordsetImpl::RecordsetImpl() = default;
RecordsetImpl::~RecordsetImpl() = default;

// Hooks around a run of added records, which do nothing here. AppendDelimitedText calls
// BeginBulkAdd once before the run and EndBulkAdd after it, on success and on failure;
// BulkRecordAdded follows each Update.
void RecordsetImpl::BeginBulkAdd() {}
void RecordsetImpl::BulkRecordAdded() {}
void RecordsetImpl::EndBulkAdd() {}

void RecordsetImpl::ThrowError() { throw new RecordsetException(this); }

// The exception is built from this object as in ThrowError, and then only its code is replaced.
void RecordsetImpl::ThrowCode(LONG nCode) {
    RecordsetException* e = new RecordsetException(this);
    e->m_lErrorCode = nCode;
    throw e;
}

void RecordsetImpl::RequireOpen() {
    if (!IsOpen()) ThrowCode(RSERR_NOT_OPEN);
}

// Gives a valid catalogue index or throws, so the by-name forms can use the result without testing
// for -1.
int RecordsetImpl::RequireFieldIndex(LPCTSTR lpszField) {
    RequireOpen();
    int index = GetFieldIndex(lpszField);
    if (index == -1) ThrowCode(RSERR_BAD_FIELD_NAME);
    return index;
}

// ---- catalogue ----------------------------------------------------------

int RecordsetImpl::GetFieldCount() {
    RequireOpen();
    return static_cast<int>(m_arrFieldNames.GetSize());
}

// Names are compared byte by byte, so case matters: "Name" does not find "NAME". Of duplicate
// names the first wins, and a null name is looked up as an empty one.
int RecordsetImpl::GetFieldIndex(LPCTSTR lpszField) {
    RequireOpen();
    const char* name = lpszField ? lpszField : "";
    INT_PTR n = m_arrFieldNames.GetSize();
    for (INT_PTR i = 0; i < n; ++i)
        if (std::strcmp(m_arrFieldNames[i].GetString(), name) == 0) return static_cast<int>(i);
    return -1;
}

// Only the open state is tested here; callers keep nField within 0 to GetFieldCount() - 1.
int RecordsetImpl::GetFieldType(int nField) {
    RequireOpen();
    return static_cast<int>(m_arrFieldTypes[nField]);
}

int RecordsetImpl::GetFieldType(LPCTSTR lpszField) {
    return static_cast<int>(m_arrFieldTypes[RequireFieldIndex(lpszField)]);
}

LONG RecordsetImpl::GetFieldSize(int nField) {
    RequireOpen();
    return static_cast<LONG>(m_arrFieldSizes[nField]);
}

LONG RecordsetImpl::GetFieldSize(LPCTSTR lpszField) {
    return static_cast<LONG>(m_arrFieldSizes[RequireFieldIndex(lpszField)]);
}

// Replaces what arrNames held and does not ask for an open recordset; the names are whatever the
// catalogue holds at the time.
void RecordsetImpl::GetFieldNames(CStringArray& arrNames) {
    arrNames.RemoveAll();
    for (INT_PTR i = 0; i < m_arrFieldNames.GetSize(); ++i) arrNames.Add(m_arrFieldNames[i]);
}

LONG RecordsetImpl::GetRecordSize() {
    RequireOpen();
    // Unsigned, because signed overflow would be undefined: sizes 2147483647 and 1 add up to
    // 2147483648, which is returned as -2147483648.
    uint32_t sum = 0;  // signed 32-bit addition, wrapping as the engine's sizes do
    for (INT_PTR i = 0; i < m_arrFieldSizes.GetSize(); ++i) sum += m_arrFieldSizes[i];
    return static_cast<LONG>(sum);
}

// ---- by-name forms ------------------------------------------------------

LONG RecordsetImpl::FindRecord(LPCTSTR lpszField, const VARIANT& value) {
    int index = GetFieldIndex(lpszField);  // throws RSERR_NOT_OPEN when closed
    if (index == -1) ThrowCode(RSERR_BAD_FIELD_NAME);
    return FindRecord(index, value);
}

void RecordsetImpl::GetFieldValue(LPCTSTR lpszField, COleVariant& out) {
    VARIANT tmp;
    VariantInit(&tmp);
    GetFieldValue(lpszField, &tmp);
    // VariantCopy frees what out held and gives it a copy of its own, so tmp still owns its value
    // and has to be cleared.
    VariantCopy(&out, &tmp);
    VariantClear(&tmp);
}

void RecordsetImpl::GetFieldValue(LPCTSTR lpszField, VARIANT* pOut) {
    GetFieldValue(RequireFieldIndex(lpszField), pOut);
}

void RecordsetImpl::GetFieldValue(LPCTSTR lpszField, double& out) {
    GetFieldValue(RequireFieldIndex(lpszField), out);
}

void RecordsetImpl::GetFieldValue(LPCTSTR lpszField, LONG& out) {
    GetFieldValue(RequireFieldIndex(lpszField), out);
}

void RecordsetImpl::GetFieldValue(LPCTSTR lpszField, CString& out) {
    GetFieldValue(RequireFieldIndex(lpszField), out);
}

void RecordsetImpl::SetFieldValue(LPCTSTR lpszField, const VARIANT& value) {
    SetFieldValue(RequireFieldIndex(lpszField), value);
}

void RecordsetImpl::SetFieldValue(LPCTSTR lpszField, double value) {
    SetFieldValue(RequireFieldIndex(lpszField), value);
}

void RecordsetImpl::SetFieldValue(LPCTSTR lpszField, LONG value) {
    SetFieldValue(RequireFieldIndex(lpszField), value);
}

void RecordsetImpl::SetFieldValue(LPCTSTR lpszField, LPCTSTR value) {
    SetFieldValue(RequireFieldIndex(lpszField), value);
}

void RecordsetImpl::GetFieldDefaultValue(LPCTSTR lpszField, COleVariant& out) {
    VARIANT tmp;
    VariantInit(&tmp);
    GetFieldDefaultValue(lpszField, &tmp);
    VariantCopy(&out, &tmp);
    VariantClear(&tmp);
}

void RecordsetImpl::GetFieldDefaultValue(LPCTSTR lpszField, VARIANT* pOut) {
    GetFieldDefaultValue(RequireFieldIndex(lpszField), pOut);
}

// ---- shared bodies of the operations every engine implements alike -----

void RecordsetImpl::CopyFieldValueThroughVariant(int nField, COleVariant& out) {
    VARIANT tmp;
    VariantInit(&tmp);
    try {
        // Reading into tmp keeps the caller's value intact when the read fails, since out is
        // written only after the try.
        GetFieldValue(nField, &tmp);
    } catch (CException*) {
        // A plain VARIANT has no destructor, so it is cleared by hand before the exception goes
        // on. The bare throw passes on the same exception object, which therefore must not be
        // deleted here.
        VariantClear(&tmp);
        throw;
    }
    VariantCopy(&out, &tmp);
    VariantClear(&tmp);
}

void RecordsetImpl::CopyDefaultValueThroughVariant(int nField, COleVariant& out) {
    VARIANT tmp;
    VariantInit(&tmp);
    try {
        // Calls the index form that the engine supplies, such as DaoRecordsetImpl's; as with field
        // values, out changes only after it succeeds.
        GetFieldDefaultValue(nField, &tmp);
    } catch (CException*) {
        VariantClear(&tmp);
        throw;
    }
    VariantCopy(&out, &tmp);
    VariantClear(&tmp);
}

void RecordsetImpl::BookmarkValueThroughVariant(double* pOut) {
    VARIANT tmp;
    VariantInit(&tmp);
    try {
        GetBookmark(&tmp);
        // The conversion stays inside the try because tmp already holds the bookmark by then, and
        // a throw from here must release it too.
        BookmarkToValue(&tmp, pOut);
    } catch (CException*) {
        VariantClear(&tmp);
        throw;
    }
    VariantClear(&tmp);
}

void RecordsetImpl::SetBookmarkValueThroughVariant(const double* pValue) {
    VARIANT tmp;
    VariantInit(&tmp);
    try {
        // The reverse path: tmp is filled from *pValue and has to live until SetBookmark returns.
        // Either call may throw, and both ways out clear it.
        ValueToBookmark(pValue, &tmp);
        SetBookmark(tmp);
    } catch (CException*) {
        VariantClear(&tmp);
        throw;
    }
    VariantClear(&tmp);
}
