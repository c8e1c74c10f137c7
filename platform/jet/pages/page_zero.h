// Page 0 of a real database file (Jet 3, Jet 4, ACE), read in one place:
// the format its first bytes tell (the magic "Standard Jet DB" or "Standard
// ACE DB" at 4, the version byte at 0x14: 0 Jet 3, 1 Jet 4, 2..6 ACE), and
// the header from 0x18 on, which is stored RC4-scrambled under a key fixed
// by the format: the code page at 0x3C, the database key at 0x3E (a file
// whose pages are stored plainly holds kPlainDatabaseKey there), the
// database password at 0x42 (header_password.h) and the creation date at
// 0x72. An ACE file's encryption header lies further on, plain
// (ace_encryption.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/jet/pages/page_file.h"

namespace jet::access {

// Page 0's database key field (at 0x3E) as a file whose pages are stored
// plainly holds it: the key 0, scrambled as page 0 stores it.
constexpr uint32_t kPlainDatabaseKey = 0x4EBC8AFB;

// The scrambled header: from 0x18 to 0x80.
constexpr size_t kHeaderScrambledAt = 0x18;
constexpr size_t kHeaderSize = 0x80;

struct PageZero {
    FileFormat format;
    // The bytes given, as stored, up to a page (at least kHeaderSize).
    Page stored;
    // The first kHeaderSize bytes, unscrambled from kHeaderScrambledAt on.
    std::array<uint8_t, kHeaderSize> header{};
    // The code page field; 0 when the file gives none.
    unsigned codePage = 0;
};

// Reads page 0 from its first `size` bytes (at least kHeaderSize; more for
// the encryption header of an ACE file). Throws JetError 3343 naming `path`
// when they are not a database header.
PageZero ReadPageZero(const uint8_t* bytes, size_t size, const std::string& path);

// The format alone, as ReadPageZero tells it.
inline FileFormat DetectFormat(const uint8_t* bytes, size_t size, const std::string& path) {
    return ReadPageZero(bytes, size, path).format;
}

}  // namespace jet::access
