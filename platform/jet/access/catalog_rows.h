// The catalogue rows of a link in a real Jet 4/ACE file, as Access writes
// them, and the catalogue facts they are made from:
//   MSysObjects  Id (the largest negative Id in use plus one: links count up
//                from 0x80000000), ParentId (the Tables container), Name,
//                Type (6 a Jet or text link, 4 ODBC), DateCreate = DateUpdate
//                (now, local time), Owner (the MSysDb row's), Flags, Database,
//                Connect, ForeignName; every other column NULL.
//   MSysACEs     one row a user or group that the Tables container hands its
//                rights down to (its inheritable entries), with those rights,
//                not inheritable. The container's entry for the creator (the
//                rights 983294) stands for the object's owner, who has an
//                entry of his own, and is not copied.
// Values are in the form pages/table_write.h takes (StoredValues).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/pages/table_write.h"

namespace jet {

// A row of MSysObjects as the catalogue writer needs it.
struct CatalogEntry {
    access::RowPointer slot;
    int32_t id = 0;
    int32_t parentId = 0;
    std::string name;  // UTF-8
    int type = 0;
    uint32_t flags = 0;
    std::optional<access::Bytes> owner;
};

// A row of MSysACEs: one user's or group's rights on one object.
struct AceEntry {
    access::RowPointer slot;  // where it is; unset for a row to add
    int32_t objectId = 0;
    std::optional<access::Bytes> sid;
    int32_t rights = 0;  // ACM
    bool inheritable = false;
};

struct CatalogFacts {
    std::vector<CatalogEntry> objects;
    int32_t tablesContainer = 0;           // the Id of the "Tables" container row
    std::optional<access::Bytes> owner;    // the MSysDb row's Owner
    uint32_t acesTableDef = 0;             // the first definition page of MSysACEs; 0 when the file has none
};

// Reads MSysObjects through `pages`. 3343 when the catalogue lacks a column
// the writer fills, or its Tables container.
CatalogFacts ReadCatalogFacts(const access::Pager& pages);
// The rows of MSysACEs (definition `aces`).
std::vector<AceEntry> ReadAces(const access::Pager& pages, const access::TableDef& aces);

// What a new link holds.
struct LinkRow {
    int32_t id = 0;
    int32_t parentId = 0;
    std::string name;
    int16_t type = 6;
    double created = 0;  // an OLE date
    std::optional<access::Bytes> owner;
    uint32_t flags = 0;
    std::optional<std::string> database, connect;
    std::string foreignName;
};

// The values of `row` for the columns of MSysObjects (definition `objects`).
access::StoredValues LinkRowValues(const access::TableDef& objects, const LinkRow& row);
// The values of `ace` for the columns of MSysACEs.
access::StoredValues AceRowValues(const access::TableDef& aces, const AceEntry& ace);

// The Id of a new link: the largest negative Id in `objects` plus one, or
// 0x80000000 when there is none. 3027 when none is left.
int32_t NextLinkId(const std::vector<CatalogEntry>& objects);
// The catalogue Type and Flags of a link: a Jet link (type 6, 0x00200000), a
// text link (6, 0x00A00000) or an ODBC one (4, 0x00100000); the data access
// objects' attributes add the saved password (0x20000000) and hidden (0x8).
int16_t LinkType(bool odbc);
uint32_t LinkFlags(bool odbc, bool text, long attributes);
// The rights rows a new object `objectId` gets from the container
// `container` (see the top of this file), in the container's order.
std::vector<AceEntry> InheritedAces(const std::vector<AceEntry>& aces, int32_t container, int32_t objectId);
// Now as an OLE date in local time, as Access dates its objects.
double OleDateNow();

}  // namespace jet
