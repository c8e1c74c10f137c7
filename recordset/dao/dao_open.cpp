// DAO engine: the variants, binding, closing and the field catalogue.
#include <sys/stat.h>

#include "platform/codepage/codepage.h"
#include "platform/com/objbase.h"
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/engine_com.h"

const DaoVersion Dao30RecordsetImpl::kVersion = {&dao::CLSID_DBEngine30, &dao::IID_DBEngine30,
                                                 &dao::IID_Database30,  &dao::IID_Recordset30,
                                                 "3.0",                 true};
const DaoVersion Dao35RecordsetImpl::kVersion = {&dao::CLSID_DBEngine35, &dao::IID_DBEngine35,
                                                 &dao::IID_Database35,  &dao::IID_Recordset35,
                                                 "3.5",                 false};
const DaoVersion Dao36RecordsetImpl::kVersion = {&dao::CLSID_DBEngine36, &dao::IID_DBEngine35,
                                                 &dao::IID_Database35,  &dao::IID_Recordset35,
                                                 "4.0",                 false};

Dao30RecordsetImpl::Dao30RecordsetImpl() : DaoRecordsetImpl(kVersion) {}
Dao35RecordsetImpl::Dao35RecordsetImpl() : DaoRecordsetImpl(kVersion) {}
Dao36RecordsetImpl::Dao36RecordsetImpl() : DaoRecordsetImpl(kVersion) {}
BOOL Dao30RecordsetImpl::IsAvailable() { return Probe(kVersion); }
BOOL Dao35RecordsetImpl::IsAvailable() { return Probe(kVersion); }
BOOL Dao36RecordsetImpl::IsAvailable() { return Probe(kVersion); }

namespace {

// Creates the version's DBEngine object; null when the class or the object
// cannot be had.
dao::_DBEngine* CreateDBEngine(const DaoVersion& version) {
    void* engine = nullptr;
    CoCreateInstance(*version.clsid, nullptr, CLSCTX_INPROC_SERVER, *version.dbEngineIid, &engine);
    return static_cast<dao::_DBEngine*>(engine);
}

}  // namespace

DaoRecordsetImpl::DaoRecordsetImpl(const DaoVersion& version) : m_version(version) {}

DaoRecordsetImpl::~DaoRecordsetImpl() { Close(); }

BOOL DaoRecordsetImpl::Probe(const DaoVersion& version) {
    OleInitialize(nullptr);
    dao::_DBEngine* engine = CreateDBEngine(version);
    if (engine == nullptr) return FALSE;
    engine->Release();
    return TRUE;
}

CString DaoRecordsetImpl::GetEngineVersion() { return m_version.engineVersion; }

void DaoRecordsetImpl::CreateEngine() {
    m_pDBEngine = CreateDBEngine(m_version);
    if (m_pDBEngine == nullptr) ThrowCode(RSERR_NO_ENGINE);
}

void DaoRecordsetImpl::Open(LPCTSTR lpszDatabase, LPCTSTR lpszSource) {
    Close();
    if (lpszDatabase == nullptr || *lpszDatabase == 0 || lpszSource == nullptr)
        ThrowCode(RSERR_BAD_PARAMETER);
    CreateEngine();
    BindOrClose([&] {
        m_pDBEngine->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        // A database argument with ";" is a whole connect string, unless a
        // file of that name exists: a file name may hold ";" as well.
        CString database(lpszDatabase);
        struct stat st;
        bool isFile = database.Find(';') < 0 ||
                      ::stat(WideToAnsi(AnsiToWide(lpszDatabase), CP_UTF8).c_str(), &st) == 0;
        CString connect = isFile ? CString(";Database=") + database : database;
        ScopedBstr name(CString(""));
        ScopedBstr connectText(connect);
        m_pDBEngine->OpenDatabase(name.Get(), LongVariant(0), BoolVariant(false),
                                  BstrArgument(connectText), &m_pDatabase);
        if (m_pDatabase == nullptr) ThrowError();
        m_pDatabase->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pDatabaseDispatch));
        m_bOwnsDatabase = TRUE;
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    });
}

void DaoRecordsetImpl::CreateDatabase(LPCTSTR lpszPath) {
    Close();
    CreateEngine();
    BindOrClose([&] {
        m_pDBEngine->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        ScopedBstr path(CString(lpszPath ? lpszPath : ""));
        dao::Database* database = nullptr;
        HRESULT hr = m_pDBEngine->CreateDatabase(path.Get(), nullptr, MissingVariant(), &database);
        if (FAILED(hr) || database == nullptr) {
            if (database) database->Release();
            ThrowError();
        }
        database->Close();
        database->Release();
    });
    Close();
}

void DaoRecordsetImpl::OpenOnDatabase(LPDISPATCH pDatabase, LPCTSTR lpszSource) {
    Close();
    if (pDatabase == nullptr || lpszSource == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    CreateEngine();
    BindOrClose([&] {
        m_pDBEngine->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        m_pDatabaseDispatch = pDatabase;
        m_pDatabaseDispatch->AddRef();
        m_pDatabaseDispatch->QueryInterface(*m_version.databaseIid,
                                            reinterpret_cast<void**>(&m_pDatabase));
        if (m_pDatabase == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    });
}

void DaoRecordsetImpl::Attach(LPDISPATCH pRecordset) {
    Close();
    if (pRecordset == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    CreateEngine();
    BindOrClose([&] {
        m_pDBEngine->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        m_pRecordsetDispatch = pRecordset;
        m_pRecordsetDispatch->AddRef();
        m_pRecordsetDispatch->QueryInterface(*m_version.recordsetIid,
                                             reinterpret_cast<void**>(&m_pRecordset));
        if (m_pRecordset == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
        // A record source without a database leaves the schema operations
        // without one (they then throw 1003).
        m_pRecordset->get_Parent(&m_pDatabase);
        if (m_pDatabase)
            m_pDatabase->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pDatabaseDispatch));
        LoadFieldsOfRecordSource();
    });
}

void DaoRecordsetImpl::OpenRecordSource(LPCTSTR lpszSource) {
    ScopedBstr name(lpszSource);
    if (m_version.dao30Forms) {
        m_pDatabase->OpenRecordset30(name.Get(), LongVariant(dao::dbOpenDynaset), LongVariant(0),
                                     &m_pRecordset);
    } else {
        m_pDatabase->OpenRecordset(name.Get(), LongVariant(dao::dbOpenDynaset), MissingVariant(),
                                   MissingVariant(), &m_pRecordset);
    }
    if (m_pRecordset == nullptr) ThrowError();
    m_pRecordset->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pRecordsetDispatch));
    m_bOwnsRecordset = TRUE;
}

void DaoRecordsetImpl::Close() {
    ReleaseBinding();
    ReleaseAndNull(m_pDBEngine);
    ResetHandles();
}

void DaoRecordsetImpl::ResetHandles() {
    ComRecordsetImpl::ResetHandles();
    m_pDBEngine = nullptr;
}

void DaoRecordsetImpl::GetDatabaseName(CString& strName) {
    strName.Empty();
    if (m_pDatabase == nullptr) return;
    ScopedBstr text;
    m_pDatabase->get_Connect(text.Receive());
    strName = text.Text();
    if (strName.IsEmpty()) {
        m_pDatabase->get_Name(text.Receive());
        strName = text.Text();
    }
}

void DaoRecordsetImpl::GetSourceName(CString& strName) {
    strName.Empty();
    if (m_pRecordset == nullptr) return;
    ScopedBstr text;
    m_pRecordset->get_Name(text.Receive());
    strName = text.Text();
}

void DaoRecordsetImpl::RequireDatabase() {
    if (m_pDatabase == nullptr) ThrowCode(RSERR_NOT_OPEN);
}
