// The one connect-string parser: a link's type, DATABASE and PWD values, and
// the text without its DATABASE item that a real file stores beside its
// path; a DATABASE value holding ';' runs on as far as it names a file where
// the link is read (a folder for text links).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/jet/seam/connect.h"

namespace {

struct Case {
    std::string connect;
    std::string type, database, password;
    std::optional<std::string> rest;
};

TEST(ConnectTest, PartsOfAConnectString) {
    // Files and folders that "exist" where these links are read.
    std::set<std::pair<std::string, bool>> here{{"C:\\d\\a;b.mdb", false}, {"/t;x", true}, {"/t;x;y", false}};
    auto exists = [&](const std::string& value, bool folder) { return here.count({value, folder}) != 0; };
    const Case cases[] = {
        {"", "", "", "", std::nullopt},
        {";DATABASE=/d/b.db", "", "/d/b.db", "", std::nullopt},
        {"MS Access;PWD=a=b;DATABASE=x.mdb", "", "x.mdb", "a=b", "MS Access;PWD=a=b"},
        {"Text;FMT=Delimited;HDR=Yes;DATABASE= /t ;", "text", "/t", "", "Text;FMT=Delimited;HDR=Yes;"},
        {";database = C:\\d\\a;b.mdb", "", "C:\\d\\a;b.mdb", "", std::nullopt},
        {";DATABASE=C:\\d\\a;b.mdb;PWD=pw", "", "C:\\d\\a;b.mdb", "pw", ";PWD=pw"},
        // A folder for a text link, a file for any other.
        {"Text;DATABASE=/t;x;y", "text", "/t;x", "", "Text;y"},
        {";DATABASE=/t;x;y", "", "/t;x;y", "", std::nullopt},
        {"Paradox 3.X;DATABASE=/p", "paradox 3.x", "/p", "", "Paradox 3.X"},
        {"ODBC;DSN=x;PWD=s", "odbc", "", "s", "ODBC;DSN=x;PWD=s"},
        {";DATABASE=/a;DATABASE=/b", "", "/b", "", ";DATABASE=/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        jet::ConnectInfo info = jet::ParseConnect(c.connect, exists);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.database, c.database);
        EXPECT_EQ(info.password, c.password);
        EXPECT_EQ(info.rest, c.rest);
    }
}

TEST(ConnectTest, PathsAsWrittenByDefault) {
    // Without a check of its own, a value runs on only over what names a
    // file (or for text links a folder) as written.
    EXPECT_EQ(jet::ParseConnect(";DATABASE=/no/such;file.db").database, "/no/such");
    EXPECT_EQ(jet::ParseConnect("Text;DATABASE=/tmp;FMT=Delimited").database, "/tmp");
    EXPECT_EQ(jet::ParseConnect(";DATABASE=/tmp;PWD=x").password, "x");
}

}  // namespace
