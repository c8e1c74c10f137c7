// The writes the kill loops run, each one commit on a copy of a real file,
// with the rows the changed table must then hold.
//
// Pages level: on the made files' table Notes (Name Text, Qty Long, Small
// Integer, Price Double, Amount Currency, At Date/Time, Flag Yes/No, Note
// Memo, Blob OLE, Id GUID; no index), rows added through TableWriter, a
// value in every column (long memos among them, stored in chains of records
// on new pages; dates with a time of day; OLE bytes; GUIDs), one of them
// grown past its place (an overflow pointer) and one deleted, in one commit.
//
// Through the engine (the dynasets the data access objects use): a record
// added with AddNew/Update, durable on return (a long memo on the Notes
// table; a record related to another, whose primary key is kept); and many
// records added in one transaction, splitting the primary key's index pages.
#include <cstring>

#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/pages/page_value.h"
#include "platform/jet/pages/pager.h"
#include "platform/jet/pages/table_write.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"
#include "tests/support/kill_loop.h"

namespace kill_loop {

namespace {

using namespace jet::access;
using real_readers::Cell;
using real_readers::Row;
using real_readers::Rows;

// The definition of the local table `name`, found through the catalogue.
TableDef FindTable(const Pager& pager, const std::string& name) {
    const TableDef catalogue = ReadTableDef(pager, kCatalogTableDefPage);
    for (const StoredRow& r : ReadTableRows(pager, catalogue)) {
        RowImage img = CrackRow(r.bytes, catalogue, pager.Format(), pager.Path());
        std::optional<jet::access::Bytes> n = img.Value(*catalogue.Find("Name"));
        std::optional<jet::access::Bytes> id = img.Value(*catalogue.Find("Id"));
        std::optional<jet::access::Bytes> type = img.Value(*catalogue.Find("Type"));
        if (n && id && type && Get16(type->data()) == 1 && DecodeText(*n) == name) {
            return ReadTableDef(pager, Get32(id->data()) & 0xFFFFFF);
        }
    }
    throw std::runtime_error("no table " + name);
}

jet::access::Bytes Le(uint64_t v, size_t n) {
    jet::access::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(v >> (8 * i));
    return b;
}

jet::access::Bytes Dbl(double d) {
    jet::access::Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

const double kJan2001 = 36892;  // 2001-01-01 as days since 1899-12-30

jet::access::Bytes Blob(int n) {
    jet::access::Bytes b(size_t(3 + n % 50));
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(n * 31 + i * 7);
    return b;
}

// A GUID as stored: a 32-bit, two 16-bit words (little-endian), eight bytes.
jet::access::Bytes Guid(int n) {
    jet::access::Bytes b(16);
    for (size_t i = 0; i < 16; ++i) b[i] = uint8_t(0xA0 + n + i * 13);
    return b;
}

std::string Hex(const jet::access::Bytes& b) {
    std::string out;
    char buf[3];
    for (uint8_t x : b) std::snprintf(buf, sizeof buf, "%02X", x), out += buf;
    return out;
}

std::string GuidText(const jet::access::Bytes& b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%s-%s}", b[3], b[2], b[1], b[0], b[5], b[4], b[7],
                  b[6], Hex({b.begin() + 8, b.begin() + 10}).c_str(), Hex({b.begin() + 10, b.end()}).c_str());
    return buf;
}

// Row n of the write: its name, and a memo of which every tenth is long
// enough for a chain of long-value records.
std::string NoteName(int n) { return "row " + std::to_string(n) + " 名前"; }
std::string NoteMemo(int n) {
    return n % 10 == 3 ? std::string(9000, char('a' + n % 26)) : "note " + std::to_string(n) + " メモ";
}

StoredValues NoteValues(const TableDef& def, const std::string& name, int n, const std::string& memo) {
    StoredValues v(def.columns.size());
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        if (c.name == "Name") v[i] = EncodeText(name, c.compressedText);
        else if (c.name == "Qty") v[i] = Le(uint32_t(n), 4);
        else if (c.name == "Small") v[i] = Le(uint16_t(n % 100), 2);
        else if (c.name == "Price") v[i] = Dbl(n + 0.25);
        else if (c.name == "Amount") v[i] = Le(uint64_t(n) * 10000 + 5, 8);
        else if (c.name == "Flag") v[i] = jet::access::Bytes{uint8_t(n % 2)};
        else if (c.name == "Note") v[i] = EncodeText(memo, c.compressedText);
        else if (c.name == "At") v[i] = Dbl(kJan2001 + n % 28 + ((n % 24) * 3600 + n * 60) / 86400.0);
        else if (c.name == "Blob" && n % 4 == 1) v[i] = Blob(n);
        else if (c.name == "Id" && n % 3 == 2) v[i] = Guid(n);
        else if (c.type == kColBool) v[i] = jet::access::Bytes{0};
    }
    return v;
}

Row NoteRow(const std::string& name, int n, const std::string& memo) {
    char price[32], amount[32];
    std::snprintf(price, sizeof price, "%.15g", n + 0.25);
    std::snprintf(amount, sizeof amount, "%d.0005", n);
    char at[32];
    std::snprintf(at, sizeof at, "2001-01-%02d %02d:%02d:00", 1 + n % 28, n % 24, n);
    return {name, std::to_string(n), std::to_string(n % 100), price, amount, at, n % 2 ? "true" : "false", memo,
            n % 4 == 1 ? Cell(Hex(Blob(n))) : Cell(), n % 3 == 2 ? Cell(GuidText(Guid(n))) : Cell()};
}

const int kAdded = 60;
const int kGrown = 5, kDeleted = 7;
const std::string kGrownName = "row 5 grown " + std::string(200, 'g');

void AddGrowDelete(const std::string& path) {
    Pager writer(Pager::LockForWriting(path), path);
    TableDef def = FindTable(writer, "Notes");
    PageSpace space(writer);
    TableWriter table(space, def, "Notes");
    std::vector<RowPointer> at;
    for (int n = 0; n < kAdded; ++n) at.push_back(table.Insert(NoteValues(def, NoteName(n), n, NoteMemo(n))));
    table.Update(at[kGrown], NoteValues(def, kGrownName, kGrown, NoteMemo(kGrown)));
    table.Delete(at[kDeleted]);
    writer.Commit();
}

void ExpectAddGrowDelete(Rows& rows) {
    for (int n = 0; n < kAdded; ++n) {
        if (n == kDeleted) continue;
        rows.push_back(NoteRow(n == kGrown ? kGrownName : NoteName(n), n, NoteMemo(n)));
    }
}

// ---- through the engine

// A record's values by field number (the others left to their defaults).
struct Field {
    int number;
    enum { kLong, kDouble, kText } kind;
    long whole = 0;
    double real = 0;
    std::string text;
};
using Record = std::vector<Field>;
Field L(int number, long v) { return {number, Field::kLong, v, 0, {}}; }
Field D(int number, double v) { return {number, Field::kDouble, 0, v, {}}; }
Field T(int number, std::string v) { return {number, Field::kText, 0, 0, std::move(v)}; }

// Adds `records` to `table` with AddNew/Update, each durable on its own, or
// all in one transaction.
void AddRecords(const std::string& path, const std::string& table, const std::vector<Record>& records,
                bool oneTransaction) {
    auto db = jet::Database::Open(path, false, false);
    auto cursor = db->OpenCursor(table);
    if (oneTransaction) db->BeginTrans();
    for (const Record& r : records) {
        cursor->AddNew();
        for (const Field& f : r) {
            VARIANT v;
            VariantInit(&v);
            if (f.kind == Field::kLong) v.vt = VT_I4, v.lVal = LONG(f.whole);
            else if (f.kind == Field::kDouble) v.vt = VT_R8, v.dblVal = f.real;
            else v.vt = VT_BSTR, v.bstrVal = jet::BstrFromUtf8(f.text);
            cursor->SetValue(f.number, v);
            VariantClear(&v);
        }
        cursor->Update();
    }
    if (oneTransaction) db->CommitTrans();
    cursor->Close();
    db->Close();
}

const int kEngineNote = 77;

void AddNote(const std::string& path) {
    AddRecords(path, "Notes",
               {{T(0, NoteName(kEngineNote)), L(1, kEngineNote), D(3, kEngineNote + 0.25), T(7, std::string(9000, 'z'))}},
               false);
}

void ExpectNote(Rows& rows) {
    char price[32];
    std::snprintf(price, sizeof price, "%.15g", kEngineNote + 0.25);
    rows.push_back({NoteName(kEngineNote), std::to_string(kEngineNote), {}, price, {}, {}, "false",
                    std::string(9000, 'z'), {}, {}});
}

void AddChild(const std::string& path) {
    AddRecords(path, "Child", {{L(0, 12), L(1, 2)}}, false);
}

void ExpectChild(Rows& rows) { rows.push_back({"12", "2"}); }

const int kParents = 300;

void AddParents(const std::string& path) {
    std::vector<Record> records;
    for (int k = 0; k < kParents; ++k) records.push_back({L(0, 1000 + k * 7 % kParents), L(1, k)});
    AddRecords(path, "Parent", records, true);
}

void ExpectParents(Rows& rows) {
    for (int k = 0; k < kParents; ++k) rows.push_back({std::to_string(1000 + k * 7 % kParents), std::to_string(k)});
}

}  // namespace

std::vector<Write> Writes() {
    return {
        {"pages: rows added, grown and deleted (Jet 4)", "made/writeRowsV2003.mdb", "Notes", AddGrowDelete,
         ExpectAddGrowDelete},
        {"pages: rows added, grown and deleted (ACE)", "made/writeRowsV2010.accdb", "Notes", AddGrowDelete,
         ExpectAddGrowDelete},
        {"engine: a record with a long memo (Jet 4)", "made/writeRowsV2003.mdb", "Notes", AddNote, ExpectNote},
        {"engine: a record with a long memo (ACE)", "made/writeRowsV2010.accdb", "Notes", AddNote, ExpectNote},
        {"engine: a related record, its key indexed (Jet 4)", "made/relationsV2000.mdb", "Child", AddChild, ExpectChild},
        {"engine: a related record, its key indexed (ACE)", "made/relationsV2010.accdb", "Child", AddChild, ExpectChild},
        {"engine: 300 keyed records in one transaction (ACE)", "made/relationsV2010.accdb", "Parent", AddParents,
         ExpectParents},
    };
}

}  // namespace kill_loop
