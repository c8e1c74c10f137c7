// Turns a copy of a plain Jet 4 file into an RC4-encoded one, as a Jet 4
// file with an encoded database stores its pages: page 0 holds the key
// (scrambled), every later page is encoded under the key and its number.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jet/pages/page_file.h"

inline void EncodeRc4InPlace(const std::string& path, uint32_t key) {
    std::vector<uint8_t> b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    uint32_t stored = key ^ 0x4EBC8AFBu;  // page 0 scrambles the key field with these bytes
    for (int i = 0; i < 4; ++i) b[0x3E + static_cast<size_t>(i)] = static_cast<uint8_t>(stored >> (8 * i));
    for (size_t off = 4096; off + 4096 <= b.size(); off += 4096)
        jet::access::Rc4(key ^ static_cast<uint32_t>(off / 4096), &b[off], 4096);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
