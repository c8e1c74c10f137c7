// UTF-8 <-> UTF-16 as Windows code page 65001 converts: every byte that does
// not belong to a well-formed sequence becomes U+FFFD, and an unpaired
// surrogate is written as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

// Appends the UTF-16 form of in to out. With strict set, returns false at the
// first malformed sequence (out is then incomplete).
bool Decode(std::string_view in, std::u16string* out, bool strict);
void Encode(std::u16string_view in, std::string* out);

// False when in holds a surrogate that is not part of a pair.
bool IsWellFormed(std::u16string_view in);

// The number of UTF-16 units that Decode (not strict) gives for in, and the
// decode itself into a buffer of that many units.
size_t DecodedLength(std::string_view in);
void DecodeInto(std::string_view in, char16_t* out);

}  // namespace utf8
