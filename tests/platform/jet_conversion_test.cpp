// Values that SQL writes into fields: INSERT and UPDATE convert each one to
// its field's type as a recordset does. With dbFailOnError a value that does
// not convert fails the statement (3421, or 3349 out of the field's range)
// and nothing of it is stored; without, the field is set to Null and the
// statement goes on.
#include "tests/platform/dao_fixture.h"

namespace {

class SqlConversion : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        db_ = Create("c.db");
        ASSERT_EQ(Exec(db_.Get(), "CREATE TABLE T (ID LONG, B BYTE, I SHORT, L LONG, S SINGLE, D DOUBLE, "
                                  "C CURRENCY, W DATETIME, Y YESNO, X TEXT(5), M MEMO)"), S_OK);
        ASSERT_EQ(Exec(db_.Get(), "CREATE TABLE One (ID LONG)"), S_OK);
        ASSERT_EQ(Exec(db_.Get(), "INSERT INTO One VALUES (1)"), S_OK);
    }
    void TearDown() override {
        db_.Reset();
        DaoFixture::TearDown();
    }

    // Runs a statement; its error number (0 when it succeeds) and, on an
    // error, its description.
    long Run(const std::string& sql, bool failOnError, std::string* description = nullptr) {
        HRESULT hr = Exec(db_.Get(), sql, failOnError);
        if (hr == S_OK) return 0;
        long number = LastError(description);
        EXPECT_EQ(hr, dao::JetHResult(number)) << sql;
        return number;
    }

    ComPtr<dao::Database> db_;
};

const char* Description(long error) {
    switch (error) {
        case 3349: return "Numeric field overflow.";
        case 3421: return "Data type conversion error.";
        case 3163: return "The field is too small to accept the amount of data you attempted to add. "
                          "Try inserting or pasting less data.";
        default: return "";
    }
}

TEST_F(SqlConversion, EveryFieldTypeByEveryWayOfWriting) {
    struct Case {
        const char* field;
        const char* value;
        long error;          // with dbFailOnError; 0: stored as `stored`
        const char* stored;  // as read back
    } cases[] = {
        {"B", "300", 3349, ""},          {"B", "-1", 3349, ""},           {"B", "255", 0, "255"},
        {"B", "'x'", 3421, ""},          {"I", "70000", 3349, ""},        {"I", "-32769", 3349, ""},
        {"I", "32767", 0, "32767"},      {"I", "1.6", 0, "2"},            {"I", "2.5", 0, "2"},
        {"I", "-3.5", 0, "-4"},          {"I", "'12'", 0, "12"},          {"L", "'bad'", 3421, ""},
        {"L", "99999999999", 3349, ""},  {"L", "'12'", 0, "12"},          {"L", "True", 0, "-1"},
        {"S", "1e39", 3349, ""},         {"S", "'x'", 3421, ""},          {"S", "1.5", 0, "1.5"},
        {"D", "'abc'", 3421, ""},        {"D", "'2.25'", 0, "2.25"},      {"D", "1e300", 0, "1E+300"},
        {"C", "'x'", 3421, ""},          {"C", "1e16", 3349, ""},         {"C", "1.23456", 0, "1.2346"},
        {"W", "'notadate'", 3421, ""},   {"W", "1e10", 3349, ""},         {"W", "'2020-01-02'", 0, "1/2/2020"},
        {"W", "#3/4/2021#", 0, "3/4/2021"}, {"Y", "'abc'", 3421, ""},     {"Y", "5", 0, "-1"},
        {"Y", "0", 0, "0"},          {"X", "'toolong'", 3163, ""},    {"X", "'short'", 0, "short"},
        {"X", "2.0", 0, "2"},            {"M", "0.5", 0, "0.5"},          {"M", "'text'", 0, "text"},
    };
    const std::string prior = "(1, 7, 7, 7, 7, 7, 7, 7, True, 'seven', 'seven')";
    for (const auto& c : cases) {
        const std::string f = c.field, v = c.value, read = "SELECT " + f + " FROM T";
        const struct Form {
            std::string sql;
            bool update;
        } forms[] = {
            {"INSERT INTO T (ID, " + f + ") VALUES (1, " + v + ")", false},
            {"INSERT INTO T (ID, " + f + ") SELECT ID, " + v + " FROM One", false},
            {"UPDATE T SET " + f + " = " + v + " WHERE ID = 1", true},
            {"UPDATE T INNER JOIN One ON T.ID = One.ID SET T." + f + " = " + v, true},
        };
        for (const auto& form : forms) {
            for (bool failOnError : {true, false}) {
                const std::string where = form.sql + (failOnError ? " (dbFailOnError)" : "");
                ASSERT_EQ(Run("DELETE FROM T", true), 0);
                if (form.update) {
                    ASSERT_EQ(Run("INSERT INTO T VALUES " + prior, true), 0);
                }
                const std::string before = Rows(db_.Get(), read);
                std::string description;
                long error = Run(form.sql, failOnError, &description);
                const std::string after = Rows(db_.Get(), read);
                if (c.error == 0) {
                    EXPECT_EQ(error, 0) << where << ": " << description;
                    EXPECT_EQ(after, c.stored) << where;
                    continue;
                }
                if (failOnError) {
                    EXPECT_EQ(error, c.error) << where;
                    EXPECT_EQ(description, Description(c.error)) << where;
                    EXPECT_EQ(after, before) << where;  // nothing of the statement
                } else if (c.error == 3163) {
                    EXPECT_EQ(error, 0) << where << ": " << description;
                    EXPECT_EQ(after, before) << where;  // the row is refused
                } else {
                    EXPECT_EQ(error, 0) << where << ": " << description;
                    EXPECT_EQ(after, f == "Y" ? "0" : "<null>") << where;  // Null (a Yes/No reads No)
                }
            }
        }
    }
}

// A statement of many rows: with dbFailOnError one value that does not
// convert keeps every row out; without, only that field of that row is Null.
TEST_F(SqlConversion, ManyRowsAndFields) {
    ASSERT_EQ(Run("CREATE TABLE Src (ID LONG, Qty DOUBLE, Name TEXT(10))", true), 0);
    for (const char* row : {"1, 5, 'a'", "2, 70000, 'b'", "3, 2.5, 'x'"})
        ASSERT_EQ(Run(std::string("INSERT INTO Src VALUES (") + row + ")", true), 0);
    const std::string copy = "INSERT INTO T (ID, I, X) SELECT ID, Qty, Name FROM Src";
    EXPECT_EQ(Run(copy, true), 3349);
    EXPECT_EQ(Rows(db_.Get(), "SELECT count(*) FROM T"), "0");
    EXPECT_EQ(Run(copy, false), 0);
    EXPECT_EQ(Rows(db_.Get(), "SELECT ID, I, X FROM T ORDER BY ID"), "1|5|a;2|<null>|b;3|2|x");
    EXPECT_EQ(Run("UPDATE T SET I = 10, B = ID * 100", true), 3349);  // 300 is no Byte
    EXPECT_EQ(Rows(db_.Get(), "SELECT ID, I, B FROM T ORDER BY ID"), "1|5|<null>;2|<null>|<null>;3|2|<null>");
    EXPECT_EQ(Run("UPDATE T SET I = 10, B = ID * 100", false), 0);
    EXPECT_EQ(Rows(db_.Get(), "SELECT ID, I, B FROM T ORDER BY ID"), "1|10|100;2|10|200;3|10|<null>");
    // Without a list of fields the values go into the table's fields in order;
    // SELECT * copies the fields of the same names.
    ASSERT_EQ(Run("DELETE FROM T", true), 0);
    const std::string rest = ", 1, 1, 1, 1, 1, 1, 1, 'a', 'b')";
    EXPECT_EQ(Run("INSERT INTO T VALUES (1, 300" + rest, true), 3349);
    EXPECT_EQ(Run("INSERT INTO T VALUES (1, 3, 'x'" + rest.substr(3), true), 3421);
    EXPECT_EQ(Run("INSERT INTO T VALUES (1, 3, '4'" + rest.substr(3), true), 0);
    ASSERT_EQ(Run("CREATE TABLE Named (X TEXT(10), I TEXT(10), ID LONG)", true), 0);
    ASSERT_EQ(Run("INSERT INTO Named VALUES ('y', '70000', 2)", true), 0);
    EXPECT_EQ(Run("INSERT INTO T SELECT * FROM Named", true), 3349);
    ASSERT_EQ(Run("UPDATE Named SET I = '6.5'", true), 0);
    EXPECT_EQ(Run("INSERT INTO T SELECT * FROM Named", true), 0);
    EXPECT_EQ(Rows(db_.Get(), "SELECT ID, B, I, X FROM T ORDER BY ID"), "1|3|4|a;2|<null>|6|y");
}

// Through a link the values are converted for the back-end's fields.
TEST_F(SqlConversion, ThroughALink) {
    {
        ComPtr<dao::Database> back = Create("back.db");
        ASSERT_EQ(Exec(back.Get(), "CREATE TABLE Item (N SHORT, Name TEXT(3))"), S_OK);
        back->Close();
    }
    BSTR name = B("Linked"), connect = B(";DATABASE=" + Path("back.db")), source = B("Item");
    ComPtr<dao::TableDef> def;
    ASSERT_EQ(db_->CreateTableDef(Str(name), Long(0), Str(source), Str(connect), def.Receive()), S_OK);
    SysFreeString(name);
    SysFreeString(connect);
    SysFreeString(source);
    ComPtr<dao::TableDefs> defs;
    db_->get_TableDefs(defs.Receive());
    ComPtr<IDispatch> dispatch;
    def->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid());
    ASSERT_EQ(defs->Append(dispatch.Get()), S_OK);
    EXPECT_EQ(Run("INSERT INTO Linked (N) VALUES (70000)", true), 3349);
    EXPECT_EQ(Run("INSERT INTO Linked (N, Name) VALUES (1.5, 'abc')", true), 0);
    EXPECT_EQ(Rows(db_.Get(), "SELECT N, Name FROM Linked"), "2|abc");
    EXPECT_EQ(Run("UPDATE Linked SET N = 'x'", true), 3421);
    EXPECT_EQ(Run("UPDATE Linked SET N = 'x'", false), 0);
    EXPECT_EQ(Rows(db_.Get(), "SELECT N, Name FROM Linked"), "<null>|abc");
}

// A field that must hold a value refuses the row whose value went Null.
TEST_F(SqlConversion, ARequiredFieldRefusesTheRow) {
    ASSERT_EQ(Run("CREATE TABLE R (ID LONG, N SHORT NOT NULL)", true), 0);
    EXPECT_EQ(Run("INSERT INTO R (ID, N) SELECT 1, 70000 FROM One UNION ALL SELECT 2, 3 FROM One", true), 3349);
    EXPECT_EQ(Rows(db_.Get(), "SELECT count(*) FROM R"), "0");
    EXPECT_EQ(Run("INSERT INTO R (ID, N) SELECT 1, 70000 FROM One UNION ALL SELECT 2, 3 FROM One", false), 0);
    EXPECT_EQ(Rows(db_.Get(), "SELECT ID, N FROM R"), "2|3");
    EXPECT_EQ(Run("UPDATE R SET N = 'x'", false), 0);
    EXPECT_EQ(Rows(db_.Get(), "SELECT ID, N FROM R"), "2|3");
    std::string description;
    EXPECT_EQ(Run("INSERT INTO R (ID) VALUES (3)", true, &description), 3314);
    EXPECT_EQ(description, "The field 'N' cannot contain a Null value because the Required property for this field "
                           "is set to True. Enter a value in this field.");
}

// Every field of a primary key is required, also when the key is named in
// a clause of its own.
TEST_F(SqlConversion, FieldsOfAKeyOfSeveralFieldsAreRequired) {
    ASSERT_EQ(Run("CREATE TABLE K (A LONG, B TEXT(5), C LONG, CONSTRAINT pk PRIMARY KEY (a, B))", true), 0);
    EXPECT_EQ(Run("INSERT INTO K (A, B, C) VALUES (1, 'x', 1)", true), 0);
    EXPECT_EQ(Run("INSERT INTO K (A, C) VALUES (2, 2)", true), 3314);
    EXPECT_EQ(Run("INSERT INTO K (B, C) VALUES ('y', 3)", true), 3314);
    EXPECT_EQ(Run("UPDATE K SET A = 'not a number'", false), 0);  // the Null would break the key: the row is kept
    EXPECT_EQ(Rows(db_.Get(), "SELECT A, B, C FROM K"), "1|x|1");
}

}  // namespace
