#include "platform/jet/pages/page_zero.h"

#include <algorithm>
#include <cstring>

#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// The key page 0 is scrambled under from kHeaderScrambledAt on.
constexpr uint32_t kHeaderKey = 0x6B39DAC7;
constexpr size_t kCodePageAt = 0x3C;
constexpr size_t kDatabaseKeyAt = 0x3E;

}  // namespace

PageZero ReadPageZero(const uint8_t* head, size_t size, const std::string& path) {
    static const char kJet[] = "Standard Jet DB";
    static const char kAce[] = "Standard ACE DB";
    if (size < kHeaderSize || head[0] != 0x00 || head[1] != 0x01 || head[2] != 0 || head[3] != 0) {
        throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path));
    }
    bool jet = std::memcmp(head + 4, kJet, sizeof kJet) == 0;
    bool ace = std::memcmp(head + 4, kAce, sizeof kAce) == 0;
    if (!jet && !ace) throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path));
    PageZero z;
    FileFormat& f = z.format;
    f.versionByte = head[0x14];
    if (jet && f.versionByte == 0) {
        f.version = JetVersion::kJet3;
        f.pageSize = 2048;
    } else if (jet && f.versionByte == 1) {
        f.version = JetVersion::kJet4;
    } else if (ace && f.versionByte >= 2 && f.versionByte <= 6) {
        f.version = JetVersion::kAce;
    } else {
        throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path));
    }
    // Every plain file measured stores kPlainDatabaseKey at the place of
    // the database key, still scrambled, so a key of 0 scrambles to it.
    f.databaseKey = Get32(head + kDatabaseKeyAt) ^ kPlainDatabaseKey;
    z.stored.assign(head, head + std::min<size_t>(size, f.pageSize));
    std::memcpy(z.header.data(), head, kHeaderSize);
    Rc4(kHeaderKey, z.header.data() + kHeaderScrambledAt, kHeaderSize - kHeaderScrambledAt);
    z.codePage = Get16(z.header.data() + kCodePageAt);
    return z;
}

}  // namespace jet::access
