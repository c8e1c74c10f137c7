// ComRecordsetImpl: the part of RecordsetImpl that the engines over the
// data access objects and over the ActiveX data objects carry out alike,
// written once over the engine's platform interfaces.
//
// Objects names those interfaces and the calls that differ in form:
//   Database, Recordset, Fields, Field, Errors, Error  the interfaces (for
//                                   ADO, Database is the connection)
//   Count, TypeCode                 the types of Fields.Count and Field.Type
//   kBooleanType                    the type code of a Yes/No field
//   Requery(Recordset*)             Recordset.Requery with no arguments
//   GetFieldSize(Field*, LONG*)     the field's size as the catalogue keeps it
//
// The engine holds one reference on each object below from its binding
// operation to Close, and Close closes only the database and the record
// source the engine opened itself (the m_bOwns flags). The catalogue holds
// the Field pointers of the record source, borrowed: valid while the Fields
// collection is held. An engine that holds more objects releases them in
// its own Close, after ReleaseBinding, and nulls them in ResetHandles.
#pragma once

#include "recordset/engine_com.h"
#include "recordset/recordset_impl.h"

template <class Objects>
class ComRecordsetImpl : public RecordsetImpl {
public:
    using Database = typename Objects::Database;
    using RecordsetObject = typename Objects::Recordset;
    using Fields = typename Objects::Fields;
    using Field = typename Objects::Field;
    using Errors = typename Objects::Errors;
    using Error = typename Objects::Error;

    using RecordsetImpl::FindRecord;
    using RecordsetImpl::GetFieldDefaultValue;
    using RecordsetImpl::GetFieldValue;
    using RecordsetImpl::SetFieldValue;

    // ---- binding -----------------------------------------------------------

    void Close() override {
        ReleaseBinding();
        ResetHandles();
    }

    void ResetHandles() override {
        m_pErrors = nullptr;
        m_pDatabase = nullptr;
        m_pRecordset = nullptr;
        m_pFields = nullptr;
        m_pDatabaseDispatch = nullptr;
        m_pRecordsetDispatch = nullptr;
        m_bOwnsDatabase = FALSE;
        m_bOwnsRecordset = FALSE;
    }

    void Requery() override {
        RequireRecordset();
        CheckResult(Objects::Requery(m_pRecordset));
        LoadFieldCatalogue();
    }

    void LoadFieldCatalogue() override {
        if (m_pFields == nullptr) ThrowCode(RSERR_NOT_OPEN);
        typename Objects::Count count = 0;
        m_pFields->get_Count(&count);
        m_arrFieldObjects.RemoveAll();
        m_arrFieldNames.RemoveAll();
        m_arrFieldTypes.RemoveAll();
        m_arrFieldSizes.RemoveAll();
        for (typename Objects::Count i = 0; i < count; ++i) {
            Field* field = nullptr;
            m_pFields->get_Item(LongVariant(i), &field);
            if (field == nullptr) break;
            try {
                ScopedBstr name;
                typename Objects::TypeCode type = 0;
                LONG size = 0;
                field->get_Name(name.Receive());
                field->get_Type(&type);
                Objects::GetFieldSize(field, &size);
                m_arrFieldObjects.Add(field);
                m_arrFieldNames.Add(name.Text());
                m_arrFieldTypes.Add(static_cast<WORD>(type));
                m_arrFieldSizes.Add(static_cast<DWORD>(size));
            } catch (CException*) {
                field->Release();
                throw;
            }
            field->Release();  // borrowed from here on: the Fields collection keeps it
        }
    }

    LPDISPATCH GetDatabaseDispatch() override { return m_pDatabaseDispatch; }
    LPDISPATCH GetRecordsetDispatch() override { return m_pRecordsetDispatch; }
    BOOL IsOpen() override { return m_pRecordset != nullptr; }

    // ---- navigation --------------------------------------------------------

    BOOL IsEOF() override {
        RequireRecordset();
        VARIANT_BOOL eof = VARIANT_FALSE;
        m_pRecordset->get_EOF(&eof);
        return eof;
    }

    void MoveFirst() override {
        RequireRecordset();
        CheckResult(m_pRecordset->MoveFirst());
    }

    void MoveLast() override {
        RequireRecordset();
        CheckResult(m_pRecordset->MoveLast());
    }

    void MoveNext() override {
        RequireRecordset();
        CheckResult(m_pRecordset->MoveNext());
    }

    void MovePrev() override {
        RequireRecordset();
        CheckResult(m_pRecordset->MovePrevious());
    }

    void CancelUpdate() override {
        RequireRecordset();
        CheckResult(m_pRecordset->CancelUpdate());
    }

    void GetBookmarkValue(double* pOut) override { BookmarkValueThroughVariant(pOut); }
    void SetBookmarkValue(const double* pValue) override { SetBookmarkValueThroughVariant(pValue); }

    LONG FindRecord(int nField, const VARIANT& value) override {
        RequireRecordset();
        if (value.vt == VT_NULL) return -1;
        bool readFailed;
        LONG found = SearchFromFirst(m_pRecordset, FieldAt(nField), value, &readFailed);
        if (readFailed) ThrowError();
        return found;
    }

    // ---- field values ------------------------------------------------------

    void GetFieldValue(int nField, COleVariant& out) override { CopyFieldValueThroughVariant(nField, out); }

    void GetFieldValue(int nField, VARIANT* pOut) override {
        RequireRecordset();
        CheckResult(FieldAt(nField)->get_Value(pOut));
    }

    void GetFieldValue(int nField, double& out) override {
        ScopedVariant target;
        ReadConverted(nField, VT_R8, &target, false);
        out = target.dblVal;
    }

    void GetFieldValue(int nField, LONG& out) override {
        ScopedVariant target;
        ReadConverted(nField, VT_I4, &target, false);
        out = target.lVal;
    }

    void GetFieldValue(int nField, CString& out) override {
        ScopedVariant target;
        ReadConverted(nField, VT_BSTR, &target, true);
        if (target.vt == VT_BSTR) out.AssignBstr(target.bstrVal);
        else out.Empty();
    }

    void SetFieldValue(int nField, const VARIANT& value) override {
        RequireRecordset();
        Field* field = FieldAt(nField);  // an index out of range fails here, before its type is read
        VARIANT written = value;         // a shallow copy: the caller keeps ownership
        if (m_arrFieldTypes[nField] == static_cast<WORD>(Objects::kBooleanType) && value.vt == VT_NULL)
            written = BoolVariant(false);  // a Yes/No field never receives Null
        CheckResult(field->put_Value(written));
    }

    void SetFieldValue(int nField, double value) override {
        RequireRecordset();
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        CheckResult(FieldAt(nField)->put_Value(v));
    }

    void SetFieldValue(int nField, LONG value) override {
        RequireRecordset();
        CheckResult(FieldAt(nField)->put_Value(LongVariant(value)));
    }

    void SetFieldValue(int nField, LPCTSTR value) override {
        RequireRecordset();
        ScopedBstr text(value);  // a null text gives a null BSTR: an empty string
        CheckResult(FieldAt(nField)->put_Value(BstrArgument(text)));
    }

    void GetFieldDefaultValue(int nField, COleVariant& out) override {
        CopyDefaultValueThroughVariant(nField, out);
    }

    // ---- the error list and bulk additions ---------------------------------

    void GetError(int nIndex, LONG* plNumber, CString* pstrSource, CString* pstrDescription,
                  CString* pstrHelpFile, LONG* plHelpContext) override {
        ReadErrorEntry<Errors, Error>(m_pErrors, nIndex, plNumber, pstrSource, pstrDescription,
                                      pstrHelpFile, plHelpContext);
    }

    // Bulk additions are committed in transactions of kBulkBatch records;
    // the engine begins and ends them (BeginBulkAdd, EndBulkAdd).
    void BulkRecordAdded() override {
        if (!m_bBulkOpen || ++m_nBulkAdded < kBulkBatch) return;
        EndBulkAdd();
        BeginBulkAdd();
    }
    static constexpr int kBulkBatch = 10000;

protected:
    // Runs the body of a binding operation: when it throws, the engine is
    // closed and the exception passes on.
    template <class Body>
    void BindOrClose(Body body) {
        try {
            body();
        } catch (CException*) {
            Close();
            throw;
        }
    }

    // Closes what the engine opened itself and releases every object above.
    void ReleaseBinding() {
        if (m_bOwnsRecordset && m_pRecordset) m_pRecordset->Close();
        if (m_bOwnsDatabase && m_pDatabase) m_pDatabase->Close();
        ReleaseAndNull(m_pFields);
        ReleaseAndNull(m_pRecordsetDispatch);
        ReleaseAndNull(m_pRecordset);
        ReleaseAndNull(m_pDatabaseDispatch);
        ReleaseAndNull(m_pDatabase);
        ReleaseAndNull(m_pErrors);
    }

    // Fetches the record source's Fields and loads the catalogue; nothing
    // when no record source is held.
    void LoadFieldsOfRecordSource() {
        if (m_pRecordset == nullptr) return;
        m_pRecordset->get_Fields(&m_pFields);
        if (m_pFields == nullptr) ThrowError();
        LoadFieldCatalogue();
    }

    void RequireRecordset() {
        if (m_pRecordset == nullptr) ThrowCode(RSERR_NOT_OPEN);
    }

    // The catalogue's field at nField; RSERR_BAD_PARAMETER out of range.
    Field* FieldAt(int nField) {
        if (nField < 0 || nField >= m_arrFieldObjects.GetSize()) ThrowCode(RSERR_BAD_PARAMETER);
        return static_cast<Field*>(m_arrFieldObjects[nField]);
    }

    void CheckResult(HRESULT hr) {
        if (FAILED(hr)) ThrowError();
    }

    // Reads the field's value and converts it; RSERR_CONVERSION when it
    // cannot be.
    void ReadConverted(int nField, VARTYPE vt, VARIANT* pTarget, bool nullIsEmptyText) {
        RequireRecordset();
        ReadOutcome outcome = ReadFieldAs(FieldAt(nField), vt, nullIsEmptyText, pTarget);
        if (outcome == ReadOutcome::kReadFailed) ThrowError();
        if (outcome == ReadOutcome::kNotConvertible) ThrowCode(RSERR_CONVERSION);
    }

    // The objects of the current binding (owned references).
    Errors* m_pErrors = nullptr;
    Database* m_pDatabase = nullptr;
    RecordsetObject* m_pRecordset = nullptr;
    Fields* m_pFields = nullptr;
    IDispatch* m_pDatabaseDispatch = nullptr;
    IDispatch* m_pRecordsetDispatch = nullptr;
    BOOL m_bOwnsDatabase = FALSE;
    BOOL m_bOwnsRecordset = FALSE;
    // The transaction of a bulk addition is open; the records added in it.
    BOOL m_bBulkOpen = FALSE;
    int m_nBulkAdded = 0;
};
