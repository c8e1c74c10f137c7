// The code tables of text index keys as make_index_codes generates them from
// the index_codes_*.txt files beside this header: one 32-bit word a UTF-16
// unit, and a pool of the bytes the words point at.
//
// Word: bits 0-2 the kind, bit 3 a small kana, bits 4-7 how many sort bytes,
// bits 8-9 how many accent bytes, bits 10-31 where in the pool the sort bytes
// start (the accent bytes follow them). A U or P unit keeps its one code as
// its only "sort" byte. Surrogates (D800-DFFF) are X: their bytes are computed.
#pragma once

#include <cstdint>

namespace jet::access::index_codes {

enum Kind : uint8_t {
    kIgnored = 0,       // X
    kSimple = 1,        // S: sort bytes, placeholder accent
    kAccented = 2,      // I: sort bytes and accent bytes
    kKana = 3,          // Z: like I, plus a kana flag
    kUnprintable = 4,   // U: a positioned record only
    kCombining = 5,     // P: added to the last accent byte
};

struct CodeTable {
    const uint32_t* units;  // 65,536 words
    const uint8_t* pool;
};

inline Kind KindOf(uint32_t word) { return static_cast<Kind>(word & 7); }
inline bool SmallKana(uint32_t word) { return (word >> 3) & 1; }
inline unsigned SortLength(uint32_t word) { return (word >> 4) & 15; }
inline unsigned AccentLength(uint32_t word) { return (word >> 8) & 3; }
inline uint32_t PoolOffset(uint32_t word) { return word >> 10; }

extern const CodeTable kGeneralLegacyCodes;
extern const CodeTable kGeneralCodes;

}  // namespace jet::access::index_codes
