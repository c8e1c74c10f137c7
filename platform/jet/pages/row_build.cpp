/*
 * Turns a table's column values into the bytes of a row and back. BuildRow sizes the parts of a
 * RowImage from the table definition, fills them column by column, serializes once to learn the
 * length, and serializes again if padding is needed. RowValues takes an image already cracked from
 * bytes and returns its values in the order of TableDef::columns, the order BuildRow expects.
 */
#include "platform/jet/pages/row_build.h"

#include <algorithm>

#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

[[noreturn]] void Invalid(const std::string& why) {
    throw JetError(kErrInvalidArgument, Message(kErrInvalidArgument) + " (" + why + ")");
}

}  // namespace

Bytes BuildRow(const TableDef& def, const StoredValues& values, size_t minSize) {
    if (values.size() != def.columns.size()) Invalid("one value is needed for each column");
    RowImage img;
    img.countSize = 2;
    img.columnCount = def.maxColumnCount;
    size_t fixedEnd = 0;
    unsigned varSlots = def.varColumnCount;
    for (const Column& c : def.columns) {
        img.columnCount = std::max<unsigned>(img.columnCount, c.number + 1u);
        if (c.type == kColBool) continue;
        if (c.Fixed()) fixedEnd = std::max<size_t>(fixedEnd, size_t(c.fixedOffset) + c.length);
        else varSlots = std::max<unsigned>(varSlots, c.varIndex + 1u);
    }
    // Two bytes go in front for the column count, so fixed offsets count from after it: a last
    // column at offset 4, 4 bytes long, gives fixedEnd 8 and a part of 10 bytes.
    img.fixedPart.assign(2 + fixedEnd, 0);
    Put16(img.fixedPart.data(), uint16_t(img.columnCount));
    img.nullMask.assign((img.columnCount + 7) / 8, 0);
    img.varPart = def.varColumnCount > 0;
    img.vars.assign(img.varPart ? varSlots : 0, Bytes());
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        const std::optional<Bytes>& v = values[i];
        if (c.type == kColBool) {
            img.SetNull(c, !v || v->empty() || (*v)[0] == 0);
            continue;
        }
        // The mask began all clear and the fixed bytes all zero, which already is the stored form
        // of NULL.
        if (!v) continue;
        img.SetNull(c, false);
        if (c.Fixed()) {
            if (v->size() != c.length) Invalid("the value of " + c.name + " is not " + std::to_string(c.length) + " bytes");
            std::copy(v->begin(), v->end(), img.fixedPart.begin() + 2 + c.fixedOffset);
        } else {
            if (!img.varPart) Invalid("the table has no variable columns");
            img.vars[c.varIndex] = *v;
        }
    }
    Bytes row = img.Serialize();
    if (row.size() < minSize) {
        size_t pad = minSize - row.size();
        if (img.varPart) {
            size_t dataEnd = 0;
            for (const Bytes& b : img.vars) dataEnd += b.size();
            // The slack starts right after the last variable value, so no value has to move for
            // it.
            img.slackAt = img.fixedPart.size() + dataEnd;
            img.slackSize = pad;
        } else {
            img.fixedPart.insert(img.fixedPart.end(), pad, 0);
        }
        row = img.Serialize();
    }
    return row;
}

StoredValues RowValues(const TableDef& def, const RowImage& row) {
    StoredValues values;
    for (const Column& c : def.columns) {
        if (c.type == kColBool) values.push_back(Bytes{uint8_t(row.IsNull(c) ? 0 : 1)});
        else values.push_back(row.Value(c));
    }
    return values;
}

}  // namespace jet::access
