// DAO engine: field values and default values.
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/engine_com.h"

dao::Field* DaoRecordsetImpl::FieldAt(int nField) {
    if (nField < 0 || nField >= m_arrFieldObjects.GetSize()) ThrowCode(RSERR_BAD_PARAMETER);
    return static_cast<dao::Field*>(m_arrFieldObjects[nField]);
}

void DaoRecordsetImpl::GetFieldValue(int nField, VARIANT* pOut) {
    RequireRecordset();
    CheckResult(FieldAt(nField)->get_Value(pOut));
}

void DaoRecordsetImpl::GetFieldValue(int nField, COleVariant& out) {
    CopyFieldValueThroughVariant(nField, out);
}

void DaoRecordsetImpl::ReadConverted(int nField, VARTYPE vt, VARIANT* pTarget, bool nullIsEmptyText) {
    RequireRecordset();
    ReadOutcome outcome = ReadFieldAs(FieldAt(nField), vt, nullIsEmptyText, pTarget);
    if (outcome == ReadOutcome::kReadFailed) ThrowError();
    if (outcome == ReadOutcome::kNotConvertible) ThrowCode(RSERR_CONVERSION);
}

void DaoRecordsetImpl::GetFieldValue(int nField, double& out) {
    ScopedVariant target;
    ReadConverted(nField, VT_R8, &target, false);
    out = target.dblVal;
}

void DaoRecordsetImpl::GetFieldValue(int nField, LONG& out) {
    ScopedVariant target;
    ReadConverted(nField, VT_I4, &target, false);
    out = target.lVal;
}

void DaoRecordsetImpl::GetFieldValue(int nField, CString& out) {
    ScopedVariant target;
    ReadConverted(nField, VT_BSTR, &target, true);
    if (target.vt == VT_BSTR) out.AssignBstr(target.bstrVal);
    else out.Empty();
}

void DaoRecordsetImpl::SetFieldValue(int nField, const VARIANT& value) {
    RequireRecordset();
    dao::Field* field = FieldAt(nField);  // an index out of range fails here, before its type is read
    VARIANT written = value;  // a shallow copy: the caller keeps ownership
    if (m_arrFieldTypes[nField] == static_cast<WORD>(dao::dbBoolean) && value.vt == VT_NULL)
        written = BoolArgument(false);  // a Yes/No field never receives Null
    CheckResult(field->put_Value(written));
}

void DaoRecordsetImpl::SetFieldValue(int nField, double value) {
    RequireRecordset();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    CheckResult(FieldAt(nField)->put_Value(v));
}

void DaoRecordsetImpl::SetFieldValue(int nField, LONG value) {
    RequireRecordset();
    CheckResult(FieldAt(nField)->put_Value(LongArgument(value)));
}

void DaoRecordsetImpl::SetFieldValue(int nField, LPCTSTR value) {
    RequireRecordset();
    ScopedBstr text(value);  // a null text gives a null BSTR: an empty string
    CheckResult(FieldAt(nField)->put_Value(BstrArgument(text)));
}

void DaoRecordsetImpl::GetFieldDefaultValue(int nField, VARIANT* pOut) {
    RequireRecordset();
    dao::Field* field = FieldAt(nField);
    CString text;
    if (m_version.dao30Forms) {
        ScopedBstr value;
        CheckResult(field->get_DefaultValue30(value.Receive()));
        text = value.Text();
    } else {
        ScopedVariant value;
        CheckResult(field->get_DefaultValue(&value));
        if (value.vt == VT_BSTR) text = CString::FromBstr(value.bstrVal);
    }
    short type = 0;
    field->get_Type(&type);
    DefaultValueToVariant(type, text, pOut);
}

void DaoRecordsetImpl::GetFieldDefaultValue(int nField, COleVariant& out) {
    CopyDefaultValueThroughVariant(nField, out);
}
