// The independent readers of real files that the tests of writing compare
// with (tests/support/real_readers.h), proven on the fixtures: on every
// local table of every fixture they give the rows our reader gives, but
// where a reader is known not to read a table (listed here, with why); the
// values of every type in their comparable form; the types a reader does
// not read, recorded; and an assertion that fails, naming each reader, on
// rows that differ from what the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "tests/support/real_readers.h"

using namespace real_readers;

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";

const char* const kFiles[] = {
    "ace/testEmoticonsV2010.accdb",  "ace/complexDataTestV2010.accdb",     "ace/calcFieldTestV2010.accdb",
    "ace/extDateTestV2019.accdb",    "ace/fixedColumnsV2016.accdb",        "ace/typedValuesV2016.accdb",
    "jet3/testV1997.mdb",            "jet3/queryTestV1997.mdb",            "jet3/fixedColumnsV1997.mdb",
    "jet4/testUnicodeCompV2003.mdb", "jet4/overflowTestV2000.mdb",         "jet4/queryTestV2003.mdb",
    "jet4/delTestV2000.mdb",         "jet4/fixedColumnsV2000.mdb",         "made/storeContractFrontV2000.mdb",
    "made/textspec-front.mdb",       "made/storeContractV2010.accdb",      "made/crosstabV2003.mdb",
    "made/storeContractV2000.mdb",   "linked/linkerTestV2007.accdb",       "linked/linkee1.mdb",
    "linked/odbcLinkerTestV2007.accdb", "linked/linkee2.mdb",              "linked/linkeeTest.accdb",
};

// Tables a reader is known to read otherwise than the file holds them.
struct Known {
    const char* file;
    const char* table;
    Reader reader;
    const char* why;
};
const Known kKnown[] = {
    {"ace/calcFieldTestV2010.accdb", "Table1", Reader::kMdbExport, "calculated fields read as plain stored bytes"},
    {"ace/calcFieldTestV2010.accdb", "Table1", Reader::kMdbReader, "calculated fields read as plain stored bytes"},
    {"ace/extDateTestV2019.accdb", "Table1", Reader::kMdbExport, "a calculated date read as plain stored bytes"},
    {"ace/extDateTestV2019.accdb", "Table1", Reader::kMdbReader, "a calculated date read as plain stored bytes"},
    {"ace/complexDataTestV2010.accdb", "Table1", Reader::kMdbReader, "fails on a multi-valued field"},
};

}  // namespace

TEST(RealReaders, AgreeWithOursOnEveryFixtureTable) {
    std::string oracleMissing;
    bool oracle = OracleAvailable(&oracleMissing);
    if (!oracle) std::printf("access-oracle left out: %s\n", oracleMissing.c_str());
    for (const char* f : kFiles) {
        std::string file = kFixtures + f;
        for (const jet::ObjectInfo& t : jet::Database::Open(file, true, false)->Tables()) {
            if (t.kind != jet::ObjectKind::kTable) continue;
            SCOPED_TRACE(std::string(f) + " " + t.name);
            Comparison c = CompareWithOurs(file, t.name);
            std::set<Reader> known;
            for (const Known& k : kKnown) {
                if (f == std::string(k.file) && t.name == k.table) known.insert(k.reader);
            }
            EXPECT_EQ(std::set<Reader>(c.differing.begin(), c.differing.end()), known) << c.differences;
        }
    }
}

// Every type in its comparable form, as every reader gives it, and what a
// reader does not read said in the notes.
TEST(RealReaders, GiveEveryTypeInOneForm) {
    struct Case {
        const char* file;
        const char* table;
        Rows rows;
        std::vector<std::string> notes;  // mdb-export's and mdb-reader's
    };
    const Case cases[] = {
        {"ace/typedValuesV2016.accdb", "Typed",
         {{"1", "ACED000574000461626364", "123456789012345678", "1234567890123", "-12.3456", "1899-12-29 06:00:00", "true",
           "x,y \"q\""},
          {"2", {}, {}, {}, {}, {}, "false", {}}},
         {"mdb-export does not read Big: libmdb reads no Large Number",
          "mdb-export does not read At: libmdb reads no date before 1899-12-30",
          "mdb-reader does not read At: mdb-reader counts the time of a day before 1899-12-30 backwards"}},
        // Text, Byte, Integer, Long, Double, Date/Time, Currency, Yes/No.
        {"jet3/testV1997.mdb", "Table1",
         {{"a", "b", "0", "0", "0", "0", "1981-12-12 00:00:00", "0", "false"},
          {"abcdefg", "hijklmnop", "2", "222", "333333333", "444.555", "1974-09-21 00:00:00", "3.5", "true"}},
         {}},
        // Single.
        {"jet4/fixedColumnsV2000.mdb", "Fixed",
         {{"1", "0", "0", "true"}, {"2", "0.15", "2.5", "false"}, {"3", {}, {}, "true"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table);
        std::string file = kFixtures + c.file;
        EXPECT_TRUE(ReadersAgree(file, c.table, c.rows));
        std::vector<std::string> notes;
        for (const std::string& n : Compare(file, c.table, c.rows).notes) {
            if (n.rfind("mdb-", 0) == 0) notes.push_back(n);
        }
        EXPECT_EQ(notes, c.notes);
    }
}

// Rows that are not what the file holds fail the assertion, which names
// every reader (and the row each reads instead).
TEST(RealReaders, ADifferenceFailsNamingEachReader) {
    std::string file = kFixtures + "jet3/testV1997.mdb";
    Rows rows = Read(Reader::kOurs, file, "Table1").rows;
    ASSERT_EQ(rows.size(), 2u);
    rows[1][5] = "444.556";
    ::testing::AssertionResult r = ReadersAgree(file, "Table1", rows);
    ASSERT_FALSE(r);
    std::string message = r.message();
    for (Reader reader : kAllReaders) {
        if (reader == Reader::kAccessOracle && !OracleAvailable()) continue;
        EXPECT_NE(message.find(std::string(NameOf(reader)) + " differs"), std::string::npos) << NameOf(reader);
    }
    EXPECT_NE(message.find("\"444.555\""), std::string::npos) << message;
}
