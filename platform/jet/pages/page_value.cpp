/*
 * Turns the field a row holds for a long value into the value's bytes. ReadLongValue has the field
 * parsed and checked first, then copies inline bytes, takes one record, or joins a chain of
 * records. Records are fetched through ReadLongValueRecord, which checks the page before the row
 * is looked up. Damage found on the way ends the read, so no partial value is returned.
 */
#include "platform/jet/pages/page_value.h"

#include <unordered_set>

#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

LongValueField ParseLongValueField(const Bytes& field, const std::string& path) {
    if (field.size() < kLongValueField) FailDamaged(path, "a long value's field is cut short");
    LongValueField f;
    // Length and kind share one word: the bytes 05 00 00 40 give length 5 and kind 0x40.
    f.length = Get32(&field[0]) & 0x3FFFFFFF;
    f.kind = field[3] & 0xC0;
    f.first = RowPointer::FromWord(Get32(&field[4]));
    if (f.kind != kLongValueInline && f.kind != kLongValueSingle && f.kind != kLongValueChain) {
        FailDamaged(path, "a long value of unknown kind");
    }
    if (f.kind == kLongValueInline && field.size() - kLongValueField < f.length) {
        FailDamaged(path, "an inline long value is cut short");
    }
    return f;
}

namespace {

// The bytes of a long value's record at `at`, which must lie on a
// long-value page.
Bytes ReadLongValueRecord(const Pager& file, RowPointer at) {
    // Page 0 is the file's header, so a pointer to it cannot name a record.
    if (at.page == 0 || at.page >= file.PageCount()) FailDamaged(file.Path(), "a long value's chain is broken");
    Page p = file.Read(at.page);
    if (!DataPageView(p, file.Format()).IsLongValue()) {
        FailDamaged(file.Path(), "a long value's record lies outside the long-value pages");
    }
    return RowBytesIn(p, file, at);
}

}  // namespace

Bytes ReadLongValue(const Pager& file, const Bytes& field) {
    LongValueField f = ParseLongValueField(field, file.Path());
    if (f.kind == kLongValueInline) {
        return Bytes(field.begin() + kLongValueField, field.begin() + long(kLongValueField + f.length));
    }
    if (f.kind == kLongValueSingle) {
        Bytes rec = ReadLongValueRecord(file, f.first);
        if (rec.size() < f.length) FailDamaged(file.Path(), "a long value's record is cut short");
        // The record may be longer than the value; the surplus is cut.
        rec.resize(f.length);
        return rec;
    }
    Bytes out;
    RowPointer at = f.first;
    // A damaged chain may lead back to a record it has read.
    std::unordered_set<uint32_t> seen;
    // The length ends the chain, not a null pointer: for length 10 and two records of 4 + 6 bytes,
    // out grows to 6, then 12, and is cut to 10. A length of 0 reads no record.
    while (out.size() < f.length) {
        if (at.page == 0 || !seen.insert(at.Word()).second) FailDamaged(file.Path(), "a long value's chain is broken");
        Bytes rec = ReadLongValueRecord(file, at);
        if (rec.size() < 4) FailDamaged(file.Path(), "a long value's record is cut short");
        at = RowPointer::FromWord(Get32(&rec[0]));
        out.insert(out.end(), rec.begin() + 4, rec.end());
    }
    out.resize(f.length);
    return out;
}

}  // namespace jet::access
