// Engine selection: which engine a Recordset builds for each engine type,
// given the DAO versions registered on the machine.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ado/ado_install.h"
#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/dao/daoint.h"
#include "recordset/recordset.h"
#include "tests/recordset/test_support.h"

namespace {

// A DBEngine that can be created and does nothing else.
class InertDBEngine : public dao::_DBEngine, public RefCounted {
public:
    // The IID decides which version's interface this object answers to; it is copied into the
    // object, so the argument need not outlive the call.
    explicit InertDBEngine(const IID& iid) : iid_(iid) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Besides the two general interfaces, the list holds the one DAO interface given at
        // construction. A caller asking for another version's interface therefore gets no object
        // from it.
        return AnswerInterface<dao::_DBEngine>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &iid_});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
    // Clears the out pointer before failing, following the COM rule that a failed call leaves no
    // stray pointer behind. The two database calls below do the same.
    HRESULT get_Errors(dao::Errors** pp) override { *pp = nullptr; return E_NOTIMPL; }
    HRESULT OpenDatabase(BSTR, VARIANT, VARIANT, VARIANT, dao::Database** pp) override {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateDatabase(BSTR, BSTR, VARIANT, dao::Database** pp) override {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT BeginTrans() override { return E_NOTIMPL; }
    HRESULT CommitTrans(LONG) override { return E_NOTIMPL; }
    HRESULT Rollback() override { return E_NOTIMPL; }

private:
    IID iid_;
};

// Version names in order of creation. InstalledDao empties the list, so it holds what happened
// since the latest scope began.
std::vector<std::string> g_probes;

// A class object whose objects are inert DBEngines answering iid; each
// creation is recorded under name in g_probes.
auto InertFactory(std::string name, const IID& iid) {
    // Name and IID are held by value because the factory goes on using them after this function
    // has returned.
    auto create = [name = std::move(name), iid] {
        g_probes.push_back(name);
        // The first cast picks the COM base explicitly, so the IUnknown pointer is the one
        // belonging to _DBEngine.
        return static_cast<IUnknown*>(static_cast<dao::_DBEngine*>(new InertDBEngine(iid)));
    };
    return new FunctionClassFactory<decltype(create)>(std::move(create));
}

// Registers exactly the given DAO versions for the life of the scope.
class InstalledDao {
public:
    explicit InstalledDao(std::initializer_list<const char*> versions) {
        // Starts from none registered, so a class left over from elsewhere cannot answer. The
        // probe list is emptied for the same reason.
        Unregister();
        g_probes.clear();
        for (std::string v : versions) {
            // A version other than "3.0" and "3.5" falls through to the 3.6 class.
            const CLSID& clsid = v == "3.0" ? dao::CLSID_DBEngine30
                                 : v == "3.5" ? dao::CLSID_DBEngine35
                                              : dao::CLSID_DBEngine36;
            // 3.5 and 3.6 differ in class but share an interface: "3.6" registers CLSID_DBEngine36
            // with IID_DBEngine35.
            const IID& iid = v == "3.0" ? dao::IID_DBEngine30 : dao::IID_DBEngine35;
            auto* f = InertFactory(v, iid);
            CoRegisterInprocClass(clsid, f);
            // This scope keeps no reference to the factory; from here on its life is tied to the
            // registration.
            f->Release();
        }
    }
    ~InstalledDao() { Unregister(); }

private:
    // Names the three classes whether or not they were registered, so it serves both as the clean
    // start and as the clean end.
    static void Unregister() {
        CoUnregisterInprocClass(dao::CLSID_DBEngine30);
        CoUnregisterInprocClass(dao::CLSID_DBEngine35);
        CoUnregisterInprocClass(dao::CLSID_DBEngine36);
    }
};

// Builds a new Recordset for each question, because the engine is chosen at construction from what
// is registered at that moment.
std::string VersionFor(int type) {
    Recordset rs(type);
    return rs.m_pEngine->GetEngineVersion().Str();
}

// Type 3 takes 3.6 first, reported as "4.0", and then 3.5. Type 0 takes 3.5 even when 3.6 is
// there. Where the wanted class is missing, an engine is still chosen and the probe list stays
// empty: type 1 with just 3.5 installed reports "3.5". Types 2, 4 and -1 give "2.0" without
// creating a DBEngine.
TEST(EngineSelection, ByEngineTypeAndInstalledVersions) {
    struct Case {
        std::initializer_list<const char*> installed;
        int type;
        const char* version;
        std::vector<std::string> probes;
    } cases[] = {
        {{"3.0", "3.5", "3.6"}, 3, "4.0", {"3.6"}},
        {{"3.0", "3.5"}, 3, "3.5", {"3.5"}},
        {{"3.0"}, 3, "3.0", {}},
        {{}, 3, "3.0", {}},
        {{"3.0", "3.5", "3.6"}, 0, "3.5", {"3.5"}},
        {{"3.0"}, 0, "3.0", {}},
        {{"3.0", "3.5"}, 1, "3.0", {"3.0"}},
        {{"3.5"}, 1, "3.5", {}},
        {{"3.0", "3.5", "3.6"}, 2, "2.0", {}},
        {{"3.6"}, 4, "2.0", {}},
        {{"3.6"}, -1, "2.0", {}},
    };
    for (const auto& c : cases) {
        // Must come before VersionFor, which reads the registrations; it also resets g_probes for
        // this case.
        InstalledDao dao(c.installed);
        EXPECT_EQ(VersionFor(c.type), c.version) << "type " << c.type;
        // Only the probes that answered created an object; the others were
        // asked and found no class.
        EXPECT_EQ(g_probes, c.probes) << "type " << c.type;
    }
}

// Construction succeeds without DAO and falls back to an engine reporting "3.0". The absence shows
// at Open, the first call that needs the library.
TEST(EngineSelection, MissingDaoFailsAtTheFirstBinding) {
    InstalledDao none({});
    Recordset rs(RS_ENGINE_DAO35);
    EXPECT_EQ(rs.m_pEngine->GetEngineVersion(), CString("3.0"));
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->Open("/tmp/x.db", ""); }), RSERR_NO_ENGINE);
    // A null database is refused as a bad parameter, before the missing library is noticed.
    EXPECT_EQ(ErrorCodeOf([&] { rs.m_pEngine->OpenOnDatabase(nullptr, ""); }), RSERR_BAD_PARAMETER);
    EXPECT_FALSE(rs.m_pEngine->IsOpen());
    CStringArray names;
    // Asking an unopened recordset for its fields gives an empty list and no exception.
    rs.m_pEngine->GetFieldNames(names);
    EXPECT_EQ(names.GetSize(), 0);
}

// As with DAO, the Recordset can be built while the library is absent and the failure waits for
// Open. The exception is caught by hand because its display text is needed as well as its code.
TEST(EngineSelection, MissingAdoFailsWhenOpening) {
    ado::UninstallAdo();
    Recordset rs(RS_ENGINE_ADO);
    CString text;
    try {
        rs.m_pEngine->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/x.db", "");
        FAIL() << "no exception";
    } catch (RecordsetException* e) {
        EXPECT_EQ(e->m_lErrorCode, RSERR_NO_ADO_CONNECTION);
        // Taken before Delete, which ends the exception's life.
        text = GetRecordsetErrorText(e);
        e->Delete();
    }
    EXPECT_EQ(text, Ansi("ＡＤＯコネクション・オブジェクトが取得できませんでした。\n"
                         "ＡＤＯが正しくセットアップされていない可能性があります。"));
    // Puts ADO back for tests that run later in the same process.
    ado::InstallAdo();
}

}  // namespace
