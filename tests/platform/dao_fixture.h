// A fixture for tests through the data access objects: a scratch folder, a
// DBEngine of a chosen version, and short forms of the common calls.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/dao/dao_install.h"
#include "platform/dao/daoint.h"
#include "platform/jet/sql/jet_values.h"

// Gives each test its own folder under /tmp and a DAO engine, and wraps the calls that tests
// repeat. SetUp makes the folder and then the engine; TearDown goes the other way. Strings pass
// through B, which makes a BSTR the caller has to free, and through Str, which puts it in a
// VARIANT without copying. Create or OpenDb yields a database, Exec changes it, and Rows walks a
// recordset through Value and Text to give one string that a test can compare.
class DaoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array, not a pointer to
        // a literal.
        char tmpl[] = "/tmp/tarnwick-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        dao::InstallDao();
        // Asks the 3.6 class for the 3.5 interface. The pointer is what gets checked below, not
        // the HRESULT.
        CoCreateInstance(dao::CLSID_DBEngine36, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine35,
                         engine_.ReceiveVoid());
        ASSERT_TRUE(engine_);
    }
    void TearDown() override {
        // Lets go of the engine before its files are removed.
        engine_.Reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    static BSTR B(const std::string& utf8) { return jet::BstrFromUtf8(utf8); }
    static std::string U(BSTR b) { return jet::Utf8FromBstr(b); }
    // The VARIANT and the caller hold the same BSTR, so free it once: either SysFreeString on the
    // string, as OpenDb does, or VariantClear on the VARIANT, never both.
    static VARIANT Str(BSTR b) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = b;
        return v;
    }
    static VARIANT Long(LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }
    // The COM form of an optional argument left out, which differs from passing an empty or Null
    // value.
    static VARIANT Missing() {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        return v;
    }

    // The last error's number (0 when the list is empty) and description.
    long LastError(std::string* description = nullptr) {
        ComPtr<dao::Errors> errors;
        engine_->get_Errors(errors.Receive());
        short n = 0;
        errors->get_Count(&n);
        // With an empty list, *description keeps what it held.
        if (n == 0) return 0;
        ComPtr<dao::Error> e;
        errors->get_Item(Long(0), e.Receive());
        LONG number = 0;
        e->get_Number(&number);
        if (description) {
            BSTR d = nullptr;
            e->get_Description(&d);
            *description = U(d);
            SysFreeString(d);
        }
        return number;
    }

    // Takes a bare name inside the scratch folder, whereas OpenDb takes a full path. A failure is
    // recorded here but does not stop the test.
    ComPtr<dao::Database> Create(const std::string& name) {
        ComPtr<dao::Database> db;
        BSTR path = B(Path(name));
        HRESULT hr = engine_->CreateDatabase(path, nullptr, Missing(), db.Receive());
        SysFreeString(path);
        EXPECT_EQ(hr, S_OK) << name;
        return db;
    }

    // Opens by file name (Name argument) or, with viaConnect, by connect string.
    HRESULT OpenDb(const std::string& path, ComPtr<dao::Database>* db, bool readOnly = false) {
        BSTR empty = B("");
        // The path travels in the connect string. Nothing stands before the first semicolon, where
        // the type goes, and DAO reads that as a Jet database.
        BSTR connect = B(";Database=" + path);
        VARIANT ro;
        VariantInit(&ro);
        ro.vt = VT_BOOL;
        // VARIANT_TRUE is -1, so the bool is mapped; assigning it directly would store 1.
        ro.boolVal = readOnly ? VARIANT_TRUE : VARIANT_FALSE;
        HRESULT hr = engine_->OpenDatabase(empty, Long(0), ro, Str(connect), db->Receive());
        SysFreeString(empty);
        SysFreeString(connect);
        return hr;
    }

    // With dbFailOnError a failing statement returns an error and its changes are rolled back.
    // Pass false to let DAO skip the rows it cannot change without reporting them.
    static HRESULT Exec(dao::Database* db, const std::string& sql, bool failOnError = true) {
        BSTR s = B(sql);
        HRESULT hr = db->Execute(s, Long(failOnError ? dao::dbFailOnError : 0));
        SysFreeString(s);
        return hr;
    }

    static HRESULT OpenRs(dao::Database* db, const std::string& source, ComPtr<dao::Recordset>* rs) {
        BSTR s = B(source);
        HRESULT hr = db->OpenRecordset(s, Long(dao::dbOpenDynaset), Missing(), Missing(), rs->Receive());
        SysFreeString(s);
        return hr;
    }

    // The key is a position from Long or a name from Str, and stays the caller's to free.
    static ComPtr<dao::Field> FieldOf(dao::Recordset* rs, const VARIANT& key) {
        ComPtr<dao::Fields> fields;
        rs->get_Fields(fields.Receive());
        ComPtr<dao::Field> f;
        fields->get_Item(key, f.Receive());
        return f;
    }

    // The text of a value ("<null>" for Null), in the invariant form.
    static std::string Text(const VARIANT& v) {
        if (v.vt == VT_NULL) return "<null>";
        VARIANT t;
        VariantInit(&t);
        // The fixed US English locale keeps the text the same on every machine: 1.5 never becomes
        // 1,5. A value with no text form gives "<?>".
        if (FAILED(VariantChangeTypeEx(&t, &v, 0x0409, 0, VT_BSTR))) return "<?>";
        std::string s = U(t.bstrVal);
        VariantClear(&t);
        return s;
    }

    static std::string Value(dao::Recordset* rs, int field) {
        ComPtr<dao::Field> f = FieldOf(rs, Long(field));
        VARIANT v;
        VariantInit(&v);
        // A field that cannot be read becomes text too, so Rows still returns the other fields.
        if (FAILED(f->get_Value(&v))) return "<error>";
        std::string s = Text(v);
        VariantClear(&v);
        return s;
    }

    // Every row of a source, fields separated by "|", rows by ";".
    std::string Rows(dao::Database* db, const std::string& source) {
        ComPtr<dao::Recordset> rs;
        // A source that does not open gives its error number as the result, for example "<error
        // 3044>", so a test can expect a failure in the same way as rows.
        if (FAILED(OpenRs(db, source, &rs))) {
            std::string description;
            long number = LastError(&description);
            if (std::getenv("TARNWICK_TEST_VERBOSE")) std::fprintf(stderr, "%s: %s\n", source.c_str(), description.c_str());
            return "<error " + std::to_string(number) + ">";
        }
        ComPtr<dao::Fields> fields;
        rs->get_Fields(fields.Receive());
        short n = 0;
        fields->get_Count(&n);
        std::string out;
        for (;;) {
            // Starts as true, so a get_EOF that fails without setting it ends the loop. The check
            // comes before the first read, so a source without rows gives an empty string.
            VARIANT_BOOL eof = VARIANT_TRUE;
            rs->get_EOF(&eof);
            if (eof) break;
            if (!out.empty()) out += ";";
            // Two rows of two fields come out as "1|a;2|b".
            for (short i = 0; i < n; ++i) out += (i ? "|" : "") + Value(rs.Get(), i);
            rs->MoveNext();
        }
        return out;
    }

    // Replaces a file that already exists.
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened reads as an empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string dir_;
    ComPtr<dao::_DBEngine> engine_;
};
