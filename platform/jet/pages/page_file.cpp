#include "platform/jet/pages/page_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

}  // namespace

void FailDamaged(const std::string& path, const std::string& what) {
    throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path) + " (" + what + ")");
}

FileFormat DetectFormat(const uint8_t* head, size_t size, const std::string& path) {
    static const char kJet[] = "Standard Jet DB";
    static const char kAce[] = "Standard ACE DB";
    if (size < 0x80 || head[0] != 0x00 || head[1] != 0x01 || head[2] != 0 || head[3] != 0) {
        throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path));
    }
    bool jet = std::memcmp(head + 4, kJet, sizeof kJet) == 0;
    bool ace = std::memcmp(head + 4, kAce, sizeof kAce) == 0;
    if (!jet && !ace) throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path));
    FileFormat f;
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
    // Page 0 from offset 0x18 is stored RC4-scrambled with a key fixed by
    // the format; every plain file measured stores kPlainDatabaseKey at
    // 0x3E, the place of the database key, so a key of 0 scrambles to it.
    f.databaseKey = Get32(head + 0x3E) ^ kPlainDatabaseKey;
    return f;
}

std::string FormatName(const FileFormat& format) {
    switch (format.versionByte) {
        case 0: return "Jet 3";
        case 1: return "Jet 4";
        case 2: return "ACE 12";
        case 3: return "ACE 14";
        case 4: return "ACE 15";
        default: return "ACE 16";
    }
}

PageFile::PageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    uint8_t head[0x80];
    ssize_t n = pread(fd_, head, sizeof head, 0);
    if (n < 0) throw JetError(kErrDiskIo, Message(kErrDiskIo));
    format_ = DetectFormat(head, static_cast<size_t>(n), path_);
    struct stat st;
    if (fstat(fd_, &st) != 0) throw JetError(kErrDiskIo, Message(kErrDiskIo));
    if (st.st_size % format_.pageSize != 0 || st.st_size < 3 * off_t(format_.pageSize)) {
        FailDamaged(path_, "its size is not a whole number of pages");
    }
    pageCount_ = static_cast<uint32_t>(st.st_size / format_.pageSize);
    if (format_.databaseKey != 0 && format_.version != JetVersion::kJet4) {
        throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path_) +
                                            " (the file is encrypted; only RC4-encoded Jet 4 files are read)");
    }
}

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

Page PageFile::Read(uint32_t number) const {
    if (auto it = pending_.find(number); it != pending_.end()) return it->second;
    if (keep_ != 0) {
        auto hit = std::find_if(recent_.begin(), recent_.end(), [&](const auto& r) { return r.first == number; });
        if (hit != recent_.end()) {
            std::rotate(recent_.begin(), hit, hit + 1);
            return recent_.front().second;
        }
    }
    Page page = ReadStored(number);
    if (format_.databaseKey != 0 && number > 0) Rc4(format_.databaseKey ^ number, page.data(), page.size());
    if (keep_ != 0) {
        if (recent_.size() >= keep_) recent_.pop_back();
        recent_.insert(recent_.begin(), {number, page});
    }
    return page;
}

Page PageFile::Encode(uint32_t number, Page page) const {
    if (format_.databaseKey != 0 && number > 0) Rc4(format_.databaseKey ^ number, page.data(), page.size());
    return page;
}

Page PageFile::ReadStored(uint32_t number) const {
    if (number >= pageCount_) {
        FailDamaged(path_, "page " + std::to_string(number) + " lies beyond its end");
    }
    Page page(format_.pageSize);
    size_t done = 0;
    while (done < page.size()) {
        ssize_t n = pread(fd_, page.data() + done, page.size() - done,
                          off_t(number) * format_.pageSize + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw JetError(kErrDiskIo, Message(kErrDiskIo));
        done += size_t(n);
    }
    return page;
}

}  // namespace jet::access
