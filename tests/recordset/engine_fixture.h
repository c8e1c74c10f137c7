// The database that the engine tests read and write, made through the data
// access objects: Item (Code, Name, Qty, Done, Price, Made; three rows, some
// fields with defaults, B2's Name Null) and an empty table Empty.
#pragma once

#include <string>

#include "platform/ado/ado_install.h"
#include "recordset/recordset.h"
#include "tests/platform/dao_fixture.h"

class EngineFixture : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        ado::InstallAdo();
        ComPtr<dao::Database> db = Create("t.db");
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Item (Code TEXT(5) DEFAULT \"abc\", Name TEXT(20), Qty LONG DEFAULT 0, "
                                 "Done YESNO DEFAULT No, Price CURRENCY, Made DATETIME DEFAULT Date())"), S_OK);
        for (const char* row : {"('A1', 'one', 1, True, 1.5, #2024-01-01#)", "('B2', NULL, 2, False, 2, NULL)",
                                "('C3', 'three', 3, False, 3.25, NULL)"})
            ASSERT_EQ(Exec(db.Get(), std::string("INSERT INTO Item VALUES ") + row), S_OK);
        ASSERT_EQ(Exec(db.Get(), "CREATE TABLE Empty (A LONG)"), S_OK);
        db->Close();
        file_ = Path("t.db");
    }

    // Stores a query in the database.
    void AddQuery(const std::string& name, const std::string& sql) {
        ComPtr<dao::Database> db;
        ASSERT_EQ(OpenDb(file_, &db), S_OK);
        ComPtr<dao::QueryDef> q;
        BSTR n = B(name), s = B(sql);
        ASSERT_EQ(db->CreateQueryDef(Str(n), Str(s), q.Receive()), S_OK);
        SysFreeString(n);
        SysFreeString(s);
    }

    // The ADO engine's argument for the file: the Jet provider's
    // connection string.
    std::string Connection(const std::string& file) const {
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file;
    }

    std::string file_;
};
