// The write side of the record tables: SQLite's INSERT, UPDATE and DELETE
// on a table with a RecordWriter reach it one record a call, with VT_EMPTY
// for what the statement leaves alone, rowids that are the scans'
// bookmarks, a record's broken rule skipped under OR IGNORE and any other
// error failing the statement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/record_tables.h"

namespace {

std::string Text(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY: return "-";
        case VT_NULL: return "null";
        case VT_BSTR: return jet::Utf8FromBstr(v.bstrVal);
        case VT_DATE: return "date " + std::to_string(static_cast<long>(v.date));
        default: {
            VARIANT s;
            VariantInit(&s);
            if (VariantChangeType(&s, &v, 0, VT_BSTR) != S_OK) return "vt" + std::to_string(v.vt);
            std::string out = jet::Utf8FromBstr(s.bstrVal);
            VariantClear(&s);
            return out;
        }
    }
}

// Logs each call; a record named "dup" breaks a key, one named "locked"
// fails as the store would for a file it cannot write. A rowid is shown
// as the ID of the record that the source's bookmark names.
class LogWriter : public jet::RecordWriter {
public:
    explicit LogWriter(jet::Database* db) : db_(db) {}
    void Insert(const std::vector<VARIANT>& values) override { log += "insert " + Joined(values) + ";"; }
    void Update(uint32_t rowid, const std::vector<VARIANT>& values) override {
        log += "update " + IdOf(rowid) + " " + Joined(values) + ";";
    }
    void Delete(uint32_t rowid) override { log += "delete " + IdOf(rowid) + ";"; }
    std::string log;

private:
    std::string Joined(const std::vector<VARIANT>& values) {
        std::string out;
        for (const VARIANT& v : values) {
            if (v.vt == VT_BSTR && Text(v) == "dup") throw jet::JetError(jet::kErrDuplicateKey, "duplicate");
            if (v.vt == VT_BSTR && Text(v) == "locked") throw jet::JetError(jet::kErrReadOnly, "read-only");
            out += (out.empty() ? "" : "|") + Text(v);
        }
        return out;
    }
    std::string IdOf(uint32_t rowid) {
        auto c = db_->OpenCursor("T");
        c->SetBookmark(rowid);
        VARIANT v;
        c->GetValue(0, &v);
        std::string id = "#" + Text(v);
        VariantClear(&v);
        return id;
    }
    jet::Database* db_;
};

class RecordTablesWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/record-tables-write-XXXXXX";
        dir_ = mkdtemp(tmpl);
        db_ = jet::Database::Create(dir_ + "/own.db");
        db_->Execute("CREATE TABLE T (ID LONG, Name TEXT(20), D DATETIME)", true);
        db_->Execute("CREATE TABLE U (ID LONG, Tag TEXT(20))", true);
        for (const char* row : {"(1, 'one', #2020-01-01#)", "(2, 'two', #2020-01-02#)", "(3, 'three', Null)"})
            db_->Execute(std::string("INSERT INTO T VALUES ") + row, true);
        db_->Execute("INSERT INTO U VALUES (2, 'zwei')", true);
        db_->Execute("INSERT INTO U VALUES (3, 'drei')", true);
        ASSERT_EQ(sqlite3_open(":memory:", &conn_), SQLITE_OK);
        tables_ = std::make_unique<jet::RecordTables>(conn_);
        writer_ = std::make_shared<LogWriter>(db_.get());
        t_ = tables_->Create(db_.get(), "T", writer_);
        u_ = tables_->Create(db_.get(), "U");  // no writer: read only
    }
    void TearDown() override {
        tables_.reset();
        sqlite3_close(conn_);
        db_->Close();
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }
    // Runs a statement: the records it changed, or -(the error number).
    long Run(std::string sql) {
        for (auto [from, to] : {std::pair{"{T}", t_}, std::pair{"{U}", u_}})
            for (size_t at; (at = sql.find(from)) != std::string::npos;) sql.replace(at, 3, to);
        tables_->ClearFailure();
        int rc = sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return sqlite3_changes(conn_);
        return tables_->Failed() ? -tables_->Failure().Number() : -1;
    }
    std::string dir_;
    std::shared_ptr<jet::Database> db_;
    sqlite3* conn_ = nullptr;
    std::unique_ptr<jet::RecordTables> tables_;
    std::shared_ptr<LogWriter> writer_;
    std::string t_, u_;
};

TEST_F(RecordTablesWrite, StatementsBecomeRecordCalls) {
    struct Case {
        const char* sql;
        std::vector<std::string> given;  // the INSERT's fields
        long changed;
        const char* log;
    } cases[] = {
        // Fields an INSERT does not name are left to the store's defaults.
        {"INSERT INTO {T} (Name) VALUES ('x')", {"name"}, 1, "insert -|x|-;"},
        {"INSERT INTO {T} VALUES (7, 'x', NULL)", {}, 1, "insert 7|x|null;"},
        {"INSERT INTO {T} SELECT * FROM {T} WHERE ID > 1", {}, 2,
         "insert 2|two|date 43832;insert 3|three|null;"},
        // An UPDATE hands over only what it sets; rowids name the records.
        {"UPDATE {T} SET Name = 'y' WHERE ID = 2", {}, 1, "update #2 -|y|-;"},
        // The UPDATE of a join, as the translator writes it (a rowid looked up).
        {"UPDATE {T} AS u SET Name = (SELECT {U}.Tag FROM {T} AS t JOIN {U} ON t.ID = {U}.ID WHERE t.rowid = u.rowid "
         "LIMIT 1) WHERE u.rowid IN (SELECT {T}.rowid FROM {T} JOIN {U} ON {T}.ID = {U}.ID)",
         {}, 2, "update #2 -|zwei|-;update #3 -|drei|-;"},
        {"UPDATE {T} SET Name = 'none' WHERE rowid = 99", {}, 0, ""},
        {"DELETE FROM {T} WHERE ID = 3", {}, 1, "delete #3;"},
        {"DELETE FROM {T} WHERE rowid IN (SELECT {T}.rowid FROM {T} JOIN {U} ON {T}.ID = {U}.ID)", {}, 2,
         "delete #2;delete #3;"},
        // A record's broken rule fails the statement, or is skipped (and
        // not counted) under OR IGNORE; other errors fail it either way.
        {"INSERT INTO {T} (Name) VALUES ('a'), ('dup'), ('b')", {"Name"}, -jet::kErrDuplicateKey, "insert -|a|-;"},
        {"INSERT OR IGNORE INTO {T} (Name) VALUES ('a'), ('dup'), ('b')", {"Name"}, 2, "insert -|a|-;insert -|b|-;"},
        {"UPDATE OR IGNORE {T} SET Name = 'dup' WHERE ID = 1", {}, 0, ""},
        {"INSERT OR IGNORE INTO {T} (Name) VALUES ('locked'), ('b')", {"Name"}, -jet::kErrReadOnly, ""},
        // A table without a writer is read only.
        {"DELETE FROM {U}", {}, -jet::kErrReadOnly, ""},
        {"INSERT INTO {U} VALUES (1, 'x')", {}, -jet::kErrReadOnly, ""},
    };
    for (const Case& c : cases) {
        writer_->log.clear();
        tables_->SetInsertFields(t_, c.given);
        EXPECT_EQ(Run(c.sql), c.changed) << c.sql;
        EXPECT_EQ(writer_->log, c.log) << c.sql;
    }
}

}  // namespace
