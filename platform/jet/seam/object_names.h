// The names of tables, links and queries, as every store accepts them.
#pragma once

#include <cstring>
#include <string>

namespace jet {

// Whether `name` can name a table, link or query: 1 to 64 characters, not
// starting with a space, without control characters or . ! [ ] `.
inline bool IsValidObjectName(const std::string& name) {
    if (name.empty() || name[0] == ' ') return false;
    size_t chars = 0;
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr(".![]`", c)) return false;
        if ((c & 0xC0) != 0x80) ++chars;
    }
    return chars <= 64;
}

}  // namespace jet
