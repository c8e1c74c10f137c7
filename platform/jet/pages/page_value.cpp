#include "platform/jet/pages/page_value.h"

#include <unordered_set>

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/page_tdef.h"

namespace jet::access {

std::u16string DecodeTextWide(const uint8_t* s, size_t size) {
    std::u16string wide;
    if (size >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
        // Compressed: one byte per character; a 0x00 switches between that
        // and two bytes per character (no stored character has a 0x00 low
        // byte in a compressed value, so the switch cannot be confused).
        bool compressed = true;
        wide.reserve(size);
        for (size_t i = 2; i < size;) {
            if (s[i] == 0x00) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                wide += char16_t(s[i++]);
            } else {
                if (i + 1 >= size) break;
                wide += char16_t(Get16(&s[i]));
                i += 2;
            }
        }
    } else {
        wide.reserve(size / 2);
        for (size_t i = 0; i + 1 < size; i += 2) wide += char16_t(Get16(&s[i]));
    }
    return wide;
}

std::string DecodeText(const Bytes& s) {
    std::u16string wide = DecodeTextWide(s.data(), s.size());
    return WideToAnsi(wide, CP_UTF8);
}

Bytes EncodeText(const std::string& utf8, bool compress) {
    std::u16string wide = AnsiToWide(utf8, CP_UTF8);
    bool narrow = wide.size() > 2;
    for (char16_t c : wide) narrow = narrow && c >= 0x01 && c <= 0xFF;
    Bytes out;
    if (compress && narrow) {
        out = {0xFF, 0xFE};
        for (char16_t c : wide) out.push_back(uint8_t(c));
    } else {
        for (char16_t c : wide) {
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
    }
    return out;
}

LongValueField ParseLongValueField(const Bytes& field, const std::string& path) {
    if (field.size() < kLongValueField) FailDamaged(path, "a long value's field is cut short");
    LongValueField f;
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
Bytes ReadLongValueRecord(const PageFile& file, RowPointer at) {
    if (at.page == 0 || at.page >= file.PageCount()) FailDamaged(file.Path(), "a long value's chain is broken");
    Page p = file.Read(at.page);
    if (!DataPageView(p, file.Format()).IsLongValue()) {
        FailDamaged(file.Path(), "a long value's record lies outside the long-value pages");
    }
    return RowBytesIn(p, file, at);
}

}  // namespace

Bytes ReadLongValue(const PageFile& file, const Bytes& field) {
    LongValueField f = ParseLongValueField(field, file.Path());
    if (f.kind == kLongValueInline) {
        return Bytes(field.begin() + kLongValueField, field.begin() + long(kLongValueField + f.length));
    }
    if (f.kind == kLongValueSingle) {
        Bytes rec = ReadLongValueRecord(file, f.first);
        if (rec.size() < f.length) FailDamaged(file.Path(), "a long value's record is cut short");
        rec.resize(f.length);
        return rec;
    }
    Bytes out;
    RowPointer at = f.first;
    // A damaged chain may lead back to a record it has read.
    std::unordered_set<uint32_t> seen;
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
