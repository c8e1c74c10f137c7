// Links added, deleted and renamed in the catalogue of real front-ends:
// the rows built as Access built its own links' rows (rebuilt from their
// facts and compared column by column), and the changes read back by our
// reader, libmdb's tools and Jackcess (links, every index of MSysObjects and
// MSysACEs walked); refusals leave the file byte-identical.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/jet/access/catalog_rows.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/jet_error.h"
#include "tests/platform/command_output.h"
#include "tests/support/access_oracle.h"

namespace {

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

using jet::access::Bytes;
using jet::access::StoredValues;

// The values of every live row of a table as they are stored, long values
// read whole, each with its place.
struct StoredRow {
    // Where the row lies in the file; compared with CatalogEntry::slot to find the stored row of a
    // catalogue object.
    jet::access::RowPointer slot;
    // One value for each column, in the order of the table definition, with nullopt for NULL.
    StoredValues values;
};

// Reads the definition first, then cracks each row against it, so values[i] belongs to
// def.columns[i]. Callers rely on that pairing to compare rows column by column.
std::vector<StoredRow> StoredRows(const jet::access::Pager& pages, uint32_t tdef) {
    jet::access::TableDef def = jet::access::ReadTableDef(pages, tdef);
    std::vector<StoredRow> out;
    for (auto& r : jet::access::ReadTableRows(pages, def)) {
        jet::access::RowImage img = jet::access::CrackRow(r.bytes, def, pages.Format(), pages.Path());
        StoredRow row{r.slot, {}};
        for (const auto& c : def.columns) {
            // A memo or OLE column keeps in the row a reference to its data, so the value found
            // here is replaced by the bytes it leads to.
            std::optional<Bytes> v = img.Value(c);
            if (v && (c.type == jet::access::kColMemo || c.type == jet::access::kColOle))
                v = jet::access::ReadLongValue(pages, *v);
            // A Yes/No column has its value in the row's null mask, not among the data: null means
            // false and becomes byte 0, anything else byte 1. Such a column therefore never comes
            // out as nullopt.
            if (c.type == jet::access::kColBool) v = Bytes{uint8_t(img.IsNull(c) ? 0 : 1)};
            row.values.push_back(v);
        }
        out.push_back(std::move(row));
    }
    return out;
}

// `fd` must stay declared before `pages`: members are initialised in declaration order, and the
// pager is built on the open descriptor.
struct OpenPages {
    explicit OpenPages(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)), pages(fd, path, true) {}
    int fd;
    jet::access::Pager pages;
};

// Access's own links, rebuilt from what the catalogue says of them: every
// column the writer fills comes out as Access stored it (the cached remote
// definition Lv and the properties Access adds later are left NULL).
TEST(CatalogRows, AccessMadeLinkRowsAreRebuiltColumnByColumn) {
    struct Case {
        const char* file;
        const char* link;
        bool odbc;
        long attributes;
    } cases[] = {
        {"linked/ucanaccess_linked.mdb", "Table1", false, 0},
        {"linked/ucanaccess_linked.mdb", "table2", false, 0},
        {"linked/linkerTestV2007.accdb", "Table2", false, 0},
        {"linked/odbcLinkerTestV2007.accdb", "Ordrar", true, 0x00020000},
    };
    const std::vector<std::string> leftNull = {"Lv", "LvProp", "LvModule", "LvExtra", "RmtInfoShort", "RmtInfoLong"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.link);
        OpenPages open(kFixtures + "/" + c.file);
        jet::CatalogFacts facts = jet::ReadCatalogFacts(open.pages);
        jet::access::TableDef def = jet::access::ReadTableDef(open.pages, jet::access::kCatalogTableDefPage);
        const jet::CatalogEntry* entry = nullptr;
        // The names are compared exactly, including case, as the table above spells them.
        for (const auto& e : facts.objects)
            if (e.name == c.link) entry = &e;
        ASSERT_NE(entry, nullptr);
        StoredValues stored;
        for (const StoredRow& r : StoredRows(open.pages, jet::access::kCatalogTableDefPage))
            if (r.slot == entry->slot) stored = r.values;
        // Also fails when no row lies at the entry's slot, since `stored` would then be empty; the
        // indexing below depends on it.
        ASSERT_EQ(stored.size(), def.columns.size());

        size_t dateCreate = 0, database = 0, connect = 0, foreign = 0;
        // StoredValues carries no names, so the positions of the columns needed as input are
        // looked up in the definition.
        for (size_t i = 0; i < def.columns.size(); ++i) {
            const std::string& n = def.columns[i].name;
            if (n == "DateCreate") dateCreate = i;
            if (n == "Database") database = i;
            if (n == "Connect") connect = i;
            if (n == "ForeignName") foreign = i;
        }
        jet::LinkRow row;
        row.id = entry->id;
        row.parentId = facts.tablesContainer;
        row.name = entry->name;
        row.type = jet::LinkType(c.odbc);
        // The creation date is copied as its 8 raw bytes, with no conversion, so that it can be
        // compared exactly with the stored value below.
        std::memcpy(&row.created, stored[dateCreate]->data(), 8);
        row.owner = facts.owner;
        row.flags = jet::LinkFlags(c.odbc, false, c.attributes);
        // A NULL Database or Connect leaves the field at its default, and LinkRowValues must turn
        // that back into NULL: the loop below compares has_value() before the text.
        if (stored[database]) row.database = jet::access::DecodeText(*stored[database]);
        if (stored[connect]) row.connect = jet::access::DecodeText(*stored[connect]);
        row.foreignName = jet::access::DecodeText(*stored[foreign]);
        // The row is built from the facts gathered above and the definition alone; `stored` serves
        // from here on as the expected result.
        StoredValues built = jet::LinkRowValues(def, row);
        for (size_t i = 0; i < def.columns.size(); ++i) {
            const std::string& n = def.columns[i].name;
            if (n == "DateUpdate") continue;  // Access updated some after creating them
            bool isNull = std::find(leftNull.begin(), leftNull.end(), n) != leftNull.end();
            if (isNull) {
                EXPECT_FALSE(built[i].has_value()) << n;
            } else if (n == "Database" || n == "Connect" || n == "ForeignName" || n == "Name") {
                // Text as Access stored it, compressed or not: the same text.
                ASSERT_EQ(built[i].has_value(), stored[i].has_value()) << n;
                if (built[i]) {
                    EXPECT_EQ(jet::access::DecodeText(*built[i]), jet::access::DecodeText(*stored[i])) << n;
                }
            } else {
                // The remaining columns, such as the ids, the owner and the flags, must match byte
                // for byte.
                EXPECT_EQ(built[i], stored[i]) << n;
            }
        }
        EXPECT_EQ(built[dateCreate], stored[dateCreate]);
    }
}

// The rights rows of Access's links are the Tables container's inheritable
// entries but the creator's, in its order, not inheritable.
TEST(CatalogRows, AccessMadeRightsRowsAreTheContainersInheritedOnes) {
    struct Case {
        const char* file;
        // The Ids of the links in each file; negative in the first two files and positive in the
        // ODBC one, so the sign of an Id does not tell whether an object is a link.
        std::vector<int32_t> links;
    } cases[] = {
        {"linked/ucanaccess_linked.mdb", {-2147483638, -2147483637}},
        {"linked/linkerTestV2007.accdb", {-2147483638}},
        {"linked/odbcLinkerTestV2007.accdb", {127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenPages open(kFixtures + "/" + c.file);
        jet::CatalogFacts facts = jet::ReadCatalogFacts(open.pages);
        ASSERT_NE(facts.acesTableDef, 0u);
        std::vector<jet::AceEntry> aces =
            jet::ReadAces(open.pages, jet::access::ReadTableDef(open.pages, facts.acesTableDef));
        for (int32_t link : c.links) {
            std::vector<jet::AceEntry> made;
            // `made` keeps the order of the stored rows, which the comparison by position below
            // needs.
            for (const auto& a : aces)
                if (a.objectId == link) made.push_back(a);
            std::vector<jet::AceEntry> inherited = jet::InheritedAces(aces, facts.tablesContainer, link);
            // Pins the number as well, since two empty lists would otherwise agree and the loop
            // would check nothing.
            ASSERT_EQ(inherited.size(), 3u) << link;
            ASSERT_EQ(inherited.size(), made.size()) << link;
            for (size_t i = 0; i < made.size(); ++i) {
                EXPECT_EQ(inherited[i].objectId, link);
                EXPECT_EQ(inherited[i].sid, made[i].sid) << link << " " << i;
                // Pinned as a number too, so that the same misreading on both sides could not pass
                // as a match.
                EXPECT_EQ(inherited[i].rights, 1048319);
                EXPECT_EQ(inherited[i].rights, made[i].rights);
                EXPECT_FALSE(inherited[i].inheritable);
                EXPECT_EQ(inherited[i].inheritable, made[i].inheritable);
            }
        }
    }
}

TEST(CatalogRows, ANewLinkTakesTheIdAfterTheLargestNegativeOne) {
    // Builds catalogue entries in which only the Id is filled in, as the choice of the next Id
    // depends on nothing else here.
    auto entries = [](std::vector<int32_t> ids) {
        std::vector<jet::CatalogEntry> out;
        for (int32_t id : ids) out.push_back(jet::CatalogEntry{{}, id, 0, "", 0, 0, {}});
        return out;
    };
    // Positive Ids do not count: with no negative one the numbering starts at INT32_MIN. In the
    // third case the largest negative Id is -2147483637, so the next is -2147483636, and the gaps
    // below it are not filled.
    struct Case {
        std::vector<int32_t> ids;
        int32_t next;
    } cases[] = {
        {{}, INT32_MIN},
        {{2, 251658241}, INT32_MIN},
        {{INT32_MIN, -2147483637, 5, -2147483640}, -2147483636},
        {{-7, 3}, -6},
    };
    for (const Case& c : cases) EXPECT_EQ(jet::NextLinkId(entries(c.ids)), c.next);
    try {
        // One more than -1 would be 0, outside the negative range, so the call must throw rather
        // than wrap or return it.
        jet::NextLinkId(entries({-1}));
        ADD_FAILURE() << "no Id is left after -1";
    } catch (const jet::JetError& e) {
        EXPECT_EQ(e.Number(), jet::kErrReadOnly);
    }
    OpenPages open(kFixtures + "/linked/ucanaccess_linked.mdb");
    // The links of this file have the Ids -2147483638 and -2147483637, as listed in the rights
    // test above, so the next one is -2147483636.
    EXPECT_EQ(jet::NextLinkId(jet::ReadCatalogFacts(open.pages).objects), -2147483636);
}

TEST(CatalogRows, LinkFlagsAreAccesss) {
    // A plain link has 0x00200000. A text link adds 0x00800000 to it, giving 0x00A00000, and
    // attribute 0x00000001 adds 0x8, giving 0x00200008. An ODBC link carries 0x00100000 in place
    // of 0x00200000.
    struct Case {
        bool odbc, text;
        long attributes;
        uint32_t flags;
    } cases[] = {
        {false, false, 0, 0x00200000u},
        {false, true, 0, 0x00A00000u},
        {true, false, 0x00020000, 0x20100000u},
        {false, false, 0x00000001, 0x00200008u},
    };
    for (const Case& c : cases) EXPECT_EQ(jet::LinkFlags(c.odbc, c.text, c.attributes), c.flags);
}

// Gives each test a temporary folder of its own, where copies of the fixtures can be changed
// freely, and offers checks that read a front-end back through several independent readers.
class CatalogLinks : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/catalog-links-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // Keeps a value inherited from the caller's environment from affecting the tests.
        unsetenv("TARNWICK_PATH_MAP");
    }
    void TearDown() override {
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
    }

    // Returns the raw bytes, so two results can be compared to prove a file unchanged. A file that
    // cannot be opened gives an empty string.
    static std::string ReadFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // A copy of a fixture in the test's folder, under its own name.
    std::string Copy(const std::string& fixture) {
        // Drops the fixture's folder: "linked/linkee1.mdb" becomes linkee1.mdb in dir_. Copying
        // the same fixture again in one test overwrites the first copy.
        std::string to = dir_ + "/" + fixture.substr(fixture.rfind('/') + 1);
        std::ofstream(to, std::ios::binary) << ReadFile(kFixtures + "/" + fixture);
        return to;
    }
    // The Jackcess-based tool of the workplace; empty where it is absent.
    static std::string Oracle() {
        std::string path = AccessOracle();
        return path.empty() ? std::string() : "LC_ALL=C.UTF-8 '" + path + "'";
    }
    // Runs the command with its output thrown away and returns its exit code, or -1 when the shell
    // did not exit normally.
    static int Status(const std::string& command) {
        int status = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Returns 0 when nothing is thrown, which no expected error number equals. Exceptions other
    // than JetError pass through and fail the test.
    static long ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const jet::JetError& e) {
            return e.Number();
        }
        return 0;
    }

    // The rights rows of the object `name` of the file's catalogue, and how
    // many the Tables container hands down.
    static std::pair<size_t, size_t> Rights(const std::string& path, const std::string& name) {
        OpenPages open(path);
        jet::CatalogFacts facts = jet::ReadCatalogFacts(open.pages);
        std::vector<jet::AceEntry> aces =
            jet::ReadAces(open.pages, jet::access::ReadTableDef(open.pages, facts.acesTableDef));
        // Stays 0 when no object of that name is found under the Tables container.
        int32_t id = 0;
        // The parent is checked as well, so an object of the same name in another container is not
        // taken for the table.
        for (const auto& e : facts.objects)
            if (e.name == name && e.parentId == facts.tablesContainer) id = e.id;
        size_t own = 0;
        for (const auto& a : aces) own += a.objectId == id;
        // The second number is worked out afresh from the container's present entries, so a caller
        // can compare what the object has with what it should have received.
        return {own, jet::InheritedAces(aces, facts.tablesContainer, id).size()};
    }

    // Every reader finds the link `name` to table `source` (of `rows` rows)
    // of `back`, stored with `flags`, and the catalogue's indexes whole.
    void ExpectLink(const std::string& front, const std::string& name, const std::string& back,
                    const std::string& source, long rows) {
        // Opened anew from the path, so the checks see what reached the file and not the state of
        // the database object that made the change.
        auto db = jet::Database::Open(front, false, false);
        jet::ObjectInfo o;
        ASSERT_TRUE(db->FindTable(name, &o)) << name;
        EXPECT_EQ(o.kind, jet::ObjectKind::kLink);
        EXPECT_EQ(o.name, name);
        EXPECT_EQ(o.connect, ";DATABASE=" + back);
        EXPECT_EQ(o.foreignName, source);
        long count = 0;
        // Moving the cursor reads rows of the back-end, so this also proves that the link can be
        // followed, not merely listed.
        for (auto c = db->OpenCursor(name); !c->Eof(); c->MoveNext()) ++count;
        EXPECT_EQ(count, rows);
        db->Close();
        // The line breaks around the name make the search match a whole line: "Added" is not found
        // inside "NotAdded". The one put before the output covers a name on the first line.
        EXPECT_NE(("\n" + CommandOutput("mdb-tables -1 -t linkedtable '" + front + "'")).find("\n" + name + "\n"), std::string::npos);
        if (std::string oracle = Oracle(); !oracle.empty()) {
            EXPECT_NE(CommandOutput(oracle + " links '" + front + "'")
                          .find(name + "\t" + back + "\t" + source + "\t\t0x00200000\n"),
                      std::string::npos);
            // Walks the indexes of both catalogue tables; a row written without its index entry
            // could still be found by the readers above.
            EXPECT_EQ(Status(oracle + " check '" + front + "' MSysObjects MSysACEs"), 0);
        }
    }
    void ExpectNoObject(const std::string& front, const std::string& name) {
        auto db = jet::Database::Open(front, false, false);
        // Looks for an object of any kind, whereas the listing below covers linked tables only.
        EXPECT_FALSE(db->FindTable(name, nullptr)) << name;
        db->Close();
        std::string listed = CommandOutput("mdb-tables -1 -t linkedtable '" + front + "'");
        EXPECT_EQ(("\n" + listed).find("\n" + name + "\n"), std::string::npos) << name << ": " << listed;
    }

    std::string dir_;
};

// A link added, renamed and deleted in real front-ends made by Access (Jet 4
// and ACE 12, General Legacy) and by Jackcess (Jet 4, and ACE 14 in the
// General order): each step read back by our reader, which follows the link
// to its back-end, libmdb's and Jackcess's, every catalogue index walked.
TEST_F(CatalogLinks, ALinkIsAddedRenamedAndDeletedInRealFrontEnds) {
    struct Case {
        // `source` is the back-end table that the new link reads, and `renamed` the name it takes
        // in the second step.
        std::string front, back, source, renamed;
    };
    std::vector<Case> cases = {
        {Copy("linked/ucanaccess_linked.mdb"), Copy("linked/linkee1.mdb"), "Table1", "Renamed"},
        {Copy("linked/linkerTestV2007.accdb"), Copy("linked/linkeeTest.accdb"), "Table1", "受注明細"},
    };
    if (std::string oracle = Oracle(); !oracle.empty()) {
        for (const char* format : {"V2000", "V2010"}) {
            // V2000 files are .mdb and V2010 files .accdb. The back-end gets the tables Orders and
            // Lines, but the front-end links only Orders, so a link to Lines is new to it.
            std::string ext = std::string(format) == "V2000" ? ".mdb" : ".accdb";
            std::string back = dir_ + "/back" + format + ext, front = dir_ + "/front" + format + ext;
            ASSERT_EQ(Status(oracle + " make-backend '" + back + "' " + format + " Orders Lines"), 0);
            ASSERT_EQ(Status(oracle + " make-frontend '" + front + "' " + format + " '" + back + "' Orders"), 0);
            cases.push_back({front, back, "Lines", std::string(format) == "V2000" ? "得意先 一覧" : "Renamed"});
        }
    } else {
        std::printf("access-oracle is absent: front-ends made by Jackcess not tried, nor its reading\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        auto backDb = jet::Database::Open(c.back, true, false);
        // Counted in the back-end itself, to be compared with the number of rows seen through the
        // link.
        long rows = backDb->RowCount(c.source);
        backDb->Close();
        // With an empty source, a link that delivers nothing would pass the row count in
        // ExpectLink.
        ASSERT_GT(rows, 0);

        // What the file's own check finds (a front-end's links are not
        // followed by it) stays as it was, the catalogue's indexes walked.
        std::vector<std::string> problems = jet::Database::CheckFile(c.front);
        auto db = jet::Database::Open(c.front, false, false);
        db->AppendLink("Added", 0, ";DATABASE=" + c.back, c.source);
        // Seen at once by the database that added it.
        EXPECT_TRUE(db->FindTable("Added", nullptr));
        db->Close();
        ExpectLink(c.front, "Added", c.back, c.source, rows);
        EXPECT_EQ(jet::Database::CheckFile(c.front), problems);
        auto [own, inherited] = Rights(c.front, "Added");
        // The new link must have as many rights rows as the Tables container hands down; the fixed
        // 3 below rules out both being zero.
        EXPECT_EQ(own, inherited);
        EXPECT_EQ(own, 3u);

        db = jet::Database::Open(c.front, false, false);
        // The stored name is "Added": a table to be renamed is found without regard to case.
        db->RenameTable("added", c.renamed);
        db->Close();
        ExpectLink(c.front, c.renamed, c.back, c.source, rows);
        ExpectNoObject(c.front, "Added");
        // Rights rows refer to the object by its Id, so a rename must neither lose nor double
        // them.
        EXPECT_EQ(Rights(c.front, c.renamed).first, 3u);

        db = jet::Database::Open(c.front, false, false);
        db->DeleteTable(c.renamed);
        db->Close();
        ExpectNoObject(c.front, c.renamed);
        // After adding, renaming and deleting, the file's own check must report exactly what it
        // did at the start.
        EXPECT_EQ(jet::Database::CheckFile(c.front), problems);
        if (std::string oracle = Oracle(); !oracle.empty()) {
            EXPECT_EQ(Status(oracle + " check '" + c.front + "' MSysObjects MSysACEs"), 0);
        }
        OpenPages open(c.front);
        jet::CatalogFacts facts = jet::ReadCatalogFacts(open.pages);
        size_t orphans = 0;
        std::vector<jet::AceEntry> aces =
            jet::ReadAces(open.pages, jet::access::ReadTableDef(open.pages, facts.acesTableDef));
        // Deleting a link has to delete its rights rows too. Each remaining row is matched against
        // the objects still in the catalogue, and one whose Id belongs to none of them counts as
        // an orphan.
        for (const auto& a : aces) {
            bool owned = false;
            for (const auto& e : facts.objects) owned = owned || e.id == a.objectId;
            orphans += !owned;
        }
        EXPECT_EQ(orphans, 0u) << "rights rows left without their object";
    }
}

// A link to a text file is stored as Access stores one: the folder as its
// Database, "Text" as its Connect, the file's name with '#' for its dot,
// and the text-link Flags.
TEST_F(CatalogLinks, ATextLinkIsStoredAsAccessStoresOne) {
    std::string front = Copy("linked/linkerTestV2007.accdb");
    std::string folder = dir_ + "/txt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The first line holds the column names, so the cursor below must deliver two rows, not three.
    std::ofstream(folder + "/rows.txt") << "A,B\n1,x\n2,y\n";
    auto db = jet::Database::Open(front, false, false);
    db->AppendLink("Txt", 0, "Text;DATABASE=" + folder, "rows.txt");
    db->Close();
    // Reopened so that the connect string and the source name come from the stored row, not from
    // the arguments of AppendLink.
    db = jet::Database::Open(front, false, false);
    jet::ObjectInfo o;
    ASSERT_TRUE(db->FindTable("Txt", &o));
    EXPECT_EQ(o.connect, "Text;DATABASE=" + folder);
    // Given as "rows.txt" and read back as "rows#txt"; opening the cursor must turn it into the
    // file name again.
    EXPECT_EQ(o.foreignName, "rows#txt");
    long count = 0;
    for (auto c = db->OpenCursor("Txt"); !c->Eof(); c->MoveNext()) ++count;
    EXPECT_EQ(count, 2);
    db->Close();
    if (std::string oracle = Oracle(); !oracle.empty()) {
        std::string links = CommandOutput(oracle + " links '" + front + "'");
        // In the stored row the folder and "Text" are separate columns, though FindTable joins
        // them into one connect string. 0x00A00000 is the value LinkFlags gives for a text link.
        EXPECT_NE(links.find("Txt\t" + folder + "\trows#txt\tText\t0x00A00000\n"), std::string::npos) << links;
        EXPECT_EQ(Status(oracle + " check '" + front + "' MSysObjects MSysACEs"), 0);
    }
}

// Inside a transaction the changes wait for CommitTrans, and Rollback
// leaves the file byte-identical.
TEST_F(CatalogLinks, LinkChangesTakePartInTransactions) {
    std::string front = Copy("linked/ucanaccess_linked.mdb");
    std::string back = Copy("linked/linkee1.mdb");
    std::string before = ReadFile(front);
    auto db = jet::Database::Open(front, false, false);
    db->BeginTrans();
    db->AppendLink("Added", 0, ";DATABASE=" + back, "Table1");
    db->RenameTable("table2", "Second");
    // Changes not yet committed are already visible to the database that made them.
    EXPECT_TRUE(db->FindTable("Added", nullptr));
    EXPECT_TRUE(db->FindTable("Second", nullptr));
    db->Rollback();
    // Rollback must also undo what this open database knows of its tables, not only what would go
    // to the file.
    EXPECT_FALSE(db->FindTable("Added", nullptr));
    EXPECT_TRUE(db->FindTable("table2", nullptr));
    db->Close();
    // Compares the whole file after Close, so a page touched by the rolled-back changes would
    // show.
    EXPECT_EQ(ReadFile(front), before);

    // The second round starts from the unchanged file and commits, this time with a deletion
    // beside the added link.
    db = jet::Database::Open(front, false, false);
    db->BeginTrans();
    db->AppendLink("Added", 0, ";DATABASE=" + back, "Table1");
    db->DeleteTable("table2");
    db->CommitTrans();
    db->Close();
    // The last argument is the number of rows in Table1 of linkee1.mdb, which is one.
    ExpectLink(front, "Added", back, "Table1", 1);
    ExpectNoObject(front, "table2");
    if (std::string oracle = Oracle(); !oracle.empty()) {
        EXPECT_EQ(Status(oracle + " check '" + front + "' MSysObjects MSysACEs"), 0);
    }
}

// What the data access objects refuse is refused before anything is written.
TEST_F(CatalogLinks, RefusedChangesLeaveTheFileByteIdentical) {
    std::string front = Copy("linked/ucanaccess_linked.mdb");
    std::string back = Copy("linked/linkee1.mdb");
    std::string local = Copy("linked/linkerTestV2007.accdb");
    std::string queries = Copy("linked/odbcLinkerTestV2007.accdb");
    // Errors by cause: 3010 a table name already taken, in any case of letters; 3012 a query's
    // name taken; 3125 a character such as "." or "]" in the name; 3024 no back-end file; 3219 a
    // system table; 3027 a local table. An unknown table gives 3011 when renamed but 3265 when
    // deleted, and 3011 also stands for an unknown source table.
    struct Case {
        std::string file;
        // The lambdas hold references to the local variables of this test, so they must run before
        // it ends.
        std::function<void(jet::Database&)> change;
        long error;
    } cases[] = {
        {front, [&](jet::Database& db) { db.AppendLink("TABLE1", 0, ";DATABASE=" + back, "Table1"); }, 3010},
        {front, [&](jet::Database& db) { db.AppendLink("Bad.Name", 0, ";DATABASE=" + back, "Table1"); }, 3125},
        {front, [&](jet::Database& db) { db.AppendLink("X", 0, ";DATABASE=" + back, "NoSuch"); }, 3011},
        {front, [&](jet::Database& db) { db.AppendLink("X", 0, ";DATABASE=" + dir_ + "/none.mdb", "Table1"); }, 3024},
        {front, [&](jet::Database& db) { db.RenameTable("Table1", "TABLE2"); }, 3010},
        {front, [&](jet::Database& db) { db.RenameTable("Nope", "X"); }, 3011},
        {front, [&](jet::Database& db) { db.RenameTable("Table1", "a]b"); }, 3125},
        {front, [&](jet::Database& db) { db.DeleteTable("Nope"); }, 3265},
        {front, [&](jet::Database& db) { db.DeleteTable("MSysObjects"); }, 3219},
        {local, [&](jet::Database& db) { db.DeleteTable("Table1"); }, 3027},
        {local, [&](jet::Database& db) { db.RenameTable("Table1", "Other"); }, 3027},
        {queries, [&](jet::Database& db) { db.AppendLink("~sq_cKunder~sq_cChild1", 0, ";DATABASE=" + back, "Table1"); },
         3012},
    };
    // Several cases share one file. That works because each must leave it as it was, so a case
    // that did write would also disturb those after it.
    for (const Case& c : cases) {
        std::string before = ReadFile(c.file);
        auto db = jet::Database::Open(c.file, false, false);
        // The refusal has to come from the change itself: Open lies outside ErrorOf, so an error
        // there would fail the test.
        EXPECT_EQ(ErrorOf([&] { c.change(*db); }), c.error) << c.file;
        db->Close();
        EXPECT_EQ(ReadFile(c.file), before) << c.error;
    }
}

// Files whose catalogue is not written here: refused with the reason, the
// file byte-identical.
TEST_F(CatalogLinks, FilesWhoseCatalogueIsNotWrittenAreRefused) {
    std::string back = Copy("linked/linkee1.mdb");
    std::string jet3 = Copy("jet3/testV1997.mdb");
    std::string agile = Copy("protected/office-agile-4.4.accdb");
    std::string inUse = Copy("linked/ucanaccess_linked.mdb");
    // An .ldb file beside an .mdb of the same name is the lock file of an open database, so the
    // front-end counts as in use even though this one is empty.
    std::ofstream(dir_ + "/ucanaccess_linked.ldb") << "";
    // MSysObjects' text columns in the Japanese sort order (1041), as in
    // files made by a Japanese Access: its name index cannot be kept here.
    std::string japanese = Copy("linked/linkerTestV2007.accdb");
    {
        std::string bytes = ReadFile(japanese);
        // The definition of MSysObjects starts on page 2, and pages are 4096 bytes long, so it
        // lies at offset 8192. The pointer leads into `bytes`, which must not be resized while it
        // is used.
        uint8_t* tdef = reinterpret_cast<uint8_t*>(&bytes[2 * 4096]);
        uint32_t realIndexes = jet::access::Get32(tdef + 51);
        unsigned columns = jet::access::Get16(tdef + 45);
        for (unsigned i = 0; i < columns; ++i) {
            // The column blocks of 25 bytes follow a header of 63 bytes and 12 bytes for each real
            // index. With 2 real indexes, for example, the block of column 3 starts at 63 + 24 +
            // 75 = 162.
            uint8_t* block = tdef + 63 + 12 * realIndexes + 25 * i;
            // Only text columns are changed. The sort order is overwritten in place at offset 11
            // of the block, so nothing else in the file moves.
            if (block[0] == jet::access::kColText) jet::access::Put16(block + 11, 1041);
        }
        std::ofstream(japanese, std::ios::binary) << bytes;
    }
    struct Case {
        std::string file, password;
        long error;
        // A part of the message that must appear in the error text, since 3027 alone does not tell
        // one cause from another.
        const char* reason;
    } cases[] = {
        {jet3, "", 3027, "Jet 3"},
        {agile, "password", 3027, "encrypted"},
        {inUse, "", 3045, ""},
        {japanese, "", 3027, "MSysObjects"},
    };
    for (const Case& c : cases) {
        std::string before = ReadFile(c.file);
        // Opening must succeed for each of these files; the refusal is expected only when the
        // catalogue is about to be changed.
        auto db = jet::Database::Open(c.file, false, false, c.password);
        try {
            db->AppendLink("Added", 0, ";DATABASE=" + back, "Table1");
            // Reached only when AppendLink did not throw; without it, a change let through could
            // pass this block unnoticed.
            ADD_FAILURE() << c.file << " was written";
        } catch (const jet::JetError& e) {
            EXPECT_EQ(e.Number(), c.error) << c.file;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        db->Close();
        // Read after Close, so that anything written on closing would show as well.
        EXPECT_EQ(ReadFile(c.file), before) << c.file;
    }
}

}  // namespace
