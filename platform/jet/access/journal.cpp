#include "platform/jet/access/journal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/jet_error.h"

namespace jet::access {
namespace {

// Journal layout (little-endian): magic (8), page size (4), page count (4),
// file size before the change (8), then per page its number (4) and its old
// bytes, then a 64-bit FNV-1a checksum of everything before it.
constexpr char kMagic[8] = {'T', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr size_t kHeader = 24;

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

void FailIo(const std::string& what) {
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

}  // namespace

std::string JournalPath(const std::string& path) {
    // Beside the file itself, whatever name (a symbolic link) it is reached
    // by, so that every later open finds it.
    char* real = realpath(path.c_str(), nullptr);
    std::string file = real ? real : path;
    free(real);
    return file + "-twjournal";
}

void WritePages(int fd, const std::string& path, uint32_t pageSize, const std::vector<PageChange>& changes) {
    struct stat st;
    if (fstat(fd, &st) != 0) FailIo("stat");
    std::vector<uint8_t> j(kHeader);
    std::memcpy(j.data(), kMagic, 8);
    Put32(&j[8], pageSize);
    Put32(&j[12], uint32_t(changes.size()));
    Put64(&j[16], uint64_t(st.st_size));
    for (const PageChange& c : changes) {
        uint8_t n[4];
        Put32(n, c.number);
        j.insert(j.end(), n, n + 4);
        j.insert(j.end(), c.before.begin(), c.before.end());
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
    int jfd = open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (jfd < 0) {
        if (errno == ENOENT) return false;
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
    bool complete = j.size() >= kHeader + 8 && std::memcmp(j.data(), kMagic, 8) == 0 &&
                    Get64(&j[j.size() - 8]) == Fnv(j.data(), j.size() - 8);
    if (complete) {
        uint32_t pageSize = Get32(&j[8]);
        uint32_t count = Get32(&j[12]);
        uint64_t size = Get64(&j[16]);
        if (j.size() != kHeader + size_t(count) * (4 + pageSize) + 8) complete = false;
        for (uint32_t i = 0; complete && i < count; ++i) {
            const uint8_t* rec = &j[kHeader + size_t(i) * (4 + pageSize)];
            WriteAt(fd, rec + 4, pageSize, off_t(Get32(rec)) * pageSize);
        }
        if (complete) {
            struct stat st;
            if (fstat(fd, &st) == 0 && uint64_t(st.st_size) > size && ftruncate(fd, off_t(size)) != 0) {
                FailIo("truncate");
            }
            if (fsync(fd) != 0) FailIo("sync");
        }
    }
    // Not complete: the journal was cut short before any page was written.
    if (unlink(jpath.c_str()) != 0) FailIo("remove " + jpath);
    // A removal lost to a power failure only means the same rollback again.
    SyncDirectoryOf(jpath);
    return true;
}

namespace test_hooks {
void KillAfterBytes(long bytes) { g_killBudget = bytes; }
}  // namespace test_hooks

}  // namespace jet::access
