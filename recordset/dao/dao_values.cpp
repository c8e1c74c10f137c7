// DAO engine: default values (the other field values are ComRecordsetImpl's).
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/engine_com.h"

// Both interface forms are first brought down to one ANSI text, which is then converted into *pOut
// together with the field's type; a variant that holds no BSTR, VT_NULL for instance, counts as an
// empty text.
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

