// Links added, deleted and renamed in the catalogue of real front-ends:
// the rows built as Access built its own links' rows (rebuilt from their
// facts and compared column by column), and the changes read back by our
// reader, libmdb's tools and Jackcess (links, every index of MSysObjects and
// MSysACEs walked); refusals leave the file byte-identical.
#include <gtest/gtest.h>
#include <fcntl.h>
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
#include "platform/jet/seam/jet_error.h"

namespace {

const std::string kFixtures = TARNWICK_ACCESS_FIXTURES;

using jet::access::Bytes;
using jet::access::StoredValues;

// The values of every live row of a table as they are stored, long values
// read whole, each with its place.
struct StoredRow {
    jet::access::RowPointer slot;
    StoredValues values;
};

std::vector<StoredRow> StoredRows(const jet::access::Pager& pages, uint32_t tdef) {
    jet::access::TableDef def = jet::access::ReadTableDef(pages, tdef);
    std::vector<StoredRow> out;
    for (auto& r : jet::access::ReadTableRows(pages, def)) {
        jet::access::RowImage img = jet::access::CrackRow(r.bytes, def, pages.Format(), pages.Path());
        StoredRow row{r.slot, {}};
        for (const auto& c : def.columns) {
            std::optional<Bytes> v = img.Value(c);
            if (v && (c.type == jet::access::kColMemo || c.type == jet::access::kColOle))
                v = jet::access::ReadLongValue(pages, *v);
            if (c.type == jet::access::kColBool) v = Bytes{uint8_t(img.IsNull(c) ? 0 : 1)};
            row.values.push_back(v);
        }
        out.push_back(std::move(row));
    }
    return out;
}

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
        for (const auto& e : facts.objects)
            if (e.name == c.link) entry = &e;
        ASSERT_NE(entry, nullptr);
        StoredValues stored;
        for (const StoredRow& r : StoredRows(open.pages, jet::access::kCatalogTableDefPage))
            if (r.slot == entry->slot) stored = r.values;
        ASSERT_EQ(stored.size(), def.columns.size());

        size_t dateCreate = 0, database = 0, connect = 0, foreign = 0;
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
        std::memcpy(&row.created, stored[dateCreate]->data(), 8);
        row.owner = facts.owner;
        row.flags = jet::LinkFlags(c.odbc, false, c.attributes);
        if (stored[database]) row.database = jet::access::DecodeText(*stored[database]);
        if (stored[connect]) row.connect = jet::access::DecodeText(*stored[connect]);
        row.foreignName = jet::access::DecodeText(*stored[foreign]);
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
            for (const auto& a : aces)
                if (a.objectId == link) made.push_back(a);
            std::vector<jet::AceEntry> inherited = jet::InheritedAces(aces, facts.tablesContainer, link);
            ASSERT_EQ(inherited.size(), 3u) << link;
            ASSERT_EQ(inherited.size(), made.size()) << link;
            for (size_t i = 0; i < made.size(); ++i) {
                EXPECT_EQ(inherited[i].objectId, link);
                EXPECT_EQ(inherited[i].sid, made[i].sid) << link << " " << i;
                EXPECT_EQ(inherited[i].rights, 1048319);
                EXPECT_EQ(inherited[i].rights, made[i].rights);
                EXPECT_FALSE(inherited[i].inheritable);
                EXPECT_EQ(inherited[i].inheritable, made[i].inheritable);
            }
        }
    }
}

TEST(CatalogRows, ANewLinkTakesTheIdAfterTheLargestNegativeOne) {
    auto entries = [](std::vector<int32_t> ids) {
        std::vector<jet::CatalogEntry> out;
        for (int32_t id : ids) out.push_back(jet::CatalogEntry{{}, id, 0, "", 0, 0, {}});
        return out;
    };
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
        jet::NextLinkId(entries({-1}));
        ADD_FAILURE() << "no Id is left after -1";
    } catch (const jet::JetError& e) {
        EXPECT_EQ(e.Number(), jet::kErrReadOnly);
    }
    OpenPages open(kFixtures + "/linked/ucanaccess_linked.mdb");
    EXPECT_EQ(jet::NextLinkId(jet::ReadCatalogFacts(open.pages).objects), -2147483636);
}

TEST(CatalogRows, LinkFlagsAreAccesss) {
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

}  // namespace
