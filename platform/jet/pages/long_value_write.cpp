/*
 * Turns a value into the field its row holds, with the value's bytes either behind the field or in
 * records. The caller makes that choice: InlineLongValue touches no page, and StoreLongValue makes
 * a record even of a short value. Length and kind share one 32-bit word, so StoreLongValue refuses
 * 2^30 bytes or more before it places anything.
 */
#include "platform/jet/pages/long_value_write.h"

#include <algorithm>

#include "platform/jet/pages/page_value.h"
#include "platform/jet/pages/record_place.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

Bytes Field(size_t length, uint8_t kind, RowPointer first) {
    Bytes field(kLongValueField, 0);
    Put32(&field[0], uint32_t(length) | (uint32_t(kind) << 24));
    // An inline field keeps zeros here, as there is no record to point to.
    if (kind != kLongValueInline) Put32(&field[4], first.Word());
    return field;
}

}  // namespace

Bytes InlineLongValue(const Bytes& value) {
    Bytes field = Field(value.size(), kLongValueInline, {});
    field.insert(field.end(), value.begin(), value.end());
    return field;
}

Bytes StoreLongValue(PageSpace& space, const Column& c, const Bytes& value, const std::string& table) {
    if (c.longValueMap == 0 || c.longValueFreeMap == 0) {
        throw JetError(kErrRecordTooLarge, Message(kErrRecordTooLarge) + " (column " + c.name + " of " + table +
                                               " has no pages of its own for long values)");
    }
    if (value.size() >= (size_t(1) << 30)) throw JetError(kErrRecordTooLarge, Message(kErrRecordTooLarge));
    RecordOwner owner{c.longValueMap, c.longValueFreeMap,
                      [](const DataPageView& v) { return v.IsLongValue(); },
                      NewDataPage(space.Pages().Format(), 0, true)};
    if (value.size() <= kLongValueRecord) {
        return Field(value.size(), kLongValueSingle, PlaceRecord(space, owner, value));
    }
    // The chain is placed from its last record back, so each record is
    // written knowing the place of the next.
    RowPointer next{};
    // Rounds up: 10000 bytes give 3 parts, placed as bytes 8144 to 9999 (with pointer 0), then
    // 4072 to 8143, then 0 to 4071.
    size_t parts = (value.size() + kLongValueChainPart - 1) / kLongValueChainPart;
    for (size_t i = parts; i-- > 0;) {
        size_t from = i * kLongValueChainPart;
        size_t to = std::min(value.size(), from + kLongValueChainPart);
        Bytes record(4, 0);
        Put32(record.data(), next.Word());
        record.insert(record.end(), value.begin() + long(from), value.begin() + long(to));
        next = PlaceRecord(space, owner, record);
    }
    // The record placed last holds the value's first bytes, so next is now the head of the chain.
    return Field(value.size(), kLongValueChain, next);
}

}  // namespace jet::access
