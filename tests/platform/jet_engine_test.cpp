// The database engine through the data access objects: files, dynasets,
// SQL, errors, types, defaults, stored queries, locking and durability.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/sql/jet_functions.h"
#include "tests/platform/dao_fixture.h"

namespace {

// Runs the database engine end to end through its data access objects and checks values as text,
// failures as HRESULTs and the error list behind them. Tests build a file with Create or Sample,
// change it with Exec and read it back with Rows, which joins fields with "|" and records with
// ";", shows a Null as "<null>" and a failed query as "<error N>". Where the disk itself matters,
// a test opens the same file with plain sqlite3 or rewrites its bytes. The engine's error list and
// transaction level outlive a single call, so the order of calls within a test counts.
class JetEngine : public DaoFixture {
protected:
    // A database "t.db" with a table of six mixed fields and three rows.
    ComPtr<dao::Database> Sample() {
        // Tests fetch the fields of this table by position: 0 ID, 1 名前, 2 Age, 3 Born, 4 Active, 5
        // Pay. Adding a field in front of or between them, or reordering them, breaks those tests.
        ComPtr<dao::Database> db = Create("t.db");
        // EXPECT and not ASSERT in this helper: the ASSERT macros return without a value, which
        // does not compile in a function that returns a ComPtr. The length 10 and NOT NULL on 名前
        // are what the tests of refused values run into.
        EXPECT_EQ(Exec(db.Get(), "CREATE TABLE [社員] (ID COUNTER PRIMARY KEY, [名前] TEXT(10) NOT NULL, "
                                 "Age LONG, Born DATETIME, Active YESNO, Pay CURRENCY)"), S_OK);
        // Record 1, with a value in each field. Age 30 is the one the join test matches, and 12.5
        // is read back as the currency value.
        EXPECT_EQ(Exec(db.Get(), "INSERT INTO [社員] ([名前], Age, Born, Active, Pay) VALUES ('太郎', 30, #1/2/1990#, True, 12.5)"), S_OK);
        // Names without brackets and text in double quotes are accepted too. Born and Pay stay
        // Null in this record 2.
        EXPECT_EQ(Exec(db.Get(), "INSERT INTO 社員 (名前, Age, Active) VALUES (\"花子\", 25, False)"), S_OK);
        // Record 3 has a name alone. Its Null Age is what queries with "Age IS NULL" pick out, for
        // example to get from three records to two.
        EXPECT_EQ(Exec(db.Get(), "INSERT INTO 社員 (名前) VALUES ('次郎')"), S_OK);
        return db;
    }
};

TEST_F(JetEngine, FileIsAnOrdinarySqliteDatabaseWithTheCatalogue) {
    {
        // The inner block closes and releases the engine's database before plain SQLite opens the
        // same file, so what is read next is what reached the disk.
        ComPtr<dao::Database> db = Sample();
        db->Close();
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("t.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Gives the first column of the first row as text, or an empty string when the query yields no
    // row. Numbers are therefore compared as strings, such as "3".
    auto scalar = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, sql, -1, &s, nullptr);
        std::string out = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
        sqlite3_finalize(s);
        return out;
    };
    EXPECT_EQ(scalar("SELECT count(*) FROM \"社員\""), "3");
    EXPECT_EQ(scalar("SELECT \"名前\" FROM \"社員\" WHERE Age = 25"), "花子");
    // The catalogue keeps the field's type number and its declared length: type 10 is text, the
    // same number get_Type reports for this field, and the second 10 comes from TEXT(10).
    EXPECT_EQ(scalar("SELECT Type || '/' || Size FROM MSysColumns WHERE Name = '名前'"), "10/10");
    // The catalogue lists its own tables beside the user's, so adding another system table changes
    // this count.
    EXPECT_EQ(scalar("SELECT count(*) FROM MSysObjects WHERE Name LIKE 'MSys%'"), "3");
    sqlite3_close(raw);

    // A new engine reads back what was written.
    ComPtr<dao::Database> again;
    ASSERT_EQ(OpenDb(Path("t.db"), &again), S_OK);
    // Ordering by ID gives the order of insertion, as the counter numbered the records 1 to 3.
    EXPECT_EQ(Rows(again.Get(), "SELECT 名前 FROM 社員 ORDER BY ID"), "太郎;花子;次郎");
    ComPtr<dao::TableDefs> defs;
    again->get_TableDefs(defs.Receive());
    ComPtr<dao::TableDef> sys;
    // The caller owns the name it passes in and frees it after the call, here and wherever a test
    // makes a string with B.
    BSTR name = B("MSysObjects");
    ASSERT_EQ(defs->get_Item(Str(name), sys.Receive()), S_OK);
    SysFreeString(name);
    LONG attributes = 0;
    sys->get_Attributes(&attributes);
    // Attributes is a set of flags, so the system bit is masked out and not compared with the
    // whole value.
    EXPECT_NE(attributes & dao::dbSystemObject, 0);
}

// For each file that cannot be opened, four things must hold: the HRESULT carries the error
// number, no database object comes back, the error list has the same number with the file's name
// in its text, and the bytes on disk are as before.
TEST_F(JetEngine, BadFilesGiveTheirErrorsAndStayUnchanged) {
    WriteFile(Path("empty.db"), "");
    WriteFile(Path("text.db"), "just some text, not a database at all\n");
    { Create("good.db"); }
    std::string good = ReadFile(Path("good.db"));
    // A SQLite header is 100 bytes long, so this file begins like a real database but has nothing
    // after the header. Looking at the header alone would accept it.
    WriteFile(Path("truncated.db"), good.substr(0, 100));
    sqlite3* other = nullptr;
    // A sound SQLite database, made without the engine and so lacking its catalogue. It gets the
    // same 3343 as a file that is no database at all.
    sqlite3_open(Path("other.db").c_str(), &other);
    sqlite3_exec(other, "CREATE TABLE x (a)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    mkdir(Path("folder.db").c_str(), 0755);
    ASSERT_EQ(mkfifo(Path("fifo.db").c_str(), 0644), 0);  // opening it for reading would wait for a writer
    // The number depends on what stands at the path: nothing gives 3024, something other than a
    // regular file 3044, and a regular file with unsuitable content 3343.
    struct Case {
        const char* file;
        long error;
    } cases[] = {{"missing.db", 3024}, {"folder.db", 3044},    {"fifo.db", 3044}, {"empty.db", 3343},
                 {"text.db", 3343},    {"truncated.db", 3343}, {"other.db", 3343}};
    for (const auto& c : cases) {
        struct stat st;
        // Despite its name this is true for the FIFO as well, being true for whatever exists and
        // is not a regular file. Such entries are not read back, since a directory has no bytes to
        // compare and the FIFO would block.
        bool folder = stat(Path(c.file).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        std::string before = folder ? "" : ReadFile(Path(c.file));
        ComPtr<dao::Database> db;
        EXPECT_EQ(OpenDb(Path(c.file), &db), dao::JetHResult(c.error)) << c.file;
        EXPECT_FALSE(db) << c.file;
        std::string description;
        EXPECT_EQ(LastError(&description), c.error) << c.file;
        EXPECT_NE(description.find(c.file), std::string::npos) << description;
        if (!folder) {
            EXPECT_EQ(ReadFile(Path(c.file)), before) << c.file;
        }
    }
    ComPtr<dao::Database> db;
    BSTR path = B(Path("good.db"));
    // CreateDatabase does not overwrite: a path that already holds a file is refused with 3204.
    // Tests that need the same name twice must remove the file first.
    EXPECT_EQ(engine_->CreateDatabase(path, nullptr, Missing(), db.Receive()), dao::JetHResult(3204));
    SysFreeString(path);
}

// What a dynaset does (moves, Bof and Eof, counts, 3021) is the engine's
// contract, run over every store in store_contract_test.cpp; here, how the
// objects show it: the properties, the failure's HRESULT and the error in
// the collection.
TEST_F(JetEngine, DynasetStateAndFailuresThroughTheObjects) {
    ComPtr<dao::Database> db = Sample();
    ComPtr<dao::Recordset> rs;
    // A bare table name serves as the source, without a SELECT. A source with records opens
    // standing on the first one, so neither BOF nor EOF is set.
    ASSERT_EQ(OpenRs(db.Get(), "社員", &rs), S_OK);
    VARIANT_BOOL bof = VARIANT_TRUE, eof = VARIANT_TRUE;
    rs->get_BOF(&bof);
    rs->get_EOF(&eof);
    EXPECT_FALSE(bof || eof);
    // MoveLast comes before the count because a dynaset's RecordCount covers the records reached
    // so far, and is the full number once the last one has been visited.
    EXPECT_EQ(rs->MoveLast(), S_OK);
    LONG count = 0;
    rs->get_RecordCount(&count);
    EXPECT_EQ(count, 3);
    // The first step past the last record succeeds and sets EOF. The next one, starting from EOF,
    // is the failure with 3021.
    EXPECT_EQ(rs->MoveNext(), S_OK);
    rs->get_EOF(&eof);
    EXPECT_TRUE(eof);
    EXPECT_EQ(rs->MoveNext(), dao::JetHResult(3021));
    EXPECT_EQ(LastError(), 3021);

    EXPECT_EQ(Exec(db.Get(), "CREATE TABLE Empty (A LONG)"), S_OK);
    ComPtr<dao::Recordset> empty;
    ASSERT_EQ(OpenRs(db.Get(), "Empty", &empty), S_OK);
    empty->get_BOF(&bof);
    empty->get_EOF(&eof);
    // With no records both ends are true at once, which is how a caller tells an empty source from
    // one standing at either end.
    EXPECT_TRUE(bof && eof);
    EXPECT_EQ(empty->MoveFirst(), dao::JetHResult(3021));
}

// A dynaset's records are those of its open, whoever changes the table
// while it stands on its first record: this connection or another one. One
// added since is not among them, one deleted since still is; reading them
// in another order reads the same ones.
TEST_F(JetEngine, ADynasetKeepsTheRecordsOfItsOpen) {
    // Each case makes the same change but varies who makes it and in which direction the records
    // are read afterwards, because a reader could take its list of records lazily and in reading
    // order.
    struct Case {
        const char* name;
        bool otherConnection;
        bool walkBackwards;
    } cases[] = {{"this connection", false, false}, {"another connection", true, false},
                 {"another connection, read from the end", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sample creates t.db again in each pass, and CreateDatabase refuses a path that exists.
        std::remove(Path("t.db").c_str());
        ComPtr<dao::Database> db = Sample();
        ComPtr<dao::Recordset> rs;
        ASSERT_EQ(OpenRs(db.Get(), "社員", &rs), S_OK);
        // Reading a value puts the dynaset firmly on its first record before the table changes.
        // The change must come after this line for the test to mean anything.
        EXPECT_EQ(Value(rs.Get(), 1), "太郎");
        // The sqlite3_exec call takes both statements in one string. The engine's own connection
        // is given the same two one at a time.
        const char* change = "DELETE FROM 社員 WHERE 名前 = '次郎'; INSERT INTO 社員 (名前) VALUES ('四郎')";
        if (c.otherConnection) {
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(Path("t.db").c_str(), &other), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(other, change, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
        } else {
            EXPECT_EQ(Exec(db.Get(), "DELETE FROM 社員 WHERE 名前 = '次郎'"), S_OK);
            EXPECT_EQ(Exec(db.Get(), "INSERT INTO 社員 (名前) VALUES ('四郎')"), S_OK);
        }
        std::vector<std::string> seen;
        VARIANT_BOOL end = VARIANT_FALSE;
        if (c.walkBackwards) {
            rs->MoveLast();
            // The end flag is fetched once before the loop and again after each move, so the body
            // runs only while there is a current record.
            for (rs->get_BOF(&end); !end; rs->get_BOF(&end)) {
                // Inserting at the front turns the backward walk into forward order, so the same
                // checks by position serve both directions.
                seen.insert(seen.begin(), Value(rs.Get(), 1));
                rs->MovePrevious();
            }
        } else {
            for (rs->get_EOF(&end); !end; rs->get_EOF(&end)) {
                seen.push_back(Value(rs.Get(), 1));
                rs->MoveNext();
            }
        }
        // The deleted record reads as deleted, or as it was while the
        // reading holds on to the snapshot of the open.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], "太郎");
        EXPECT_EQ(seen[1], "花子");
        if (!c.otherConnection) EXPECT_EQ(seen[2], "<error>");
        else EXPECT_TRUE(seen[2] == "<error>" || seen[2] == "次郎") << seen[2];
        // The count stays that of the open: the deleted 次郎 still counts and the added 四郎 does not,
        // which makes 3 either way.
        LONG count = 0;
        rs->MoveLast();
        rs->get_RecordCount(&count);
        EXPECT_EQ(count, 3);
        // A query opened now sees the table as it is. 四郎 comes last because its ID is higher than
        // those of the two records that remain.
        EXPECT_EQ(Rows(db.Get(), "SELECT 名前 FROM 社員 ORDER BY ID"), "太郎;花子;四郎");
    }
}

// The rules of changes through a dynaset (3020 without AddNew or Edit, a
// new record at the end, a move dropping a pending change, a deleted record
// until the next move) are the engine's contract (store_contract_test.cpp);
// here, what our own files add: a counter numbers the new record, and a
// value that does not suit its field is refused with its error.
TEST_F(JetEngine, NewRecordsAreCountedAndValuesMustSuitTheirFields) {
    ComPtr<dao::Database> db = Sample();
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), "社員", &rs), S_OK);
    // One Field object is kept for the whole test. It follows the recordset, so after AddNew or
    // Edit it writes to the pending record, although it was fetched before either.
    ComPtr<dao::Field> name = FieldOf(rs.Get(), Long(1));
    BSTR text = B("三郎");
    EXPECT_EQ(name->put_Value(Str(text)), dao::JetHResult(3020));  // no AddNew or Edit
    EXPECT_EQ(rs->AddNew(), S_OK);
    EXPECT_EQ(name->put_Value(Str(text)), S_OK);
    EXPECT_EQ(rs->Update(), S_OK);
    // Update does not make the new record the current one. It was added at the end, so MoveLast
    // reaches it.
    rs->MoveLast();
    EXPECT_EQ(Value(rs.Get(), 1), "三郎");
    // The counter gave the three sample records 1 to 3, so this one gets 4 without a value being
    // put into ID.
    EXPECT_EQ(Value(rs.Get(), 0), "4");  // the counter

    // A text too long for its field, a value that does not convert, a
    // required field left Null: each refused with its error.
    rs->MoveFirst();
    rs->Edit();
    // Eleven characters against TEXT(10). The limit counts characters and not bytes: the accepted
    // 三郎 is two characters but six bytes in UTF-8, while this text is one character over.
    BSTR tooLong = B("あいうえおかきくけこさ");
    // Length and type are checked when the value is put, before any Update. The edit stays pending
    // after the refusal and has to be cancelled.
    EXPECT_EQ(name->put_Value(Str(tooLong)), dao::JetHResult(3163));
    ComPtr<dao::Field> age = FieldOf(rs.Get(), Long(2));
    BSTR other = B("変更");
    EXPECT_EQ(age->put_Value(Str(other)), dao::JetHResult(3421));
    rs->CancelUpdate();
    rs->AddNew();
    // A required field cannot be judged until the record is complete, so AddNew succeeds and the
    // Null in 名前 is refused here, at Update.
    EXPECT_EQ(rs->Update(), dao::JetHResult(3314));
    rs->CancelUpdate();
    SysFreeString(text);
    SysFreeString(other);
    SysFreeString(tooLong);
}

// A bookmark must still lead to its own record after others were added and the position has moved.
// Values that are not bookmarks of this recordset are refused, each kind with its own error.
TEST_F(JetEngine, BookmarksAreFourBytesAndStayValid) {
    ComPtr<dao::Database> db = Sample();
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), "社員", &rs), S_OK);
    rs->MoveNext();
    SAFEARRAY* mark = nullptr;
    // Taken on the second record, 花子. The array is allocated for the caller, who destroys it at
    // the end of the test.
    ASSERT_EQ(rs->get_Bookmark(&mark), S_OK);
    EXPECT_EQ(mark->rgsabound[0].cElements, 4u);
    rs->AddNew();
    BSTR text = B("新");
    FieldOf(rs.Get(), Long(1))->put_Value(Str(text));
    // A record is added between taking the bookmark and using it, so the bookmark must not depend
    // on the recordset being unchanged.
    rs->Update();
    rs->MoveFirst();
    EXPECT_EQ(rs->put_Bookmark(&mark), S_OK);
    EXPECT_EQ(Value(rs.Get(), 1), "花子");
    SAFEARRAY* bad = SafeArrayCreateVector(VT_UI1, 0, 4);
    // Right in type and length but with contents the recordset did not hand out. That is 3159,
    // whereas no array at all is a value that does not convert, 3421.
    std::memset(bad->pvData, 0x7F, 4);
    EXPECT_EQ(rs->put_Bookmark(&bad), dao::JetHResult(3159));
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(rs->put_Bookmark(&none), dao::JetHResult(3421));
    SafeArrayDestroy(mark);
    SafeArrayDestroy(bad);
    SysFreeString(text);
}

// Checks two numberings side by side: the VARIANT type in which a value arrives and the type
// number of its field. They are unrelated, as text shows with VT_BSTR and 10.
TEST_F(JetEngine, ValuesKeepTheirTypes) {
    ComPtr<dao::Database> db = Sample();
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), "社員", &rs), S_OK);
    struct {
        int field;
        VARTYPE vt;
        short type;
    } cases[] = {{0, VT_I4, 4}, {1, VT_BSTR, 10}, {2, VT_I4, 4}, {3, VT_DATE, 8}, {4, VT_BOOL, 1}, {5, VT_CY, 5}};
    for (const auto& c : cases) {
        ComPtr<dao::Field> f = FieldOf(rs.Get(), Long(c.field));
        VARIANT v;
        VariantInit(&v);
        f->get_Value(&v);
        EXPECT_EQ(v.vt, c.vt) << c.field;
        short type = 0;
        f->get_Type(&type);
        EXPECT_EQ(type, c.type) << c.field;
        // For the text field get_Value allocates a string, which VariantClear frees. For the
        // number, date, Yes/No and currency values there is nothing to free.
        VariantClear(&v);
    }
    EXPECT_EQ(Value(rs.Get(), 5), "12.5");
    rs->MoveLast();  // 次郎: no age, no date, Yes/No reads as False
    ComPtr<dao::Field> age = FieldOf(rs.Get(), Long(2));
    VARIANT v;
    VariantInit(&v);
    age->get_Value(&v);
    // A missing number arrives as VT_NULL and not as 0 or VT_EMPTY. A Yes/No field differs: the
    // same record, which was given no value for Active, reads as a real False.
    EXPECT_EQ(v.vt, VT_NULL);
    ComPtr<dao::Field> active = FieldOf(rs.Get(), Long(4));
    active->get_Value(&v);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_FALSE);
}

// Defaults are seen from three sides: as values in a pending new record, as the text of the
// field's definition, and as what an INSERT fills in for columns it leaves out.
TEST_F(JetEngine, NewRecordsTakeTheFieldDefaults) {
    ComPtr<dao::Database> db = Create("d.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE D (N TEXT(20) DEFAULT \"abc\", Q LONG DEFAULT 0, "
                             "F YESNO DEFAULT No, T DATETIME DEFAULT Date(), M MEMO)"), S_OK);
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), "D", &rs), S_OK);
    // The defaults are readable as soon as AddNew returns, before Update has stored anything.
    rs->AddNew();
    EXPECT_EQ(Value(rs.Get(), 0), "abc");
    EXPECT_EQ(Value(rs.Get(), 1), "0");
    EXPECT_EQ(Value(rs.Get(), 2), "0");
    // The default Date() is worked out to a value that depends on the day of the run, so the check
    // is just that there is one.
    EXPECT_NE(Value(rs.Get(), 3), "<null>");
    EXPECT_EQ(Value(rs.Get(), 4), "<null>");
    EXPECT_EQ(rs->Update(), S_OK);
    ComPtr<dao::Field> n = FieldOf(rs.Get(), Long(0));
    VARIANT def;
    VariantInit(&def);
    n->get_DefaultValue(&def);
    // DefaultValue gives the expression as written, quotes included, while the value it produces
    // is abc without them. Code that shows a default to a user must not mix the two up.
    EXPECT_EQ(Text(def), "\"abc\"");
    VariantClear(&def);
    BSTR def30 = nullptr;
    // The variant of the call with 30 in its name hands back a plain string instead of a VARIANT,
    // and the caller frees it.
    FieldOf(rs.Get(), Long(3))->get_DefaultValue30(&def30);
    EXPECT_EQ(U(def30), "Date()");
    SysFreeString(def30);
    // An INSERT that leaves a column out takes its constant default too.
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO D (M) VALUES ('x')"), S_OK);
    // The record added through the dynaset has a Null in M, so M = 'x' picks out just the one from
    // the INSERT.
    EXPECT_EQ(Rows(db.Get(), "SELECT N, Q FROM D WHERE M = 'x'"), "abc|0");
}

TEST_F(JetEngine, SqlDialectExpressions) {
    // The table has one row, so each expression yields exactly one value, and a field reference in
    // it stands for a known constant.
    ComPtr<dao::Database> db = Create("s.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE One (S TEXT(50), N LONG, X DOUBLE, Z TEXT(5))"), S_OK);
    // The cases use these values: S is 'Hello World', N is 7, X is 2.5 and Z is Null. Changing one
    // of them changes expected results all through the table.
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO One VALUES ('Hello World', 7, 2.5, NULL)"), S_OK);
    // Halves round to the even neighbour: CLng(2.5) is 2 and CLng(3.5) is 4. With & a Null counts
    // as empty text, while + passes the Null on. A chain of + goes from the left, so '1' + '2' + N
    // is first '12' and then 12 + 7 = 19. BETWEEN takes its bounds in either order, so 7 lies
    // between 10 and 5.
    struct Case {
        // Placed between SELECT and FROM One. Dates come out as day numbers and are read month
        // first: 1 January 1970 is day 25569, so #1/2/1970# is 2 January, 25570, and #1970-01-13#
        // is 25581. Positions in texts start at 1, so InStr(8, S, 'o') finds the second o at 8,
        // the start position included.
        const char* expr;
        // LIKE has *, ?, # and [ ] as its wildcards and treats % as an ordinary character. ALIKE
        // has % and _ and treats *, ? and # as ordinary ones. Neither distinguishes case, which is
        // why 'hello*' matches 'Hello World'.
        const char* expected;
    } cases[] = {
        {"IIf(N > 5, 'big', 'small')", "big"},
        {"Len(S)", "11"},
        {"Left(S, 5)", "Hello"},
        {"Mid(S, 7)", "World"},
        {"Mid(S, 7, 3)", "Wor"},
        {"Right(S, 3)", "rld"},
        {"InStr(S, 'world')", "7"},
        {"InStr(8, S, 'o')", "8"},
        {"UCase(S)", "HELLO WORLD"},
        {"LCase('ABC')", "abc"},
        {"Trim('  a  ')", "a"},
        {"CStr(N) & '!'", "7!"},
        {"CLng(X)", "2"},
        {"CLng(3.5)", "4"},
        {"CDbl('1.25')", "1.25"},
        {"S & Z & 'x'", "Hello Worldx"},
        {"S + Z", "<null>"},
        {"'a' + 'b'", "ab"},
        {"N + 1", "8"},
        // A chain of + works from the left: texts join, then add as numbers.
        {"'1' + '2' + N", "19"},
        {"'a' + S + 'b'", "aHello Worldb"},
        {"'a' + Z + 'b'", "<null>"},
        {"N + 1 - 2 + 3 - 4", "5"},
        {"N - 1 - 2 + '3'", "7"},
        {"Z & Z & Z", ""},
        {"Yes & No & On & Off & True & False", "-10-10-10"},
        {"N MOD 4", "3"},
        {"N \\ 2", "3"},
        {"2 ^ 3", "8"},
        {"N / 2", "3.5"},
        {"IIf(S LIKE 'hello*', 1, 0)", "1"},
        {"IIf(S LIKE 'H?llo W*', 1, 0)", "1"},
        {"IIf(S LIKE '[a-h]*', 1, 0)", "1"},
        {"IIf(S LIKE '[!h]*', 1, 0)", "0"},
        {"IIf('A7' LIKE 'A#', 1, 0)", "1"},
        {"IIf(S LIKE 'Hello%', 1, 0)", "0"},
        {"IIf(S ALIKE 'hello%', 1, 0)", "1"},
        {"IIf(S ALIKE 'H_llo W%', 1, 0)", "1"},
        {"IIf(S ALIKE 'Hello*', 1, 0)", "0"},
        {"IIf('a*?#' ALIKE 'a*?#', 1, 0)", "1"},
        {"IIf(S NOT ALIKE '%d', 1, 0)", "0"},
        {"IIf(True, -1, 0)", "-1"},
        {"IIf(N BETWEEN 10 AND 5, 1, 0)", "1"},
        {"IIf(N IN (1, 7), 1, 0)", "1"},
        {"IIf(Z IS NULL, 1, 0)", "1"},
        {"#1/2/1970#", "25570"},
        {"#1970-01-13#", "25581"},
        {"Year(#2024-03-05#)", "2024"},
        {"\"double \"\"quoted\"\"\"", "double \"quoted\""},
        {"[One].[N] * 2", "14"},
        {"One!N", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rows(db.Get(), std::string("SELECT ") + c.expr + " FROM One"), c.expected) << c.expr;
    // The current date and time.
    std::string today = Rows(db.Get(), "SELECT Date() FROM One");
    std::string now = Rows(db.Get(), "SELECT Now() FROM One");
    // Date() is a whole day number and Now() adds the time as a fraction. Date() was asked first,
    // so even a midnight between the two queries leaves now the greater.
    EXPECT_GE(std::atof(now.c_str()), std::atof(today.c_str()));
}

// The statements form one sequence on the table Copy, each starting from what the one before left
// behind. They cannot be reordered without working out the expected rows again.
TEST_F(JetEngine, SqlStatementsChangeRows) {
    ComPtr<dao::Database> db = Sample();
    EXPECT_EQ(Exec(db.Get(), "CREATE TABLE Copy (名前 TEXT(10), Age LONG)"), S_OK);
    // 次郎 has no age, so two of the three records are copied.
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO Copy SELECT 名前, Age FROM 社員 WHERE Age IS NOT NULL"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT 名前 FROM Copy ORDER BY Age"), "花子;太郎");
    EXPECT_EQ(Exec(db.Get(), "UPDATE Copy SET Age = Age + 1 WHERE 名前 = '花子'"), S_OK);
    LONG affected = 0;
    // Gives the count of the last statement run, so it has to be read before the next Exec.
    db->get_RecordsAffected(&affected);
    EXPECT_EQ(affected, 1);
    // Fields named after DELETE (as stored delete queries name them) delete whole records.
    EXPECT_EQ(Exec(db.Get(), "DELETE Copy.名前, Copy.Age FROM Copy WHERE 名前 = '太郎'"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT 名前 FROM Copy"), "花子");
    // 花子 was 25 and the UPDATE made it 26, so this removes the last record. The DELETE after it
    // runs on an empty table and still succeeds.
    EXPECT_EQ(Exec(db.Get(), "DELETE * FROM Copy WHERE Age = 26"), S_OK);
    EXPECT_EQ(Exec(db.Get(), "DELETE FROM Copy"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM Copy"), "0");
    // Put on the table while it is empty, so no existing duplicates can stand in the way of the
    // unique index.
    EXPECT_EQ(Exec(db.Get(), "CREATE UNIQUE INDEX ByName ON Copy (名前)"), S_OK);
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO Copy (名前) VALUES ('a')"), S_OK);
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO Copy (名前) VALUES ('a')"), dao::JetHResult(3022));
    std::string duplicate;
    LastError(&duplicate);
    EXPECT_NE(duplicate.find("'Copy'"), std::string::npos) << duplicate;  // names the table
    // Without dbFailOnError the duplicate row is skipped silently.
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO Copy (名前) VALUES ('a')", false), S_OK);
    EXPECT_EQ(Exec(db.Get(), "DROP TABLE Copy"), S_OK);
    // Rows is given a bare name, which is looked up as a table or a query. After the DROP it is
    // neither.
    EXPECT_EQ(Rows(db.Get(), "Copy"), "<error 3078>");
    // Joins.
    EXPECT_EQ(Exec(db.Get(), "CREATE TABLE Dept (Age LONG, Dept TEXT(10))"), S_OK);
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO Dept VALUES (30, '営業')"), S_OK);
    // The other two records drop out of the join: 25 has no department, and a Null age equals
    // nothing.
    EXPECT_EQ(Rows(db.Get(), "SELECT e.名前, d.Dept FROM 社員 AS e INNER JOIN Dept AS d ON e.Age = d.Age"),
              "太郎|営業");
    // The order is applied before TOP, so these are the two highest IDs, 3 and 2, not two early
    // records sorted afterwards.
    EXPECT_EQ(Rows(db.Get(), "SELECT TOP 2 名前 FROM 社員 ORDER BY ID DESC"), "次郎;花子");
}

TEST_F(JetEngine, ErrorsNameTheObjectAndSurviveSuccessfulCalls) {
    ComPtr<dao::Database> db = Sample();
    struct Case {
        const char* sql;
        long error;
        // Text that the description must contain. An empty string is found in any description, so
        // those cases check the number alone.
        const char* named;
    } cases[] = {
        {"SELECT * FROM 社員", 3065, ""},
        {"DELETE * FROM Nowhere", 3078, "Nowhere"},
        {"INSERT INTO 社員 (Nope) VALUES (1)", 3127, "unknown field name: 'Nope'"},
        {"UPDATE 社員 SET Age = Nope", 3061, ""},
        {"UPDATE 社員 SET Age = \"text\" WHERE \"名前\" = Nope", 3061, ""},
        {"SELEKT * FROM 社員", 3129, ""},
        {"UPDATE 社員 SET Age = ", 3144, ""},
        {"INSERT INTO 社員 VALUES (", 3134, ""},
        {"DELETE FROM 社員 WHERE Age = 'x", 3075, ""},
        {"UPDATE 社員 SET Age = Nz(Age)", 3085, "Nz"},
        {"CREATE TABLE [社員] (A LONG)", 3010, "社員"},
        {"CREATE TABLE [a.b] (A LONG)", 3125, "a.b"},
        {"CREATE TABLE T (A NOSUCHTYPE)", 3292, ""},
    };
    // Each failing call leaves its own error as the one LastError reports, so a case does not see
    // the error of the case before it.
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(db.Get(), c.sql), dao::JetHResult(c.error)) << c.sql;
        std::string description;
        long number = LastError(&description);
        EXPECT_EQ(number, c.error) << c.sql;
        EXPECT_NE(description.find(c.named), std::string::npos) << description;
    }
    // A call that succeeds leaves the list as it was.
    EXPECT_EQ(Exec(db.Get(), "UPDATE 社員 SET Age = 1 WHERE 1 = 0"), S_OK);
    // This number belongs to the last entry of the table above, the unknown field type. An entry
    // added after it changes what is expected here.
    EXPECT_EQ(LastError(), 3292);
}

TEST_F(JetEngine, StoredQueries) {
    ComPtr<dao::Database> db = Sample();
    struct Case {
        const char* name;
        const char* sql;
        // The engine derives the type from the text of the query: 0x00 for a SELECT, 0x20 for
        // DELETE, 0x30 for UPDATE and 0x40 for INSERT.
        short type;
    } cases[] = {{"Adults", "SELECT 名前 FROM 社員 WHERE Age >= 20", 0x00},
                 {"Purge", "DELETE * FROM 社員 WHERE Age IS NULL", 0x20},
                 {"Older", "UPDATE 社員 SET Age = Age + 1", 0x30},
                 {"Again", "INSERT INTO 社員 (名前) SELECT 名前 FROM 社員 WHERE ID = 1", 0x40}};
    for (const auto& c : cases) {
        ComPtr<dao::QueryDef> q;
        BSTR n = B(c.name), s = B(c.sql);
        // Creating a query with a name also stores it. The queries are used by name below and
        // counted as 4 without any separate step to append them.
        ASSERT_EQ(db->CreateQueryDef(Str(n), Str(s), q.Receive()), S_OK) << c.name;
        short type = -1;
        q->get_Type(&type);
        EXPECT_EQ(type, c.type) << c.name;
        SysFreeString(n);
        SysFreeString(s);
    }
    EXPECT_EQ(Rows(db.Get(), "Adults"), "太郎;花子");
    // A stored query can stand in a FROM clause like a table, besides being opened by its bare
    // name.
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM Adults"), "2");
    // Given the name of a stored query that changes records, Exec runs it. This one removes 次郎,
    // the one record with a Null age, leaving two.
    EXPECT_EQ(Exec(db.Get(), "Purge"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM 社員"), "2");
    ComPtr<dao::QueryDefs> queries;
    db->get_QueryDefs(queries.Receive());
    short count = 0;
    queries->get_Count(&count);
    EXPECT_EQ(count, 4);
    ComPtr<dao::Recordset> rs;
    EXPECT_EQ(OpenRs(db.Get(), "Adults", &rs), S_OK);
    EXPECT_EQ(rs->Edit(), dao::JetHResult(3027));  // a query's rows are read-only
}

TEST_F(JetEngine, AWriterMeetingAnotherLockFailsAfterAShortWait) {
    { Sample(); }
    ComPtr<dao::Database> first, second;
    ASSERT_EQ(OpenDb(Path("t.db"), &first), S_OK);
    // The transaction covers the databases open at this moment, which is first alone. Its UPDATE
    // then holds the write lock until the rollback.
    ASSERT_EQ(engine_->BeginTrans(), S_OK);
    ASSERT_EQ(Exec(first.Get(), "UPDATE 社員 SET Age = 1"), S_OK);
    ComPtr<dao::_DBEngine> other;
    // This yields the one engine the process has for this class, as OneDBEngineServesTheProcess
    // checks. It is not a second engine that keeps the two databases apart but the moment at which
    // second is opened.
    CoCreateInstance(dao::CLSID_DBEngine36, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine35, other.ReceiveVoid());
    BSTR empty = B(""), connect = B(";Database=" + Path("t.db"));
    VARIANT ro;
    VariantInit(&ro);
    ro.vt = VT_BOOL;
    // Opened after BeginTrans, second stays outside the transaction and writes on its own, so it
    // meets the lock of first. Opened before it, second would belong to the same transaction. The
    // file is named in the connect string, with the name argument left empty.
    ASSERT_EQ(other->OpenDatabase(empty, Long(0), ro, Str(connect), second.Receive()), S_OK);
    // The wait for the lock must end by itself. The lock's holder is in this same thread and
    // cannot let go while the call is waiting.
    EXPECT_EQ(Exec(second.Get(), "UPDATE 社員 SET Age = 2"), dao::JetHResult(3260));
    EXPECT_EQ(engine_->Rollback(), S_OK);
    // The same statement succeeds once the rollback has released the lock, so the failure left
    // second usable.
    EXPECT_EQ(Exec(second.Get(), "UPDATE 社員 SET Age = 2"), S_OK);
    SysFreeString(empty);
    SysFreeString(connect);
}

TEST_F(JetEngine, AFileHeldExclusivelyCannotBeOpened) {
    { Sample(); }
    ComPtr<dao::Database> holder;
    BSTR path = B(Path("t.db"));
    VARIANT exclusive;
    VariantInit(&exclusive);
    exclusive.vt = VT_BOOL;
    exclusive.boolVal = VARIANT_TRUE;
    VARIANT ro;
    VariantInit(&ro);
    ro.vt = VT_BOOL;
    // The second argument asks for exclusive use and the third for read-only. With the file held
    // this way, even a plain open of it is refused.
    ASSERT_EQ(engine_->OpenDatabase(path, exclusive, ro, Missing(), holder.Receive()), S_OK);
    ComPtr<dao::Database> second;
    EXPECT_EQ(OpenDb(Path("t.db"), &second), dao::JetHResult(3045));
    std::string description;
    LastError(&description);
    EXPECT_NE(description.find("t.db"), std::string::npos) << description;
    // Close ends the hold although holder still refers to the object, so the file is free without
    // waiting for the last reference to go.
    holder->Close();
    EXPECT_EQ(OpenDb(Path("t.db"), &second), S_OK);
    SysFreeString(path);
}

// Update must have made the record durable by the time it returns, without relying on Close or any
// cleanup when the process ends.
TEST_F(JetEngine, AnUpdatedRecordSurvivesAKilledProcess) {
    { Sample(); }
    // Sample's database was closed in the block above. SQLite does not allow an open connection to
    // be carried across a fork, so the child opens its own.
    pid_t child = fork();
    if (child == 0) {
        ComPtr<dao::Database> db;
        // The child leaves with _exit so that it neither returns into the test runner nor runs the
        // parent's exit handlers. The codes 2, 3 and 4 tell which step failed.
        if (FAILED(OpenDb(Path("t.db"), &db))) _exit(2);
        ComPtr<dao::Recordset> rs;
        if (FAILED(OpenRs(db.Get(), "社員", &rs))) _exit(3);
        rs->AddNew();
        BSTR text = B("不死");
        FieldOf(rs.Get(), Long(1))->put_Value(Str(text));
        if (FAILED(rs->Update())) _exit(4);
        // SIGKILL cannot be caught, so no destructor runs and nothing is flushed or closed after
        // the Update.
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // True only if the child died from a signal. Had one of its steps failed, it would have left
    // by _exit, and the test stops here instead of blaming durability.
    ASSERT_TRUE(WIFSIGNALED(status));
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM 社員 WHERE 名前 = '不死'"), "1");
}

TEST_F(JetEngine, AReadOnlyFileOpensForReading) {
    { Sample(); }
    chmod(Path("t.db").c_str(), 0444);
    // Root ignores file modes; the ReadOnly argument opens it the same way.
    bool modesApply = access(Path("t.db").c_str(), W_OK) != 0;
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("t.db"), &db, !modesApply), S_OK);
    VARIANT_BOOL updatable = VARIANT_TRUE;
    db->get_Updatable(&updatable);
    EXPECT_FALSE(updatable);
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM 社員"), "3");
    // The refusal is 3027, the number that Edit gives on the read-only records of a query.
    EXPECT_EQ(Exec(db.Get(), "DELETE FROM 社員"), dao::JetHResult(3027));
}

// A file damaged after it was written opens (opening reads little of it),
// but wherever the damage is met it is Jet's "unrecognized database format"
// naming the file, and the full check finds it.
TEST_F(JetEngine, DamageIsAnUnrecognizedFormatAndTheCheckFindsIt) {
    {
        ComPtr<dao::Database> db = Create("t.db");
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE T (A LONG, B TEXT(50))"), S_OK);
        ASSERT_EQ(Exec(db.Get(), "INSERT INTO T VALUES (1, 'some text to fill the pages with')"), S_OK);
        // Each pass copies the whole table with A moved up by the number of rows so far: 1 row
        // becomes 2, then 4, and after 11 passes 2048 rows with A from 1 to 2048. That is more
        // than one page holds, which makes the root an interior page.
        for (int i = 0; i < 11; ++i) ASSERT_EQ(Exec(db.Get(), "INSERT INTO T SELECT A + " + std::to_string(1 << i) + ", B FROM T"), S_OK);
        db->Close();
    }
    // CheckFile returns the problems it found. The list must be empty before the damage, or
    // finding something after it would prove nothing.
    EXPECT_TRUE(jet::Database::CheckFile(Path("t.db")).empty());
    // Scramble the cell pointers of the table's root page (an interior page).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(Path("t.db").c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = 'T'",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // SQLite numbers its pages from 1, so page n starts at (n - 1) times the page size. A root on
    // page 3 with pages of 4096 bytes would start at byte 8192.
    long offset = static_cast<long>(sqlite3_column_int(s, 0) - 1) * sqlite3_column_int(s, 1);
    sqlite3_finalize(s);
    // Closed before the bytes are read and written back, so no connection has the file open while
    // it changes underneath.
    sqlite3_close(raw);
    std::string bytes = ReadFile(Path("t.db"));
    ASSERT_EQ(bytes[static_cast<size_t>(offset)], 0x05);  // an interior table page
    // The header of an interior page takes 12 bytes and the cell pointers of 2 bytes each follow
    // it. Bytes 12 to 39 are the first 14 pointers, and 0xFFFF points beyond the page.
    for (int i = 12; i < 40; ++i) bytes[static_cast<size_t>(offset + i)] = '\xFF';
    WriteFile(Path("t.db"), bytes);

    EXPECT_FALSE(jet::Database::CheckFile(Path("t.db")).empty());
    ComPtr<dao::Database> db;
    ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
    std::string description;
    // The sum needs the value of A from each row, so the query has to go through the damaged root
    // to reach them.
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*), sum(A) FROM T"), "<error 3343>");
    EXPECT_EQ(LastError(&description), 3343);
    EXPECT_EQ(description, "Unrecognized database format '" + Path("t.db") + "'.");
    EXPECT_EQ(Exec(db.Get(), "UPDATE T SET A = A + 1"), dao::JetHResult(3343));
    ComPtr<dao::Recordset> rs;
    HRESULT hr = OpenRs(db.Get(), "T", &rs);
    // The damage may be met when the recordset is opened or not until it moves through the table.
    // Either is accepted, as long as the error is 3343.
    if (SUCCEEDED(hr)) hr = rs->MoveLast();
    EXPECT_EQ(hr, dao::JetHResult(3343));
    ComPtr<dao::TableDefs> defs;
    db->get_TableDefs(defs.Receive());
    ComPtr<dao::TableDef> def;
    BSTR name = B("T");
    defs->get_Item(Str(name), def.Receive());
    SysFreeString(name);
    // The table's definition is still there, since the damage is confined to the page that leads
    // to its rows. Counting the rows is what fails.
    ASSERT_TRUE(def);
    LONG count = 0;
    EXPECT_EQ(def->get_RecordCount(&count), dao::JetHResult(3343));
}

// One DBEngine per version and process: one error list, and a workspace
// whose transactions cover every database opened through it.
TEST_F(JetEngine, OneDBEngineServesTheProcess) {
    ComPtr<dao::_DBEngine> again;
    ASSERT_EQ(CoCreateInstance(dao::CLSID_DBEngine36, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine35,
                               again.ReceiveVoid()), S_OK);
    // The very same object and not an equal one. This is why errors and transactions can be
    // reached through either pointer in the rest of the test.
    EXPECT_EQ(again.Get(), engine_.Get());
    ComPtr<dao::_DBEngine> old;
    ASSERT_EQ(CoCreateInstance(dao::CLSID_DBEngine30, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine30,
                               old.ReceiveVoid()), S_OK);
    // The older class has an engine object of its own.
    EXPECT_NE(static_cast<void*>(old.Get()), static_cast<void*>(engine_.Get()));

    { Sample(); }
    ComPtr<dao::Database> first, second;
    ASSERT_EQ(OpenDb(Path("t.db"), &first), S_OK);
    EXPECT_EQ(Exec(first.Get(), "DELETE FROM Nowhere"), dao::JetHResult(3078));
    ComPtr<dao::Errors> errors;
    // The error was raised through a database opened by engine_ and is read through again, so both
    // must share one list.
    again->get_Errors(errors.Receive());
    short n = 0;
    errors->get_Count(&n);
    EXPECT_EQ(n, 1);

    EXPECT_EQ(again->CommitTrans(0), dao::JetHResult(3034));
    // Begun through one pointer and rolled back through the other further down, which works only
    // because the two share a workspace.
    ASSERT_EQ(again->BeginTrans(), S_OK);
    ASSERT_EQ(Exec(first.Get(), "DELETE FROM 社員"), S_OK);
    // A database opened inside the transaction is not part of it.
    { Create("late.db"); }
    BSTR empty = B(""), connect = B(";Database=" + Path("late.db"));
    ASSERT_EQ(again->OpenDatabase(empty, Long(0), Long(0), Str(connect), second.Receive()), S_OK);
    SysFreeString(empty);
    SysFreeString(connect);
    ASSERT_EQ(Exec(second.Get(), "CREATE TABLE Late (A LONG)"), S_OK);
    EXPECT_EQ(engine_->Rollback(), S_OK);
    EXPECT_EQ(Rows(first.Get(), "SELECT count(*) FROM 社員"), "3");
    // The table Late must still exist: a rollback that reached second would have undone its CREATE
    // TABLE, and this would give an error instead of 0.
    EXPECT_EQ(Rows(second.Get(), "SELECT count(*) FROM Late"), "0");
    // One BeginTrans makes one level, and the first Rollback has used it up.
    EXPECT_EQ(engine_->Rollback(), dao::JetHResult(3034));
}

TEST_F(JetEngine, VersionsAnswerTheirOwnIdentifiers) {
    ComPtr<dao::_DBEngine> old;
    ASSERT_EQ(CoCreateInstance(dao::CLSID_DBEngine30, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine30,
                               old.ReceiveVoid()), S_OK);
    { Sample(); }
    BSTR empty = B(""), connect = B(";Database=" + Path("t.db"));
    VARIANT ro;
    VariantInit(&ro);
    ro.vt = VT_BOOL;
    ComPtr<dao::Database> db;
    ASSERT_EQ(old->OpenDatabase(empty, Long(0), ro, Str(connect), db.Receive()), S_OK);
    void* p = nullptr;
    EXPECT_EQ(db->QueryInterface(dao::IID_Database30, &p), S_OK);
    // A successful QueryInterface adds a reference, which is released at once. The refused one
    // below gives out no reference, so nothing follows it.
    static_cast<IUnknown*>(p)->Release();
    // Objects that come from the older engine answer to the identifiers of their own version and
    // refuse the later ones.
    EXPECT_EQ(db->QueryInterface(dao::IID_Database35, &p), E_NOINTERFACE);
    ComPtr<dao::Recordset> rs;
    BSTR source = B("社員");
    ASSERT_EQ(db->OpenRecordset30(source, Long(2), Long(0), rs.Receive()), S_OK);
    // The version passes on from the database to the recordsets opened from it.
    EXPECT_EQ(rs->QueryInterface(dao::IID_Recordset30, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    SysFreeString(empty);
    SysFreeString(connect);
    SysFreeString(source);
}

}  // namespace

namespace {

// Joins n copies of a text and gives an empty string when n is 0.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The field names of a source, separated by "|".
std::string FieldNames(dao::Recordset* rs) {
    ComPtr<dao::Fields> fields;
    rs->get_Fields(fields.Receive());
    short n = 0;
    fields->get_Count(&n);
    std::string out;
    for (short i = 0; i < n; ++i) {
        ComPtr<dao::Field> f;
        VARIANT key;
        VariantInit(&key);
        // The key is a number, so the collection finds the field by position, counted from 0. A
        // text key would look it up by name.
        key.vt = VT_I2;
        key.iVal = i;
        fields->get_Item(key, f.Receive());
        BSTR name = nullptr;
        f->get_Name(&name);
        // The separator goes in front of each name but the first, so a source without fields gives
        // an empty string. The name is allocated by get_Name and freed here.
        out += (i ? "|" : "") + jet::Utf8FromBstr(name);
        SysFreeString(name);
    }
    return out;
}

}  // namespace

// Depth is limited before the recursion of a parser can use up the stack, and text beyond the
// limit gets an ordinary syntax error, whatever construct it is built from. The test then checks
// that long but reasonable statements stay within the limit, and that stored queries cannot get
// round it.
TEST_F(JetEngine, DeeplyNestedSqlIsASyntaxErrorNotACrash) {
    ComPtr<dao::Database> db = Create("n.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE T (A LONG)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO T VALUES (1)"), S_OK);
    // Each entry nests in another way: brackets, signs, NOT, chains of + and &, function calls and
    // subqueries. Each needs counting, as a limit on brackets alone would let the others through.
    const std::string tooDeep[] = {
        Repeat("(", 3000) + "A" + Repeat(")", 3000),
        Repeat("(", 150) + "A" + Repeat(")", 150),  // too deep for SQLite's parser
        Repeat("-", 100000) + "A",
        Repeat("NOT ", 5000) + "A",
        Repeat("A + ", 5000) + "A",
        Repeat("A & ", 5000) + "A",
        Repeat("Len(", 3000) + "A" + Repeat(")", 3000),
        "(SELECT A FROM " + Repeat("(SELECT A FROM ", 3000) + "T" + Repeat(")", 3000) + ")",
    };
    for (const auto& expr : tooDeep) {
        std::string select = "SELECT " + expr + " FROM T";
        EXPECT_EQ(Rows(db.Get(), select), "<error 3075>") << select.substr(0, 40);
        // The same text is tried where a statement assigns it, so the limit applies to Exec as
        // well as to opening a recordset.
        EXPECT_EQ(Exec(db.Get(), "UPDATE T SET A = " + expr), dao::JetHResult(3075)) << expr.substr(0, 40);
        std::string description;
        LastError(&description);
        EXPECT_EQ(description.rfind("Syntax error in query expression '", 0), 0u) << description.substr(0, 80);
        // The description quotes the expression but must cut it short, since one of these texts is
        // 100,000 characters long.
        EXPECT_LT(description.size(), 400u);
    }
    // No bracket is nested here, but a chain of 3000 unions counts as depth as well.
    std::string unions = "SELECT A FROM T" + Repeat(" UNION SELECT A FROM T", 3000);
    EXPECT_EQ(Rows(db.Get(), unions), "<error 3075>");
    // Nesting within the limits still works.
    EXPECT_EQ(Rows(db.Get(), "SELECT " + Repeat("(", 40) + "A" + Repeat(")", 40) + " FROM T"), "1");
    // Hundreds of & and + in a row, and chains mixing + and -.
    EXPECT_EQ(Rows(db.Get(), "SELECT " + Repeat("A & ", 400) + "A FROM T"), Repeat("1", 401));
    EXPECT_EQ(Rows(db.Get(), "SELECT " + Repeat("A + ", 400) + "A FROM T"), "401");
    // From the left, the first A + 2 makes 3, the other 299 repeats each take off 1 and add 2, and
    // the final A takes off 1: 3 + 299 - 1 = 301.
    EXPECT_EQ(Rows(db.Get(), "SELECT " + Repeat("A + 2 - ", 300) + "A FROM T"), "301");
    EXPECT_EQ(Rows(db.Get(), "SELECT A " + Repeat("- A + A ", 300) + "FROM T"), "1");
    EXPECT_EQ(Rows(db.Get(), "SELECT " + Repeat("'x' + ", 300) + "Null FROM T"), "<null>");
    EXPECT_EQ(Rows(db.Get(), "SELECT " + Repeat("Null & ", 300) + "'x' FROM T"), "x");
    EXPECT_EQ(Exec(db.Get(), "UPDATE T SET A = " + Repeat("A + ", 300) + "A"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT A FROM T"), "301");
    // Sets A back from 301 to 1, which the checks that follow depend on.
    EXPECT_EQ(Exec(db.Get(), "UPDATE T SET A = 1"), S_OK);
    // An odd number of minus signs turns 1 into -1.
    EXPECT_EQ(Rows(db.Get(), "SELECT " + Repeat("- ", 41) + "A FROM T"), "-1");
    // 500 conditions in a row, of which only the last is true, so the chain has to be worked
    // through to its end.
    EXPECT_EQ(Rows(db.Get(), "SELECT A FROM T WHERE " + Repeat("A = 0 OR ", 499) + "A = 1"), "1");
    EXPECT_EQ(Rows(db.Get(), "SELECT A FROM T WHERE " + Repeat("A = 1 AND ", 499) + "A = 1"), "1");

    // A stored query holding such text can be listed, read and opened.
    ComPtr<dao::QueryDef> q;
    BSTR name = B("Deep"), sql = B("SELECT " + tooDeep[0] + " FROM T");
    // Storing a query does not judge its depth. The query can be created, counted and asked for
    // its type, and the syntax error appears when it is opened or used inside another statement.
    ASSERT_EQ(db->CreateQueryDef(Str(name), Str(sql), q.Receive()), S_OK);
    SysFreeString(name);
    SysFreeString(sql);
    ComPtr<dao::QueryDefs> queries;
    db->get_QueryDefs(queries.Receive());
    queries->Refresh();
    short count = 0;
    queries->get_Count(&count);
    EXPECT_EQ(count, 1);
    short type = -1;
    EXPECT_EQ(q->get_Type(&type), S_OK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(Rows(db.Get(), "Deep"), "<error 3075>");
    EXPECT_EQ(Rows(db.Get(), "SELECT * FROM Deep"), "<error 3075>");
    EXPECT_EQ(Exec(db.Get(), "INSERT INTO T SELECT * FROM Deep"), dao::JetHResult(3075));
    // Queries that use each other share one limit.
    std::string previous = "T";
    for (int i = 0; i < 12; ++i) {
        std::string n = "Q" + std::to_string(i);
        // Each query wraps the one before it in 900 brackets. Opening the last one would unfold
        // all twelve, 12 times 900 or 10,800 levels, so the limit must go on counting across the
        // queries and not start afresh in each.
        BSTR qn = B(n), qs = B("SELECT " + Repeat("(", 900) + "SELECT A FROM " + previous + Repeat(")", 900) + " AS A FROM T");
        ComPtr<dao::QueryDef> def;
        ASSERT_EQ(db->CreateQueryDef(Str(qn), Str(qs), def.Receive()), S_OK);
        SysFreeString(qn);
        SysFreeString(qs);
        previous = n;
    }
    EXPECT_EQ(Rows(db.Get(), previous), "<error 3075>");
}

// A column that is not a plain field and has no alias is named Expr followed by 1000 plus its
// place in the select list, counted from 0. In the first case N * 2 is the fourth item and becomes
// Expr1003, the named items before it being counted too.
TEST_F(JetEngine, ExpressionFieldsAreNamedAsTheEngineNamesThem) {
    ComPtr<dao::Database> db = Create("x.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE One (S TEXT(50), N LONG)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO One VALUES ('ab', 7)"), S_OK);
    struct Case {
        const char* sql;
        // A star counts as one item however many fields it yields, so N - 1 after o.* is Expr1001
        // and not Expr1002. Brackets make a field an expression, as with (N). A union takes the
        // names of its first SELECT.
        const char* names;
    } cases[] = {
        {"SELECT Len(S), S, N + 1 AS Plus, N * 2 FROM One", "Expr1000|S|Plus|Expr1003"},
        {"SELECT Count(*) FROM One", "Expr1000"},
        {"SELECT N, Count(*) FROM One GROUP BY N", "N|Expr1001"},
        {"SELECT [One].[N], One!S, (N), 'x', True FROM One", "N|S|Expr1002|Expr1003|Expr1004"},
        {"SELECT * FROM One", "S|N"},
        {"SELECT o.*, N - 1 FROM One AS o", "S|N|Expr1001"},
        {"SELECT Len(S) FROM One UNION SELECT N FROM One", "Expr1000"},
    };
    for (const auto& c : cases) {
        ComPtr<dao::Recordset> rs;
        ASSERT_EQ(OpenRs(db.Get(), c.sql, &rs), S_OK) << c.sql;
        EXPECT_EQ(FieldNames(rs.Get()), c.names) << c.sql;
    }
    // A stored query's fields too.
    ComPtr<dao::QueryDef> q;
    BSTR name = B("Lengths"), sql = B("SELECT S, Len(S) FROM One");
    ASSERT_EQ(db->CreateQueryDef(Str(name), Str(sql), q.Receive()), S_OK);
    SysFreeString(name);
    SysFreeString(sql);
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), "Lengths", &rs), S_OK);
    EXPECT_EQ(FieldNames(rs.Get()), "S|Expr1001");
    // The made-up name is a real field name for other statements, not just a label on the
    // recordset: Len('ab') is 2.
    EXPECT_EQ(Rows(db.Get(), "SELECT Expr1001 FROM Lengths"), "2");
}

TEST_F(JetEngine, SqlFailuresGiveTheEnginesNumbersAndTexts) {
    ComPtr<dao::Database> db = Sample();
    struct Case {
        const char* sql;
        // A name that cannot be resolved is taken for a parameter, and 3061 says how many there
        // are. Each name counts once, whatever its case: Nope, Nada, nope and Nada again make 2.
        long error;
        const char* description;  // a prefix of it
    } cases[] = {
        {"SELECT Nope FROM 社員", 3061, "Too few parameters. Expected 1."},
        {"SELECT Nope, Nada, nope FROM 社員 WHERE Age = Nada", 3061, "Too few parameters. Expected 2."},
        {"SELECT e.Nope FROM 社員 AS e", 3061, "Too few parameters. Expected 1."},
        {"SELECT 名前 FROM 社員 WHERE ID IN (SELECT Nope FROM 社員)", 3061, "Too few parameters. Expected 1."},
        {"SELECT s.Nope, s.名前 FROM (SELECT 名前 FROM 社員) AS s", 3061, "Too few parameters. Expected 1."},
        {"SELECT Nope FROM (SELECT 名前 AS N, Age + 1 FROM 社員) AS s WHERE N = Expr1001", 3061,
         "Too few parameters. Expected 1."},
        {"SELECT Nope FROM Named WHERE Zip = 1", 3061, "Too few parameters. Expected 3."},
        // Declared parameters take no values here: each is asked for.
        {"PARAMETERS [a b] Long, c Text (20);\r\nSELECT 名前 FROM 社員", 3061, "Too few parameters. Expected 2."},
        {"PARAMETERS a Long SELECT 名前 FROM 社員", 3075, "Syntax error in query expression"},
        {"PARAMETERS a Decimal (10, 2), [b,c] Text (5); SELECT 名前 FROM 社員", 3061, "Too few parameters. Expected 2."},
        {"SELECT 名前 FROM 社員 ORDER BY 2", 3075, "Syntax error in query expression 'SELECT 名前 FROM 社員 ORDER BY 2'."},
        {"SELECT * FROM Nowhere", 3078, "The database engine cannot find the input table or query 'Nowhere'."},
        {"SELECT 1/0 FROM 社員", 11, "Division by zero"},
        {"SELECT Age \\ 0 FROM 社員", 11, "Division by zero"},
        {"SELECT Age MOD 0 FROM 社員", 11, "Division by zero"},
        {"SELECT 名前 + 1 FROM 社員", 3464, "Data type mismatch in criteria expression."},
    };
    // A stored query with an unknown name of its own; its fields are known.
    ComPtr<dao::QueryDef> q;
    // Must exist before the cases run, since one of them selects from it. That case expects 3
    // parameters: its own Nope and Zip, and the Missing inside this query.
    BSTR name = B("Named"), sql = B("SELECT 名前, Age, Missing FROM 社員");
    ASSERT_EQ(db->CreateQueryDef(Str(name), Str(sql), q.Receive()), S_OK);
    SysFreeString(name);
    SysFreeString(sql);
    for (const auto& c : cases) {
        // Rows is called here to provoke the error, and its result need only not be empty. The
        // number and text are then taken from the error list.
        EXPECT_NE(Rows(db.Get(), c.sql), "") << c.sql;
        std::string description;
        EXPECT_EQ(LastError(&description), c.error) << c.sql;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // description begins with the expected text.
        EXPECT_EQ(description.rfind(c.description, 0), 0u) << c.sql << ": " << description;
    }
    // These change data and therefore go through Exec, where the HRESULT can be checked along with
    // the error list.
    struct Statement {
        const char* sql;
        long error;
        const char* description;
    } statements[] = {
        {"INSERT INTO 社員 (名前, Nope) VALUES ('a', 1)", 3127,
         "The INSERT INTO statement contains the following unknown field name: 'Nope'."},
        {"INSERT INTO 社員 (名前) VALUES (Nope)", 3061, "Too few parameters. Expected 1."},
        {"UPDATE 社員 SET Age = 1 / 0", 11, "Division by zero"},
        {"DELETE FROM 社員 WHERE Nope = 1", 3061, "Too few parameters. Expected 1."},
        {"UPDATE Nowhere SET A = 1", 3078, "The database engine cannot find the input table or query 'Nowhere'."},
        {"CREATE INDEX ByNope ON 社員 (Nope)", 3018, "Could not find field 'Nope'."},
    };
    for (const auto& c : statements) {
        EXPECT_EQ(Exec(db.Get(), c.sql), dao::JetHResult(c.error)) << c.sql;
        std::string description;
        EXPECT_EQ(LastError(&description), c.error) << c.sql;
        EXPECT_EQ(description.rfind(c.description, 0), 0u) << c.sql << ": " << description;
    }
    // The two ages are still there, so the UPDATE that divides by zero did not put a Null or any
    // other result in their place halfway.
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM 社員 WHERE Age IS NOT NULL"), "2");  // nothing changed
}

// Yes, On and True are -1, No, Off and False 0; a bracketed [Yes] is a
// name (here a parameter), and so is a word that a table of the statement
// has a field of (a No field is common).
TEST_F(JetEngine, YesNoOnOffAreConstantsUnlessAFieldHasTheirName) {
    ComPtr<dao::Database> db = Create("b.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE P (Name TEXT(10), Discontinued YESNO)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO P VALUES ('kept', No)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO P VALUES ('gone', Yes)"), S_OK);
    // The fields No and On of this table take the names of two constants. In a statement that
    // reads N those words mean the fields, while in one that reads P alone they stay constants.
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE N (No LONG, [On] TEXT(5))"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO N VALUES (7, 'x')"), S_OK);
    struct Case {
        const char* sql;
        // In the last case No is the field of N with the value 7, so No - 7 is 0 and matches
        // 'kept'. Taken as the constant it would be 0 - 7 = -7 and match nothing.
        const char* rows;
    } cases[] = {
        {"SELECT Name FROM P WHERE Discontinued = No", "kept"},
        {"SELECT Name FROM P WHERE Discontinued = yes", "gone"},
        {"SELECT Name FROM P WHERE Discontinued = On", "gone"},
        {"SELECT Name FROM P WHERE Discontinued = OFF", "kept"},
        {"SELECT Name FROM P WHERE Discontinued = True", "gone"},
        {"SELECT Name FROM P WHERE Discontinued = False", "kept"},
        {"SELECT Name FROM P WHERE Discontinued <> No AND Yes", "gone"},
        {"SELECT Yes, No, On, Off FROM P WHERE Name = 'kept'", "-1|0|-1|0"},
        {"SELECT Name FROM P WHERE Discontinued = [Yes]", "<error 3061>"},
        {"SELECT No, On FROM N WHERE No = 7 AND On = 'x'", "7|x"},
        {"SELECT P.Name FROM P, N WHERE P.Discontinued = No - 7", "kept"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(db.Get(), c.sql), c.rows) << c.sql;
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), "SELECT Yes, No FROM P", &rs), S_OK);
    // The names show which meaning was taken: a constant is an expression and gets a made-up name,
    // whereas the field below keeps its own.
    EXPECT_EQ(FieldNames(rs.Get()), "Expr1000|Expr1001");
    ASSERT_EQ(OpenRs(db.Get(), "SELECT No FROM N", &rs), S_OK);
    EXPECT_EQ(FieldNames(rs.Get()), "No");
    EXPECT_EQ(Exec(db.Get(), "UPDATE P SET Discontinued = On WHERE Name = 'kept'"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT Count(*) FROM P WHERE Discontinued = Yes"), "2");
}

// Space(n) fails as the expression service does, and a value longer than
// the file takes is an error: nothing is stored, never a Null in its place.
// (SQLite's length limit is lowered here; it is about 1,000,000,000 bytes.)
TEST_F(JetEngine, SpaceAndValuesTooLongForTheFileFailWithoutStoring) {
    ComPtr<dao::Database> db = Create("m.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE M (A MEMO, N LONG)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO M VALUES ('x', 1)"), S_OK);
    // The count rounds halves to the even neighbour, so Space(2.5) is two spaces, and a Null count
    // gives Null.
    EXPECT_EQ(Rows(db.Get(), "SELECT '[' & Space(3) & ']', Len(Space(2.5)), Space(Null) FROM M"), "[   ]|2|<null>");
    struct Case {
        const char* expr;
        long error;
        const char* description;
    } cases[] = {
        {"Space(-5)", 5, "Invalid procedure call or argument."},
        {"Space(4294967299)", 6, "Overflow."},
        {"Space(2147483647)", 7, "Out of memory."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(db.Get(), std::string("UPDATE M SET A = ") + c.expr), dao::JetHResult(c.error)) << c.expr;
        std::string description;
        EXPECT_EQ(LastError(&description), c.error) << c.expr;
        EXPECT_EQ(description, c.description) << c.expr;
        // Reading the expression fails with the same number as storing it, so the error is not
        // specific to UPDATE.
        EXPECT_EQ(Rows(db.Get(), std::string("SELECT ") + c.expr + " FROM M"), "<error " + std::to_string(c.error) + ">");
    }
    EXPECT_EQ(Rows(db.Get(), "SELECT A FROM M"), "x");

    // The limit is in force while small.db is created and lifted straight afterwards. That
    // database keeps the lower limit, as the failures below show, and ones opened later get the
    // normal one.
    jet::test_hooks::SetLengthLimit(1000);
    ComPtr<dao::Database> small = Create("small.db");
    jet::test_hooks::SetLengthLimit(0);
    ASSERT_EQ(Exec(small.Get(), "CREATE TABLE M (A MEMO, N LONG)"), S_OK);
    ASSERT_EQ(Exec(small.Get(), "INSERT INTO M VALUES ('x', 1)"), S_OK);
    // Each text passes the limit of 1000 in another way: 1001 spaces at once, 1 + 999 + 1 = 1001
    // joined by &, 600 + 600 = 1200 joined by +, and 1001 in an INSERT. The parts of the joined
    // ones are within the limit by themselves.
    for (const char* sql : {"UPDATE M SET A = Space(1001)", "UPDATE M SET A = 'x' & Space(999) & 'y'",
                            "UPDATE M SET A = Space(600) + Space(600)", "INSERT INTO M (A) VALUES (Space(1001))"}) {
        EXPECT_EQ(Exec(small.Get(), sql), dao::JetHResult(7)) << sql;
    }
    EXPECT_EQ(Exec(small.Get(), "UPDATE M SET A = Space(900)"), S_OK);  // the whole row within the limit
    // A record whose memo is too long, added or edited through a dynaset.
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(small.Get(), "M", &rs), S_OK);
    BSTR text = B(std::string(1001, 'z'));
    // The first pass adds a record and the second edits the existing one, with the same failure
    // expected.
    for (bool add : {true, false}) {
        EXPECT_EQ(add ? rs->AddNew() : rs->Edit(), S_OK);
        EXPECT_EQ(FieldOf(rs.Get(), Long(0))->put_Value(Str(text)), S_OK);
        // Putting the long value succeeds, and its length is refused only when the record is
        // written. The change is then still pending, so CancelUpdate has to drop it before the
        // next pass.
        EXPECT_EQ(rs->Update(), dao::JetHResult(7)) << add;
        EXPECT_EQ(rs->CancelUpdate(), S_OK);
    }
    SysFreeString(text);
    // One record with the 900 characters of the last successful UPDATE: the failed ones neither
    // changed it nor added another.
    EXPECT_EQ(Rows(small.Get(), "SELECT Len(A), N FROM M"), "900|1");
}

// DISTINCTROW removes repeats of the same source rows, while DISTINCT removes repeats of the same
// output values. The data tells them apart, as two different customers are both named A.
TEST_F(JetEngine, DistinctRowKeepsWholeSourceRows) {
    ComPtr<dao::Database> db = Create("d.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Customer (ID LONG, Name TEXT(10))"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Orders (CID LONG, Item TEXT(10))"), S_OK);
    for (const char* row : {"1, 'A'", "2, 'A'", "3, 'B'", "4, 'C'"})
        ASSERT_EQ(Exec(db.Get(), std::string("INSERT INTO Customer VALUES (") + row + ")"), S_OK);
    for (const char* row : {"1, 'x'", "1, 'y'", "2, 'x'", "3, 'z'"})
        ASSERT_EQ(Exec(db.Get(), std::string("INSERT INTO Orders VALUES (") + row + ")"), S_OK);
    const std::string join = " FROM Customer AS c INNER JOIN Orders AS o ON c.ID = o.CID ORDER BY c.Name, c.ID";
    // Customer 1 has two orders, so the plain join gives A;A;A;B. DISTINCTROW counts customer 1
    // once but keeps customer 2, giving A;A;B, and DISTINCT gives A;B. Once fields of both tables
    // are selected, each joined row is different and nothing is dropped. The Count(*) case still
    // counts all 4 joined rows.
    struct Case {
        std::string sql;
        const char* rows;
    } cases[] = {
        {"SELECT DISTINCTROW Name FROM Customer ORDER BY ID", "A;A;B;C"},
        {"SELECT DISTINCT Name FROM Customer ORDER BY Name", "A;B;C"},
        {"SELECT c.Name" + join, "A;A;A;B"},
        {"SELECT DISTINCTROW c.Name" + join, "A;A;B"},
        {"SELECT DISTINCTROW Name" + join, "A;A;B"},
        {"SELECT DISTINCTROW c.*" + join, "1|A;2|A;3|B"},
        {"SELECT DISTINCT c.Name" + join, "A;B"},
        {"SELECT DISTINCTROW c.Name, o.Item" + join, "A|x;A|y;A|x;B|z"},
        {"SELECT DISTINCTROW *" + join, "1|A|1|x;1|A|1|y;2|A|2|x;3|B|3|z"},
        {"SELECT DISTINCTROW Count(*)" + std::string(" FROM Customer AS c INNER JOIN Orders AS o ON c.ID = o.CID"), "4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(db.Get(), c.sql), c.rows) << c.sql;
    // A stored query has no rows of its own: its whole records count.
    ComPtr<dao::QueryDef> q;
    BSTR name = B("Customers"), sql = B("SELECT * FROM Customer");
    ASSERT_EQ(db->CreateQueryDef(Str(name), Str(sql), q.Receive()), S_OK);
    SysFreeString(name);
    SysFreeString(sql);
    EXPECT_EQ(Rows(db.Get(), "SELECT DISTINCTROW q.Name FROM Customers AS q INNER JOIN Orders AS o ON q.ID = o.CID "
                             "ORDER BY q.Name, q.ID"),
              "A;A;B");
}

TEST_F(JetEngine, UpdateThroughAJoinOrAnAlias) {
    ComPtr<dao::Database> db = Create("u.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Item (ID LONG, Price LONG, Note TEXT(10))"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Change (ID LONG, NewPrice LONG, Note TEXT(10))"), S_OK);
    // Puts Item back to the same three rows before each case, so the expected rows do not depend
    // on the cases before. An ASSERT that fails in here leaves just the lambda and not the test.
    auto reset = [&] {
        ASSERT_EQ(Exec(db.Get(), "DELETE FROM Item"), S_OK);
        for (const char* row : {"1, 10, 'a'", "2, 20, 'b'", "3, 30, 'c'"})
            ASSERT_EQ(Exec(db.Get(), std::string("INSERT INTO Item VALUES (") + row + ")"), S_OK);
    };
    // Change has rows for items 1 and 3 but none for 2, which is what separates the inner joins
    // from the LEFT JOIN below.
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO Change VALUES (1, 11, 'one')"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO Change VALUES (3, -1, 'three')"), S_OK);
    // An inner join updates items 1 and 3. The LEFT JOIN also reaches item 2, sets its Note to
    // Null and counts it, which makes 3. In the second case the new price is worked out from both
    // tables, 11 + 10 = 21, and the WHERE leaves out the change to -1.
    struct Case {
        const char* sql;
        long affected;
        const char* rows;  // Item after the statement
    } cases[] = {
        {"UPDATE Item INNER JOIN Change ON Item.ID = Change.ID SET Item.Price = Change.NewPrice", 2,
         "1|11|a;2|20|b;3|-1|c"},
        {"UPDATE Item AS i INNER JOIN Change AS c ON i.ID = c.ID SET Price = c.NewPrice + i.Price WHERE c.NewPrice > 0",
         1, "1|21|a;2|20|b;3|30|c"},
        {"UPDATE Change INNER JOIN Item ON Change.ID = Item.ID SET Item.Note = Change.Note", 2,
         "1|10|one;2|20|b;3|30|three"},
        {"UPDATE Item LEFT JOIN Change ON Item.ID = Change.ID SET Item.Note = Change.Note", 3,
         "1|10|one;2|20|<null>;3|30|three"},
        {"UPDATE Item AS i SET i.Price = i.Price * 2 WHERE i.ID = 2", 1, "1|10|a;2|40|b;3|30|c"},
        {"UPDATE Item i SET Price = 0", 3, "1|0|a;2|0|b;3|0|c"},
        {"UPDATE DISTINCTROW Item, Change SET Item.Price = 5 WHERE Item.ID = Change.ID", 2, "1|5|a;2|20|b;3|5|c"},
    };
    for (const auto& c : cases) {
        reset();
        ASSERT_EQ(Exec(db.Get(), c.sql), S_OK) << c.sql;
        LONG affected = -1;
        db->get_RecordsAffected(&affected);
        EXPECT_EQ(affected, c.affected) << c.sql;
        EXPECT_EQ(Rows(db.Get(), "SELECT * FROM Item ORDER BY ID"), c.rows) << c.sql;
    }
    // Change is just read from, also in the case that names it first in the join: the SET list
    // decides which table is updated, not the order of the tables.
    EXPECT_EQ(Rows(db.Get(), "SELECT * FROM Change ORDER BY ID"), "1|11|one;3|-1|three");
}

TEST_F(JetEngine, ViewsAndProceduresAreStoredQueries) {
    ComPtr<dao::Database> db = Sample();
    struct Case {
        const char* sql;
        const char* name;
        short type;
        // What is kept is the text after AS, without a closing semicolon, so the query reads like
        // one made with CreateQueryDef.
        const char* stored;
    } cases[] = {
        {"CREATE VIEW Adults AS SELECT 名前 FROM 社員 WHERE Age >= 20;", "Adults", 0x00,
         "SELECT 名前 FROM 社員 WHERE Age >= 20"},
        {"create procedure [Purge] as DELETE * FROM 社員 WHERE Age IS NULL", "Purge", 0x20,
         "DELETE * FROM 社員 WHERE Age IS NULL"},
        {"CREATE PROC Older AS UPDATE 社員 SET Age = Age + 1", "Older", 0x30, "UPDATE 社員 SET Age = Age + 1"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Exec(db.Get(), c.sql), S_OK) << c.sql;
        ComPtr<dao::QueryDefs> queries;
        db->get_QueryDefs(queries.Receive());
        // The collection is read anew, because the query was made by a statement and not through
        // the collection.
        queries->Refresh();
        ComPtr<dao::QueryDef> q;
        BSTR n = B(c.name);
        ASSERT_EQ(queries->get_Item(Str(n), q.Receive()), S_OK) << c.name;
        SysFreeString(n);
        short type = -1;
        q->get_Type(&type);
        EXPECT_EQ(type, c.type) << c.name;
        BSTR text = nullptr;
        q->get_SQL(&text);
        EXPECT_EQ(U(text), c.stored);
        SysFreeString(text);
    }
    EXPECT_EQ(Rows(db.Get(), "Adults"), "太郎;花子");
    EXPECT_EQ(Exec(db.Get(), "Purge"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM 社員"), "2");
    // Run while Adults still exists. Tables and queries share one set of names, so a view cannot
    // take the name of either. A view must hold a SELECT, and a procedure cannot hold a CREATE
    // TABLE.
    struct Refused {
        const char* sql;
        long error;
    } refused[] = {
        {"CREATE VIEW Adults AS SELECT * FROM 社員", 3012},
        {"CREATE VIEW 社員 AS SELECT * FROM 社員", 3012},
        {"CREATE VIEW V AS DELETE * FROM 社員", 3290},
        {"CREATE PROCEDURE P AS CREATE TABLE X (A LONG)", 3290},
        {"CREATE VIEW V SELECT * FROM 社員", 3290},
        {"CREATE VIEW [a.b] AS SELECT * FROM 社員", 3125},
        {"DROP VIEW Nowhere", 3011},
    };
    for (const auto& c : refused) EXPECT_EQ(Exec(db.Get(), c.sql), dao::JetHResult(c.error)) << c.sql;
    EXPECT_EQ(Exec(db.Get(), "DROP VIEW Adults"), S_OK);
    EXPECT_EQ(Exec(db.Get(), "DROP PROCEDURE Purge;"), S_OK);
    EXPECT_EQ(Rows(db.Get(), "Adults"), "<error 3078>");
    ComPtr<dao::QueryDefs> queries;
    db->get_QueryDefs(queries.Receive());
    queries->Refresh();
    short count = 0;
    queries->get_Count(&count);
    // Adults and Purge are gone and Older is left, which is also the one row the catalogue shows
    // below. The refused statements have left nothing behind.
    EXPECT_EQ(count, 1);
    // In the catalogue as CreateQueryDef puts it.
    db->Close();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("t.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT o.Type, q.Type FROM MSysObjects o JOIN MSysQueries q ON q.Name = o.Name", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 5);
    EXPECT_EQ(sqlite3_column_int(st, 1), 0x30);
    // A second row would mean that a dropped query had kept its entries in the catalogue.
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

// A workspace commit that fails keeps its level: the commit can be retried,
// and nothing written afterwards is left inside a forgotten transaction.
TEST_F(JetEngine, AFailedWorkspaceCommitKeepsItsLevel) {
    ComPtr<dao::Database> db = Create("t.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE T (A LONG)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO T VALUES (1)"), S_OK);
    // The engine lets go of the file first, since SQLite can change a file's journal mode only
    // when no other connection is using it.
    db->Close();
    db.Reset();
    std::string path = Path("t.db");
    // A file in rollback-journal mode, where a reader blocks a commit.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(OpenDb(path, &db), S_OK);
    // The transaction stays open after its SELECT and so keeps a shared lock on the file. In this
    // journal mode a writer can prepare its changes beside such a lock but cannot commit them.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM T;", nullptr, nullptr, nullptr), SQLITE_OK);

    ASSERT_EQ(engine_->BeginTrans(), S_OK);
    ASSERT_EQ(Exec(db.Get(), "UPDATE T SET A = 2"), S_OK);
    // The commit fails because of the reader, and the changed row must stay pending in the open
    // transaction.
    EXPECT_NE(engine_->CommitTrans(0), S_OK);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // With the reader gone the same commit is tried again and succeeds. This works only if the
    // failure did not count the transaction as finished.
    EXPECT_EQ(engine_->CommitTrans(0), S_OK);
    // Shows that the successful commit ended the one level, so the INSERT that follows is written
    // at once by itself.
    EXPECT_EQ(engine_->Rollback(), dao::JetHResult(3034));
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO T VALUES (3)"), S_OK);
    db->Close();
    db.Reset();
    ASSERT_EQ(OpenDb(path, &db), S_OK);
    // Read after closing and reopening, so both the retried change of 1 to 2 and the later 3 must
    // really be in the file.
    EXPECT_EQ(Rows(db.Get(), "SELECT A FROM T ORDER BY A"), "2;3");
}

// Stored queries that name each other several times over: each is
// translated wherever it is named, so the work is bounded and a statement
// beyond the bound is refused as too complex rather than run for minutes.
TEST_F(JetEngine, QueriesNamingEachOtherManyTimesAreBounded) {
    ComPtr<dao::Database> db = Create("t.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE T (A LONG)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO T VALUES (1)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "CREATE VIEW Q0 AS SELECT A FROM T"), S_OK);
    // Each view names the one before it three times, so the work triples at each step: Q3 unfolds
    // to 27 uses of Q0, but Q9 to 19,683.
    for (int n = 1; n <= 9; ++n) {
        std::string prev = "Q" + std::to_string(n - 1);
        ASSERT_EQ(Exec(db.Get(), "CREATE VIEW Q" + std::to_string(n) + " AS SELECT x.A FROM " + prev + " AS x, " +
                                     prev + " AS y, " + prev + " AS z"),
                  S_OK);
    }
    // Within the bound the views work as usual. The table has a single row, so each product of
    // three sources still has one.
    EXPECT_EQ(Rows(db.Get(), "SELECT count(*) FROM Q3"), "1");
    ComPtr<dao::Recordset> rs;
    EXPECT_EQ(OpenRs(db.Get(), "SELECT count(*) FROM Q9", &rs), dao::JetHResult(3360));
}

// A crosstab has the row columns, then a column per pivot value (ascending,
// "<>" for Null) or per value of its IN list; a cell is the total over the
// group's rows of that value, Null where the group has none (Count too).
TEST_F(JetEngine, CrosstabsHaveAColumnPerPivotValue) {
    ComPtr<dao::Database> db = Create("x.db");
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Sales (Region TEXT(10), Yr LONG, Qty LONG, Amt DOUBLE)"), S_OK);
    // East has two sales in 2020, West one without a year and North one without a quantity. The
    // apostrophe in It's tests column names and texts that need quoting.
    for (const char* row : {"'East', 2020, 1, 10.5", "'East', 2020, 2, 1", "'East', 2021, 3, 2", "'West', 2021, 4, 3",
                            "'West', Null, 5, 4", "'North', 2022, Null, 5", "'It''s', 2021, 6, 0.5"})
        ASSERT_EQ(Exec(db.Get(), std::string("INSERT INTO Sales VALUES (") + row + ")"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Days (K TEXT(5), At DATETIME, Pay CURRENCY)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO Days VALUES ('a', #1/2/2020#, 1.5)"), S_OK);
    ASSERT_EQ(Exec(db.Get(), "INSERT INTO Days VALUES ('b', #3/4/2021 10:30#, 2)"), S_OK);
    // Starts with a space because it is put straight after the TRANSFORM expression.
    const std::string byRegion = " SELECT Region FROM Sales GROUP BY Region";
    struct Case {
        std::string sql;
        const char* names;
        // In the first case East has 1 + 2 = 3 in its 2020 cell. Row columns total the whole
        // group, whether or not a pivot column shows each part: West's Amount is 3 + 4 = 7, though
        // its 4 has no year and the IN list no place for it. East's is 10.5 + 2 = 12.5, as the
        // WHERE drops the 1.
        const char* rows;
    };
    const Case cases[] = {
        {"TRANSFORM Sum(Qty) AS Total" + byRegion + " PIVOT Yr", "Region|<>|2020|2021|2022",
         "East|<null>|3|3|<null>;It's|<null>|<null>|6|<null>;North|<null>|<null>|<null>|<null>;"
         "West|5|<null>|4|<null>"},
        // Count is Null where the group has no row, 0 where its rows hold Null.
        {"TRANSFORM Count(Qty) SELECT Yr FROM Sales GROUP BY Yr PIVOT Region;", "Yr|East|It's|North|West",
         "<null>|<null>|<null>|<null>|1;2020|2|<null>|<null>|<null>;2021|1|1|<null>|1;2022|<null>|<null>|0|<null>"},
        // IN: exactly its columns, in its order; a WHERE, more row columns
        // and an ORDER BY.
        {"TRANSFORM Count(*) SELECT Region, Sum(Amt) AS Amount FROM Sales WHERE Amt > 1 GROUP BY Region "
         "ORDER BY Region DESC PIVOT Yr IN (2021, 2020, 1999)",
         "Region|Amount|2021|2020|1999", "West|7|1|<null>|<null>;North|5|<null>|<null>|<null>;East|12.5|1|1|<null>"},
        {"TRANSFORM Max(Amt) - Min(Amt)" + byRegion + " HAVING Count(*) > 1 PIVOT Region In ('East', \"West\", 'x')",
         "Region|East|West|x", "East|9.5|<null>|<null>;West|<null>|1|<null>"},
        {"TRANSFORM Avg(Amt) SELECT Yr FROM Sales WHERE Yr Is Not Null GROUP BY Yr PIVOT Qty Mod 2",
         "Yr|<>|0|1", "2020|<null>|1|10.5;2021|<null>|1.75|2;2022|5|<null>|<null>"},
        // Columns named by the text of a date or an amount.
        {"TRANSFORM Count(*) SELECT K FROM Days GROUP BY K PIVOT At", "K|1/2/2020|3/4/2021 10:30:00 AM",
         "a|1|<null>;b|<null>|1"},
        {"TRANSFORM Count(*) SELECT K FROM Days GROUP BY K PIVOT Pay", "K|1.5|2", "a|1|<null>;b|<null>|1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rows(db.Get(), c.sql), c.rows) << c.sql;
        ComPtr<dao::Recordset> rs;
        ASSERT_EQ(OpenRs(db.Get(), c.sql, &rs), S_OK) << c.sql;
        EXPECT_EQ(FieldNames(rs.Get()), c.names) << c.sql;
        // Read-only records.
        EXPECT_EQ(rs->Edit(), dao::JetHResult(3027)) << c.sql;
    }
    // Each cell as a plain GROUP BY gives it; a cell column whose first
    // value is Null takes the type of its values.
    ComPtr<dao::Recordset> rs;
    ASSERT_EQ(OpenRs(db.Get(), cases[0].sql, &rs), S_OK);
    short type = 0;
    FieldOf(rs.Get(), Long(1))->get_Type(&type);
    // Column 1 is the one for a Null year, and its cell in the first record, East, is Null. The
    // type must therefore come from the column's values and not from the first record.
    EXPECT_EQ(type, dao::dbLong);
    // The pivot values in the order of their columns, with a null pointer for the column "<>".
    const char* years[] = {nullptr, "2020", "2021", "2022"};
    // The comma fetches EOF afresh before each test of it, so the loop ends after the last record.
    for (VARIANT_BOOL eof = VARIANT_FALSE; rs->get_EOF(&eof), !eof; rs->MoveNext()) {
        std::string region = Value(rs.Get(), 0);
        for (int i = 0; i < 4; ++i) {
            // The apostrophe in It's is doubled to stand inside a quoted text. The Null year needs
            // "Is Null", as a comparison with = finds no Null.
            std::string where = " FROM Sales WHERE Region = '" + (region == "It's" ? "It''s" : region) + "' AND Yr" +
                                (years[i] ? std::string(" = ") + years[i] : std::string(" Is Null"));
            std::string total = Rows(db.Get(), "SELECT Sum(Qty)" + where + " GROUP BY Region");
            // A group without rows gives no record at all in the plain query, hence an empty
            // string, where the crosstab has a cell that reads Null.
            EXPECT_EQ(Value(rs.Get(), i + 1), total.empty() ? "<null>" : total) << region << " " << i;
        }
    }
    rs.Reset();
    // A stored crosstab: type 0x10, opened by its name; it cannot be run.
    ComPtr<dao::QueryDef> q;
    BSTR name = B("ByYear"), sql = B(cases[0].sql);
    ASSERT_EQ(db->CreateQueryDef(Str(name), Str(sql), q.Receive()), S_OK);
    SysFreeString(name);
    SysFreeString(sql);
    short queryType = -1;
    q->get_Type(&queryType);
    EXPECT_EQ(queryType, 0x10);
    EXPECT_EQ(Rows(db.Get(), "ByYear"), cases[0].rows);
    // The columns made from the years can be used by name in other statements. The brackets make
    // [2021] a name and not the number, and the 3 of East fails the condition.
    EXPECT_EQ(Rows(db.Get(), "SELECT Region, [2021] FROM ByYear WHERE [2021] > 3"), "It's|6;West|4");
    // A crosstab only returns records, so Exec refuses it like a SELECT, by its stored name or by
    // its text.
    EXPECT_EQ(Exec(db.Get(), "ByYear"), dao::JetHResult(3065));
    EXPECT_EQ(Exec(db.Get(), cases[0].sql), dao::JetHResult(3065));
    // A name no table has is a parameter; a crosstab without its PIVOT, a
    // GROUP BY or a closed IN list is a syntax error.
    EXPECT_EQ(Rows(db.Get(), "TRANSFORM Sum(Qty)" + byRegion + " PIVOT Nope"), "<error 3061>");
    // A fixed IN list does away with looking up the pivot values, but the unknown name in the
    // total is still reported as a parameter.
    EXPECT_EQ(Rows(db.Get(), "TRANSFORM Sum(Nope)" + byRegion + " PIVOT Yr IN (1)"), "<error 3061>");
    for (const std::string& bad : {"TRANSFORM Sum(Qty)" + byRegion, std::string("TRANSFORM Sum(Qty) SELECT Region FROM Sales PIVOT Yr"),
                                   "TRANSFORM Sum(Qty)" + byRegion + " PIVOT Yr IN (1, 2",
                                   "TRANSFORM Sum(Qty)" + byRegion + " PIVOT Yr IN ()"})
        EXPECT_EQ(Rows(db.Get(), bad), "<error 3141>") << bad;
}
