// Index keys of text as Access sorts it in the two orders of LCID 1033:
// General Legacy (the sort order's version byte 0) and General (version 1).
// The text is cut to 255 UTF-16 units, trailing spaces dropped, and every
// unit encoded through the order's code table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet::access {

enum class TextOrder { kGeneralLegacy, kGeneral };

// The key bytes of `text` in `order` (the column's value bytes, after its
// flag byte), flipped for a descending column.
std::vector<uint8_t> EncodeTextKey(const std::u16string& text, TextOrder order, bool descending);

}  // namespace jet::access
