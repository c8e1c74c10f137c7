/*
 * Supplies the page layer's error for damaged files, its format names and its RC4 step, helpers
 * that share no state.
 */
#include "platform/jet/pages/page_file.h"

#include <utility>

#include "platform/jet/seam/jet_error.h"

namespace jet::access {

void FailDamaged(const std::string& path, const std::string& what) {
    throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path) + " (" + what + ")");
}

std::string FormatName(const FileFormat& format) {
    switch (format.versionByte) {
        case 0: return "Jet 3";
        case 1: return "Jet 4";
        case 2: return "ACE 12";
        case 3: return "ACE 14";
        case 4: return "ACE 15";
        // Also the answer for every version byte above 4.
        default: return "ACE 16";
    }
}

// The key stream starts afresh on each call, so a page has to be passed whole: its second half run
// alone would be combined with the stream's first bytes.
void Rc4(uint32_t key, uint8_t* data, size_t size) {
    uint8_t k[4];
    Put32(k, key);
    uint8_t state[256];
    for (int i = 0; i < 256; ++i) state[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + k[i % 4]) & 0xFF;
        std::swap(state[i], state[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + state[i]) & 0xFF;
        std::swap(state[i], state[j]);
        data[n] ^= state[(state[i] + state[j]) & 0xFF];
    }
}

}  // namespace jet::access
