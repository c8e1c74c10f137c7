// The contract of the engine's seam (engine.h), written once and run over
// every store behind it: our own files, made by Database::Create, and real
// Access files (Jet 4 and ACE), opened by Database::Open. Each store gives
// the same tables, Staff (ID Long primary key, Name Text(20), Age Long,
// Pay Currency; 1 太郎 30 12.5, 2 花子 25 Null, 3 次郎 Null 7) and Empty
// (A Long, no rows), and a front-end whose link Staff reaches Staff and
// whose own table Local (ID Long) holds 1. Every store writes records; a
// database opened read-only refuses every write with 3027 and leaves the
// file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"

namespace {

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Where a store keeps the contract's table: the back-end holding Staff and
// a front-end whose link Staff reaches it.
struct StoreFiles {
    std::string back;
    std::string front;
};

struct Store {
    const char* name;
    // Whether the store's files are the engine's own (else real files).
    bool ownFiles;
    // Puts the two files in an empty folder.
    std::function<StoreFiles(const std::string& dir)> make;
};

// Our own files: made through the seam itself.
StoreFiles MakeOwnFiles(const std::string& dir) {
    StoreFiles files{dir + "/back.db", dir + "/front.db"};
    auto back = jet::Database::Create(files.back);
    back->Execute("CREATE TABLE Staff (ID LONG PRIMARY KEY, Name TEXT(20), Age LONG, Pay CURRENCY)", true);
    back->Execute("INSERT INTO Staff VALUES (1, '太郎', 30, 12.5)", true);
    back->Execute("INSERT INTO Staff VALUES (2, '花子', 25, Null)", true);
    back->Execute("INSERT INTO Staff VALUES (3, '次郎', Null, 7)", true);
    back->Execute("CREATE TABLE Empty (A LONG)", true);
    back->Close();
    auto front = jet::Database::Create(files.front);
    front->Execute("CREATE TABLE Local (ID LONG)", true);
    front->Execute("INSERT INTO Local VALUES (1)", true);
    front->AppendLink("Staff", 0, ";DATABASE=" + files.back, "Staff");
    front->Close();
    return files;
}

// Real files: copies of fixtures made for this suite (the fixtures' NOTICE
// says how), whose links store the Windows path C:\contract\..., mapped
// to the folder.
std::function<StoreFiles(const std::string&)> RealFiles(const std::string& back, const std::string& front) {
    return [back, front](const std::string& dir) {
        StoreFiles files{dir + "/" + back, dir + "/" + front};
        std::ofstream(files.back, std::ios::binary) << ReadFile(kFixtures + "/made/" + back);
        std::ofstream(files.front, std::ios::binary) << ReadFile(kFixtures + "/made/" + front);
        setenv("TARNWICK_PATH_MAP", ("C:\\contract=" + dir).c_str(), 1);
        return files;
    };
}

const Store kOwn{"Own", true, MakeOwnFiles};
const Store kJet4{"Jet4", false, RealFiles("storeContractV2000.mdb", "storeContractFrontV2000.mdb")};
const Store kAce{"Ace", false, RealFiles("storeContractV2010.accdb", "storeContractFrontV2010.accdb")};

class StoreContract : public ::testing::TestWithParam<const Store*> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/store-contract-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        unsetenv("TARNWICK_PATH_MAP");
        files_ = GetParam()->make(dir_);
    }
    void TearDown() override {
        unsetenv("TARNWICK_PATH_MAP");
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }

    std::shared_ptr<jet::Database> Back() { return jet::Database::Open(files_.back, false, false); }
    std::shared_ptr<jet::Database> Front() { return jet::Database::Open(files_.front, false, false); }

    // The error number a call throws, 0 when it throws none.
    static long ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const jet::JetError& e) {
            return e.Number();
        }
        return 0;
    }
    // A value of the current record as text ("<null>" for Null), or the
    // error reading it gives ("<error 3021>").
    static std::string Value(jet::Cursor& c, int field) {
        VARIANT v, t;
        VariantInit(&v);
        VariantInit(&t);
        long error = ErrorOf([&] { c.GetValue(field, &v); });
        if (error) return "<error " + std::to_string(error) + ">";
        std::string out = "<null>";
        if (v.vt != VT_NULL && SUCCEEDED(VariantChangeTypeEx(&t, &v, 0x0409, 0, VT_BSTR))) {
            out = jet::Utf8FromBstr(t.bstrVal);
        }
        VariantClear(&t);
        VariantClear(&v);
        return out;
    }
    // Every record from the current one on, fields joined by "|", records by ";".
    static std::string Rows(jet::Cursor& c) {
        std::string out;
        for (; !c.Eof(); c.MoveNext()) {
            if (!out.empty()) out += ";";
            for (size_t i = 0; i < c.Fields().size(); ++i) out += (i ? "|" : "") + Value(c, static_cast<int>(i));
        }
        return out;
    }
    static std::string Rows(jet::Database& db, const std::string& source) { return Rows(*db.OpenCursor(source)); }
    static VARIANT Long(LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }
    static VARIANT Text(const std::string& s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = jet::BstrFromUtf8(s);
        return v;
    }

    static constexpr const char* kRows = "1|太郎|30|12.5;2|花子|25|<null>;3|次郎|<null>|7";

    std::string dir_;
    StoreFiles files_;
};

std::string StoreName(const ::testing::TestParamInfo<const Store*>& info) { return info.param->name; }

// ---- the catalogue ---------------------------------------------------------

TEST_P(StoreContract, TheCatalogueShowsTheTable) {
    auto db = Back();
    jet::ObjectInfo o;
    ASSERT_TRUE(db->FindTable("staff", &o));  // names without letter case
    EXPECT_EQ(o.name, "Staff");
    EXPECT_EQ(o.kind, jet::ObjectKind::kTable);
    EXPECT_TRUE(db->FindTable("STAFF", nullptr));
    EXPECT_FALSE(db->FindTable("Nowhere", &o));
    EXPECT_FALSE(db->FindQuery("Staff", nullptr));
    EXPECT_TRUE(db->Queries().empty());
    EXPECT_EQ(jet::Database::CheckFile(files_.back), std::vector<std::string>());
    int listed = 0;
    for (const jet::ObjectInfo& t : db->Tables()) {
        if (t.name != "Staff") continue;
        EXPECT_EQ(t.kind, jet::ObjectKind::kTable);
        ++listed;
    }
    EXPECT_EQ(listed, 1);

    std::vector<jet::FieldInfo> fields = db->FieldsOf("Staff");
    struct Expect { const char* name; short type; } expects[] = {
        {"ID", 4}, {"Name", 10}, {"Age", 4}, {"Pay", 5},
    };
    ASSERT_EQ(fields.size(), std::size(expects));
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, expects[i].name) << i;
        EXPECT_EQ(fields[i].type, expects[i].type) << expects[i].name;
    }
    EXPECT_EQ(fields[1].size, 20);
    // A dynaset has the fields the catalogue shows.
    auto c = db->OpenCursor("Staff");
    ASSERT_EQ(c->Fields().size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(c->Fields()[i].name, fields[i].name);
        EXPECT_EQ(c->Fields()[i].type, fields[i].type);
    }

    EXPECT_EQ(c->Name(), "Staff");
    // Each value as the variant of its field's type.
    const VARTYPE types[] = {VT_I4, VT_BSTR, VT_I4, VT_CY};
    for (int i = 0; i < 4; ++i) {
        VARIANT v;
        c->GetValue(i, &v);
        EXPECT_EQ(v.vt, types[i]) << fields[static_cast<size_t>(i)].name;
        VariantClear(&v);
    }
    c->MoveNext();  // 花子's Pay is Null
    VARIANT pay;
    c->GetValue(3, &pay);
    EXPECT_EQ(pay.vt, VT_NULL);
    VariantClear(&pay);
    EXPECT_EQ(Rows(*db, "staff"), kRows);

    EXPECT_EQ(db->RowCount("Staff"), 3);
    std::vector<jet::IndexInfo> indexes = db->IndexesOf("Staff");
    ASSERT_FALSE(indexes.empty());
    EXPECT_TRUE(indexes[0].primary);  // the primary key first
    EXPECT_TRUE(indexes[0].unique);
    EXPECT_EQ(indexes[0].fields, std::vector<std::string>{"ID"});
    EXPECT_EQ(indexes[0].descending, std::vector<bool>{false});

    EXPECT_EQ(ErrorOf([&] { db->FieldsOf("Nowhere"); }), jet::kErrInputTableNotFound);
    EXPECT_EQ(ErrorOf([&] { db->OpenCursor("Nowhere"); }), jet::kErrInputTableNotFound);
    EXPECT_EQ(ErrorOf([&] { db->Execute("SELECT * FROM Staff", true); }), jet::kErrCannotExecuteSelect);
    // RowCount of a name that is no table or query is left open: our files
    // count -1, real files give 3078.
}

// ---- moves, Bof and Eof, counts ---------------------------------------------

// The first record is current after opening; counts are of the records
// reached (RecordCount) and of all of them (TotalCount); a move with no
// record to leave or to reach gives 3021, as does reading without a
// current record. A table and a SELECT over it move alike.
TEST_P(StoreContract, MovesBofEofAndCounts) {
    auto db = Back();
    for (const char* source : {"Staff", "SELECT * FROM Staff ORDER BY ID"}) {
        SCOPED_TRACE(source);
        auto c = db->OpenCursor(source);
        EXPECT_FALSE(c->Bof());
        EXPECT_FALSE(c->Eof());
        EXPECT_EQ(c->RecordCount(), 1);  // reached so far
        EXPECT_EQ(c->TotalCount(), 3);
        EXPECT_EQ(c->EditMode(), 0);
        EXPECT_EQ(Value(*c, 1), "太郎");
        c->MoveNext();
        EXPECT_EQ(Value(*c, 1), "花子");
        EXPECT_EQ(c->RecordCount(), 2);
        c->MoveLast();
        EXPECT_EQ(c->RecordCount(), 3);
        EXPECT_EQ(Value(*c, 1), "次郎");
        c->MoveNext();
        EXPECT_TRUE(c->Eof());
        EXPECT_FALSE(c->Bof());
        EXPECT_EQ(ErrorOf([&] { c->MoveNext(); }), jet::kErrNoCurrentRecord);
        EXPECT_EQ(Value(*c, 0), "<error 3021>");
        EXPECT_EQ(ErrorOf([&] { c->Bookmark(); }), jet::kErrNoCurrentRecord);
        c->MovePrevious();  // from Eof to the last record
        EXPECT_EQ(Value(*c, 1), "次郎");
        c->MoveFirst();
        EXPECT_EQ(Value(*c, 1), "太郎");
        c->MovePrevious();
        EXPECT_TRUE(c->Bof());
        EXPECT_FALSE(c->Eof());
        EXPECT_EQ(ErrorOf([&] { c->MovePrevious(); }), jet::kErrNoCurrentRecord);
        EXPECT_EQ(Value(*c, 0), "<error 3021>");
        c->MoveNext();  // from Bof to the first record
        EXPECT_EQ(Value(*c, 1), "太郎");
        EXPECT_EQ(c->RecordCount(), 3);
        EXPECT_EQ(Rows(*c), kRows);
    }
}

// An empty table, or a SELECT that finds nothing.
TEST_P(StoreContract, AnEmptyDynasetHasNoRecordToMoveTo) {
    auto db = Back();
    EXPECT_EQ(db->RowCount("Empty"), 0);
    for (const char* source : {"Empty", "SELECT * FROM Staff WHERE ID = 0"}) {
        SCOPED_TRACE(source);
        auto c = db->OpenCursor(source);
        EXPECT_TRUE(c->Bof());
        EXPECT_TRUE(c->Eof());
        EXPECT_EQ(c->RecordCount(), 0);
        EXPECT_EQ(c->TotalCount(), 0);
        EXPECT_FALSE(c->Fields().empty());
        const std::function<void()> calls[] = {
            [&] { c->MoveFirst(); }, [&] { c->MoveLast(); }, [&] { c->MoveNext(); },
            [&] { c->MovePrevious(); }, [&] { c->Bookmark(); },
        };
        for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(ErrorOf(calls[i]), jet::kErrNoCurrentRecord) << i;
        EXPECT_EQ(Value(*c, 0), "<error 3021>");
        EXPECT_TRUE(c->Bof() && c->Eof());
    }
}

TEST_P(StoreContract, RequeryStartsOverAtTheFirstRecord) {
    auto db = Back();
    auto c = db->OpenCursor("Staff");
    c->MoveLast();
    c->MoveNext();
    c->Requery();
    EXPECT_FALSE(c->Bof());
    EXPECT_FALSE(c->Eof());
    EXPECT_EQ(c->RecordCount(), 1);
    EXPECT_EQ(c->TotalCount(), 3);
    EXPECT_EQ(Rows(*c), kRows);
}

// ---- bookmarks ---------------------------------------------------------------

// A bookmark brings its record back, wherever the dynaset stands; one that
// names no record gives 3159 and the current record stays. What number a
// bookmark is belongs to each store (a place in its list of keys or of
// rows), so only bookmarks the dynaset gave are compared here.
TEST_P(StoreContract, BookmarksBringTheirRecordsBack) {
    auto db = Back();
    for (const char* source : {"Staff", "SELECT * FROM Staff ORDER BY ID"}) {
        SCOPED_TRACE(source);
        auto c = db->OpenCursor(source);
        std::vector<uint32_t> marks;
        for (; !c->Eof(); c->MoveNext()) marks.push_back(c->Bookmark());
        ASSERT_EQ(marks.size(), 3u);
        EXPECT_NE(marks[0], marks[1]);
        EXPECT_NE(marks[1], marks[2]);
        const char* names[] = {"太郎", "花子", "次郎"};
        for (size_t i : {2u, 0u, 1u}) {
            c->SetBookmark(marks[i]);
            EXPECT_FALSE(c->Eof());
            EXPECT_EQ(Value(*c, 1), names[i]);
            EXPECT_EQ(c->Bookmark(), marks[i]);
        }
        EXPECT_EQ(ErrorOf([&] { c->SetBookmark(0x7F7F7F7Fu); }), jet::kErrInvalidBookmark);
        EXPECT_EQ(Value(*c, 1), "花子");
        c->MoveFirst();
        c->MovePrevious();
        EXPECT_EQ(ErrorOf([&] { c->Bookmark(); }), jet::kErrNoCurrentRecord);
        c->SetBookmark(marks[2]);  // from Bof
        EXPECT_EQ(Value(*c, 1), "次郎");
    }
}

// ---- changes -----------------------------------------------------------------

// Without AddNew or Edit there is no pending record to change, store or
// cancel: 3020 in every store.
TEST_P(StoreContract, NoPendingRecordWithoutAddNewOrEdit) {
    auto db = Back();
    auto c = db->OpenCursor("Staff");
    VARIANT v = Long(9);
    EXPECT_EQ(ErrorOf([&] { c->SetValue(2, v); }), jet::kErrUpdateWithoutEdit);
    EXPECT_EQ(ErrorOf([&] { c->Update(); }), jet::kErrUpdateWithoutEdit);
    EXPECT_EQ(ErrorOf([&] { c->CancelUpdate(); }), jet::kErrUpdateWithoutEdit);
    EXPECT_EQ(c->EditMode(), 0);
    EXPECT_EQ(Value(*c, 2), "30");
    EXPECT_FALSE(c->HasLastModified());
}

// ---- links -------------------------------------------------------------------

// A front-end's link shows its back-end's fields and records; it has no
// row count (-1) and no indexes of its own.
TEST_P(StoreContract, ALinkReachesItsBackEnd) {
    auto front = Front();
    jet::ObjectInfo o;
    ASSERT_TRUE(front->FindTable("staff", &o));
    EXPECT_EQ(o.kind, jet::ObjectKind::kLink);
    EXPECT_EQ(o.foreignName, "Staff");
    EXPECT_EQ(o.attributes & 0x40000000, 0x40000000);  // dbAttachedTable
    EXPECT_EQ(jet::ParseConnect(o.connect).type, "");
    EXPECT_FALSE(jet::ParseConnect(o.connect).database.empty()) << o.connect;
    ASSERT_TRUE(front->FindTable("Local", &o));
    EXPECT_EQ(o.kind, jet::ObjectKind::kTable);
    EXPECT_EQ(o.attributes & 0x40000000, 0);
    int listed = 0;
    for (const jet::ObjectInfo& t : front->Tables()) {
        if (t.name != "Staff") continue;
        EXPECT_EQ(t.kind, jet::ObjectKind::kLink);
        ++listed;
    }
    EXPECT_EQ(listed, 1);
    // The files the front-end reads: its own first, then its back-end's.
    std::vector<std::string> files = jet::Database::FilesOf(files_.front);
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0], files_.front);
    EXPECT_NE(std::find(files.begin(), files.end(), files_.back), files.end()) << ::testing::PrintToString(files);

    std::vector<jet::FieldInfo> linked = front->FieldsOf("Staff"), own = Back()->FieldsOf("Staff");
    ASSERT_EQ(linked.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(linked[i].name, own[i].name);
        EXPECT_EQ(linked[i].type, own[i].type) << own[i].name;
        EXPECT_EQ(linked[i].size, own[i].size) << own[i].name;
    }
    EXPECT_EQ(front->RowCount("Staff"), -1);
    EXPECT_TRUE(front->IndexesOf("Staff").empty());
    EXPECT_EQ(Rows(*front, "Staff"), kRows);
    EXPECT_EQ(Rows(*front, "SELECT Name FROM Staff WHERE Age > 26"), "太郎");
    auto c = front->OpenCursor("Staff");
    EXPECT_EQ(c->TotalCount(), 3);
    c->MoveLast();
    uint32_t last = c->Bookmark();
    c->MoveFirst();
    c->SetBookmark(last);
    EXPECT_EQ(Value(*c, 1), "次郎");
}

// A link whose back-end is gone stays in the catalogue; what reads through
// it gives "Could not find file" (3024).
TEST_P(StoreContract, ALinkWhoseBackEndIsGoneCannotBeRead) {
    ASSERT_EQ(std::remove(files_.back.c_str()), 0);
    auto front = Front();
    jet::ObjectInfo o;
    ASSERT_TRUE(front->FindTable("Staff", &o));
    EXPECT_EQ(o.kind, jet::ObjectKind::kLink);
    EXPECT_EQ(front->RowCount("Staff"), -1);
    EXPECT_EQ(ErrorOf([&] { front->FieldsOf("Staff"); }), jet::kErrFileNotFound);
    EXPECT_EQ(ErrorOf([&] { front->OpenCursor("Staff"); }), jet::kErrFileNotFound);
    EXPECT_EQ(ErrorOf([&] { front->OpenCursor("SELECT * FROM Staff"); }), jet::kErrFileNotFound);
    EXPECT_EQ(Rows(*front, "Local"), "1");  // the front-end's own table reads on
}

// A link whose back-end no longer holds its source table is a link to an
// object not found (3011), as when the link was made or re-pointed.
TEST_P(StoreContract, ALinkWhoseSourceTableIsGoneFindsNoObject) {
    ASSERT_EQ(std::remove(files_.back.c_str()), 0);
    if (GetParam()->ownFiles) {
        jet::Database::Create(files_.back)->Close();
    } else {
        std::ofstream(files_.back, std::ios::binary) << ReadFile(kFixtures + "/linked/linkee1.mdb");  // Table1 only
    }
    auto front = Front();
    EXPECT_TRUE(front->FindTable("Staff", nullptr));
    EXPECT_EQ(ErrorOf([&] { front->FieldsOf("Staff"); }), jet::kErrObjectNotFound);
    EXPECT_EQ(ErrorOf([&] { front->OpenCursor("Staff"); }), jet::kErrObjectNotFound);
    EXPECT_EQ(ErrorOf([&] { front->OpenCursor("SELECT * FROM Staff"); }), jet::kErrObjectNotFound);
}

// Transactions nest to five levels; a commit or rollback without one gives
// 3034.
TEST_P(StoreContract, TransactionsNestToFiveLevels) {
    auto db = Back();
    EXPECT_EQ(ErrorOf([&] { db->CommitTrans(); }), jet::kErrCommitWithoutBegin);
    EXPECT_EQ(ErrorOf([&] { db->Rollback(); }), jet::kErrCommitWithoutBegin);
    for (int level = 1; level <= 5; ++level) {
        db->BeginTrans();
        EXPECT_EQ(db->TransactionDepth(), level);
    }
    EXPECT_EQ(ErrorOf([&] { db->BeginTrans(); }), jet::kErrTooManyTransactions);
    EXPECT_EQ(db->TransactionDepth(), 5);
    db->Rollback();
    db->CommitTrans();
    EXPECT_EQ(db->TransactionDepth(), 3);
    EXPECT_EQ(Rows(*db, "Staff"), kRows);
    while (db->TransactionDepth() > 0) db->Rollback();
    EXPECT_EQ(ErrorOf([&] { db->Rollback(); }), jet::kErrCommitWithoutBegin);
}

// ---- closing -----------------------------------------------------------------

// Once a dynaset or its database is closed, every call on it gives 3420,
// but its state's (Name, Fields, Bof, Eof, the counts, EditMode,
// LastModified), which throws nothing: the object layers read it
// where they cannot catch. Every call on a closed database gives 3420.
TEST_P(StoreContract, EveryCallAfterCloseGives3420) {
    auto cursorCalls = [](jet::Cursor& c) {
        VARIANT v = Long(1);
        return std::vector<std::function<void()>>{
            [&c] { c.MoveFirst(); },
            [&c] { c.MoveLast(); },
            [&c] { c.MoveNext(); },
            [&c] { c.MovePrevious(); },
            [&c] {
                VARIANT out;
                VariantInit(&out);
                c.GetValue(0, &out);
                VariantClear(&out);
            },
            [&c, v] { c.SetValue(0, v); },
            [&c] { c.AddNew(); },
            [&c] { c.Edit(); },
            [&c] { c.Update(); },
            [&c] { c.CancelUpdate(); },
            [&c] { c.Delete(); },
            [&c] { c.Requery(); },
            [&c] { c.Bookmark(); },
            [&c] { c.SetBookmark(0); },
        };
    };
    auto expectClosed = [&](jet::Cursor& c, const std::string& which) {
        EXPECT_EQ(ErrorOf([&] {
                      (void)c.Name(), (void)c.Fields(), (void)c.Bof(), (void)c.Eof(), (void)c.RecordCount();
                      (void)c.TotalCount(), (void)c.EditMode(), (void)c.HasLastModified(), (void)c.LastModified();
                  }),
                  0) << which;
        auto calls = cursorCalls(c);
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(ErrorOf(calls[i]), jet::kErrObjectInvalid) << which << " " << i;
    };
    auto db = Back();
    auto closed = db->OpenCursor("Staff");
    closed->Close();
    expectClosed(*closed, "closed");

    // The database closed under open dynasets: over a table, a SELECT and
    // (in the front-end) a link.
    auto front = Front();
    std::shared_ptr<jet::Cursor> open[] = {db->OpenCursor("Staff"), db->OpenCursor("SELECT * FROM Staff"),
                                           front->OpenCursor("Staff")};
    db->Close();
    front->Close();
    EXPECT_TRUE(db->IsClosed());
    EXPECT_TRUE(front->IsClosed());
    for (size_t k = 0; k < std::size(open); ++k) expectClosed(*open[k], "dynaset " + std::to_string(k));
    for (jet::Database* d : {db.get(), front.get()}) {
        const std::function<void()> dbCalls[] = {
            [d] { d->Tables(); },
            [d] { d->Queries(); },
            [d] { d->FindTable("Staff", nullptr); },
            [d] { d->FindQuery("Staff", nullptr); },
            [d] { d->FieldsOf("Staff"); },
            [d] { d->RowCount("Staff"); },
            [d] { d->IndexesOf("Staff"); },
            [d] { d->OpenCursor("Staff"); },
            [d] { d->OpenCursor("SELECT * FROM Staff"); },
            [d] { d->Execute("DELETE FROM Staff", true); },
            [d] { d->BeginTrans(); },
        };
        for (size_t i = 0; i < std::size(dbCalls); ++i)
            EXPECT_EQ(ErrorOf(dbCalls[i]), jet::kErrObjectInvalid) << d->Path() << " call " << i;
    }
}


INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::Values(&kOwn, &kJet4, &kAce), StoreName);

// ---- stores that write records ---------------------------------------------

class WritingStoreContract : public StoreContract {};

// What a dynaset promises of changes: AddNew's record joins the end and the
// current record stays; a move drops a pending change; a deleted record
// reads as deleted until the next move; a failed Update keeps the pending
// record; bookmarks stay valid; what was stored is there when the file is
// opened again, and through a link in the back-end.
TEST_P(WritingStoreContract, ChangesJoinTheDynasetAndLast) {
    auto db = Back();
    auto c = db->OpenCursor("Staff");
    c->MoveNext();
    uint32_t hanako = c->Bookmark();
    c->MoveFirst();

    c->AddNew();
    EXPECT_EQ(c->EditMode(), 2);
    c->SetValue(0, Long(4));
    VARIANT name = Text("四郎");
    c->SetValue(1, name);
    VariantClear(&name);
    EXPECT_EQ(Value(*c, 1), "四郎");  // the pending record
    c->Update();
    EXPECT_EQ(c->EditMode(), 0);
    EXPECT_EQ(Value(*c, 1), "太郎");
    EXPECT_EQ(c->TotalCount(), 4);
    ASSERT_TRUE(c->HasLastModified());
    c->SetBookmark(c->LastModified());
    EXPECT_EQ(Value(*c, 1), "四郎");
    c->MoveLast();
    EXPECT_EQ(Value(*c, 1), "四郎");
    EXPECT_EQ(c->RecordCount(), 4);
    c->SetBookmark(hanako);
    EXPECT_EQ(Value(*c, 1), "花子");

    // Edit, then a move drops the pending change.
    c->MoveFirst();
    c->Edit();
    EXPECT_EQ(c->EditMode(), 1);
    VARIANT other = Text("変更");
    c->SetValue(1, other);
    VariantClear(&other);
    c->MoveNext();
    EXPECT_EQ(c->EditMode(), 0);
    c->MoveFirst();
    EXPECT_EQ(Value(*c, 1), "太郎");
    // CancelUpdate drops it too.
    c->Edit();
    c->SetValue(2, Long(99));
    c->CancelUpdate();
    EXPECT_EQ(c->EditMode(), 0);
    EXPECT_EQ(Value(*c, 2), "30");
    // Update stores it; the edited record is the last modified.
    c->MoveNext();
    c->Edit();
    c->SetValue(2, Long(26));
    c->Update();
    EXPECT_EQ(Value(*c, 2), "26");
    c->MoveFirst();
    c->SetBookmark(c->LastModified());
    EXPECT_EQ(Value(*c, 1), "花子");

    // An Update that fails (a key taken) keeps the pending record.
    c->AddNew();
    c->SetValue(0, Long(2));
    EXPECT_EQ(ErrorOf([&] { c->Update(); }), jet::kErrDuplicateKey);
    EXPECT_EQ(c->EditMode(), 2);
    c->SetValue(0, Long(5));
    c->Update();
    EXPECT_EQ(c->TotalCount(), 5);

    // A deleted record reads as deleted until the next move; its bookmark
    // names no record any more.
    c->MoveFirst();
    uint32_t taro = c->Bookmark();
    c->Delete();
    EXPECT_EQ(Value(*c, 1), "<error 3167>");
    c->MoveNext();
    EXPECT_EQ(ErrorOf([&] { c->SetBookmark(taro); }), jet::kErrInvalidBookmark);
    EXPECT_EQ(Value(*c, 1), "花子");
    EXPECT_EQ(c->TotalCount(), 4);
    c->MoveLast();
    EXPECT_EQ(c->RecordCount(), 4);
    EXPECT_EQ(db->RowCount("Staff"), 4);
    db->Close();

    auto again = Back();
    EXPECT_EQ(Rows(*again, "SELECT ID, Name, Age FROM Staff ORDER BY ID"), "2|花子|26;3|次郎|<null>;4|四郎|<null>;5|<null>|<null>");
    again->Close();
    // Through the link, into the back-end.
    auto front = Front();
    auto l = front->OpenCursor("Staff");
    l->AddNew();
    l->SetValue(0, Long(6));
    l->Update();
    front->Close();
    EXPECT_EQ(Rows(*Back(), "SELECT ID FROM Staff WHERE ID = 6"), "6");
}

INSTANTIATE_TEST_SUITE_P(Stores, WritingStoreContract, ::testing::Values(&kOwn, &kJet4, &kAce), StoreName);

// ---- databases opened read-only -----------------------------------------------

class ReadOnlyStoreContract : public StoreContract {};

// A database opened read-only refuses every change with 3027, to its own
// tables (the back-end's Staff, the front-end's Local); no pending record
// is made, and the files stay as they were.
TEST_P(ReadOnlyStoreContract, ChangesAreRefusedAndTheFilesStayAsTheyWere) {
    std::string back = ReadFile(files_.back), front = ReadFile(files_.front);
    auto db = jet::Database::Open(files_.back, true, false);
    auto fe = jet::Database::Open(files_.front, true, false);
    struct Case {
        jet::Database* db;
        const char* table;
        long count;
    } cases[] = {{db.get(), "Staff", 3}, {fe.get(), "Local", 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.db->Path());
        EXPECT_TRUE(k.db->ReadOnly());
        auto c = k.db->OpenCursor(k.table);
        std::string t = k.table;
        const std::function<void()> writes[] = {
            [&] { c->AddNew(); },
            [&] { c->Edit(); },
            [&] { c->Delete(); },
            [&] { k.db->Execute("DELETE FROM " + t, true); },
            [&] { k.db->Execute("UPDATE " + t + " SET ID = 7", true); },
            [&] { k.db->Execute("INSERT INTO " + t + " (ID) VALUES (9)", true); },
        };
        for (size_t i = 0; i < std::size(writes); ++i) {
            EXPECT_EQ(ErrorOf(writes[i]), jet::kErrReadOnly) << i;
            EXPECT_EQ(c->EditMode(), 0) << i;
        }
        EXPECT_EQ(Value(*c, 0), "1");
        EXPECT_EQ(c->TotalCount(), k.count);
    }
    db->Close();
    fe->Close();
    EXPECT_EQ(ReadFile(files_.back), back);
    EXPECT_EQ(ReadFile(files_.front), front);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReadOnlyStoreContract, ::testing::Values(&kOwn, &kJet4, &kAce), StoreName);

}  // namespace
