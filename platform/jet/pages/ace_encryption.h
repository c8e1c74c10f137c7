// The encryption of an ACE file that has a database password (Access 2010
// and later): page 0 stays plain and holds the Office encryption header
// (EncryptionInfo, agile form: an XML descriptor of the key data and of the
// password key encryptor); every later page is encrypted whole with AES-CBC
// under the file's secret key, its IV the hash of the key data's salt and
// the page number XOR the database key of page 0.
// The secret key is reached only through the password (the verifier of the
// password key encryptor checks it first); OpenSSL gives the ciphers and
// hashes. The standard (CryptoAPI) form of the header is not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/pages/page_zero.h"

namespace jet::access {

class AceEncryption {
public:
    // True when page 0 is an ACE file's and gives a database key or an
    // encryption header.
    static bool IsEncrypted(const PageZero& zero);

    // The key of an encrypted file from page 0 and the password (UTF-8):
    // 3031 "Not a valid password." for a wrong one (an empty one included);
    // 3343 naming `path` with the reason for a header of a form not read
    // here (the standard encryption, another cipher or chaining).
    AceEncryption(const PageZero& zero, const std::string& password, const std::string& path);

    // Decrypts page `number` (> 0) of pageSize bytes in place.
    void DecryptPage(uint32_t number, uint8_t* page, size_t pageSize) const;

private:
    std::vector<uint8_t> secretKey_, keySalt_;
    std::string hash_;  // OpenSSL's name of the key data's hash
    size_t blockSize_ = 16;
    uint32_t databaseKey_ = 0;
};

}  // namespace jet::access
