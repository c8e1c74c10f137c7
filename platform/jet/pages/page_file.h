// The pages of a real database file (Jet 3, Jet 4, ACE) as stored on disk.
// A PageFile reads page 0 to tell the format and serves pages by number from
// a descriptor it does not own; every read goes to the file (no cache), so a
// page read after a write sees the write, except for pages given new content
// in memory with SetPending, and for the few pages last read once
// KeepRecentPages is on (for a file nothing writes while it is read).
// Throws JetError 3343 when the file
// is not a real database file and 3043 on a read error.
#pragma once

#include <cstdint>
#include <map>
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

// Page 0's database key field (at 0x3E) as a file whose pages are stored
// plainly holds it: the key 0, scrambled as page 0 stores it.
constexpr uint32_t kPlainDatabaseKey = 0x4EBC8AFB;

// Tells the format from the first bytes of a file (at least 0x80 of them).
// Throws JetError 3343 naming `path` when they are not a database header.
FileFormat DetectFormat(const uint8_t* head, size_t size, const std::string& path);

// RC4 with a 4-byte key over `data`, in place; applying it twice restores
// the data. An RC4-encoded Jet 4 file stores page N (N > 0) so, with the key
// databaseKey XOR N, little-endian.
void Rc4(uint32_t key, uint8_t* data, size_t size);

// A short name for the format, e.g. "Jet 4" or "ACE 12".
std::string FormatName(const FileFormat& format);

class PageFile {
public:
    // Reads and checks page 0 of the open file `fd` (borrowed).
    PageFile(int fd, std::string path);

    const FileFormat& Format() const { return format_; }
    uint32_t PageSize() const { return format_.pageSize; }
    uint32_t PageCount() const { return pageCount_; }
    const std::string& Path() const { return path_; }

    // The page `number`, decoded when the file's pages are RC4-encoded, or
    // its pending new content. Throws 3343 (damaged file) when it lies
    // beyond the end of the file.
    Page Read(uint32_t number) const;
    // Makes Read return `page` (decoded) for page `number` from now on; the
    // file itself is not written.
    void SetPending(uint32_t number, Page page) { pending_[number] = std::move(page); }
    const std::map<uint32_t, Page>& Pending() const { return pending_; }
    // Serves the `count` pages read last again without reading the file
    // (0, the default, turns this off); a table's rows read in storage order
    // then read each data and long-value page once. ForgetRecentPages drops them.
    void KeepRecentPages(size_t count) { keep_ = count; recent_.clear(); }
    void ForgetRecentPages() const { recent_.clear(); }
    // The page `number` as stored on disk.
    Page ReadStored(uint32_t number) const;
    // The stored form of `page` as page `number` (encoded when the file's
    // pages are).
    Page Encode(uint32_t number, Page page) const;

private:
    int fd_;
    std::string path_;
    FileFormat format_;
    uint32_t pageCount_ = 0;
    std::map<uint32_t, Page> pending_;
    size_t keep_ = 0;
    mutable std::vector<std::pair<uint32_t, Page>> recent_;  // the last read first
};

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
