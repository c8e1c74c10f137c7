// Text as real database files store it, decoded in one place: Jet 3 text in
// the database's code page; Jet 4 and ACE text as UCS-2, plain or, in the
// values of a column that allows it, compressed: FF FE, then one byte per
// character, a 0x00 switching between that and two bytes per character (no
// stored character has a 0x00 low byte in a compressed value). The names in
// a table definition are plain UCS-2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jet::access {

enum class TextForm {
    kCodePage,          // Jet 3: bytes of the code page
    kUcs2,              // Jet 4/ACE names
    kUcs2OrCompressed,  // Jet 4/ACE values
};

// The text of `size` stored bytes as UTF-16. A byte the code page does not
// define becomes `undefined`; an unknown code page reads as 1252.
std::u16string DecodeStoredText(const uint8_t* stored, size_t size, TextForm form, unsigned codePage = 1252,
                                char16_t undefined = 0xFFFD);

// A value's text in the form of its file's version (Jet 3: in `codePage`).
inline std::u16string DecodeStoredText(const uint8_t* stored, size_t size, bool jet3, unsigned codePage) {
    return DecodeStoredText(stored, size, jet3 ? TextForm::kCodePage : TextForm::kUcs2OrCompressed, codePage);
}

// A Jet 4/ACE value's text as UTF-8.
std::string DecodeText(const std::vector<uint8_t>& stored);

// UTF-8 text to its Jet 4/ACE stored form: compressed when `compress` is
// set, every character lies in U+0001..U+00FF and the result is shorter;
// otherwise plain UCS-2.
std::vector<uint8_t> EncodeText(const std::string& utf8, bool compress);

// Whether two UTF-8 object names are the same but for the case of ASCII,
// Latin-1 and full-width Latin letters, as the catalogue's names compare.
bool SameObjectName(const std::string& a, const std::string& b);

}  // namespace jet::access
