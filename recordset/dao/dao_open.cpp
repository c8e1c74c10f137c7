// DAO engine: the variants, binding, closing and the field catalogue.
#include <sys/stat.h>

#include "platform/codepage/codepage.h"
#include "platform/com/objbase.h"
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/engine_com.h"

// Binds the engine to DAO and lets it go again. Open, OpenOnDatabase and Attach run the same
// course: close the former binding, create the version's DBEngine, fetch its error list, obtain
// the database and record source, then load the field catalogue. A failure on the way closes what
// was obtained so far and passes the exception on, so no half-made binding remains. Two ownership
// flags tell Close which objects to close and which merely to release.
const DaoVersion Dao30RecordsetImpl::kVersion = {&dao::CLSID_DBEngine30, &dao::IID_DBEngine30,
                                                 &dao::IID_Database30,  &dao::IID_Recordset30,
                                                 "3.0",                 true};
const DaoVersion Dao35RecordsetImpl::kVersion = {&dao::CLSID_DBEngine35, &dao::IID_DBEngine35,
                                                 &dao::IID_Database35,  &dao::IID_Recordset35,
                                                 "3.5",                 false};
// DAO 3.6 has a DBEngine class of its own but is called through the 3.5 interfaces, so it takes
// the 3.5 forms of the calls. Its version text is "4.0".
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
    IClassFactory* factory = nullptr;
    CoGetClassObject(*version.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                     reinterpret_cast<void**>(&factory));
    // The pointer, not the result code, decides: it stays null when the class is not registered or
    // cannot be loaded.
    if (factory == nullptr) return nullptr;
    void* engine = nullptr;
    factory->CreateInstance(nullptr, *version.dbEngineIid, &engine);
    factory->Release();
    return static_cast<dao::_DBEngine*>(engine);
}

template <class T>
void ReleaseAndNull(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

DaoRecordsetImpl::DaoRecordsetImpl(const DaoVersion& version)
    : m_pDBEngine(nullptr),
      m_pErrors(nullptr),
      m_pDatabase(nullptr),
      m_pRecordset(nullptr),
      m_pFields(nullptr),
      m_pDatabaseDispatch(nullptr),
      m_pRecordsetDispatch(nullptr),
      m_bOwnsDatabase(FALSE),
      m_bOwnsRecordset(FALSE),
      m_version(version) {}

DaoRecordsetImpl::~DaoRecordsetImpl() { Close(); }

BOOL DaoRecordsetImpl::Probe(const DaoVersion& version) {
    // COM must be initialized on the thread before a class object can be requested.
    OleInitialize(nullptr);
    dao::_DBEngine* engine = CreateDBEngine(version);
    if (engine == nullptr) return FALSE;
    engine->Release();
    return TRUE;
}

CString DaoRecordsetImpl::GetEngineVersion() { return m_version.engineVersion; }

// Overwrites m_pDBEngine without releasing it, so Close must have run before. With no engine there
// is no DAO error list to consult, hence the fixed code.
void DaoRecordsetImpl::CreateEngine() {
    m_pDBEngine = CreateDBEngine(m_version);
    if (m_pDBEngine == nullptr) ThrowCode(RSERR_NO_ENGINE);
}

void DaoRecordsetImpl::CheckResult(HRESULT hr) {
    if (FAILED(hr)) ThrowError();
}

// The old binding is gone even when the arguments are then refused. The source may be empty, which
// binds the database alone, but not null; the database may be neither.
void DaoRecordsetImpl::Open(LPCTSTR lpszDatabase, LPCTSTR lpszSource) {
    Close();
    if (lpszDatabase == nullptr || *lpszDatabase == 0 || lpszSource == nullptr)
        ThrowCode(RSERR_BAD_PARAMETER);
    CreateEngine();
    try {
        m_pDBEngine->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        // A database argument with ";" is a whole connect string, unless a
        // file of that name exists: a file name may hold ";" as well.
        CString database(lpszDatabase);
        struct stat st;
        // Without a ";" the text is taken as a file name and stat is not called. With one, stat
        // decides: "a;b.mdb" becomes ";Database=a;b.mdb" if that file exists, while "ODBC;DSN=x",
        // naming no file, is passed on unchanged.
        bool isFile = database.Find(';') < 0 ||
                      ::stat(WideToAnsi(AnsiToWide(lpszDatabase), CP_UTF8).c_str(), &st) == 0;
        CString connect = isFile ? CString(";Database=") + database : database;
        ScopedBstr name(CString(""));
        ScopedBstr connectText(connect);
        // The name stays empty because the connect text carries the database. Option 0 and
        // read-only false open it shared and writable.
        m_pDBEngine->OpenDatabase(name.Get(), LongArgument(0), BoolArgument(false),
                                  BstrArgument(connectText), &m_pDatabase);
        if (m_pDatabase == nullptr) ThrowError();
        m_pDatabase->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pDatabaseDispatch));
        m_bOwnsDatabase = TRUE;
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    } catch (CException*) {
        Close();
        throw;
    }
}

// The new database is closed at once and the object ends unbound, so Open must follow before it
// can be used.
void DaoRecordsetImpl::CreateDatabase(LPCTSTR lpszPath) {
    Close();
    CreateEngine();
    try {
        m_pDBEngine->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        ScopedBstr path(CString(lpszPath ? lpszPath : ""));
        dao::Database* database = nullptr;
        HRESULT hr = m_pDBEngine->CreateDatabase(path.Get(), nullptr, MissingArgument(), &database);
        if (FAILED(hr) || database == nullptr) {
            // This pointer is local, so the Close in the handler would not release it.
            if (database) database->Release();
            ThrowError();
        }
        database->Close();
        database->Release();
    } catch (CException*) {
        Close();
        throw;
    }
    Close();
}

// The database stays the caller's: m_bOwnsDatabase remains FALSE, so Close releases it without
// closing it. The old binding is dropped before AddRef, so a pointer got from this object's own
// GetDatabaseDispatch needs a reference held by the caller.
void DaoRecordsetImpl::OpenOnDatabase(LPDISPATCH pDatabase, LPCTSTR lpszSource) {
    Close();
    if (pDatabase == nullptr || lpszSource == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    CreateEngine();
    try {
        m_pDBEngine->get_Errors(&m_pErrors);
        if (m_pErrors == nullptr) ThrowError();
        m_pDatabaseDispatch = pDatabase;
        m_pDatabaseDispatch->AddRef();
        m_pDatabaseDispatch->QueryInterface(*m_version.databaseIid,
                                            reinterpret_cast<void**>(&m_pDatabase));
        if (m_pDatabase == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
        if (*lpszSource) OpenRecordSource(lpszSource);
        LoadFieldsOfRecordSource();
    } catch (CException*) {
        Close();
        throw;
    }
}

// Neither ownership flag is set, so Close leaves both the record source and its database open for
// their owner.
void DaoRecordsetImpl::Attach(LPDISPATCH pRecordset) {
    Close();
    if (pRecordset == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
    CreateEngine();
    try {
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
    } catch (CException*) {
        Close();
        throw;
    }
}

// Needs m_pDatabase. Both forms ask for a dynaset, but the DAO 3.0 one takes an argument fewer, so
// the call must match the interface the version record names.
void DaoRecordsetImpl::OpenRecordSource(LPCTSTR lpszSource) {
    ScopedBstr name(lpszSource);
    if (m_version.dao30Forms) {
        m_pDatabase->OpenRecordset30(name.Get(), LongArgument(dao::dbOpenDynaset), LongArgument(0),
                                     &m_pRecordset);
    } else {
        m_pDatabase->OpenRecordset(name.Get(), LongArgument(dao::dbOpenDynaset), MissingArgument(),
                                   MissingArgument(), &m_pRecordset);
    }
    if (m_pRecordset == nullptr) ThrowError();
    m_pRecordset->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pRecordsetDispatch));
    m_bOwnsRecordset = TRUE;
}

void DaoRecordsetImpl::LoadFieldsOfRecordSource() {
    // A binding to a database alone has no fields to load, which is not an error.
    if (m_pRecordset == nullptr) return;
    m_pRecordset->get_Fields(&m_pFields);
    if (m_pFields == nullptr) ThrowError();
    LoadFieldCatalogue();
}

// Closes before it releases, and the record source before the database it comes from. The pointers
// end null, so a second call finds nothing to do.
void DaoRecordsetImpl::Close() {
    if (m_bOwnsRecordset && m_pRecordset) m_pRecordset->Close();
    if (m_bOwnsDatabase && m_pDatabase) m_pDatabase->Close();
    ReleaseAndNull(m_pFields);
    ReleaseAndNull(m_pRecordsetDispatch);
    ReleaseAndNull(m_pRecordset);
    ReleaseAndNull(m_pDatabaseDispatch);
    ReleaseAndNull(m_pDatabase);
    ReleaseAndNull(m_pErrors);
    ReleaseAndNull(m_pDBEngine);
    ResetHandles();
}

// Forgets the pointers without releasing them, so the references must be given up first, as Close
// does. Clearing the flags matters too: a leftover TRUE would make Close shut a caller's database
// in the next binding.
void DaoRecordsetImpl::ResetHandles() {
    m_pDBEngine = nullptr;
    m_pErrors = nullptr;
    m_pDatabase = nullptr;
    m_pRecordset = nullptr;
    m_pFields = nullptr;
    m_pDatabaseDispatch = nullptr;
    m_pRecordsetDispatch = nullptr;
    m_bOwnsDatabase = FALSE;
    m_bOwnsRecordset = FALSE;
}

void DaoRecordsetImpl::Requery() {
    if (m_pRecordset == nullptr) ThrowCode(RSERR_NOT_OPEN);
    CheckResult(m_pRecordset->Requery(MissingArgument()));
    LoadFieldCatalogue();
}

// Fills four parallel arrays in which index i describes the same field. If the count cannot be
// read it stays 0 and the catalogue is empty.
void DaoRecordsetImpl::LoadFieldCatalogue() {
    if (m_pFields == nullptr) ThrowCode(RSERR_NOT_OPEN);
    short count = 0;
    m_pFields->get_Count(&count);
    m_arrFieldObjects.RemoveAll();
    m_arrFieldNames.RemoveAll();
    m_arrFieldTypes.RemoveAll();
    m_arrFieldSizes.RemoveAll();
    for (short i = 0; i < count; ++i) {
        VARIANT index = LongArgument(i);
        dao::Field* field = nullptr;
        m_pFields->get_Item(index, &field);
        // Stopping at a gap, rather than skipping it, keeps the array index equal to the DAO
        // index.
        if (field == nullptr) break;
        // Adding to an array can throw for lack of memory, and the field's reference must then
        // still be given back.
        try {
            ScopedBstr name;
            short type = 0;
            LONG size = 0;
            field->get_Name(name.Receive());
            field->get_Type(&type);
            field->get_Size(&size);
            m_arrFieldObjects.Add(field);
            m_arrFieldNames.Add(name.Text());
            m_arrFieldTypes.Add(static_cast<WORD>(type));
            m_arrFieldSizes.Add(static_cast<DWORD>(size));
        } catch (CException*) {
            field->Release();
            throw;
        }
        // Borrowed from here on: the Fields collection keeps the field.
        field->Release();
    }
}

// Handed out without AddRef, like the record source below: valid until the next Close or rebinding
// unless the caller takes a reference.
LPDISPATCH DaoRecordsetImpl::GetDatabaseDispatch() { return m_pDatabaseDispatch; }
LPDISPATCH DaoRecordsetImpl::GetRecordsetDispatch() { return m_pRecordsetDispatch; }
// A database bound with an empty source counts as not open, though table and query operations work
// on it.
BOOL DaoRecordsetImpl::IsOpen() { return m_pRecordset != nullptr; }

void DaoRecordsetImpl::GetDatabaseName(CString& strName) {
    strName.Empty();
    if (m_pDatabase == nullptr) return;
    ScopedBstr text;
    m_pDatabase->get_Connect(text.Receive());
    strName = text.Text();
    // The connect string is preferred and the plain name is the fallback. Open accepts either
    // form, which GetSourceFieldNames relies on to bind again.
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

void DaoRecordsetImpl::RequireRecordset() {
    if (m_pRecordset == nullptr) ThrowCode(RSERR_NOT_OPEN);
}

// Attach can leave the database null while the record source works, so this check is separate from
// RequireRecordset.
void DaoRecordsetImpl::RequireDatabase() {
    if (m_pDatabase == nullptr) ThrowCode(RSERR_NOT_OPEN);
}
