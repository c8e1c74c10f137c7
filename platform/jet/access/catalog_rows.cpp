/*
 * Reads the catalogue and its permission entries into plain structures and works out the values of
 * the rows a new link needs. ReadCatalogFacts finds the Tables container and the definition page
 * of MSysACEs, which lead to ReadAces and then to InheritedAces for the entries a new object takes
 * over. NextLinkId, LinkType and LinkFlags supply a link's numbers, and LinkRowValues and
 * AceRowValues lay a row out in the order of the table's columns. Nothing here writes to the file;
 * the builders only return values.
 */
#include "platform/jet/access/catalog_rows.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/oleaut/vardate.h"

namespace jet {
namespace {

using access::Bytes;
using access::Column;
using access::TableDef;

constexpr int kContainerType = 3;
constexpr int32_t kContainersParent = 0x0F000000;
constexpr int32_t kFirstLinkId = INT32_MIN;  // 0x80000000
// The rights a container's entry for an object's creator hands down.
constexpr int32_t kCreatorRights = 983294;

constexpr uint32_t kJetLinkFlags = 0x00200000u;
constexpr uint32_t kTextLinkFlags = 0x00A00000u;
constexpr uint32_t kOdbcLinkFlags = 0x00100000u;
constexpr uint32_t kSavedPasswordFlag = 0x20000000u;
constexpr uint32_t kHiddenFlag = 0x00000008u;
// These two are bits of the attributes a caller passes, not of the stored flags; LinkFlags maps
// one set to the other.
constexpr long kAttachSavePwd = 0x00020000;
constexpr long kHiddenObject = 0x00000001;

// The result refers into def, so def must outlive it. A missing column counts as damage, which
// spares the callers a null check.
const Column& Need(const TableDef& def, const char* table, const char* name, const std::string& path) {
    const Column* c = def.Find(name);
    if (c == nullptr) access::FailDamaged(path, std::string(table) + " has no column " + name);
    return *c;
}

// Accepts integers of several widths. Null or empty gives 0, two bytes are sign-extended (FF FF
// gives -1), one or three bytes give just the first byte, and longer values give their first four.
int32_t Long(const std::optional<Bytes>& v) {
    if (!v || v->empty()) return 0;
    if (v->size() == 2) return static_cast<int16_t>(access::Get16(v->data()));
    if (v->size() < 4) return (*v)[0];
    return static_cast<int32_t>(access::Get32(v->data()));
}

Bytes LongBytes(int32_t v) {
    Bytes b(4);
    access::Put32(b.data(), static_cast<uint32_t>(v));
    return b;
}

// Writes the low byte first whatever the machine's own order: 1.0, whose bits are
// 0x3FF0000000000000, becomes six zero bytes, then F0 and 3F.
Bytes DoubleBytes(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
    return b;
}

// No text stays null rather than becoming an empty string; the column decides whether the encoding
// may be compressed.
std::optional<Bytes> Text(const Column& c, const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return access::EncodeText(*text, c.compressedText);
}

}  // namespace

CatalogFacts ReadCatalogFacts(const access::Pager& pages) {
    const std::string& path = pages.Path();
    TableDef def = access::ReadTableDef(pages, access::kCatalogTableDefPage);
    const Column& id = Need(def, "MSysObjects", "Id", path);
    const Column& parent = Need(def, "MSysObjects", "ParentId", path);
    const Column& name = Need(def, "MSysObjects", "Name", path);
    const Column& type = Need(def, "MSysObjects", "Type", path);
    const Column& flags = Need(def, "MSysObjects", "Flags", path);
    const Column& owner = Need(def, "MSysObjects", "Owner", path);
    CatalogFacts facts;
    bool container = false;
    for (access::StoredRow& r : access::ReadTableRows(pages, def)) {
        access::RowImage row = access::CrackRow(r.bytes, def, pages.Format(), path);
        CatalogEntry e;
        e.slot = r.slot;
        e.id = Long(row.Value(id));
        e.parentId = Long(row.Value(parent));
        // A null name leaves the entry's name as it was constructed, so the row is still listed.
        if (std::optional<Bytes> n = row.Value(name)) e.name = access::DecodeText(*n);
        e.type = Long(row.Value(type));
        e.flags = static_cast<uint32_t>(Long(row.Value(flags)));
        e.owner = row.Value(owner);
        if (e.type == kContainerType && e.parentId == kContainersParent && e.name == "Tables") {
            facts.tablesContainer = e.id;
            container = true;
        }
        if (e.name == "MSysDb" && e.type == 2) facts.owner = e.owner;
        facts.objects.push_back(std::move(e));
    }
    if (!container) access::FailDamaged(path, "MSysObjects has no Tables container");
    // A second pass is needed because the MSysACEs row may come before the container row whose Id
    // it is matched against. The low 24 bits of a table's Id are the page of its definition, so
    // the top byte is masked off.
    for (const CatalogEntry& e : facts.objects)
        if (e.parentId == facts.tablesContainer && e.type == 1 && e.name == "MSysACEs")
            facts.acesTableDef = static_cast<uint32_t>(e.id) & 0x00FFFFFFu;
    return facts;
}

std::vector<AceEntry> ReadAces(const access::Pager& pages, const TableDef& aces) {
    const std::string& path = pages.Path();
    const Column& object = Need(aces, "MSysACEs", "ObjectId", path);
    const Column& sid = Need(aces, "MSysACEs", "SID", path);
    const Column& acm = Need(aces, "MSysACEs", "ACM", path);
    const Column& inheritable = Need(aces, "MSysACEs", "FInheritable", path);
    std::vector<AceEntry> out;
    for (access::StoredRow& r : access::ReadTableRows(pages, aces)) {
        access::RowImage row = access::CrackRow(r.bytes, aces, pages.Format(), path);
        AceEntry a;
        a.slot = r.slot;
        a.objectId = Long(row.Value(object));
        a.sid = row.Value(sid);
        a.rights = Long(row.Value(acm));
        // A Yes/No column keeps its value in the null bit, so "not null" means yes.
        a.inheritable = !row.IsNull(inheritable);
        out.push_back(std::move(a));
    }
    return out;
}

// There is one slot for each column of the definition, in its order, and a column not named here
// stays null. Type is stored as two bytes, low byte first: 6 becomes 06 00. Both dates take the
// creation time, and an empty foreign name is stored as null.
access::StoredValues LinkRowValues(const TableDef& objects, const LinkRow& row) {
    access::StoredValues values(objects.columns.size());
    for (size_t i = 0; i < objects.columns.size(); ++i) {
        const Column& c = objects.columns[i];
        std::optional<Bytes>& v = values[i];
        if (c.name == "Id") v = LongBytes(row.id);
        else if (c.name == "ParentId") v = LongBytes(row.parentId);
        else if (c.name == "Name") v = Text(c, row.name);
        else if (c.name == "Type") v = Bytes{uint8_t(row.type), uint8_t(uint16_t(row.type) >> 8)};
        else if (c.name == "DateCreate" || c.name == "DateUpdate") v = DoubleBytes(row.created);
        else if (c.name == "Owner") v = row.owner;
        else if (c.name == "Flags") v = LongBytes(static_cast<int32_t>(row.flags));
        else if (c.name == "Database") v = Text(c, row.database);
        else if (c.name == "Connect") v = Text(c, row.connect);
        else if (c.name == "ForeignName") v = Text(c, row.foreignName.empty() ? std::nullopt : std::optional(row.foreignName));
    }
    return values;
}

// As in LinkRowValues, the slots follow the definition's columns and unnamed ones stay null.
access::StoredValues AceRowValues(const TableDef& aces, const AceEntry& ace) {
    access::StoredValues values(aces.columns.size());
    for (size_t i = 0; i < aces.columns.size(); ++i) {
        const Column& c = aces.columns[i];
        if (c.name == "ObjectId") values[i] = LongBytes(ace.objectId);
        else if (c.name == "SID") values[i] = ace.sid;
        else if (c.name == "ACM") values[i] = LongBytes(ace.rights);
        else if (c.name == "FInheritable") values[i] = Bytes{uint8_t(ace.inheritable ? 1 : 0)};
    }
    return values;
}

// Link Ids are taken from the negative half of the signed range, counting up from 0x80000000. The
// new Id is one above the largest negative Id of any object, so gaps are not refilled: with 5,
// 0x80000000 and 0x80000003 present, the result is 0x80000004.
int32_t NextLinkId(const std::vector<CatalogEntry>& objects) {
    bool any = false;
    int32_t largest = kFirstLinkId;
    for (const CatalogEntry& e : objects) {
        if (e.id < 0 && (!any || e.id > largest)) {
            largest = e.id;
            any = true;
        }
    }
    if (!any) return kFirstLinkId;
    // One above -1 would be 0, outside the negative range.
    if (largest == -1)
        throw JetError(kErrReadOnly, Message(kErrReadOnly) + " (The catalogue has no object Id left for a new link.)");
    return largest + 1;
}

int16_t LinkType(bool odbc) { return odbc ? 4 : 6; }

// ODBC takes precedence over text when both are set. A hidden text link gives 0x00A00008, and an
// ODBC link with a saved password gives 0x20100000.
uint32_t LinkFlags(bool odbc, bool text, long attributes) {
    uint32_t flags = odbc ? kOdbcLinkFlags : text ? kTextLinkFlags : kJetLinkFlags;
    if (attributes & kAttachSavePwd) flags |= kSavedPasswordFlag;
    if (attributes & kHiddenObject) flags |= kHiddenFlag;
    return flags;
}

// Copies the container's entries that pass to the objects in it. The copies are marked not
// inheritable, so the new object does not hand them on.
std::vector<AceEntry> InheritedAces(const std::vector<AceEntry>& aces, int32_t container, int32_t objectId) {
    std::vector<AceEntry> out;
    for (const AceEntry& a : aces) {
        // The creator's entry is recognized by its whole rights value, not by single bits; an
        // entry that differs in one bit is copied.
        if (a.objectId != container || !a.inheritable || a.rights == kCreatorRights) continue;
        AceEntry e;
        e.objectId = objectId;
        e.sid = a.sid;
        e.rights = a.rights;
        e.inheritable = false;
        out.push_back(std::move(e));
    }
    return out;
}

// The result is local time, not UTC. The C library counts years from 1900 and months from 0, so
// 124 and 0 become 2024 and 1; a leap second of 60 is cut to 59 to stay within an ordinary minute.
double OleDateNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    OleDateParts parts{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)};
    DATE date = 0;
    OleDateFromParts(parts, &date);
    return date;
}

}  // namespace jet
