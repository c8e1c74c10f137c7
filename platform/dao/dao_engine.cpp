// The DBEngine, its Errors collection, and the class objects of the three
// versions.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dao/dao_install.h"
#include "platform/dao/dao_objects.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/engine_values.h"

namespace dao {

// Continues the 7A3E0001 series of daoint.cpp, where the last group ends in 0F01 to 0F0A. A
// further identifier must avoid those and 0F10, or QueryInterface would confuse two interfaces.
constinit const IID IID_INewTableDef = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F10");

std::string Utf8(BSTR b) { return jet::Utf8FromBstr(b); }
BSTR Bstr(const std::string& utf8) { return jet::BstrFromUtf8(utf8); }

// Follows a by-reference variant by calling itself, so a variant that points to a by-reference
// string is unwrapped in two steps. A number gives the same empty text as an omitted argument.
std::string TextArgument(const VARIANT& v) {
    if (v.vt == VT_BSTR) return Utf8(v.bstrVal);
    if (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal) return Utf8(*v.pbstrVal);
    if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) return TextArgument(*v.pvarVal);
    return "";
}

// Automation marks an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND. VT_EMPTY
// counts as omitted too.
bool IsMissing(const VARIANT& v) {
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

// Text is always a name, even "0". Other values are converted to VT_I4, which rounds halves to
// even: 1.5 gives position 2, and 2.5 gives 2 as well.
Key KeyOf(const VARIANT& v) {
    const VARIANT* p = (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) ? v.pvarVal : &v;
    if (p->vt == VT_BSTR || p->vt == (VT_BSTR | VT_BYREF)) return {true, 0, TextArgument(*p)};
    VARIANT n;
    VariantInit(&n);
    // VT_EMPTY is caught before the conversion, which would turn it into 0 and so select the first
    // item. Position -1 matches nothing in the collections.
    if (p->vt == VT_NULL || p->vt == VT_EMPTY || p->vt == VT_ERROR ||
        FAILED(VariantChangeType(&n, p, 0, VT_I4)))
        return {false, -1, ""};
    return {false, n.lVal, ""};
}

bool SameName(const std::string& a, const std::string& b) { return jet::EqualsIgnoringCase(a, b); }

namespace {

class ErrorObject : public Error, public RefCounted {
public:
    // Holds its own copy of the record, so an Error the caller keeps is unchanged when a later
    // failure replaces the list.
    explicit ErrorObject(ErrorRecord record) : record_(std::move(record)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_DaoError) {
            *ppv = static_cast<Error*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Number(LONG* pl) override { return *pl = static_cast<LONG>(record_.number), S_OK; }
    HRESULT get_Source(BSTR* pbstr) override { return *pbstr = Bstr(record_.source), S_OK; }
    HRESULT get_Description(BSTR* pbstr) override { return *pbstr = Bstr(record_.description), S_OK; }
    HRESULT get_HelpFile(BSTR* pbstr) override { return *pbstr = Bstr(""), S_OK; }
    // Offsets the error number by five million: error 3151 gives 5003151.
    HRESULT get_HelpContext(LONG* pl) override { return *pl = 5000000 + static_cast<LONG>(record_.number), S_OK; }

private:
    ErrorRecord record_;
};

// Reads the engine's current error list each time it is asked.
class ErrorsObject : public Errors, public RefCounted {
public:
    explicit ErrorsObject(StatePtr state) : state_(std::move(state)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_DaoErrors) {
            *ppv = static_cast<Errors*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Count(short* c) override { return *c = static_cast<short>(state_->errors.size()), S_OK; }
    HRESULT get_Item(VARIANT item, Error** ppError) override {
        *ppError = nullptr;
        Key key = KeyOf(item);
        // Errors have no names, so a text key fails like a position out of range. KeyOf's -1 for
        // an unusable key ends here too.
        if (key.byName || key.position < 0 || static_cast<size_t>(key.position) >= state_->errors.size())
            return JetHResult(jet::kErrItemNotFound);  // the error list itself is left alone
        *ppError = new ErrorObject(state_->errors[static_cast<size_t>(key.position)]);
        return S_OK;
    }
    // Nothing to reload, since get_Count and get_Item read the shared state directly.
    HRESULT Refresh() override { return S_OK; }

private:
    StatePtr state_;
};

// The root object. It creates the EngineState and passes the shared pointer to the objects it
// hands out, so the state outlives the engine while one of them is held. Methods that call the
// database engine run inside Guard, which turns exceptions into HRESULTs.
class DBEngineObject : public _DBEngine, public RefCounted {
public:
    explicit DBEngineObject(const VersionInfo* version) : state_(std::make_shared<EngineState>()) {
        state_->version = version;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The accepted engine IID comes from the version record, so the constructor must set the
        // version before the object is handed out.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == *state_->version->dbEngine) {
            *ppv = static_cast<_DBEngine*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING

    HRESULT get_Version(BSTR* pbstr) override { return *pbstr = Bstr(state_->version->version), S_OK; }
    HRESULT get_Errors(Errors** ppErrors) override {
        *ppErrors = static_cast<Errors*>(NewErrors(state_));
        return S_OK;
    }

    // Settles the path and password first, then the two flags, then opens. A failure on the way
    // leaves *ppDb null and one record in the error list.
    HRESULT OpenDatabase(BSTR Name, VARIANT Options, VARIANT ReadOnly, VARIANT Connect, Database** ppDb) override {
        *ppDb = nullptr;
        return Guard(state_, "DAO.Workspace", [&] {
            std::string name = Utf8(Name);
            std::string connect = TextArgument(Connect);
            std::string path = name, password;
            if (!connect.empty()) {
                jet::ConnectInfo info = jet::ParseConnect(connect);
                // The connect string goes into the error text, which callers can read through
                // Errors, so its passwords are hidden first.
                if (info.type == "odbc")
                    throw jet::JetError(3151, "ODBC--connection to '" + jet::HidePasswords(connect) + "' failed.");
                if (!info.type.empty()) jet::Fail(jet::kErrIsamNotFound);
                if (path.empty()) path = info.database;
                password = info.password;  // ";PWD=...": the database password
            }
            bool exclusive = false, readOnly = false;
            VARIANT v;
            VariantInit(&v);
            // VT_BOOL True converts to -1 and is exclusive. For numbers bit 0 decides: 3 is
            // exclusive, 4 is not. An argument that can't be converted leaves the flag false.
            if (!IsMissing(Options) && SUCCEEDED(VariantChangeType(&v, &Options, 0, VT_I4)))
                exclusive = v.lVal == -1 || (v.lVal & dbDenyWrite) != 0 || (v.lVal == 1);
            if (!IsMissing(ReadOnly) && SUCCEEDED(VariantChangeType(&v, &ReadOnly, 0, VT_BOOL)))
                readOnly = v.boolVal != 0;
            std::shared_ptr<jet::Database> db = jet::Database::Open(path, readOnly, exclusive, password);
            // Open transaction levels keep the list of databases they began with, so this database
            // joins from the next BeginTrans on.
            Track(db);
            *ppDb = NewDatabase(state_, db, path, connect);
        });
    }

    // Locale and Option are ignored. The new database is tracked like an opened one and so takes
    // part in later transactions.
    HRESULT CreateDatabase(BSTR Name, BSTR, VARIANT, Database** ppDb) override {
        *ppDb = nullptr;
        return Guard(state_, "DAO.Workspace", [&] {
            std::string path = Utf8(Name);
            std::shared_ptr<jet::Database> db = jet::Database::Create(path);
            Track(db);
            *ppDb = NewDatabase(state_, db, path, "");
        });
    }

    // Transactions cover every database of the workspace: BeginTrans starts
    // a level on each one open, CommitTrans and Rollback end the newest level
    // on the databases that began it and are still open.
    HRESULT BeginTrans() override {
        return Guard(state_, "DAO.Workspace", [&] {
            // Five levels may be open at once; the sixth BeginTrans fails before it touches a
            // database.
            if (state_->levels.size() >= 5) jet::Fail(jet::kErrTooManyTransactions);
            std::vector<std::shared_ptr<jet::Database>> begun;
            try {
                for (auto& db : Live()) {
                    db->BeginTrans();
                    begun.push_back(db);
                }
            } catch (...) {
                // All or nothing: if the third database can't begin, the first two are rolled back
                // and no level is recorded.
                for (auto& db : begun) db->Rollback();
                throw;
            }
            // Stored as weak pointers, so a pending transaction doesn't keep a database alive.
            // With no database open the level is empty but still counts.
            state_->levels.emplace_back(begun.begin(), begun.end());
        });
    }
    HRESULT CommitTrans(LONG) override {
        return Guard(state_, "DAO.Workspace", [&] { EndLevel(true); });
    }
    HRESULT Rollback() override {
        return Guard(state_, "DAO.Workspace", [&] { EndLevel(false); });
    }

private:
    // Drops entries whose database is gone, so the list doesn't grow with each open. Closed
    // databases that are still referenced stay in it, and Live skips them.
    void Track(const std::shared_ptr<jet::Database>& db) {
        auto& list = state_->databases;
        list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
        list.push_back(db);
    }
    // Returns owning pointers, so that no database can disappear while BeginTrans walks the
    // result.
    std::vector<std::shared_ptr<jet::Database>> Live() {
        std::vector<std::shared_ptr<jet::Database>> out;
        for (auto& w : state_->databases)
            if (auto db = w.lock())
                if (!db->IsClosed()) out.push_back(db);
        return out;
    }
    // A level whose databases were all closed meanwhile ended with them.
    void EndLevel(bool commit) {
        // Drops dead levels first: with levels [A] and [B] and B closed, a commit discards [B] and
        // commits A. A level begun with no database open is kept, so its own CommitTrans or
        // Rollback still succeeds.
        auto& levels = state_->levels;
        auto open = [](const std::vector<std::weak_ptr<jet::Database>>& level) {
            for (auto& w : level)
                if (auto db = w.lock())
                    if (!db->IsClosed()) return true;
            return false;
        };
        while (!levels.empty() && !levels.back().empty() && !open(levels.back())) levels.pop_back();
        if (levels.empty()) jet::Fail(jet::kErrCommitWithoutBegin);
        // The level stays until every database in it has ended it: when one
        // fails, it and the ones after it keep the level, so that a retry or
        // a Rollback ends this level and not an older one.
        auto& level = levels.back();
        // With [A, B, C] and B failing, A is already erased and [B, C] remains, so a following
        // Rollback undoes B and C but not A.
        while (!level.empty()) {
            auto db = level.front().lock();
            if (db && !db->IsClosed()) {
                if (commit) db->CommitTrans();
                else db->Rollback();
            }
            level.erase(level.begin());
        }
        levels.pop_back();
    }

    StatePtr state_;
};

const VersionInfo kVersion30 = {&IID_DBEngine30, &IID_Database30, &IID_Recordset30, "3.0"};
const VersionInfo kVersion35 = {&IID_DBEngine35, &IID_Database35, &IID_Recordset35, "3.5"};
// Version 3.6 answers to the 3.5 interface identifiers and differs only in its version text and
// its CLSID.
const VersionInfo kVersion36 = {&IID_DBEngine35, &IID_Database35, &IID_Recordset35, "3.6"};

}  // namespace

IDispatch* NewErrors(const StatePtr& state) { return new ErrorsObject(state); }

void InstallDao(const char* versions) {
    std::string list = versions ? versions : "3.0,3.5,3.6";
    // A plain substring search, so order and separators don't matter: "3.6,3.0" registers those
    // two and skips 3.5.
    auto has = [&](const char* v) { return list.find(v) != std::string::npos; };
    struct {
        const char* name;
        const CLSID* clsid;
        const VersionInfo* info;
    } all[] = {{"3.0", &CLSID_DBEngine30, &kVersion30},
               {"3.5", &CLSID_DBEngine35, &kVersion35},
               {"3.6", &CLSID_DBEngine36, &kVersion36}};
    for (const auto& v : all) {
        if (!has(v.name)) continue;
        // DAO has one DBEngine per process: the class hands out the same
        // object every time (made at the first request), so its error list
        // and its workspace's transactions are those of every database
        // opened through it. The class keeps one reference on it until it
        // is unregistered; callers' references keep it alive beyond that.
        auto create = [version = v.info, engine = ComPtr<_DBEngine>()]() mutable -> IUnknown* {
            // The lambda is mutable because it stores the engine here. If the allocation gives
            // null, the pointer stays empty and the next request tries again.
            if (!engine) engine = ComPtr<_DBEngine>::Adopt(new (std::nothrow) DBEngineObject(version));
            if (!engine) return nullptr;
            // This reference is the caller's; the one taken over by Adopt stays with the class.
            engine->AddRef();
            return engine.Get();
        };
        auto* f = new FunctionClassFactory<decltype(create)>(std::move(create));
        CoRegisterInprocClass(*v.clsid, f);
        // Gives up the creator's reference, leaving the factory's lifetime to the class registry.
        f->Release();
    }
}

// Names all three classes, whichever were installed. A later InstallDao builds new factories and
// therefore new engines, with empty error lists and no transaction levels.
void UninstallDao() {
    CoUnregisterInprocClass(CLSID_DBEngine30);
    CoUnregisterInprocClass(CLSID_DBEngine35);
    CoUnregisterInprocClass(CLSID_DBEngine36);
}

}  // namespace dao
