// What the tests of re-pointing real front-ends share: copies of the real
// test files, a link's TableDef and its properties, re-pointing through
// the data access objects, and libmdb's reading of a file's user tables.
#pragma once

#include <filesystem>
#include <string>

#include "tests/platform/command_output.h"
#include "tests/platform/dao_fixture.h"

inline const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

// A text with each "@" replaced by dir.
inline std::string Expand(std::string s, const std::string& dir) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir);
    return s;
}

class AccessRelink : public DaoFixture {
protected:
    void SetUp() override {
        DaoFixture::SetUp();
        unsetenv("TARNWICK_PATH_MAP");
    }
    void TearDown() override {
        unsetenv("TARNWICK_PATH_MAP");
        DaoFixture::TearDown();
    }

    // A copy of a fixture at `to` (relative to the test's folder; folders made).
    std::string Copy(const std::string& fixture, const std::string& to) {
        std::filesystem::create_directories(std::filesystem::path(Path(to)).parent_path());
        WriteFile(Path(to), ReadFile(kFixtures + "/" + fixture));
        return Path(to);
    }

    ComPtr<dao::TableDef> Def(dao::Database* db, const std::string& name) {
        ComPtr<dao::TableDefs> defs;
        db->get_TableDefs(defs.Receive());
        defs->Refresh();
        BSTR n = B(name);
        ComPtr<dao::TableDef> def;
        defs->get_Item(Str(n), def.Receive());
        SysFreeString(n);
        return def;
    }

    static std::string Prop(dao::TableDef* def, HRESULT (dao::TableDef::*get)(BSTR*)) {
        BSTR b = nullptr;
        (def->*get)(&b);
        std::string s = U(b);
        SysFreeString(b);
        return s;
    }

    // Sets Connect (and SourceTableName when given) and calls RefreshLink;
    // the error number (0 on success).
    long Relink(dao::Database* db, const std::string& name, const std::string& connect, const std::string& source) {
        ComPtr<dao::TableDef> def = Def(db, name);
        if (!def) return -1;
        BSTR c = B(connect);
        def->put_Connect(c);
        SysFreeString(c);
        if (!source.empty()) {
            BSTR s = B(source);
            def->put_SourceTableName(s);
            SysFreeString(s);
        }
        return SUCCEEDED(def->RefreshLink()) ? 0 : LastError();
    }

    // libmdb's reading of every user table of a file.
    static std::string UserTables(const std::string& file) {
        std::string out;
        std::string tables = CommandOutput("mdb-tables -1 '" + file + "'");
        size_t pos = 0, end;
        while ((end = tables.find('\n', pos)) != std::string::npos) {
            std::string t = tables.substr(pos, end - pos);
            out += t + ":\n" + CommandOutput("mdb-export '" + file + "' '" + t + "'");
            pos = end + 1;
        }
        return out;
    }
};

