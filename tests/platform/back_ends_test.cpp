// What a link reaches, as the one resolver picks it from the link's Connect:
// a database, a text folder, or (where the store knows ODBC links) a server
// that cannot be reached here; any other type is an ISAM not found.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/jet/links/back_ends.h"
#include "platform/jet/seam/jet_error.h"

namespace {

long ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const jet::JetError& e) {
        return e.Number();
    }
    return 0;
}

TEST(BackEndsTest, TheConnectPicksTheKind) {
    jet::LinkPlace plain, real;
    real.localPath = [](const std::string& stored) { return stored == "C:\\d" ? std::string("/tmp") : stored; };
    real.odbc = true;
    struct Case {
        std::string connect;
        const jet::LinkPlace* place;
        jet::BackEnd::Kind kind;
        long error;  // of resolving
        std::string stored, here;
    };
    const Case cases[] = {
        {";DATABASE=/d/b.db", &plain, jet::BackEnd::Kind::kDatabase, 0, "/d/b.db", "/d/b.db"},
        {"MS Access;PWD=x;DATABASE=/d/b.mdb", &real, jet::BackEnd::Kind::kDatabase, 0, "/d/b.mdb", "/d/b.mdb"},
        {"Text;HDR=Yes;DATABASE=C:\\d", &real, jet::BackEnd::Kind::kText, 0, "C:\\d", "/tmp"},
        {"Text;DATABASE=C:\\d", &plain, jet::BackEnd::Kind::kText, 0, "C:\\d", "C:\\d"},
        {"ODBC;DSN=x;PWD=s", &real, jet::BackEnd::Kind::kOdbc, 0, "", ""},
        {"ODBC;DSN=x;PWD=s", &plain, jet::BackEnd::Kind::kDatabase, jet::kErrIsamNotFound, "", ""},
        {"Paradox 3.X;DATABASE=/p", &real, jet::BackEnd::Kind::kDatabase, jet::kErrIsamNotFound, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        std::shared_ptr<jet::BackEnd> back;
        EXPECT_EQ(ErrorOf([&] { back = jet::ResolveBackEnd(c.connect, *c.place); }), c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(back->kind(), c.kind);
        EXPECT_EQ(back->StoredPath(), c.stored);
        if (c.kind != jet::BackEnd::Kind::kOdbc) {
            EXPECT_EQ(back->Path(), c.here);
        }
    }
}

TEST(BackEndsTest, EachKindChecksItsTarget) {
    jet::LinkPlace real;
    real.odbc = true;
    // A text link's folder must be one (3044); an ODBC server is never
    // reached, and its password never shows.
    EXPECT_EQ(ErrorOf([&] { jet::ResolveBackEnd("Text;DATABASE=/no/such/folder", real)->FieldsOf("a.txt", nullptr); }),
              jet::kErrInvalidPath);
    EXPECT_EQ(ErrorOf([&] { jet::ResolveBackEnd("Text;DATABASE=", real)->Key(); }), jet::kErrInvalidPath);
    try {
        jet::ResolveBackEnd("ODBC;DSN=x;PWD=secret", real)->Open();
        ADD_FAILURE() << "an ODBC back-end opened";
    } catch (const jet::JetError& e) {
        EXPECT_EQ(e.Number(), 3151);
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

}  // namespace
