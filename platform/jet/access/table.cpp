/*
 * Reads a table's definition and design properties once, in the constructor, and decodes records
 * from the pages on demand. rowColumns_, columns_ and fields_ are filled in the same order, so one
 * index names the same field in all three; Indexes and DecodeField depend on that. RecordPlaces
 * lists slot addresses, CrackRecord follows such an address to the row's bytes, and DecodeField
 * takes one value out of them; ReadRecord runs the last two over a whole record. Rows are cracked
 * with the definition as it stood at construction.
 */
#include "platform/jet/access/table.h"

#include <algorithm>

#include "platform/codepage/codepage.h"

#include "platform/jet/access/file.h"
#include "platform/jet/access/properties.h"
#include "platform/jet/pages/page_data.h"
#include "platform/jet/pages/page_row.h"
#include "platform/jet/pages/page_table.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {
namespace {

using access::Get16;
using access::Get32;

// Called from catch blocks to replace a page-level error of the same number by one that names the
// table; other error numbers are rethrown as they came.
[[noreturn]] void Damaged(const std::string& table) {
    throw JetError(kErrNotDatabase, "Unrecognized database format: the table '" + table + "' is damaged.");
}

}  // namespace

AccessTable::AccessTable(AccessFile* file, uint32_t page, const std::string& name, const std::string& properties)
    : file_(file), page_(page), name_(name) {
    const access::Pager& pages = *file->Pages();
    try {
        def_ = access::ReadTableDef(pages, page_);
        // A table without its usage map could not be scanned.
        access::ReadRowBytes(pages, access::RowPointer::FromWord(def_->usageMap));
    } catch (const JetError& e) {
        if (e.Number() == kErrNotDatabase) Damaged(name_);
        throw;
    }
    // Fields are shown in the order of their column numbers.
    for (const access::Column& c : def_->columns) rowColumns_.push_back(&c);
    // The entries point into def_->columns, so only the pointers are sorted, and def_ must not be
    // replaced or its columns resized while this object lives.
    std::stable_sort(rowColumns_.begin(), rowColumns_.end(),
                     [](const access::Column* a, const access::Column* b) { return a->number < b->number; });
    PropertyMap props;
    ParseProperties(properties, file->IsJet3(), file->CodePage(), &props);
    // An owner is a field's name, or empty for the table itself. An absent or empty rule adds no
    // entry, and neither does one whose text decodes to nothing.
    for (const auto& [owner, values] : props) {
        auto rule = values.find("ValidationRule");
        if (rule == values.end() || rule->second.empty()) continue;
        std::u16string text = access::DecodeStoredText(reinterpret_cast<const unsigned char*>(rule->second.data()),
                                                       rule->second.size(), file->IsJet3(), file->CodePage());
        if (!text.empty()) validationRules_.emplace_back(owner.empty() ? name_ : owner, Utf8FromWide(text.data(), text.size()));
    }
    for (const access::Column* c : rowColumns_) {
        AccessColumn col;
        // Jet 3 names are stored in the file's code page.
        col.name = file->IsJet3()
                       ? WideToAnsi(access::DecodeStoredText(reinterpret_cast<const unsigned char*>(c->name.data()), c->name.size(),
                                               true, file->CodePage()),
                                    CP_UTF8)
                       : c->name;
        col.type = c->type;
        col.size = c->length;
        if (col.type == access::kColNumeric) {
            col.precision = c->precision;
            col.scale = c->scale;
        }
        // Both bits must be set: 0xC4 & 0xC0 is 0xC0 and marks a calculated field, while 0x84 &
        // 0xC0 is 0x80 and does not. Below version 3 the bits are not consulted.
        if (file->Version() >= 3 && (c->miscFlags & 0xC0) == 0xC0) col.calculated = true;
        if (col.calculated) {
            // The type of a calculated field's result is a property of the
            // field; the column's own type may differ.
            auto p = props.find(col.name);
            if (p != props.end()) {
                auto r = p->second.find("ResultType");
                // The type code is the first byte of the property's value, so an empty value has
                // none to read and the field keeps the type of its column.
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
            // A copy is retyped because columns_ must keep the stored type: DecodeField hands that
            // entry to DecodeValue.
            shown.type = col.resultType;
            f.type = DaoType(shown);
            f.size = DaoSize(shown, false);
            // The copy still carries the length of the stored column, so a fixed-size result takes
            // its size from here, indexed by type code: code 3 gives 2 bytes, code 5 gives 8.
            static const int kSizes[] = {0, 1, 1, 2, 4, 8, 4, 8, 8};
            if (shown.type >= access::kColBool && shown.type <= access::kColDateTime) f.size = kSizes[shown.type];
            if (shown.type == access::kColBigInt) f.size = 8;
        }
        // A result of 0 leaves the type that DaoType chose.
        if (c->type == access::kColComplex) {
            if (short complex = file->ComplexFieldType(c->complexId)) f.type = complex;
        }
        if (auto p = props.find(col.name); p != props.end()) {
            auto d = p->second.find("DefaultValue");
            if (d != p->second.end()) {
                std::u16string text = access::DecodeStoredText(reinterpret_cast<const unsigned char*>(d->second.data()),
                                                 d->second.size(), file->IsJet3(), file->CodePage());
                f.defaultValue = Utf8FromWide(text.data(), text.size());
            }
        }
        f.attributes = c->Fixed() ? 1 : 2;
        // 17 is DAO's dbAutoIncrField (16) plus dbFixedField (1). It replaces the value set just
        // above instead of being added to it.
        if (c->flags & 0x04) f.attributes = 17;  // AutoNumber
        // The design properties Required (a Boolean) and DefaultValue (the
        // expression's text).
        if (auto p = props.find(col.name); p != props.end()) {
            // The Boolean is the value's first byte: nonzero means required, and an empty value
            // means not required.
            if (auto r = p->second.find("Required"); r != p->second.end())
                f.required = !r->second.empty() && r->second[0] != 0;
            if (auto d = p->second.find("DefaultValue"); d != p->second.end()) {
                std::u16string w = access::DecodeStoredText(reinterpret_cast<const unsigned char*>(d->second.data()), d->second.size(),
                                              file->IsJet3(), file->CodePage());
                f.defaultValue = Utf8FromWide(w.data(), w.size());
            }
        }
        columns_.push_back(col);
        fields_.push_back(f);
    }
}

AccessTable::~AccessTable() = default;

// Index columns are stored by column number. Each number is looked up in rowColumns_, and the
// position found there picks the name from fields_.
std::vector<IndexInfo> AccessTable::Indexes() const {
    std::vector<IndexInfo> out;
    for (const access::TableIndex& index : def_->indexes) {
        IndexInfo info;
        info.name = file_->IsJet3() ? WideToAnsi(access::DecodeStoredText(reinterpret_cast<const unsigned char*>(index.name.data()),
                                                            index.name.size(), true, file_->CodePage()),
                                                 CP_UTF8)
                                    : index.name;
        info.primary = index.primary;
        info.unique = index.unique;
        // The index's own column order is kept: with column numbers 0, 2, 5 in rowColumns_, an
        // index on columns 5 and 0 lists fields_[2], then fields_[0]. A number that matches
        // nothing leaves info.fields short, which the count test after the loop detects.
        for (size_t k = 0; k < index.columns.size(); ++k) {
            for (size_t i = 0; i < rowColumns_.size(); ++i) {
                if (rowColumns_[i]->number != index.columns[k]) continue;
                info.fields.push_back(fields_[i].name);
                info.descending.push_back(index.descending[k]);
            }
        }
        if (info.fields.size() != index.columns.size()) continue;  // a column not found: not shown
        // A primary index goes to the front and the others are appended, so A, primary, B comes
        // out as primary, A, B.
        out.insert(info.primary ? out.begin() : out.end(), info);
    }
    return out;
}

// Goes through RecordPlaces, so it drops the page cache and reports damage in the same way.
std::vector<uint32_t> AccessTable::RecordAddresses() { return RecordPlaces().ToVector(); }

access::RowPlaces AccessTable::RecordPlaces() {
    access::RowPlaces out;
    try {
        const access::Pager& pages = *file_->Pages();
        // The file may have changed since the last listing.
        pages.ForgetCache();
        out = access::ReadTableRowSlots(pages, *def_);
    } catch (const JetError& e) {
        if (e.Number() == kErrNotDatabase) Damaged(name_);
        throw;
    }
    return out;
}

access::RowImage AccessTable::CrackRecord(uint32_t address) {
    const access::Pager& pages = *file_->Pages();
    try {
        // The address is the row's slot, whose overflow pointer (flagged
        // 0x4000) leads to its bytes; the place a pointer leads to carries
        // the deleted flag alone, so an address may also be such a place. A
        // slot flagged both ways holds a deleted row.
        // An address past the file's end or its page's slots names a record
        // a rollback took back.
        access::RowPointer at = access::RowPointer::FromWord(address);
        // Tested before the read, so that a stale address is reported as a deleted record and not
        // as a damaged table. The error passes the catch below unchanged because its number is not
        // kErrNotDatabase.
        if (at.page >= pages.PageCount()) Fail(kErrRecordDeleted);
        access::Page page = pages.Read(at.page);
        access::DataPageView view(page, pages.Format());
        if (view.IsData() && at.slot >= view.RowCount()) Fail(kErrRecordDeleted);
        // The deleted flag is tested only on a slot that also has the overflow flag. With the
        // deleted flag alone the row is still read, since it may be the place a pointer leads to.
        if (view.IsData() && view.Overflow(at.slot)) {
            if (view.Deleted(at.slot)) Fail(kErrRecordDeleted);
            at = access::RowPlaceOf(pages, at);
            // The page must be read again along with the new place, because RowBytesIn is given
            // both and they have to agree.
            page = pages.Read(at.page);
        }
        return access::CrackRow(access::RowBytesIn(page, pages, at, true), *def_, pages.Format(), pages.Path());
    } catch (const JetError& e) {
        if (e.Number() == kErrNotDatabase) Damaged(name_);
        throw;
    }
}

void AccessTable::DecodeField(const access::RowImage& row, size_t i, VARIANT* out) {
    DecodeContext ctx{file_->Pages(), file_->IsJet3(), file_->CodePage(), &name_};
    // The caller must pass an initialized VARIANT, since whatever it holds is released here.
    VariantClear(out);
    // A Yes/No field's value is its null bit; its stored bytes are none.
    std::optional<access::Bytes> bytes = row.Value(*rowColumns_[i]);
    bool isNull = columns_[i].type == access::kColBool ? row.IsNull(*rowColumns_[i]) : !bytes.has_value();
    const unsigned char* p = bytes && !bytes->empty() ? bytes->data() : nullptr;
    static const unsigned char kNone = 0;
    // Keeps a zero-length value apart from a missing one: present but empty bytes give a valid
    // pointer with length 0, and only an absent value gives a null pointer.
    if (bytes && p == nullptr) p = &kNone;
    DecodeValue(ctx, columns_[i], p, bytes ? static_cast<int>(bytes->size()) : 0, isNull, out);
}

void AccessTable::ReadRecord(uint32_t address, std::vector<VARIANT>* values, std::vector<JetError>* errors) {
    // The row is cracked before the outputs are touched, so a deleted or damaged row throws with
    // values and errors as they were.
    access::RowImage row = CrackRecord(address);
    // Elements added here are zero-filled, which is VT_EMPTY, so DecodeField can clear them.
    values->resize(columns_.size());
    if (errors) errors->clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        try {
            DecodeField(row, i, &(*values)[i]);
        } catch (const JetError& e) {
            // Damage ends the read even when the caller collects errors; other decoding errors are
            // kept and the loop goes on to the next field.
            if (errors == nullptr || e.Number() == kErrNotDatabase) throw;
            // The list reaches only as far as the last field that failed. If field 2 of five
            // fails, errors has three entries, the first two with number 0; if none fails it is
            // empty. Check its size before indexing by field.
            errors->resize(i + 1, JetError(0, ""));
            (*errors)[i] = e;
        }
    }
}

}  // namespace jet
