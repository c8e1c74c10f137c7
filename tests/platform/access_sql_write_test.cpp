// SQL's INSERT, UPDATE and DELETE on the local tables of real Jet 4 and ACE
// files (copies of the fixtures, and files access-oracle makes): the
// records each statement changes, read back through our reader and the
// independent ones (real_readers.h); one statement is one change, so that a failing one
// leaves the file byte for byte as it was, or the transaction as it was;
// without dbFailOnError a value that does not convert is Null and a record
// that breaks a rule is skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"
#include "platform/jet/seam/jet_error.h"
#include "tests/platform/command_output.h"
#include "tests/support/real_readers.h"
#include "tests/support/access_oracle.h"

namespace {

using real_readers::Cell;
using real_readers::ReadersAgree;

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

long ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const jet::JetError& e) {
        return e.Number();
    }
    return 0;
}

std::string Text(const VARIANT& v) {
    if (v.vt == VT_NULL) return "";
    if (v.vt == VT_BSTR) return jet::Utf8FromBstr(v.bstrVal);
    VARIANT s;
    VariantInit(&s);
    if (VariantChangeType(&s, &v, 0, VT_BSTR) != S_OK) return "vt" + std::to_string(v.vt);
    std::string out = jet::Utf8FromBstr(s.bstrVal);
    VariantClear(&s);
    return out;
}

// A table's records as our reader gives them, fields joined by '|', sorted.
std::vector<std::string> Rows(jet::Database& db, const std::string& table) {
    std::vector<std::string> rows;
    for (auto c = db.OpenCursor(table); !c->Eof(); c->MoveNext()) {
        std::string row;
        for (size_t i = 0; i < c->Fields().size(); ++i) {
            VARIANT v;
            c->GetValue(static_cast<int>(i), &v);
            row += (i ? "|" : "") + Text(v);
            VariantClear(&v);
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The same table as libmdb reads it (its own number formats).
std::vector<std::string> MdbRows(const std::string& file, const std::string& table) {
    std::string out = CommandOutput("mdb-export -H -Q -d '|' -R '\\n' '" + file + "' '" + table + "' 2>/dev/null");
    std::vector<std::string> rows;
    size_t pos = 0, end;
    while ((end = out.find('\n', pos)) != std::string::npos) {
        rows.push_back(out.substr(pos, end - pos));
        pos = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// access-oracle, the independent writer and index checker; empty where it
// cannot run (no Java, or not on this machine).
std::string Oracle() { return AccessOracle(); }

class AccessSqlWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/access-sql-write-XXXXXX";
        dir_ = mkdtemp(tmpl);
        unsetenv("TARNWICK_PATH_MAP");
    }
    void TearDown() override {
        unsetenv("TARNWICK_PATH_MAP");
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }
    std::string Copy(const std::string& fixture) {
        std::string to = dir_ + "/" + fixture.substr(fixture.rfind('/') + 1);
        std::ofstream(to, std::ios::binary) << ReadFile(kFixtures + "/" + fixture);
        return to;
    }
    static std::shared_ptr<jet::Database> Writable(const std::string& path) {
        return jet::Database::Open(path, false, false);
    }
    std::string dir_;
};

// Each kind of statement on tables without indexes, then the stored action
// queries by name; our reader and libmdb read the same records.
TEST_F(AccessSqlWrite, StatementsChangeRecords) {
    std::string path = Copy("jet4/queryTestV2003.mdb");
    auto db = Writable(path);
    struct Step {
        const char* sql;
        long changed;
    } steps[] = {
        {"INSERT INTO Table1 VALUES ('a', 'b', 'c')", 1},
        {"INSERT INTO Table1 (col1, col3) VALUES ('d', 'e')", 1},
        {"INSERT INTO Table2 SELECT * FROM Table1", 2},
        {"INSERT INTO Table2 (col1) SELECT col3 FROM Table1 WHERE col1 = 'a'", 1},
        {"UPDATE Table1 SET col2 = 'B' WHERE col1 = 'a'", 1},
        {"UPDATE Table1 INNER JOIN Table2 ON Table1.col1 = Table2.col1 SET Table1.col3 = Table2.col3 & '!'", 2},
        {"DELETE FROM Table2 WHERE col1 = 'c'", 1},
        {"DELETE Table2.* FROM Table2 INNER JOIN Table1 ON Table2.col1 = Table1.col1 WHERE Table1.col2 IS NULL", 1},
        {"UPDATE Table2 SET col2 = Null, col3 = col3 & col3", 1},
        // DELETE Table1.col1, ... FROM Table1 WHERE col1 > "blah"
        {"DeleteQuery", 1},
    };
    for (const Step& s : steps) EXPECT_EQ(db->Execute(s.sql, true), s.changed) << s.sql;
    std::vector<std::string> table1{"a|B|c!"}, table2{"a||cc"};
    EXPECT_EQ(Rows(*db, "Table1"), table1);
    EXPECT_EQ(Rows(*db, "Table2"), table2);
    // A stored update query asks for its parameter.
    EXPECT_EQ(ErrorOf([&] { db->Execute("UpdateQuery", true); }), jet::kErrTooFewParameters);
    db->Close();
    EXPECT_TRUE(ReadersAgree(path, "Table1", {{"a", "B", "c!"}}));
    EXPECT_TRUE(ReadersAgree(path, "Table2", {{"a", Cell(), "cc"}}));
}

// One statement is one change, on a table with a primary key in a Jet 4 and
// an ACE file: a statement that fails half-way leaves the file byte for
// byte as it was, outside a transaction and inside one; without
// dbFailOnError a duplicate key skips the record and a value that does not
// convert is Null.
TEST_F(AccessSqlWrite, OneStatementIsOneChange) {
    for (const char* fixture : {"made/storeContractV2000.mdb", "made/storeContractV2010.accdb"}) {
        SCOPED_TRACE(fixture);
        std::string path = Copy(fixture);
        std::string before = ReadFile(path);
        // 11 and 12 go in before 1 breaks the key.
        const std::string copy = "INSERT INTO Staff (ID, Name) SELECT IIf(ID = 3, 1, ID + 10), Name FROM Staff";
        {
            auto db = Writable(path);
            EXPECT_EQ(ErrorOf([&] { db->Execute(copy, true); }), jet::kErrDuplicateKey);
            EXPECT_EQ(ErrorOf([&] { db->Execute("UPDATE Staff SET Age = 'old' WHERE ID = 1", true); }),
                      jet::kErrConversion);
            EXPECT_EQ(db->RowCount("Staff"), 3);
        }
        EXPECT_EQ(ReadFile(path), before);
        {
            // In a transaction: the failed statement goes, the one before stays.
            auto db = Writable(path);
            db->BeginTrans();
            EXPECT_EQ(db->Execute("INSERT INTO Staff (ID, Name) VALUES (20, 'kept')", true), 1);
            EXPECT_EQ(ErrorOf([&] { db->Execute(copy, true); }), jet::kErrDuplicateKey);
            db->CommitTrans();
            EXPECT_EQ(Rows(*db, "Staff").size(), 4u);
            db->BeginTrans();
            EXPECT_EQ(db->Execute("DELETE FROM Staff WHERE ID = 20", true), 1);
            db->Rollback();
        }
        std::vector<std::string> rows = MdbRows(path, "Staff");
        EXPECT_EQ(rows.size(), 4u);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("20|kept|", 0) == 0; }), 1);
        {
            auto db = Writable(path);
            EXPECT_EQ(db->Execute("DELETE FROM Staff WHERE ID = 20", true), 1);
            EXPECT_EQ(db->Execute(copy, false), 2);  // 1 is skipped
            EXPECT_EQ(db->Execute("UPDATE Staff SET Age = 'old', Name = 'Y' WHERE ID = 11", false), 1);
            std::vector<std::string> ours = Rows(*db, "Staff");
            EXPECT_EQ(ours.size(), 5u);
            EXPECT_NE(std::find(ours.begin(), ours.end(), "11|Y||"), ours.end());  // Age Null, Pay Null
        }
        EXPECT_TRUE(ReadersAgree(path, "Staff",
                                 {{"1", "太郎", "30", "12.5"}, {"2", "花子", "25", Cell()}, {"3", "次郎", Cell(), "7"},
                                  {"11", "Y", Cell(), Cell()}, {"12", "花子", Cell(), Cell()}}));
    }
}

// What is not written: a file opened read-only, a system table, a link
// (whose back-end is another file), definitions; the file stays as it was.
TEST_F(AccessSqlWrite, WhatIsNotWritten) {
    std::string back = Copy("made/storeContractV2000.mdb");
    std::string front = Copy("made/storeContractFrontV2000.mdb");
    setenv("TARNWICK_PATH_MAP", ("C:\\contract=" + dir_).c_str(), 1);
    std::string backBefore = ReadFile(back), frontBefore = ReadFile(front);
    {
        auto db = jet::Database::Open(back, true, false);
        EXPECT_EQ(ErrorOf([&] { db->Execute("DELETE FROM Staff", true); }), jet::kErrReadOnly);
    }
    {
        auto db = Writable(front);
        EXPECT_EQ(ErrorOf([&] { db->Execute("DELETE FROM Staff", true); }), jet::kErrReadOnly);
        EXPECT_EQ(ErrorOf([&] { db->Execute("UPDATE MSysObjects SET Name = 'x' WHERE 1 = 0", true); }),
                  jet::kErrReadOnly);
        EXPECT_EQ(ErrorOf([&] { db->Execute("CREATE TABLE T (A LONG)", true); }), jet::kErrReadOnly);
    }
    EXPECT_EQ(ReadFile(back), backBefore);
    EXPECT_EQ(ReadFile(front), frontBefore);
}

// On a file that an independent writer made (an AutoNumber key and an
// indexed text field): every index still holds every record after our
// statements, as access-oracle walks them.
TEST_F(AccessSqlWrite, IndexesStayWhole) {
    std::string oracle = Oracle();
    if (oracle.empty()) GTEST_SKIP() << "access-oracle or Java is not here";
    struct Kind {
        const char* format;
        const char* name;
    } kinds[] = {{"V2003", "rows.mdb"}, {"V2010", "rows.accdb"}};
    for (const Kind& k : kinds) {
        const std::string format = k.format;
        SCOPED_TRACE(format);
        std::string path = dir_ + "/" + k.name;
        ASSERT_EQ(std::system(("'" + oracle + "' make-rows '" + path + "' " + format + " 200 7 >/dev/null 2>&1").c_str()), 0);
        {
            auto db = Writable(path);
            EXPECT_EQ(db->Execute("INSERT INTO Rows (Name, Qty) SELECT Name & ' again', Qty + 1 FROM Rows WHERE ID <= 50", true), 50);
            EXPECT_EQ(db->Execute("UPDATE Rows SET Name = 'Zed ' & Name WHERE ID MOD 3 = 0", true), 83);
            EXPECT_EQ(db->Execute("DELETE FROM Rows WHERE ID MOD 7 = 0", true), 35);
            EXPECT_EQ(db->RowCount("Rows"), 215);
        }
        real_readers::OracleCheck check = real_readers::CheckWithOracle(path);
        EXPECT_TRUE(check.ran && check.ok) << check.output;
        real_readers::Comparison same = real_readers::CompareWithOurs(path, "Rows");
        EXPECT_TRUE(same.agree) << same.differences;
        EXPECT_EQ(MdbRows(path, "Rows").size(), 215u);
    }
}

}  // namespace
