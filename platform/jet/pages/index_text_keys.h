// Index keys of text as Access sorts it in the two orders of LCID 1033:
// General Legacy (the sort order's version byte 0) and General (version 1).
// The text is cut to 255 UTF-16 units, trailing spaces dropped, and every
// unit encoded through the order's code table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jet::access {

enum class TextOrder { kGeneralLegacy, kGeneral };

// The key bytes of `text` in `order` (the column's value bytes, after its
// flag byte), flipped for a descending column. Never empty: a text of
// spaces only has the key 01 00 (inverted, then 00, when descending). An
// unpaired surrogate is encoded as a paired one would be, unit by unit.
// Texts equal but for case compare equal (the tables fold it).
std::vector<uint8_t> EncodeTextKey(const std::u16string& text, TextOrder order, bool descending);
// The same bytes appended to `key` (a key of several columns, or a buffer
// reused from key to key).
void AppendTextKey(std::u16string_view text, TextOrder order, bool descending, std::vector<uint8_t>& key);

}  // namespace jet::access
