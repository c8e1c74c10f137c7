// AppendDelimitedText on both engines over real files: its records are
// committed in batches, a failure keeps every record before it, and inside
// the caller's transaction nothing is committed on the caller's behalf.
// What is committed is read through a connection of SQLite's own.
#include <sqlite3.h>

#include "platform/ado/ado_install.h"
#include "platform/ado/adoint.h"
#include "recordset/recordset.h"
#include "tests/platform/dao_fixture.h"
#include "tests/recordset/test_support.h"

namespace {

class BulkAdd : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        ado::InstallAdo();
        ComPtr<dao::Database> db = Create("t.db");
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE T (A LONG, B TEXT(10))"), S_OK);
        db->Close();
    }

    // What the engine of that type's Open takes for the file.
    std::string Database(int type) const {
        return type == RS_ENGINE_ADO ? "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Path("t.db") : Path("t.db");
    }

    // The records committed to the file.
    long Committed() const {
        sqlite3* db = nullptr;
        sqlite3_open_v2(Path("t.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM T", -1, &st, nullptr);
        long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    // Lines "i<TAB>ri" for i in [0, n); the line at bad holds no number.
    static std::string Lines(int n, int bad = -1) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += (i == bad ? std::string("x") : std::to_string(i)) + "\tr" + std::to_string(i) + "\r\n";
        return text;
    }
};

class BulkAddOnEachEngine : public BulkAdd, public ::testing::WithParamInterface<int> {};

TEST_P(BulkAddOnEachEngine, AFailureKeepsEveryRecordBeforeIt) {
    Recordset rs(GetParam());
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(Database(GetParam()).c_str(), "T");
    e->AppendDelimitedText(Lines(2500).c_str());
    EXPECT_EQ(Committed(), 2500);
    // Past a batch's end, and the failing line's first field already set.
    EXPECT_NE(ErrorCodeOf([&] { e->AppendDelimitedText(Lines(2500, 1700).c_str()); }), 0);
    EXPECT_EQ(Committed(), 2500 + 1700);
    // The failed line stays pending; afterwards each record stands alone.
    e->CancelUpdate();
    e->AppendDelimitedText("7\tafter");
    EXPECT_EQ(Committed(), 2500 + 1701);
}

INSTANTIATE_TEST_SUITE_P(Engines, BulkAddOnEachEngine, ::testing::Values(RS_ENGINE_DAO36, RS_ENGINE_ADO),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == RS_ENGINE_ADO ? "Ado" : "Dao36";
                         });

TEST_F(BulkAdd, InsideTheCallersTransactionNothingIsCommitted) {
    {
        Recordset rs(RS_ENGINE_ADO);
        RecordsetImpl* e = rs.m_pEngine;
        e->Open(Database(RS_ENGINE_ADO).c_str(), "T");
        ComPtr<ado::_Connection> connection;
        e->GetDatabaseDispatch()->QueryInterface(ado::IID__Connection, connection.ReceiveVoid());
        ASSERT_TRUE(connection);
        LONG level = 0;
        ASSERT_EQ(connection->BeginTrans(&level), S_OK);
        e->AppendDelimitedText(Lines(2500).c_str());
        EXPECT_NE(ErrorCodeOf([&] { e->AppendDelimitedText(Lines(10, 5).c_str()); }), 0);
        e->CancelUpdate();
        EXPECT_EQ(Committed(), 0);
        ASSERT_EQ(connection->RollbackTrans(), S_OK);
        EXPECT_EQ(Committed(), 0);
        ASSERT_EQ(connection->BeginTrans(&level), S_OK);
        e->AppendDelimitedText(Lines(1500).c_str());
        EXPECT_EQ(Committed(), 0);
        ASSERT_EQ(connection->CommitTrans(), S_OK);
        EXPECT_EQ(Committed(), 1500);
    }
    {
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(Path("t.db"), &db), S_OK);
        ASSERT_EQ(engine_->BeginTrans(), S_OK);
        ComPtr<IDispatch> dispatch;
        db->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid());
        Recordset rs(RS_ENGINE_DAO36);
        rs.m_pEngine->OpenOnDatabase(dispatch.Get(), "T");
        rs.m_pEngine->AppendDelimitedText(Lines(2500).c_str());
        EXPECT_EQ(Committed(), 1500);
        rs.m_pEngine->Close();
        ASSERT_EQ(engine_->Rollback(), S_OK);
        EXPECT_EQ(Committed(), 1500);
    }
}

}  // namespace
