/*
 * Describes a table's fields and decodes its records, using two readers of the same definition.
 * The constructor takes the columns from libmdb and builds columns_ and fields_ in step; PageDef
 * later reads the definition through the page reader and pairs its columns with those by number.
 * RecordAddresses lists the places of the rows as words, and ReadRecord turns one such word back
 * into a row and decodes it column by column. columns_, fields_ and rowColumns_ therefore share
 * one index.
 */
#include "platform/jet/access/access_table.h"

#include <cstring>

#include "platform/jet/access/access_file.h"
#include "platform/jet/access/access_properties.h"
#include "platform/jet/access/page_data.h"
#include "platform/jet/access/page_row.h"
#include "platform/jet/access/page_table.h"
#include "platform/jet/jet_error.h"

namespace jet {
namespace {

using access::Get16;
using access::Get32;

// The callers below also use this to replace a kErrNotDatabase from the page reader with a message
// that names the table.
[[noreturn]] void Damaged(const std::string& table) {
    throw JetError(kErrNotDatabase, "Unrecognized database format: the table '" + table + "' is damaged.");
}

// What the column entries of a Jet 4 or ACE table definition say beyond
// libmdb's reading: the misc-flags byte (0xC0 marks a calculated field) and
// a Decimal's precision and scale (the bytes at 11 and 12).
struct ColumnExtra {
    int number, flags, precision, scale;
};

// Joins the chain of definition pages into one buffer and picks the entries out of it. The first
// page is kept whole and later ones lose their 8-byte header, so two pages of 4096 bytes give 8184
// and offsets run on across the join. A page that cannot be read, or whose first byte is not 0x02,
// gives an empty result.
std::vector<ColumnExtra> ColumnExtras(MdbHandle* mdb, MdbTableDef* table) {
    std::vector<ColumnExtra> out;
    const size_t pageSize = static_cast<size_t>(mdb->fmt->pg_size);
    std::vector<unsigned char> def;
    uint32_t page = static_cast<uint32_t>(table->entry->table_pg);
    // The limit of 64 pages ends a chain that points back into itself.
    for (int hops = 0; page != 0 && hops < 64; ++hops) {
        if (mdb_read_alt_pg(mdb, page) != static_cast<ssize_t>(pageSize) || mdb->alt_pg_buf[0] != 0x02) return out;
        size_t from = def.empty() ? 0 : 8;
        def.insert(def.end(), mdb->alt_pg_buf + from, mdb->alt_pg_buf + pageSize);
        page = Get32(mdb->alt_pg_buf + 4);
    }
    size_t pos = mdb->fmt->tab_cols_start_offset + table->num_real_idxs * mdb->fmt->tab_ridx_entry_size;
    for (unsigned i = 0; i < table->num_cols; ++i, pos += mdb->fmt->tab_col_entry_size) {
        // An entry that would run past the buffer ends the list; the columns from there on get no
        // extras and keep what libmdb read.
        if (pos + mdb->fmt->tab_col_entry_size > def.size()) break;
        out.push_back({Get16(&def[pos + 5]), def[pos + 16], def[pos + 11], def[pos + 12]});
    }
    return out;
}

}  // namespace

AccessTable::AccessTable(AccessFile* file, MdbCatalogEntry* entry, const std::string& name,
                         const std::string& properties)
    : file_(file), name_(name) {
    MdbHandle* mdb = file->Handle();
    table_ = mdb_read_table(entry);
    // A table definition without a usage map (a damaged one) could not be
    // scanned: the reader would follow a null map.
    if (table_ == nullptr || table_->usage_map == nullptr || table_->map_sz == 0 ||
        mdb_read_columns(table_) == nullptr) {
        // Freed here because the destructor does not run when the constructor throws.
        if (table_) mdb_free_tabledef(table_);
        table_ = nullptr;
        Damaged(name_);
    }
    std::vector<ColumnExtra> extras;
    PropertyMap props;
    if (!file->IsJet3()) extras = ColumnExtras(mdb, table_);
    if (file->Version() >= 3) ParseProperties(properties, false, 0, &props);
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        auto* c = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
        AccessColumn col;
        col.name = c->name;
        col.mdbType = c->col_type;
        col.size = c->col_size;
        col.scale = c->col_scale;
        col.precision = c->col_prec;
        // Entries are matched by column number, not by their place in the list.
        for (const ColumnExtra& x : extras) {
            if (x.number != c->col_num) continue;
            // Both bits must be set: flags of 0x40 alone do not mark a calculated field.
            if (file->Version() >= 3 && (x.flags & 0xC0) == 0xC0) col.calculated = true;
            if (col.mdbType == MDB_NUMERIC) {
                col.precision = x.precision;
                col.scale = x.scale;
            }
        }
        if (col.calculated) {
            // The type of a calculated field's result is a property of the
            // field; the column's own type may differ.
            auto p = props.find(col.name);
            if (p != props.end()) {
                auto r = p->second.find("ResultType");
                if (r != p->second.end() && !r->second.empty())
                    col.resultType = static_cast<unsigned char>(r->second[0]);
            }
        }
        FieldInfo f;
        f.name = col.name;
        f.type = DaoType(col);
        f.size = DaoSize(col, file->IsJet3());
        if (col.resultType != 0) {
            // A calculated field shows the type of its result.
            AccessColumn shown = col;
            shown.mdbType = col.resultType;
            f.type = DaoType(shown);
            f.size = DaoSize(shown, false);
            // Indexed by libmdb's type, from MDB_BOOL (1) to MDB_DATETIME (8); entry 0 is not
            // used. A result of type 4, a long integer, gives 4 bytes and one of type 7, a double,
            // gives 8.
            static const int kSizes[] = {0, 1, 1, 2, 4, 8, 4, 8, 8};
            if (shown.mdbType >= MDB_BOOL && shown.mdbType <= MDB_DATETIME) f.size = kSizes[shown.mdbType];
            if (shown.mdbType == kMdbLargeNumber) f.size = 8;
        }
        // These are the DAO field attributes: 1 for fixed and 2 for variable length. The 17 below
        // is the fixed bit plus 16 for an automatic number.
        f.attributes = c->is_fixed ? 1 : 2;
        if (c->is_long_auto) f.attributes = 17;  // AutoNumber
        columns_.push_back(col);
        fields_.push_back(f);
    }
}

AccessTable::~AccessTable() {
    if (table_) mdb_free_tabledef(table_);
}

// Reads the definition on first use and keeps it. rowColumns_ holds pointers into def_->columns,
// so def_ must not be replaced or changed without rebuilding them.
const access::TableDef& AccessTable::PageDef() {
    if (def_) return *def_;
    try {
        def_ = access::ReadTableDef(*file_->Pages(), static_cast<uint32_t>(table_->entry->table_pg));
    } catch (const JetError& e) {
        if (e.Number() == kErrNotDatabase) Damaged(name_);
        throw;
    }
    rowColumns_.clear();
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        auto* c = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
        const access::Column* found = nullptr;
        for (const access::Column& pc : def_->columns) {
            if (pc.number == c->col_num) found = &pc;
        }
        if (found == nullptr) {
            // Dropped before failing; otherwise the next call would return early with rowColumns_
            // only partly filled.
            def_.reset();
            Damaged(name_);
        }
        rowColumns_.push_back(found);
    }
    return *def_;
}

// Takes no lock itself; AccessCursor holds the file's lock around this and ReadRecord. The words
// are in the order in which ReadTableRows yields the rows.
std::vector<uint32_t> AccessTable::RecordAddresses() {
    std::vector<uint32_t> out;
    try {
        const access::PageFile& pages = *file_->Pages();
        for (const access::StoredRow& row : access::ReadTableRows(pages, PageDef())) out.push_back(row.place.Word());
    } catch (const JetError& e) {
        if (e.Number() == kErrNotDatabase) Damaged(name_);
        throw;
    }
    return out;
}

// Every element already in values must be an initialized VARIANT, because each is cleared before
// it is refilled. When errors is null, the first value that fails to decode ends the read with its
// exception.
void AccessTable::ReadRecord(uint32_t address, std::vector<VARIANT>* values, std::vector<JetError>* errors) {
    // Called for its effect: it fills rowColumns_, which the loop below indexes.
    PageDef();
    const access::PageFile& pages = *file_->Pages();
    access::RowImage row;
    try {
        // The place of a row reached through an overflow pointer carries the
        // deleted flag, so the flag is not asked for here.
        row = access::CrackRow(access::ReadRowBytes(pages, access::RowPointer::FromWord(address), true),
                               pages.Format(), pages.Path());
    } catch (const JetError& e) {
        if (e.Number() == kErrNotDatabase) Damaged(name_);
        throw;
    }
    DecodeContext ctx{&pages, file_->IsJet3(), file_->CodePage(), &name_};
    values->resize(columns_.size());
    if (errors) errors->clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        VariantClear(&(*values)[i]);
        // A Yes/No field's value is its null bit; its stored bytes are none.
        std::optional<access::Bytes> bytes = row.Value(*rowColumns_[i]);
        bool isNull = columns_[i].mdbType == MDB_BOOL ? row.IsNull(*rowColumns_[i]) : !bytes.has_value();
        const unsigned char* p = bytes && !bytes->empty() ? bytes->data() : nullptr;
        static const unsigned char kNone = 0;
        // A value that is present but empty gets a non-null pointer with length 0, which keeps it
        // apart from one with no bytes at all.
        if (bytes && p == nullptr) p = &kNone;
        try {
            DecodeValue(ctx, columns_[i], p, bytes ? static_cast<int>(bytes->size()) : 0, isNull, &(*values)[i]);
        } catch (const JetError& e) {
            // Damage to the file always ends the read; other failures stay with their field.
            if (errors == nullptr || e.Number() == kErrNotDatabase) throw;
            // The list grows only as far as the failing field, and number 0 means no error. If
            // only field 3 of 10 fails, it has 4 entries and the first three hold 0.
            // AccessCursor::GetValue relies on both rules.
            errors->resize(i + 1, JetError(0, ""));
            (*errors)[i] = e;
        }
    }
}

}  // namespace jet
