#include "platform/jet/pages/page_row.h"

#include <algorithm>

namespace jet::access {

bool RowImage::IsNull(const Column& c) const {
    if (c.number >= columnCount || c.number / 8u >= nullMask.size()) return true;
    return (nullMask[c.number / 8] & (1u << (c.number % 8))) == 0;
}

bool RowImage::Holds(const Column& c) const {
    return c.varIndex < vars.size() && c.number < columnCount && c.number / 8u < nullMask.size();
}

void RowImage::SetNull(const Column& c, bool null) {
    if (c.number >= columnCount || c.number / 8u >= nullMask.size()) return;
    uint8_t bit = uint8_t(1u << (c.number % 8));
    if (null) nullMask[c.number / 8] &= uint8_t(~bit);
    else nullMask[c.number / 8] |= bit;
}

std::optional<Bytes> RowImage::Value(const Column& c) const {
    if (IsNull(c)) return std::nullopt;
    if (c.Fixed()) {
        size_t at = c.fixedOffset + countSize;  // after the column count
        if (at + c.length > fixedPart.size()) return std::nullopt;
        return Bytes(fixedPart.begin() + at, fixedPart.begin() + at + c.length);
    }
    if (c.varIndex >= vars.size()) return std::nullopt;
    return vars[c.varIndex];
}

Bytes RowImage::Serialize() const {
    Bytes row = fixedPart;
    if (!varPart) {
        row.insert(row.end(), nullMask.begin(), nullMask.end());
        return row;
    }
    std::vector<uint16_t> offsets;
    for (const Bytes& v : vars) {
        offsets.push_back(uint16_t(row.size()));
        row.insert(row.end(), v.begin(), v.end());
    }
    row.insert(row.end(), slackSize, 0);
    uint8_t w[2];
    Put16(w, uint16_t(row.size() - slackSize));
    row.insert(row.end(), w, w + 2);  // end of data
    for (size_t i = offsets.size(); i-- > 0;) {
        Put16(w, offsets[i]);
        row.insert(row.end(), w, w + 2);
    }
    Put16(w, uint16_t(vars.size()));
    row.insert(row.end(), w, w + 2);
    row.insert(row.end(), nullMask.begin(), nullMask.end());
    return row;
}

RowImage CrackRow(const Bytes& row, const TableDef& def, const FileFormat& format, const std::string& path) {
    const bool jet3 = format.IsJet3();
    const unsigned unit = jet3 ? 1 : 2;
    auto bad = [&]() { FailDamaged(path, "a row's structure does not hold together"); };
    auto get = [&](size_t at) -> unsigned { return jet3 ? row[at] : Get16(&row[at]); };
    if (row.size() < unit) bad();
    RowImage img;
    img.countSize = unit;
    img.columnCount = get(0);
    size_t maskSize = (img.columnCount + 7) / 8;
    if (def.varColumnCount == 0) {
        // No variable-column count, offsets or end of data: the fixed
        // columns run up to the null mask.
        if (row.size() < unit + maskSize) bad();
        img.varPart = false;
        img.nullMask.assign(row.end() - long(maskSize), row.end());
        img.fixedPart.assign(row.begin(), row.end() - long(maskSize));
        return img;
    }
    if (row.size() < unit + maskSize + unit) bad();
    img.nullMask.assign(row.end() - long(maskSize), row.end());
    size_t varLenAt = row.size() - maskSize - unit;
    unsigned varCount = get(varLenAt);
    // Jet 3 rows of 256 bytes or more carry one jump entry per 256 bytes.
    size_t jumps = jet3 ? (row.size() - 1) / 256 : 0;
    if (varLenAt < jumps + (varCount + 1) * unit) bad();
    size_t tableAt = varLenAt - jumps;  // entry i sits just before tableAt - i*unit
    auto offsetOf = [&](unsigned i) -> size_t {  // i == varCount gives the end of data
        size_t v = get(tableAt - (i + 1) * unit);
        for (size_t j = 0; j < jumps; ++j) {
            if (row[varLenAt - 1 - j] <= i) v += 256;
        }
        return v;
    };
    size_t eodAt = tableAt - (varCount + 1) * unit;
    size_t firstVar = varCount ? offsetOf(0) : eodAt;
    if (firstVar > eodAt) bad();
    img.fixedPart.assign(row.begin(), row.begin() + long(firstVar));
    size_t prev = firstVar;
    for (unsigned i = 0; i < varCount; ++i) {
        size_t start = offsetOf(i);
        size_t end = offsetOf(i + 1);
        if (start != prev || end < start || end > eodAt) bad();
        img.vars.emplace_back(row.begin() + long(start), row.begin() + long(end));
        prev = end;
    }
    // The data may end before the offset table: Access leaves slack there in
    // some rows (4 bytes of zeros in rows of a system table of an ACE file).
    // Other bytes there are the end of a value whose offset is damaged.
    if (varCount && prev < eodAt) {
        if (!jet3 && std::any_of(row.begin() + long(prev), row.begin() + long(eodAt), [](uint8_t b) { return b != 0; })) {
            bad();
        }
        img.slackAt = prev;
        img.slackSize = eodAt - prev;
    }
    return img;
}

}  // namespace jet::access

