// ADO engine: binding, closing and the field catalogue.
#include "platform/com/objbase.h"
#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/engine_com.h"

namespace {

// Creates an ADO object of the class; null when it cannot be had.
void* CreateAdoObject(REFCLSID clsid, REFIID iid) {
    IClassFactory* factory = nullptr;
    CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                     reinterpret_cast<void**>(&factory));
    if (factory == nullptr) return nullptr;
    void* object = nullptr;
    factory->CreateInstance(nullptr, iid, &object);
    factory->Release();
    return object;
}

template <class T>
void ReleaseAndNull(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

AdoRecordsetImpl::AdoRecordsetImpl()
    : m_pErrors(nullptr),
      m_pConnection(nullptr),
      m_pRecordset(nullptr),
      m_pFields(nullptr),
      m_pConnectionDispatch(nullptr),
      m_pRecordsetDispatch(nullptr),
      m_bOwnsConnection(FALSE),
      m_bOwnsRecordset(FALSE) {}

AdoRecordsetImpl::~AdoRecordsetImpl() { Close(); }

CString AdoRecordsetImpl::GetEngineVersion() { return "2.0"; }

void AdoRecordsetImpl::CheckResult(HRESULT hr) {
    if (FAILED(hr)) ThrowError();
}

void AdoRecordsetImpl::Open(LPCTSTR lpszConnection, LPCTSTR lpszSource) {
    Close();
    if (lpszConnection == nullptr || *lpszConnection == 0 || lpszSource == nullptr)
        ThrowCode(RSERR_BAD_PARAMETER);
    m_pConnection = static_cast<ado::_Connection*>(
        CreateAdoObject(ado::CLSID_Connection, ado::IID__Connection));
    if (m_pConnection == nullptr) ThrowCode(RSERR_NO_ADO_CONNECTION);
    m_pConnection->get_Errors(&m_pErrors);
    if (m_pErrors == nullptr) ThrowError();
    try {
        ScopedBstr connection(lpszConnection), user(CString("")), password(CString(""));
        CheckResult(m_pConnection->Open(connection.Get(), user.Get(), password.Get(), 0));
        m_pConnection->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pConnectionDispatch));
        m_bOwnsConnection = TRUE;
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    } catch (CException*) {
        Close();
        throw;
    }
}

void AdoRecordsetImpl::OpenOnDatabase(LPDISPATCH pConnection, LPCTSTR lpszSource) {
    Close();
    if (pConnection == nullptr || lpszSource == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    try {
        m_pConnectionDispatch = pConnection;
        m_pConnectionDispatch->AddRef();
        m_pConnectionDispatch->QueryInterface(ado::IID__Connection,
                                              reinterpret_cast<void**>(&m_pConnection));
        if (m_pConnection == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
        m_pConnection->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    } catch (CException*) {
        Close();
        throw;
    }
}

void AdoRecordsetImpl::Attach(LPDISPATCH pRecordset) {
    Close();
    if (pRecordset == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    try {
        m_pRecordsetDispatch = pRecordset;
        m_pRecordsetDispatch->AddRef();
        m_pRecordsetDispatch->QueryInterface(ado::IID__Recordset,
                                             reinterpret_cast<void**>(&m_pRecordset));
        if (m_pRecordset == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
        ScopedVariant active;
        m_pRecordset->get_ActiveConnection(&active);
        VARTYPE vt = active.vt & ~VT_BYREF;
        IUnknown* object = nullptr;
        if (vt == VT_DISPATCH || vt == VT_UNKNOWN)
            object = (active.vt & VT_BYREF) ? (active.ppunkVal ? *active.ppunkVal : nullptr)
                                            : active.punkVal;
        if (object) {
            // A connection that does not answer as one leaves the engine
            // without a connection.
            object->QueryInterface(ado::IID__Connection, reinterpret_cast<void**>(&m_pConnection));
            if (m_pConnection)
                m_pConnection->QueryInterface(IID_IDispatch,
                                              reinterpret_cast<void**>(&m_pConnectionDispatch));
        }
        if (m_pConnection) {
            m_pConnection->get_Errors(&m_pErrors);
            if (m_pErrors == nullptr) ThrowError();
        }
        LoadFieldsOfRecordSource();
    } catch (CException*) {
        Close();
        throw;
    }
}

void AdoRecordsetImpl::OpenRecordSource(LPCTSTR lpszSource) {
    m_pRecordset = static_cast<ado::_Recordset*>(
        CreateAdoObject(ado::CLSID_Recordset, ado::IID__Recordset));
    if (m_pRecordset == nullptr) ThrowCode(RSERR_NO_ADO_CONNECTION);
    m_pRecordset->put_CursorLocation(ado::adUseClient);
    m_pRecordset->put_CacheSize(100);
    ScopedBstr source(lpszSource);
    VARIANT sourceArg = BstrArgument(source);
    VARIANT connectionArg;
    VariantInit(&connectionArg);
    connectionArg.vt = VT_UNKNOWN;
    m_pConnection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&connectionArg.punkVal));
    HRESULT hr = m_pRecordset->Open(sourceArg, connectionArg, ado::adOpenStatic,
                                    ado::adLockOptimistic, ado::adCmdUnspecified);
    m_pRecordset->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pRecordsetDispatch));
    VariantClear(&connectionArg);
    m_bOwnsRecordset = TRUE;
    CheckResult(hr);
}

void AdoRecordsetImpl::LoadFieldsOfRecordSource() {
    if (m_pRecordset == nullptr) return;
    m_pRecordset->get_Fields(&m_pFields);
    if (m_pFields == nullptr) ThrowError();
    LoadFieldCatalogue();
}

void AdoRecordsetImpl::Close() {
    if (m_bOwnsRecordset && m_pRecordset) m_pRecordset->Close();
    if (m_bOwnsConnection && m_pConnection) m_pConnection->Close();
    ReleaseAndNull(m_pFields);
    ReleaseAndNull(m_pRecordsetDispatch);
    ReleaseAndNull(m_pRecordset);
    ReleaseAndNull(m_pConnectionDispatch);
    ReleaseAndNull(m_pConnection);
    ReleaseAndNull(m_pErrors);
    ResetHandles();
}

void AdoRecordsetImpl::ResetHandles() {
    m_pErrors = nullptr;
    m_pConnection = nullptr;
    m_pRecordset = nullptr;
    m_pFields = nullptr;
    m_pConnectionDispatch = nullptr;
    m_pRecordsetDispatch = nullptr;
    m_bOwnsConnection = FALSE;
    m_bOwnsRecordset = FALSE;
}

void AdoRecordsetImpl::Requery() {
    if (m_pRecordset == nullptr) ThrowCode(RSERR_NOT_OPEN);
    CheckResult(m_pRecordset->Requery(0));
    LoadFieldCatalogue();
}

void AdoRecordsetImpl::LoadFieldCatalogue() {
    if (m_pFields == nullptr) ThrowCode(RSERR_NOT_OPEN);
    LONG count = 0;
    m_pFields->get_Count(&count);
    m_arrFieldObjects.RemoveAll();
    m_arrFieldNames.RemoveAll();
    m_arrFieldTypes.RemoveAll();
    m_arrFieldSizes.RemoveAll();
    for (LONG i = 0; i < count; ++i) {
        ado::Field* field = nullptr;
        m_pFields->get_Item(LongArgument(i), &field);
        if (field == nullptr) break;
        try {
            ScopedBstr name;
            LONG type = 0, size = 0;
            field->get_Name(name.Receive());
            field->get_Type(&type);
            field->get_DefinedSize(&size);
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

LPDISPATCH AdoRecordsetImpl::GetDatabaseDispatch() { return m_pConnectionDispatch; }
LPDISPATCH AdoRecordsetImpl::GetRecordsetDispatch() { return m_pRecordsetDispatch; }
BOOL AdoRecordsetImpl::IsOpen() { return m_pRecordset != nullptr; }

void AdoRecordsetImpl::GetDatabaseName(CString& strName) {
    strName.Empty();
    if (m_pConnection == nullptr) return;
    ScopedBstr text;
    m_pConnection->get_ConnectionString(text.Receive());
    strName = text.Text();
}

void AdoRecordsetImpl::GetSourceName(CString& strName) {
    strName.Empty();
    if (m_pRecordset == nullptr) return;
    ScopedVariant source;
    m_pRecordset->get_Source(&source);
    if (source.vt == VT_BSTR) strName = CString::FromBstr(source.bstrVal);
}

void AdoRecordsetImpl::RequireRecordset() {
    if (m_pRecordset == nullptr) ThrowCode(RSERR_NOT_OPEN);
}
