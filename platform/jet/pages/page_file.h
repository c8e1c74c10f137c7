// What the pages of a real database file (Jet 3, Jet 4, ACE) are: the
// format (page 0 tells it, page_zero.h), a page's bytes, RC4 (the encoding
// of an encoded Jet 4 file's pages), little-endian fields within a page, and
// the error of a damaged file. The pager (pager.h) serves the pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet::access {

enum class JetVersion { kJet3, kJet4, kAce };

struct FileFormat {
    JetVersion version = JetVersion::kJet4;
    uint8_t versionByte = 0;  // byte 0x14 of page 0
    uint32_t pageSize = 4096;
    // The RC4 key of the file's pages, 0 when the pages are stored plainly.
    uint32_t databaseKey = 0;
    bool IsJet3() const { return version == JetVersion::kJet3; }
};

using Page = std::vector<uint8_t>;

// RC4 with a 4-byte key over `data`, in place; applying it twice restores
// the data. An RC4-encoded Jet 4 file stores page N (N > 0) so, with the key
// databaseKey XOR N, little-endian.
void Rc4(uint32_t key, uint8_t* data, size_t size);

// A short name for the format, e.g. "Jet 4" or "ACE 12".
std::string FormatName(const FileFormat& format);

// Little-endian field access within a page.
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get24(const uint8_t* p) { return p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16); }
inline uint32_t Get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void Put24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Throws JetError 3343 for `path` with a note on what is damaged.
[[noreturn]] void FailDamaged(const std::string& path, const std::string& what);

}  // namespace jet::access
