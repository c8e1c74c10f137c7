#include "platform/jet/pages/journal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// Journal layout (little-endian): magic (8), page size (4), page count (4),
// the file's length before the change (8), its device (8) and inode (8);
// then per page its number (4), its old bytes and its new bytes; then a
// 64-bit FNV-1a checksum of everything before it.
constexpr char kMagic[8] = {'T', 'W', 'J', 'R', 'N', 'L', '0', '2'};
constexpr size_t kHeader = 40;
// The layout of earlier versions: magic (8), page size (4), page count (4),
// length (8), then per page its number (4) and its old bytes, then the
// checksum. It does not say which file it was written for.
constexpr char kMagicV1[8] = {'T', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr size_t kHeaderV1 = 24;

long g_killBudget = -1;

// Spends `len` bytes of the test budget; returns how many may be written
// before the process must die (len when no budget is set).
size_t Allow(size_t len) {
    if (g_killBudget < 0) return len;
    if (long(len) < g_killBudget) {
        g_killBudget -= long(len);
        return len;
    }
    size_t allowed = size_t(g_killBudget);
    g_killBudget = 0;
    return allowed;
}

[[noreturn]] void Die() {
    raise(SIGKILL);
    _exit(137);
}

[[noreturn]] void FailIo(const std::string& what) {
    throw JetError(kErrDiskIo, Message(kErrDiskIo) + " (" + what + ": " + std::strerror(errno) + ")");
}

void WriteAt(int fd, const uint8_t* data, size_t len, off_t at) {
    size_t allowed = Allow(len);
    size_t done = 0;
    while (done < allowed) {
        ssize_t n = pwrite(fd, data + done, allowed - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailIo("write");
        done += size_t(n);
    }
    if (allowed < len) Die();
}

// The `len` bytes at `at`; fewer at the end of the file.
std::vector<uint8_t> ReadAt(int fd, size_t len, off_t at) {
    std::vector<uint8_t> out(len);
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, out.data() + done, len - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailIo("read");
        if (n == 0) break;
        done += size_t(n);
    }
    out.resize(done);
    return out;
}

// Makes the folder's entry of path durable; false when that fails.
bool SyncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return false;
    bool synced = fsync(d) == 0;
    close(d);
    return synced;
}

uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

void Put64(uint8_t* p, uint64_t v) {
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | (uint64_t(Get32(p + 4)) << 32); }

std::vector<uint8_t> ReadWhole(const std::string& jpath) {
    int jfd = open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0) {
        if (errno == ENOENT) return {};
        FailIo("open " + jpath);
    }
    std::vector<uint8_t> j;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(jfd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(jfd);
            FailIo("read " + jpath);
        }
        if (n == 0) break;
        j.insert(j.end(), buf, buf + n);
    }
    close(jfd);
    return j;
}

// Renames the journal aside, where nothing takes it for a journal again,
// and reports why it was not applied.
[[noreturn]] void KeepAside(const std::string& jpath, const std::string& path, const std::string& why) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm {};
    gmtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string aside;
    for (int n = 1;; ++n) {
        aside = jpath + ".orphan-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        // Never over another file: a name already taken gets a number.
        if (renameat2(AT_FDCWD, jpath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) break;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) FailIo("rename " + jpath);
        // A file system without that rename: a new name, then the old one goes.
        if (link(jpath.c_str(), aside.c_str()) == 0) {
            if (unlink(jpath.c_str()) != 0) FailIo("remove " + jpath);
            break;
        }
        if (errno != EEXIST) FailIo("rename " + jpath);
    }
    SyncDirectoryOf(aside);
    throw JetError(kErrDiskIo, Message(kErrDiskIo) + " (The journal of an unfinished change, '" + jpath + "', " + why +
                                   ". It was not applied to '" + path + "' and is kept as '" + aside +
                                   "'. Should the file be one whose change was cut short, restore it from a copy.)");
}

void RemoveJournal(const std::string& jpath) {
    if (unlink(jpath.c_str()) != 0) FailIo("remove " + jpath);
    // A removal lost to a power failure only means the same recovery again.
    SyncDirectoryOf(jpath);
}

// Whether the journal `j` (its checksum and length checked) matches the open
// file; why not, when it does not. Pages the change appended lie at or after
// the file's old end, with zeros for their old bytes: the file may have grown
// by them (whole or in part), and by nothing else.
std::string Mismatch(const std::vector<uint8_t>& j, int fd) {
    uint32_t pageSize = Get32(&j[8]);
    uint32_t count = Get32(&j[12]);
    uint64_t size = Get64(&j[16]);
    struct stat st;
    if (fstat(fd, &st) != 0) FailIo("stat");
    if (Get64(&j[24]) != uint64_t(st.st_dev) || Get64(&j[32]) != uint64_t(st.st_ino)) {
        return "was written for another file (device " + std::to_string(Get64(&j[24])) + ", inode " +
               std::to_string(Get64(&j[32])) + ")";
    }
    std::set<uint64_t> appended;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t number = Get32(&j[kHeader + size_t(i) * (4 + 2 * size_t(pageSize))]);
        if (number * pageSize >= size) appended.insert(number);
    }
    bool grownByAppended = uint64_t(st.st_size) > size;
    for (uint64_t at = size; grownByAppended && at < uint64_t(st.st_size); at += pageSize) {
        grownByAppended = appended.count(at / pageSize) != 0;
    }
    if (uint64_t(st.st_size) != size && !grownByAppended) {
        return "was written for a file of " + std::to_string(size) + " bytes; it now holds " +
               std::to_string(st.st_size);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = &j[kHeader + size_t(i) * (4 + 2 * size_t(pageSize))];
        uint32_t number = Get32(rec);
        const uint8_t* before = rec + 4;
        const uint8_t* after = before + pageSize;
        std::vector<uint8_t> now = ReadAt(fd, pageSize, off_t(number) * pageSize);
        // An appended page may be cut short, or not written at all.
        bool ours = now.size() == pageSize || appended.count(number);
        for (size_t k = 0; ours && k < now.size(); ++k) ours = now[k] == before[k] || now[k] == after[k];
        if (!ours) return "does not match page " + std::to_string(number) + ": the file was changed since";
    }
    return "";
}

}  // namespace

std::string JournalPath(const std::string& path) {
    // Beside the file itself, whatever name (a symbolic link) it is reached
    // by, so that every later open finds it.
    char* real = realpath(path.c_str(), nullptr);
    std::string file = real ? real : path;
    free(real);
    return file + "-twjournal";
}

size_t JournalSize(uint32_t pageSize, size_t pages) { return kHeader + pages * (4 + 2 * size_t(pageSize)) + 8; }

void WritePages(int fd, const std::string& path, uint32_t pageSize, const std::vector<PageChange>& changes) {
    struct stat st;
    if (fstat(fd, &st) != 0) FailIo("stat");
    std::vector<uint8_t> j(kHeader);
    std::memcpy(j.data(), kMagic, 8);
    Put32(&j[8], pageSize);
    Put32(&j[12], uint32_t(changes.size()));
    Put64(&j[16], uint64_t(st.st_size));
    Put64(&j[24], uint64_t(st.st_dev));
    Put64(&j[32], uint64_t(st.st_ino));
    for (const PageChange& c : changes) {
        uint8_t n[4];
        Put32(n, c.number);
        j.insert(j.end(), n, n + 4);
        j.insert(j.end(), c.before.begin(), c.before.end());
        j.insert(j.end(), c.after.begin(), c.after.end());
    }
    uint8_t sum[8];
    Put64(sum, Fnv(j.data(), j.size()));
    j.insert(j.end(), sum, sum + 8);

    std::string jpath = JournalPath(path);
    int jfd = open(jpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (jfd < 0) FailIo("create " + jpath);
    try {
        WriteAt(jfd, j.data(), j.size(), 0);
        if (fsync(jfd) != 0) FailIo("sync " + jpath);
    } catch (...) {
        close(jfd);
        unlink(jpath.c_str());
        throw;
    }
    close(jfd);
    // No page is written before the journal is sure to be found after a
    // crash.
    if (!SyncDirectoryOf(jpath)) {
        int error = errno;
        unlink(jpath.c_str());
        errno = error;
        FailIo("sync the folder of " + jpath);
    }

    try {
        for (const PageChange& c : changes) WriteAt(fd, c.after.data(), c.after.size(), off_t(c.number) * pageSize);
        if (fsync(fd) != 0) FailIo("sync");
    } catch (...) {
        // Put the old pages back now if the file lets us; otherwise the
        // journal stays for the next open.
        try {
            RollBack(fd, path);
        } catch (...) {
        }
        throw;
    }
    if (g_killBudget == 0) Die();
    if (unlink(jpath.c_str()) != 0) FailIo("remove " + jpath);
    // The new pages are durable; should the removal not be (a power loss
    // before the folder reaches the disk), the next open rolls back to the
    // old file, whole.
    SyncDirectoryOf(jpath);
}

bool RollBack(int fd, const std::string& path) {
    std::string jpath = JournalPath(path);
    struct stat js;
    if (stat(jpath.c_str(), &js) != 0) {
        if (errno == ENOENT) return false;
        FailIo("stat " + jpath);
    }
    if (!S_ISREG(js.st_mode)) KeepAside(jpath, path, "is not a file");
    std::vector<uint8_t> j = ReadWhole(jpath);
    // Cut short before its magic was whole: nothing was written yet.
    bool magicCut = j.size() < 8 && (j.empty() || std::memcmp(j.data(), kMagic, j.size()) == 0);
    bool v1 = j.size() >= 8 && std::memcmp(j.data(), kMagicV1, 8) == 0;
    if (!magicCut && !v1 && (j.size() < 8 || std::memcmp(j.data(), kMagic, 8) != 0)) {
        KeepAside(jpath, path, "is not a journal this program wrote");
    }
    size_t header = v1 ? kHeaderV1 : kHeader;
    bool complete = j.size() >= header + 8 && Get64(&j[j.size() - 8]) == Fnv(j.data(), j.size() - 8);
    if (complete) {
        // Only the page sizes of Jet and ACE files are ever journaled.
        uint32_t pageSize = Get32(&j[8]);
        if (pageSize != 2048 && pageSize != 4096) KeepAside(jpath, path, "is not a journal this program wrote");
        size_t record = 4 + size_t(pageSize) * (v1 ? 1 : 2);
        complete = j.size() == header + size_t(Get32(&j[12])) * record + 8;
    }
    if (!complete) {
        // Cut short before any page was written.
        RemoveJournal(jpath);
        return true;
    }
    uint32_t pageSize = Get32(&j[8]);
    uint32_t count = Get32(&j[12]);
    if (v1) {
        // Without the file's identity nor the new pages, such a journal is
        // applied to nothing; it goes only when the file already is what it
        // would restore.
        struct stat st;
        if (fstat(fd, &st) != 0) FailIo("stat");
        bool restored = uint64_t(st.st_size) == Get64(&j[16]);
        for (uint32_t i = 0; restored && i < count; ++i) {
            const uint8_t* rec = &j[kHeaderV1 + size_t(i) * (4 + size_t(pageSize))];
            restored = ReadAt(fd, pageSize, off_t(Get32(rec)) * pageSize) ==
                       std::vector<uint8_t>(rec + 4, rec + 4 + pageSize);
        }
        if (!restored) {
            KeepAside(jpath, path,
                      "was written by an earlier version of this program, which did not record the file it "
                      "belongs to");
        }
        RemoveJournal(jpath);
        return true;
    }
    std::string why = Mismatch(j, fd);
    if (!why.empty()) KeepAside(jpath, path, why);
    uint64_t size = Get64(&j[16]);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = &j[kHeader + size_t(i) * (4 + 2 * size_t(pageSize))];
        if (uint64_t(Get32(rec)) * pageSize >= size) continue;  // appended: cut off below
        WriteAt(fd, rec + 4, pageSize, off_t(Get32(rec)) * pageSize);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) FailIo("stat");
    if (uint64_t(st.st_size) > size && ftruncate(fd, off_t(size)) != 0) FailIo("truncate");
    if (fsync(fd) != 0) FailIo("sync");
    RemoveJournal(jpath);
    return true;
}

namespace test_hooks {
void KillAfterBytes(long bytes) { g_killBudget = bytes; }
}  // namespace test_hooks

}  // namespace jet::access
