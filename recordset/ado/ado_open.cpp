// ADO engine: binding, closing and the field catalogue.
#include "platform/com/objbase.h"
#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/engine_com.h"

namespace {

// Creates an ADO object of the class; null when it cannot be had.
void* CreateAdoObject(REFCLSID clsid, REFIID iid) {
    // Stays null when creation fails, which is how callers detect it, as the HRESULT is dropped.
    // On success the caller owns the one reference returned.
    void* object = nullptr;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &object);
    return object;
}

}  // namespace

// The COM references are raw pointers that nothing else releases on destruction, so the binding is
// closed here.
AdoRecordsetImpl::~AdoRecordsetImpl() { Close(); }

CString AdoRecordsetImpl::GetEngineVersion() { return "2.0"; }

// Any earlier binding is closed before the arguments are checked, so a rejected call also leaves
// the engine closed. An empty source is accepted and binds the connection alone; a null one is an
// error.
void AdoRecordsetImpl::Open(LPCTSTR lpszConnection, LPCTSTR lpszSource) {
    Close();
    if (lpszConnection == nullptr || *lpszConnection == 0 || lpszSource == nullptr)
        ThrowCode(RSERR_BAD_PARAMETER);
    m_pDatabase = static_cast<ado::_Connection*>(
        CreateAdoObject(ado::CLSID_Connection, ado::IID__Connection));
    if (m_pDatabase == nullptr) ThrowCode(RSERR_NO_ADO_CONNECTION);
    m_pDatabase->get_Errors(&m_pErrors);
    if (m_pErrors == nullptr) ThrowError();
    BindOrClose([&] {
        ScopedBstr connection(lpszConnection), user(CString("")), password(CString(""));
        CheckResult(m_pDatabase->Open(connection.Get(), user.Get(), password.Get(), 0));
        m_pDatabase->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pDatabaseDispatch));
        // Set only once the connection has opened. If Open fails, BindOrClose calls Close, which
        // then releases the connection without trying to close it.
        m_bOwnsDatabase = TRUE;
        // With an empty source m_pRecordset stays null: the catalogue load below does nothing and
        // IsOpen returns false, although SQL and schema listings work.
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    });
}

// Binds to a connection the caller already has. m_bOwnsDatabase stays FALSE, so Close gives back
// the references taken here but leaves the connection open.
void AdoRecordsetImpl::OpenOnDatabase(LPDISPATCH pConnection, LPCTSTR lpszSource) {
    Close();
    if (pConnection == nullptr || lpszSource == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    BindOrClose([&] {
        m_pDatabaseDispatch = pConnection;
        // Balances the release in ReleaseBinding. It comes before any step that can throw, because
        // BindOrClose releases the stored pointer on failure.
        m_pDatabaseDispatch->AddRef();
        m_pDatabaseDispatch->QueryInterface(ado::IID__Connection,
                                              reinterpret_cast<void**>(&m_pDatabase));
        if (m_pDatabase == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
        m_pDatabase->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    });
}

// Takes over an open recordset without owning it: both ownership flags stay FALSE, so Close
// neither closes the recordset nor its connection.
void AdoRecordsetImpl::Attach(LPDISPATCH pRecordset) {
    Close();
    if (pRecordset == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    BindOrClose([&] {
        m_pRecordsetDispatch = pRecordset;
        m_pRecordsetDispatch->AddRef();
        m_pRecordsetDispatch->QueryInterface(ado::IID__Recordset,
                                             reinterpret_cast<void**>(&m_pRecordset));
        if (m_pRecordset == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
        ScopedVariant active;
        m_pRecordset->get_ActiveConnection(&active);
        // The connection may arrive as an object or as a reference to one; removing the flag lets
        // one test accept both, and the flag then decides how the pointer is read. Other types,
        // such as text, leave object null.
        VARTYPE vt = active.vt & ~VT_BYREF;
        IUnknown* object = nullptr;
        if (vt == VT_DISPATCH || vt == VT_UNKNOWN)
            object = (active.vt & VT_BYREF) ? (active.ppunkVal ? *active.ppunkVal : nullptr)
                                            : active.punkVal;
        if (object) {
            // A connection that does not answer as one leaves the engine
            // without a connection.
            object->QueryInterface(ado::IID__Connection, reinterpret_cast<void**>(&m_pDatabase));
            if (m_pDatabase)
                m_pDatabase->QueryInterface(IID_IDispatch,
                                              reinterpret_cast<void**>(&m_pDatabaseDispatch));
        }
        // A recordset without a connection is still accepted. m_pErrors then stays null, so
        // GetErrorCount returns 0, the schema listings add nothing and Execute throws
        // RSERR_NOT_OPEN.
        if (m_pDatabase) {
            m_pDatabase->get_Errors(&m_pErrors);
            if (m_pErrors == nullptr) ThrowError();
        }
        LoadFieldsOfRecordSource();
    });
}

// Needs m_pDatabase to be set and runs inside BindOrClose, which cleans up whatever a failure here
// leaves behind.
void AdoRecordsetImpl::OpenRecordSource(LPCTSTR lpszSource) {
    m_pRecordset = static_cast<ado::_Recordset*>(
        CreateAdoObject(ado::CLSID_Recordset, ado::IID__Recordset));
    if (m_pRecordset == nullptr) ThrowCode(RSERR_NO_ADO_CONNECTION);
    // The cursor location takes effect when the recordset is opened, so it has to be chosen before
    // Open.
    m_pRecordset->put_CursorLocation(ado::adUseClient);
    m_pRecordset->put_CacheSize(100);
    ScopedBstr source(lpszSource);
    VARIANT sourceArg = BstrArgument(source);
    VARIANT connectionArg;
    VariantInit(&connectionArg);
    connectionArg.vt = VT_UNKNOWN;
    // QueryInterface adds a reference that connectionArg owns; the VariantClear below releases it.
    m_pDatabase->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&connectionArg.punkVal));
    HRESULT hr = m_pRecordset->Open(sourceArg, connectionArg, ado::adOpenStatic,
                                    ado::adLockOptimistic, ado::adCmdUnspecified);
    m_pRecordset->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pRecordsetDispatch));
    VariantClear(&connectionArg);
    m_bOwnsRecordset = TRUE;
    // Checked last because it throws: by now connectionArg has been cleared, and hr has kept the
    // result of Open across the calls between.
    CheckResult(hr);
}

void AdoRecordsetImpl::GetDatabaseName(CString& strName) {
    strName.Empty();
    if (m_pDatabase == nullptr) return;
    ScopedBstr text;
    m_pDatabase->get_ConnectionString(text.Receive());
    strName = text.Text();
}

// Source is a variant and need not hold text; anything but a BSTR leaves the name empty.
void AdoRecordsetImpl::GetSourceName(CString& strName) {
    strName.Empty();
    if (m_pRecordset == nullptr) return;
    ScopedVariant source;
    m_pRecordset->get_Source(&source);
    if (source.vt == VT_BSTR) strName = CString::FromBstr(source.bstrVal);
}

