// Records of real files (Jet 4 .mdb, ACE .accdb) changed through the
// engine's seam, on temp copies of fixtures: what a dynaset adds, edits and
// deletes reads back through our reader and libmdb's mdb-export, and where
// Java and the access-oracle are present its indexes are walked by that
// independent checker; transactions commit as one and roll back to the
// byte; every refusal leaves the file byte-identical. (The dynaset's own
// rules are the seam's contract: store_contract_test runs them here too.)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"
#include "tests/platform/command_output.h"
#include "tests/support/access_oracle.h"

namespace {

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string Oracle() { return AccessOracle(); }

long ErrorOf(const std::function<void()>& f, std::string* text = nullptr) {
    try {
        f();
    } catch (const jet::JetError& e) {
        if (text) *text = e.Description();
        return e.Number();
    }
    return 0;
}

VARIANT Long(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

VARIANT Text(const std::string& s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = jet::BstrFromUtf8(s);
    return v;
}

// Sets a field to `v`, which it then clears, whether SetValue throws or not.
void Set(jet::Cursor& c, int field, VARIANT v) {
    try {
        c.SetValue(field, v);
    } catch (...) {
        VariantClear(&v);
        throw;
    }
    VariantClear(&v);
}

// A value of the current record as text ("<null>" for Null).
std::string Value(jet::Cursor& c, int field) {
    VARIANT v, t;
    VariantInit(&v);
    VariantInit(&t);
    c.GetValue(field, &v);
    std::string out = "<null>";
    if (v.vt != VT_NULL && SUCCEEDED(VariantChangeTypeEx(&t, &v, 0x0409, 0, VT_BSTR))) out = jet::Utf8FromBstr(t.bstrVal);
    VariantClear(&t);
    VariantClear(&v);
    return out;
}

// Every record of a source, fields joined by "|", records by ";".
std::string Rows(jet::Database& db, const std::string& source) {
    auto c = db.OpenCursor(source);
    std::string out;
    for (; !c->Eof(); c->MoveNext()) {
        if (!out.empty()) out += ";";
        for (size_t i = 0; i < c->Fields().size(); ++i) out += (i ? "|" : "") + Value(*c, static_cast<int>(i));
    }
    return out;
}

// A table's rows as mdb-export reads them by scanning it (binary left
// out), sorted.
std::vector<std::string> Exported(const std::string& file, const std::string& table) {
    std::istringstream in(
        CommandOutput("mdb-export -H -Q -b strip -d '|' -R '\x1e' '" + file + "' '" + table + "' 2>/dev/null"));
    std::vector<std::string> rows;
    for (std::string row; std::getline(in, row, '\x1e');) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

class AccessWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/access-write-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        if (std::system(("chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }
    std::string Copy(const std::string& fixture) {
        std::string to = dir_ + "/" + fixture.substr(fixture.rfind('/') + 1);
        std::ofstream(to, std::ios::binary) << ReadFile(kFixtures + "/" + fixture);
        return to;
    }
    // Every index of the file walked by the independent checker (skipped,
    // saying so, where it is absent) and by ours.
    void ExpectSoundIndexes(const std::string& file) {
        EXPECT_EQ(jet::Database::CheckFile(file), std::vector<std::string>()) << file;
        std::string oracle = Oracle();
        if (oracle.empty()) {
            std::printf("access-oracle or Java absent: %s not walked by it\n", file.c_str());
            return;
        }
        std::string out = CommandOutput("'" + oracle + "' check '" + file + "' 2>&1; echo rc=$?");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    }
    std::string dir_;
};

const char* const kContractFiles[] = {"made/storeContractV2000.mdb", "made/storeContractV2010.accdb"};

// A record added, one edited and one deleted through a dynaset are what
// every reader finds once the file is closed: ours, mdb-export's table
// scan, the checkers' walks of the indexes.
TEST_F(AccessWrite, ChangesReadBackEverywhere) {
    for (const char* fixture : kContractFiles) {
        SCOPED_TRACE(fixture);
        std::string file = Copy(fixture);
        auto db = jet::Database::Open(file, false, false);
        EXPECT_FALSE(db->ReadOnly());
        auto c = db->OpenCursor("Staff");
        c->AddNew();
        Set(*c, 0, Long(4));
        Set(*c, 1, Text("四郎"));
        Set(*c, 2, Long(40));
        Set(*c, 3, Text("2.5"));
        c->Update();
        c->MoveNext();  // 花子
        c->Edit();
        Set(*c, 2, Long(26));
        Set(*c, 1, Text("花子さん"));  // longer than before
        c->Update();
        c->MoveNext();  // 次郎
        c->Delete();
        db->Close();

        auto again = jet::Database::Open(file, true, false);
        EXPECT_EQ(Rows(*again, "SELECT ID, Name, Age, Pay FROM Staff ORDER BY ID"),
                  "1|太郎|30|12.5;2|花子さん|26|<null>;4|四郎|40|2.5");
        EXPECT_EQ(again->RowCount("Staff"), 3);
        again->Close();
        EXPECT_EQ(Exported(file, "Staff"),
                  (std::vector<std::string>{"1|太郎|30|12.5000", "2|花子さん|26|", "4|四郎|40|2.5000"}));
        ExpectSoundIndexes(file);
    }
}

// Enough records to take new data pages and split the primary key's
// leaf page: all of them read back in key order, by every reader.
TEST_F(AccessWrite, ManyRecordsTakeNewPages) {
    for (const char* fixture : kContractFiles) {
        SCOPED_TRACE(fixture);
        std::string file = Copy(fixture);
        off_t before = 0;
        {
            struct stat st;
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            before = st.st_size;
        }
        auto db = jet::Database::Open(file, false, false);
        auto c = db->OpenCursor("Staff");
        db->BeginTrans();
        for (int id = 1000; id > 100; --id) {  // descending: every key goes before the last one
            c->AddNew();
            Set(*c, 0, Long(id));
            Set(*c, 1, Text("名前" + std::to_string(id)));
            c->Update();
        }
        db->CommitTrans();
        db->Close();
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_GT(st.st_size, before);
        auto again = jet::Database::Open(file, true, false);
        EXPECT_EQ(again->RowCount("Staff"), 903);
        auto last = again->OpenCursor("SELECT ID, Name FROM Staff WHERE ID >= 999 ORDER BY ID");
        EXPECT_EQ(Value(*last, 1), "名前999");
        again->Close();
        EXPECT_EQ(Exported(file, "Staff").size(), 903u);
        ExpectSoundIndexes(file);
    }
}

// Inside a transaction nothing reaches the file, while every read of the
// database sees the changes; the outermost CommitTrans writes them in one
// commit, a Rollback takes back those of its level, and closing the
// database rolls back what is still open.
TEST_F(AccessWrite, TransactionsCommitAsOneAndRollBackToTheByte) {
    for (const char* fixture : kContractFiles) {
        SCOPED_TRACE(fixture);
        std::string file = Copy(fixture);
        const std::string original = ReadFile(file);
        auto db = jet::Database::Open(file, false, false);
        auto c = db->OpenCursor("Staff");
        db->BeginTrans();
        c->AddNew();
        Set(*c, 0, Long(10));
        c->Update();
        c->Delete();  // 太郎, the current record
        EXPECT_EQ(Rows(*db, "SELECT ID FROM Staff ORDER BY ID"), "2;3;10");
        EXPECT_EQ(ReadFile(file), original);
        db->Rollback();
        EXPECT_EQ(ReadFile(file), original);
        EXPECT_EQ(Rows(*db, "SELECT ID FROM Staff ORDER BY ID"), "1;2;3");

        // Nested: the inner rollback takes back its own change only.
        db->BeginTrans();
        auto d = db->OpenCursor("Staff");
        d->AddNew();
        Set(*d, 0, Long(11));
        d->Update();
        db->BeginTrans();
        d->AddNew();
        Set(*d, 0, Long(12));
        d->Update();
        db->Rollback();
        db->BeginTrans();
        d->MoveFirst();
        d->Edit();
        Set(*d, 2, Long(31));
        d->Update();
        db->CommitTrans();
        EXPECT_EQ(ReadFile(file), original);
        db->CommitTrans();
        EXPECT_NE(ReadFile(file), original);
        std::string committed = ReadFile(file);

        // Closed with a transaction open: rolled back.
        db->BeginTrans();
        auto e = db->OpenCursor("Staff");
        e->Delete();
        db->Close();
        EXPECT_EQ(ReadFile(file), committed);

        auto again = jet::Database::Open(file, true, false);
        EXPECT_EQ(Rows(*again, "SELECT ID, Age FROM Staff ORDER BY ID"), "1|31;2|25;3|<null>;11|<null>");
        again->Close();
        ExpectSoundIndexes(file);
    }
}

// A change that fails leaves the file and the open transaction as they
// were: a duplicate key keeps the pending record, and the record that
// follows is stored.
TEST_F(AccessWrite, AFailedChangeLeavesNothingBehind) {
    for (const char* fixture : kContractFiles) {
        SCOPED_TRACE(fixture);
        std::string file = Copy(fixture);
        const std::string original = ReadFile(file);
        auto db = jet::Database::Open(file, false, false);
        auto c = db->OpenCursor("Staff");
        c->AddNew();
        Set(*c, 0, Long(2));
        Set(*c, 1, Text("二"));
        EXPECT_EQ(ErrorOf([&] { c->Update(); }), jet::kErrDuplicateKey);
        EXPECT_EQ(c->EditMode(), 2);
        EXPECT_EQ(Value(*c, 1), "二");
        EXPECT_EQ(ReadFile(file), original);
        // Text longer than the field, and a Null primary key.
        EXPECT_EQ(ErrorOf([&] { Set(*c, 1, Text(std::string(21, 'x'))); }), jet::kErrFieldTooSmall);
        VARIANT null;
        VariantInit(&null);
        null.vt = VT_NULL;
        c->SetValue(0, null);
        EXPECT_EQ(ErrorOf([&] { c->Update(); }), jet::kErrNullInIndex);
        EXPECT_EQ(ReadFile(file), original);
        Set(*c, 0, Long(5));
        c->Update();
        db->Close();
        auto again = jet::Database::Open(file, true, false);
        EXPECT_EQ(Rows(*again, "SELECT ID, Name FROM Staff WHERE ID = 5"), "5|二");
    }
}

// Values of every type a table here holds, copied record by record into
// new records, read back equal (the stored form is the inverse of the
// decoding), and the same through mdb-export.
TEST_F(AccessWrite, ValuesOfEveryTypeRoundTrip) {
    struct Case {
        const char* fixture;
        const char* table;
    } cases[] = {{"ace/typedValuesV2016.accdb", "Typed"}, {"jet4/fixedColumnsV2000.mdb", "Fixed"},
                 {"jet4/testUnicodeCompV2003.mdb", "Table"}, {"ace/testEmoticonsV2010.accdb", "data"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fixture);
        std::string file = Copy(k.fixture);
        auto db = jet::Database::Open(file, false, false);
        auto c = db->OpenCursor(k.table);
        long count = c->TotalCount();
        std::vector<std::string> originals;
        for (long r = 0; r < count; ++r) {
            c->SetBookmark(static_cast<uint32_t>(r));
            std::vector<VARIANT> values(c->Fields().size());
            std::string shown;
            for (size_t i = 0; i < values.size(); ++i) {
                c->GetValue(static_cast<int>(i), &values[i]);
                shown += (i ? "|" : "") + Value(*c, static_cast<int>(i));
            }
            originals.push_back(shown);
            c->AddNew();
            for (size_t i = 0; i < values.size(); ++i) {
                if (!(c->Fields()[i].attributes & 0x10)) c->SetValue(static_cast<int>(i), values[i]);
                VariantClear(&values[i]);
            }
            long error = ErrorOf([&] { c->Update(); });
            if (error == jet::kErrDuplicateKey) {
                // A unique key (the first field): the copy takes another one.
                c->SetValue(0, Long(100000 + static_cast<LONG>(r)));
                c->Update();
            } else {
                ASSERT_EQ(error, 0) << shown;
            }
        }
        db->Close();
        auto again = jet::Database::Open(file, true, false);
        auto d = again->OpenCursor(k.table);
        ASSERT_EQ(d->TotalCount(), 2 * count);
        // Every field but the first (the key, a new one for each copy).
        for (long r = 0; r < count; ++r) {
            d->SetBookmark(static_cast<uint32_t>(count + r));
            std::string shown;
            for (size_t i = 0; i < d->Fields().size(); ++i) shown += (i ? "|" : "") + Value(*d, static_cast<int>(i));
            const std::string& expected = originals[static_cast<size_t>(r)];
            EXPECT_EQ(shown.substr(shown.find('|')), expected.substr(expected.find('|')));
        }
        again->Close();
        // mdb-export's records, twice as many (a text holding the record
        // separator splits its record the same way in both copies).
        std::vector<std::string> exported = Exported(file, k.table);
        EXPECT_EQ(exported.size(), 2 * Exported(kFixtures + "/" + k.fixture, k.table).size());
        ExpectSoundIndexes(file);
    }
}

// Records whose rows lie behind overflow pointers are edited and deleted
// through the slots the table lists: every record grown (moved again), the
// third deleted, and what remains read the same by our reader and by
// mdb-export.
TEST_F(AccessWrite, OverflowRowsChangeThroughTheirSlots) {
    std::string file = Copy("jet4/overflowTestV2000.mdb");
    auto db = jet::Database::Open(file, false, false);
    auto c = db->OpenCursor("Table1");
    for (int k = 0; !c->Eof(); c->MoveNext(), ++k) {
        c->Edit();
        Set(*c, 8, Text(std::string(40, static_cast<char>('a' + k))));
        c->Update();
    }
    c->SetBookmark(2);  // row3col3, an overflow row
    c->Delete();
    db->Close();
    auto again = jet::Database::Open(file, true, false);
    std::string ours = Rows(*again, "SELECT data1, data3, data10 FROM Table1");
    EXPECT_EQ(ours, "row1col1|<null>|" + std::string(40, 'a') + ";row2col1|row2col3|" + std::string(40, 'b') +
                        ";row4col1|row4col2|" + std::string(40, 'd') + ";<null>|row5col2|" + std::string(40, 'e') +
                        ";<null>|row6col2|" + std::string(40, 'f') + ";row7col1|<null>|" + std::string(40, 'g'));
    again->Close();
    std::vector<std::string> exported = Exported(file, "Table1");
    ASSERT_EQ(exported.size(), 6u) << ::testing::PrintToString(exported);
    EXPECT_EQ(exported[0].substr(exported[0].rfind('|') + 1).size(), 40u);
    EXPECT_EQ(jet::Database::CheckFile(file), std::vector<std::string>());
}

// Memo and OLE values short enough to lie in their row, one long-value
// record, or a chain of them; a replication ID given as text; an edit
// that shortens a memo: read back by our reader and by mdb-export.
TEST_F(AccessWrite, LongValuesAndGuids) {
    for (const char* fixture : {"made/writeRowsV2003.mdb", "made/writeRowsV2010.accdb"}) {
        SCOPED_TRACE(fixture);
        std::string file = Copy(fixture);
        std::string longNote;
        for (int i = 0; i < 3000; ++i) longNote += "長い";  // 12,000 bytes stored: a chain
        std::string mixed = std::string(2000, 'a') + "é";  // 2,001 bytes compressed: one record
        SAFEARRAY* blob = SafeArrayCreateVector(VT_UI1, 0, 5000);
        for (int i = 0; i < 5000; ++i) static_cast<unsigned char*>(blob->pvData)[i] = static_cast<unsigned char>(i * 7);
        VARIANT bytes;
        VariantInit(&bytes);
        bytes.vt = VT_ARRAY | VT_UI1;
        bytes.parray = blob;
        auto db = jet::Database::Open(file, false, false);
        auto c = db->OpenCursor("Notes");
        const std::string notes[] = {"short", mixed, longNote};
        for (int k = 0; k < 3; ++k) {
            c->AddNew();
            Set(*c, 0, Text("row" + std::to_string(k)));
            Set(*c, 7, Text(notes[k]));
            if (k == 2) c->SetValue(8, bytes);
            Set(*c, 9, Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
            c->Update();
        }
        VariantClear(&bytes);
        // The last one's memo made short again, in place.
        c->MoveLast();
        c->Edit();
        Set(*c, 7, Text("now short"));
        c->Update();
        db->Close();

        auto again = jet::Database::Open(file, true, false);
        EXPECT_EQ(Rows(*again, "SELECT Name, Note, Id FROM Notes WHERE Name LIKE 'row*' ORDER BY Name"),
                  "row0|short|{guid {6F9619FF-8B86-D011-B42D-00C04FC964FF}};row1|" + mixed +
                      "|{guid {6F9619FF-8B86-D011-B42D-00C04FC964FF}};row2|now short|{guid {6F9619FF-8B86-D011-B42D-00C04FC964FF}}");
        auto d = again->OpenCursor("SELECT Blob FROM Notes WHERE Name = 'row2'");
        VARIANT read;
        d->GetValue(0, &read);
        ASSERT_EQ(read.vt, VT_ARRAY | VT_UI1);
        ASSERT_EQ(read.parray->rgsabound[0].cElements, 5000u);
        EXPECT_EQ(static_cast<unsigned char*>(read.parray->pvData)[4999], static_cast<unsigned char>(4999 * 7));
        VariantClear(&read);
        again->Close();
        std::vector<std::string> exported = Exported(file, "Notes");
        ASSERT_EQ(exported.size(), 5u);
        EXPECT_NE(exported[2].find(mixed), std::string::npos);
        EXPECT_EQ(jet::Database::CheckFile(file), std::vector<std::string>());
    }
}

// Relationships with referential integrity: a record needs the record its
// foreign key names (3201, naming the referenced table), a referenced key
// keeps its records while they remain (3200, naming theirs), and a change
// a relationship would cascade is refused naming the other table; every
// refusal leaves the file as it was.
TEST_F(AccessWrite, RelationshipsAreEnforced) {
    for (const char* fixture : {"made/relationsV2000.mdb", "made/relationsV2010.accdb"}) {
        SCOPED_TRACE(fixture);
        std::string file = Copy(fixture);
        const std::string original = ReadFile(file);
        auto db = jet::Database::Open(file, false, false);
        auto child = db->OpenCursor("Child");
        auto parent = db->OpenCursor("Parent");
        std::string text;
        child->AddNew();
        Set(*child, 0, Long(12));
        Set(*child, 1, Long(9));
        EXPECT_EQ(ErrorOf([&] { child->Update(); }, &text), jet::kErrRelatedRecordRequired);
        EXPECT_NE(text.find("'Parent'"), std::string::npos) << text;
        EXPECT_EQ(child->EditMode(), 2);
        child->MoveFirst();  // 10, of parent 1
        child->Edit();
        Set(*child, 1, Long(9));
        EXPECT_EQ(ErrorOf([&] { child->Update(); }), jet::kErrRelatedRecordRequired);
        child->CancelUpdate();
        parent->MoveFirst();  // 1, which 10 names
        EXPECT_EQ(ErrorOf([&] { parent->Delete(); }, &text), jet::kErrRelatedRecordsExist);
        EXPECT_NE(text.find("'Child'"), std::string::npos) << text;
        parent->Edit();
        Set(*parent, 0, Long(5));
        EXPECT_EQ(ErrorOf([&] { parent->Update(); }), jet::kErrRelatedRecordsExist);
        parent->CancelUpdate();
        parent->MoveNext();  // 2, whose Cascaded record a delete would take with it
        EXPECT_EQ(ErrorOf([&] { parent->Delete(); }, &text), jet::kErrReadOnly);
        EXPECT_NE(text.find("cascade"), std::string::npos) << text;
        EXPECT_NE(text.find("'Cascaded'"), std::string::npos) << text;
        db->Close();
        EXPECT_EQ(ReadFile(file), original);

        // What the relationships allow.
        db = jet::Database::Open(file, false, false);
        child = db->OpenCursor("Child");
        parent = db->OpenCursor("Parent");
        child->AddNew();
        Set(*child, 0, Long(12));
        Set(*child, 1, Long(3));
        child->Update();
        child->AddNew();
        Set(*child, 0, Long(13));  // no parent named
        child->Update();
        parent->MoveFirst();
        parent->Edit();
        Set(*parent, 1, Long(101));  // not the key
        parent->Update();
        parent->AddNew();
        Set(*parent, 0, Long(4));
        parent->Update();
        parent->MoveLast();
        parent->Delete();
        child->MoveFirst();
        child->Delete();  // a child goes freely
        parent->MoveFirst();
        parent->Delete();  // and then its parent
        db->Close();
        auto again = jet::Database::Open(file, true, false);
        EXPECT_EQ(Rows(*again, "SELECT PID, Code FROM Parent ORDER BY PID"), "2|200;3|300");
        EXPECT_EQ(Rows(*again, "SELECT CID, PID FROM Child ORDER BY CID"), "11|<null>;12|3;13|<null>");
        again->Close();
        ExpectSoundIndexes(file);
    }
}

// The design rules of fields: a new record shows the defaults evaluated
// here, an AutoNumber is handed out at Update, a Required field left Null
// is 3314, a default not evaluated here refuses the record (naming the
// field) unless a value is given; a validation rule refuses the table.
TEST_F(AccessWrite, DesignRulesOfFields) {
    for (const char* fixture : {"made/relationsV2000.mdb", "made/relationsV2010.accdb"}) {
        SCOPED_TRACE(fixture);
        std::string file = Copy(fixture);
        auto db = jet::Database::Open(file, false, false);
        auto c = db->OpenCursor("Rules");
        c->AddNew();
        EXPECT_EQ(Value(*c, 0), "<null>");
        EXPECT_EQ(Value(*c, 2), "7");
        EXPECT_EQ(Value(*c, 3), "none");
        EXPECT_EQ(Value(*c, 4), "-1");  // True
        EXPECT_EQ(Value(*c, 5), "<null>");
        Set(*c, 5, Long(1));
        std::string text;
        EXPECT_EQ(ErrorOf([&] { c->Update(); }, &text), jet::kErrRequired);
        EXPECT_NE(text.find("'Title'"), std::string::npos) << text;
        Set(*c, 1, Text("first"));
        c->Update();
        c->AddNew();
        Set(*c, 1, Text("second"));
        EXPECT_EQ(ErrorOf([&] { c->Update(); }, &text), jet::kErrReadOnly);
        EXPECT_NE(text.find("'Odd'"), std::string::npos) << text;
        Set(*c, 5, Long(2));
        c->Update();
        auto checked = db->OpenCursor("Checked");
        EXPECT_EQ(ErrorOf([&] { checked->AddNew(); }, &text), jet::kErrReadOnly);
        EXPECT_NE(text.find("validation rule >0"), std::string::npos) << text;
        db->Close();
        auto again = jet::Database::Open(file, true, false);
        EXPECT_EQ(Rows(*again, "SELECT * FROM Rules ORDER BY ID"), "1|first|7|none|-1|1;2|second|7|none|-1|2");
        again->Close();
        ExpectSoundIndexes(file);
    }
}

// A Jet 4 file whose pages are RC4-encoded under its database password is
// written encoded: it opens with its password and reads back everywhere.
TEST_F(AccessWrite, AnEncodedJet4FileIsWrittenEncoded) {
    std::string file = Copy("protected/V2000_with-password.mdb");
    auto db = jet::Database::Open(file, false, false, "password");
    auto c = db->OpenCursor("Table1");
    long count = c->TotalCount();
    c->AddNew();
    Set(*c, 0, Long(77));
    Set(*c, 1, Text("暗号化されたページ"));
    c->Update();
    db->Close();
    auto again = jet::Database::Open(file, true, false, "password");
    EXPECT_EQ(again->RowCount("Table1"), count + 1);
    EXPECT_EQ(Rows(*again, "SELECT Data FROM Table1 WHERE ID = 77"), "暗号化されたページ");
    again->Close();
    EXPECT_EQ(Exported(file, "Table1").size(), static_cast<size_t>(count + 1));
    EXPECT_EQ(jet::Database::CheckFile(file, "password"), std::vector<std::string>());
}

// What is not written here is refused with a JetError that names the
// table (or file) and the reason, at AddNew, Edit or Delete, or at Update
// for a file in use; the file stays byte-identical and no companion file
// is left beside it.
TEST_F(AccessWrite, RefusalsLeaveTheFileByteIdentical) {
    struct Case {
        const char* fixture;
        const char* table;
        const char* password;
        // "" plain, "read-only" open, "ldb" lock file, "range" a byte-range lock held on the file,
        // "chmod" read-only file, "1041" its text column's sort order made Japanese
        const char* how;
        long error;
        const char* text;
    } cases[] = {
        {"jet3/testV1997.mdb", "Table1", "", "", jet::kErrReadOnly, "Jet 3"},
        {"protected/office-agile-4.4.accdb", "Table1", "password", "", jet::kErrReadOnly, "encrypted"},
        {"ace/complexDataTestV2010.accdb", "Table1", "", "", jet::kErrReadOnly, "attachment or multi-valued"},
        {"ace/calcFieldTestV2010.accdb", "Table1", "", "", jet::kErrReadOnly, "calculated"},
        {"made/storeContractV2000.mdb", "Staff", "", "read-only", jet::kErrReadOnly, "reading only"},
        {"made/storeContractV2010.accdb", "MSysObjects", "", "", jet::kErrReadOnly, "system table"},
        {"made/storeContractV2000.mdb", "Staff", "", "ldb", jet::kErrFileInUse, ""},
        {"made/storeContractV2010.accdb", "Staff", "", "range", jet::kErrFileInUse, ""},
        {"made/storeContractV2010.accdb", "Staff", "", "chmod", jet::kErrReadOnly, ""},
        {"jet4/testUnicodeCompV2003.mdb", "Table", "", "1041", jet::kErrReadOnly, "index 'Unicode'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.fixture) + " " + k.how);
        std::string file = Copy(k.fixture);
        std::string how = k.how;
        std::string lockFile = file.substr(0, file.rfind('.')) + ".ldb";
        if (how == "ldb") std::ofstream(lockFile) << "";
        if (how == "chmod") {
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
        }
        if (how == "1041") {
            // The column block of Unicode, the indexed Text column (type 0x0A), in the table's
            // definition page: its sort order 1033 (bytes 11 and 12) becomes 1041.
            std::string bytes = ReadFile(file);
            std::u16string name = u"Unicode";
            std::string stored(reinterpret_cast<const char*>(name.data()), name.size() * 2);
            int patched = 0;
            for (size_t page = 0; page + 4096 <= bytes.size(); page += 4096) {
                if (bytes[page] != 0x02 || bytes.substr(page, 4096).find(stored) == std::string::npos) continue;
                for (size_t at = page; at + 25 <= page + 4096; ++at) {
                    if (bytes[at] == 0x0A && bytes[at + 11] == 0x09 && bytes[at + 12] == 0x04) {
                        bytes[at + 11] = 0x11;
                        ++patched;
                    }
                }
            }
            ASSERT_EQ(patched, 1);
            std::ofstream(file, std::ios::binary) << bytes;
        }
        // A lock where programs sharing the file lock its records: far past its end.
        int held = -1;
        if (how == "range") {
            held = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            struct flock fl {};
            fl.l_type = F_RDLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0x10000000;
            fl.l_len = 1;
            ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0);
        }
        const std::string original = ReadFile(file);
        auto db = jet::Database::Open(file, how == "read-only", false, k.password);
        auto c = db->OpenCursor(k.table);
        std::string text;
        long error = ErrorOf([&] { c->AddNew(); }, &text);
        if (error == 0) {
            VARIANT v = Long(123456);
            c->SetValue(0, v);
            error = ErrorOf([&] { c->Update(); }, &text);
            if (error) {
                EXPECT_EQ(c->EditMode(), 2);  // the pending record kept
            }
        }
        EXPECT_EQ(error, k.error) << text;
        EXPECT_NE(text.find(k.text), std::string::npos) << text;
        if (std::string(k.text).size()) {
            EXPECT_NE(text.find(k.table), std::string::npos) << text;
        }
        if (c->EditMode()) c->CancelUpdate();
        // A file in use refuses at the first write, an Edit's Update.
        EXPECT_EQ(ErrorOf([&] {
                      c->Edit();
                      VARIANT v = Long(654321);
                      c->SetValue(0, v);
                      c->Update();
                  }),
                  k.error);
        if (c->EditMode()) c->CancelUpdate();
        EXPECT_EQ(ErrorOf([&] { c->Delete(); }), k.error);
        db->Close();
        if (held >= 0) ::close(held);
        EXPECT_EQ(ReadFile(file), original);
        for (const std::string& companion : jet::Database::FilesOf(file, k.password)) {
            if (companion == file || (how == "ldb" && companion == lockFile)) continue;
            EXPECT_FALSE(Exists(companion)) << companion;
        }
    }
}

}  // namespace
