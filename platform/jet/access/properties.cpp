#include "platform/jet/access/properties.h"

#include <cstdint>
#include <vector>

#include "platform/jet/access/values.h"
#include "platform/jet/pages/page_text.h"
#include "platform/jet/sql/jet_values.h"

namespace jet {
namespace {

using access::Get16;
using access::Get32;

}  // namespace

// Layout: "KKD\0" (Jet 3) or "MR2\0", then chunks of a 4-byte length (the
// chunk's own included) and a 2-byte type: 0x80 lists the property names
// (2-byte length, name); 0x00 and 0x01 hold a block (4-byte length, 2-byte
// name length, the name of the column, empty for the table) of entries:
// 2-byte length, flag byte, type byte, 2-byte index into the names, 2-byte
// value length, value.
bool ParseProperties(const std::string& bytes, bool jet3, unsigned codePage, PropertyMap* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 4 || !(bytes.compare(0, 4, std::string("KKD\0", 4)) == 0 || bytes.compare(0, 4, std::string("MR2\0", 4)) == 0))
        return false;
    auto text = [&](const unsigned char* s, size_t len) {
        std::u16string w = access::DecodeStoredText(s, len, jet3, codePage);
        return Utf8FromWide(w.data(), w.size());
    };
    std::vector<std::string> names;
    size_t pos = 4;
    while (pos + 6 <= n) {
        uint32_t chunk = Get32(p + pos);
        uint16_t type = Get16(p + pos + 4);
        if (chunk < 6 || chunk > n - pos) break;
        size_t end = pos + chunk;
        size_t at = pos + 6;
        if (type == 0x80) {
            while (at + 2 <= end) {
                uint16_t len = Get16(p + at);
                if (len > end - at - 2) break;
                names.push_back(text(p + at + 2, len));
                at += 2u + len;
            }
        } else if (type == 0x00 || type == 0x01) {
            if (at + 6 > end) break;
            uint16_t nameLen = Get16(p + at + 4);
            if (nameLen > end - at - 6) break;
            std::string column = text(p + at + 6, nameLen);
            auto& props = (*out)[column];
            at += 6u + nameLen;
            while (at + 8 <= end) {
                uint16_t len = Get16(p + at);
                uint16_t index = Get16(p + at + 4);
                uint16_t valueLen = Get16(p + at + 6);
                if (len < 8 || len > end - at || valueLen > len - 8u) break;
                if (index < names.size()) props[names[index]].assign(reinterpret_cast<const char*>(p + at + 8), valueLen);
                at += len;
            }
        }
        pos = end;
    }
    return true;
}

}  // namespace jet
