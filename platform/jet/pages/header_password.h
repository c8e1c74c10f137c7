// The database password of a Jet 3 or Jet 4 file, which page 0 keeps: the
// pages themselves are readable without it, so the engine checks it before
// it reads any. Page 0 is stored scrambled from 0x18 on (RC4 under a key
// fixed by the format); the password lies at 0x42: 20 bytes of text in the
// database's code page (Jet 3), or 20 UTF-16 units (Jet 4) of which every
// other one is further masked with two bytes of the creation date (the
// double at 0x72) as a single-precision float.
#pragma once

#include <string>

#include "platform/jet/pages/page_zero.h"

namespace jet::access {

// The password stored in page 0, in UTF-8; empty when the file has none.
// `codePage` decodes Jet 3 text.
std::string StoredPassword(const PageZero& zero, unsigned codePage);

// Throws 3031 "Not a valid password." unless `given` (UTF-8) is the file's
// password, compared exactly; a file without one takes any.
void CheckPassword(const PageZero& zero, unsigned codePage, const std::string& given);

}  // namespace jet::access
