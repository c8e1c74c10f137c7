/*
 * Turns page 0 and a password into the key of the later pages, then decrypts those pages one at a
 * time. The constructor picks two tags out of the XML descriptor, reads a cipher and hash suite
 * from each, stretches the password into a hash, and uses keys made from that hash to check the
 * password and unwrap the file's secret key. DecryptPage needs only the members the constructor
 * fills in at its end, so pages can be decrypted in any order. A header that cannot be used ends
 * construction with an error, so no half-filled object exists.
 */
#include "platform/jet/pages/ace_encryption.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/codepage/codepage.h"
#include "platform/jet/pages/page_file.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// Where page 0 keeps the encryption header: its length (2 bytes), then the
// EncryptionInfo structure (version, flags, XML descriptor).
constexpr size_t kInfoLength = 0x299;
// Follows the two length bytes directly: 0x299 + 2 = 0x29B.
constexpr size_t kInfo = 0x29B;

// The block keys of the password key encryptor's three values.
constexpr uint8_t kVerifierInputBlock[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr uint8_t kVerifierHashBlock[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr uint8_t kKeyValueBlock[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};

// The spin count the descriptor may ask for at most.
constexpr unsigned long kMaxSpinCount = 10000000;

using Bytes = std::vector<uint8_t>;

// `why` completes the sentence, as in "it is encrypted with the hash 'MD5', which is not read
// here". Callers rely on this not returning: ReadSuite would otherwise go on with a null digest or
// cipher.
[[noreturn]] void NotRead(const std::string& path, const std::string& why) {
    FailDamaged(path, "it is encrypted " + why + ", which is not read here");
}

// The attributes of the first start tag whose local name is `name` (any
// namespace prefix) and that holds `needing`; empty when there is none.
std::string StartTag(const std::string& xml, const std::string& name, const std::string& needing) {
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        // '>' is among the delimiters, so nameEnd never passes `end` and the lengths below cannot
        // wrap. For an end tag the name stops at its '/', comes out empty and matches nothing.
        size_t nameEnd = xml.find_first_of(" \t\r\n/>", at + 1);
        std::string tag = xml.substr(at + 1, nameEnd - at - 1);
        size_t colon = tag.find(':');
        if (colon != std::string::npos) tag = tag.substr(colon + 1);
        std::string attributes = xml.substr(nameEnd, end - nameEnd);
        // The added space makes a found tag without attributes differ from no tag, and gives
        // Attribute a character to look at before the first name.
        if (tag == name && (needing.empty() || attributes.find(needing) != std::string::npos)) return " " + attributes;
    }
    return "";
}

// The text between the quotes, single or double, with entities left as they are; empty when the
// attribute is absent, unquoted or unclosed.
std::string Attribute(const std::string& attributes, const std::string& name) {
    for (size_t at = attributes.find(name + "="); at != std::string::npos; at = attributes.find(name + "=", at + 1)) {
        // Whitespace must come before the name, so that a longer name ending in the same letters
        // is passed over. `at` is at least 1 because StartTag puts a space in front.
        char before = attributes[at - 1];
        if (before != ' ' && before != '\t' && before != '\r' && before != '\n') continue;
        size_t open = at + name.size() + 1;
        if (open >= attributes.size() || (attributes[open] != '"' && attributes[open] != '\'')) return "";
        size_t close = attributes.find(attributes[open], open + 1);
        if (close == std::string::npos) return "";
        return attributes.substr(open + 1, close - open - 1);
    }
    return "";
}

// False for a foreign character and also for an empty result, so a missing attribute fails here
// too. Leftover bits are dropped: "TWE=" gives 18 bits, hence the bytes 4D 61 and two bits unused.
bool Base64(const std::string& text, Bytes* out) {
    out->clear();
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=' || c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
        else return false;
        // Only the low `count` bits are still unread; older ones may fall off the top.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out->push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return !out->empty();
}

// The parameters of a cipher and hash as the descriptor gives them.
struct Suite {
    // Digest and cipher belong to OpenSSL and are not freed here.
    const EVP_MD* md = nullptr;
    std::string hash;
    const EVP_CIPHER* cipher = nullptr;
    size_t keyBytes = 0, blockSize = 0;
    Bytes salt;
};

Suite ReadSuite(const std::string& attributes, const std::string& path) {
    Suite s;
    s.hash = Attribute(attributes, "hashAlgorithm");
    if (s.hash != "SHA1" && s.hash != "SHA256" && s.hash != "SHA384" && s.hash != "SHA512")
        NotRead(path, "with the hash '" + s.hash + "'");
    s.md = EVP_get_digestbyname(s.hash.c_str());
    if (s.md == nullptr) NotRead(path, "with the hash '" + s.hash + "'");
    std::string cipher = Attribute(attributes, "cipherAlgorithm");
    std::string chaining = Attribute(attributes, "cipherChaining");
    // A missing or non-numeric value parses as 0, which the checks below refuse.
    unsigned long keyBits = std::strtoul(Attribute(attributes, "keyBits").c_str(), nullptr, 10);
    s.blockSize = std::strtoul(Attribute(attributes, "blockSize").c_str(), nullptr, 10);
    if (cipher != "AES" || s.blockSize != 16) NotRead(path, "with the cipher '" + cipher + "'");
    if (chaining != "ChainingModeCBC") NotRead(path, "with the chaining '" + chaining + "'");
    switch (keyBits) {
        case 128: s.cipher = EVP_aes_128_cbc(); break;
        case 192: s.cipher = EVP_aes_192_cbc(); break;
        case 256: s.cipher = EVP_aes_256_cbc(); break;
        default: NotRead(path, "with AES keys of " + std::to_string(keyBits) + " bits");
    }
    s.keyBytes = keyBits / 8;
    if (!Base64(Attribute(attributes, "saltValue"), &s.salt)) FailDamaged(path, "its encryption header has no salt");
    return s;
}

// Digest of the parts run together in the order given, with no separator.
Bytes Hash(const EVP_MD* md, std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Bytes out(static_cast<size_t>(EVP_MD_size(md)));
    unsigned int n = 0;
    EVP_DigestInit_ex(ctx.get(), md, nullptr);
    for (auto [p, size] : parts) EVP_DigestUpdate(ctx.get(), p, size);
    EVP_DigestFinal_ex(ctx.get(), out.data(), &n);
    return out;
}

// A hash cut to `size` bytes, or padded to it with 0x36.
Bytes Fit(Bytes b, size_t size) {
    // A 20-byte SHA1 hash fitted to a 32-byte key gets 12 bytes of 0x36; a 64-byte SHA512 hash
    // loses its last 32.
    b.resize(size, 0x36);
    return b;
}

// AES-CBC decryption without padding of whole blocks, in place.
bool Decrypt(const EVP_CIPHER* cipher, const Bytes& key, const uint8_t* iv, uint8_t* data, size_t size) {
    if (size % 16 != 0) return false;
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0, last = 0;
    // Padding must be off before the final call, which would otherwise take the end of the data
    // for padding and reject it. A wrong key therefore gives garbage, not an error.
    return EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_DecryptUpdate(ctx.get(), data, &n, data, static_cast<int>(size)) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), data + n, &last) == 1;
}

}  // namespace

bool AceEncryption::IsEncrypted(const PageZero& zero) {
    const FileFormat& format = zero.format;
    const uint8_t* head = zero.stored.data();
    size_t size = zero.stored.size();
    // A size above kInfo means both length bytes are present.
    return format.version == JetVersion::kAce && (format.databaseKey != 0 || (size > kInfo && Get16(head + kInfoLength) != 0));
}

AceEncryption::AceEncryption(const PageZero& zero, const std::string& password, const std::string& path) {
    const uint8_t* head = zero.stored.data();
    size_t size = zero.stored.size();
    databaseKey_ = zero.format.databaseKey;
    size_t length = Get16(head + kInfoLength);
    // Version and flags take 8 bytes; a smaller length would wrap in the subtraction for the XML.
    // A file with only a database key, and a length of 0, ends here.
    if (length < 8) NotRead(path, "without an encryption header");
    if (kInfo + length > size) FailDamaged(path, "its encryption header runs past page 0");
    uint16_t major = Get16(head + kInfo), minor = Get16(head + kInfo + 2);
    uint32_t flags = Get32(head + kInfo + 4);
    if (minor == 2 && major >= 2 && major <= 4) NotRead(path, "with the standard encryption");
    if (major != 4 || minor != 4 || flags != 0x40)
        NotRead(path, "with encryption version " + std::to_string(major) + "." + std::to_string(minor));
    std::string xml(reinterpret_cast<const char*>(head + kInfo + 8), length - 8);

    std::string keyData = StartTag(xml, "keyData", "");
    // Asking for a spin count passes over an encryptedKey tag that has none.
    std::string encryptor = StartTag(xml, "encryptedKey", "spinCount=");
    if (keyData.empty() || encryptor.empty()) NotRead(path, "without a password key encryptor");
    // The two suites may differ: `data` is for the pages, `pass` for everything derived from the
    // password.
    Suite data = ReadSuite(keyData, path);
    Suite pass = ReadSuite(encryptor, path);
    unsigned long spinCount = std::strtoul(Attribute(encryptor, "spinCount").c_str(), nullptr, 10);
    // Bounds the hashing loop below and keeps the count within its 32-bit counter.
    if (spinCount > kMaxSpinCount) NotRead(path, "with a spin count of " + std::to_string(spinCount));
    Bytes verifierInput, verifierHash, keyValue;
    if (!Base64(Attribute(encryptor, "encryptedVerifierHashInput"), &verifierInput) ||
        !Base64(Attribute(encryptor, "encryptedVerifierHashValue"), &verifierHash) ||
        !Base64(Attribute(encryptor, "encryptedKeyValue"), &keyValue))
        FailDamaged(path, "its encryption header lacks a value of the password key encryptor");

    // The password's hash: salt and password, then spun with the iteration
    // number before each round.
    std::u16string wide = AnsiToWide(password, CP_UTF8);
    // UTF-16 units, low byte first whatever the host: "A" becomes 41 00.
    Bytes units;
    for (char16_t c : wide) {
        units.push_back(static_cast<uint8_t>(c));
        units.push_back(static_cast<uint8_t>(c >> 8));
    }
    Bytes h = Hash(pass.md, {{pass.salt.data(), pass.salt.size()}, {units.data(), units.size()}});
    for (uint32_t i = 0; i < spinCount; ++i) {
        uint8_t it[4];
        Put32(it, i);
        h = Hash(pass.md, {{it, 4}, {h.data(), h.size()}});
    }
    // One spun hash serves all three keys; only the block mixed in last differs, so the slow loop
    // runs once.
    auto keyFor = [&](const uint8_t* block) {
        return Fit(Hash(pass.md, {{h.data(), h.size()}, {block, 8}}), pass.keyBytes);
    };
    Bytes iv = Fit(pass.salt, pass.blockSize);
    if (!Decrypt(pass.cipher, keyFor(kVerifierInputBlock), iv.data(), verifierInput.data(), verifierInput.size()) ||
        !Decrypt(pass.cipher, keyFor(kVerifierHashBlock), iv.data(), verifierHash.data(), verifierHash.size()) ||
        !Decrypt(pass.cipher, keyFor(kKeyValueBlock), iv.data(), keyValue.data(), keyValue.size()))
        FailDamaged(path, "its encryption header holds values of a wrong length");
    // The verifier is as long as the salt; its hash must come out of the
    // second value.
    size_t verifierSize = std::min(pass.salt.size(), verifierInput.size());
    Bytes expected = Hash(pass.md, {{verifierInput.data(), verifierSize}});
    // The decrypted hash fills whole cipher blocks and may be longer than the digest: SHA1's 20
    // bytes occupy 32, of which the first 20 are compared.
    if (verifierHash.size() < expected.size() ||
        std::memcmp(verifierHash.data(), expected.data(), expected.size()) != 0)
        Fail(kErrNotValidPassword);
    // The unwrapped key is also in whole blocks: a 24-byte key arrives in 32 bytes and is cut.
    // Checking first ensures that resize never extends it with zeros.
    if (keyValue.size() < data.keyBytes) FailDamaged(path, "its encryption header holds a short key");
    keyValue.resize(data.keyBytes);
    secretKey_ = std::move(keyValue);
    keySalt_ = std::move(data.salt);
    hash_ = data.hash;
    blockSize_ = data.blockSize;
}

// Each page stands alone, with its own IV. The number must be the page's real one: under CBC a
// wrong IV garbles the first 16 bytes and raises no error.
void AceEncryption::DecryptPage(uint32_t number, uint8_t* page, size_t pageSize) const {
    const EVP_MD* md = EVP_get_digestbyname(hash_.c_str());
    uint8_t block[4];
    // Page 5 under database key 0x10 hashes the number 0x15.
    Put32(block, number ^ databaseKey_);
    Bytes iv = Fit(Hash(md, {{keySalt_.data(), keySalt_.size()}, {block, 4}}), blockSize_);
    // The key's length tells the cipher; ReadSuite admits 16, 24 and 32 bytes, so the last case is
    // 32.
    const EVP_CIPHER* cipher = secretKey_.size() == 16   ? EVP_aes_128_cbc()
                               : secretKey_.size() == 24 ? EVP_aes_192_cbc()
                                                         : EVP_aes_256_cbc();
    if (!Decrypt(cipher, secretKey_, iv.data(), page, pageSize)) throw JetError(kErrDiskIo, Message(kErrDiskIo));
}

}  // namespace jet::access
