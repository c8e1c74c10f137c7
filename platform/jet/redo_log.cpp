/*
 * Keeps a log of row changes in a memory-mapped file that several processes can share. Start
 * begins a group and tries for the writer lock, Append adds one record per change, and Finished
 * empties the log if the group is still the current one. Changes reads the records back, and
 * WriterAlive asks whether another user holds the writer lock. They meet in the header's state
 * word: bytes beyond the length it gives are not part of the log. Open and the destructor use a
 * separate shared lock to decide when the file may be removed.
 */
#include "platform/jet/redo_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace jet {
namespace {

constexpr char kMagic[8] = {'T', 'W', 'R', 'E', 'D', 'O', '0', '1'};
constexpr size_t kHeaderSize = 64;
// Adds up to 22 bytes. The writes in Append and the reads in Changes must both keep to this order.
constexpr size_t kRecordHead = 4 + 4 + 1 + 1 + 2 + 8 + 2;  // size, checksum, op, 0, count, rowid, table length

// Each byte is mixed in by xor and then multiply, so order counts as well as value; unsigned
// overflow simply wraps.
uint32_t Checksum(const unsigned char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

template <typename T>
void Put(unsigned char*& p, T v) {
    // Copies in the machine's own byte order and needs no alignment. The caller's pointer moves
    // on, so successive calls lay fields end to end.
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}

void PutBytes(unsigned char*& p, const std::string& s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
}

// Reads from a record, never past its end.
class Reader {
public:
    Reader(const unsigned char* p, const unsigned char* end) : p_(p), end_(end) {}
    template <typename T>
    bool Get(T* v) {
        if (static_cast<size_t>(end_ - p_) < sizeof(T)) return false;
        std::memcpy(v, p_, sizeof(T));
        p_ += sizeof(T);
        return true;
    }
    bool GetBytes(size_t n, std::string* s) {
        // Compares with what is left instead of moving the pointer first, so a huge length cannot
        // carry it past the end. On failure nothing is consumed.
        if (static_cast<size_t>(end_ - p_) < n) return false;
        s->assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
};

// Must match what Append writes after the type byte: the text abc takes 4 + 3 = 7 bytes, a NULL
// none.
size_t PayloadSize(const SqlValue& v) {
    switch (v.type) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: return 8;
        case SQLITE_TEXT:
        case SQLITE_BLOB: return 4 + v.bytes.size();
        default: return 0;
    }
}

// Byte 0: every user holds it shared. Byte 1: the writer of the open group
// holds it, so that others can tell a live writer from a dead one.
constexpr off_t kUsersByte = 0;
constexpr off_t kWriterByte = 1;

// These locks belong to the open file description, not the process, so two logs opened in one
// process still count as two users. A call broken off by a signal is tried again.
bool LockByte(int fd, short type, bool wait, off_t byte = kUsersByte) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

int64_t MonotonicNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The first bytes of the file. The state word holds the group number in its
// high half and the bytes of records in its low half, so that one atomic
// store publishes a record and one compare-and-swap empties the log.
struct RedoLog::Header {
    char magic[8];
    uint64_t state;
    int64_t waiter;
};
// An atomic built on a hidden lock would keep that lock in one process's memory and could not
// order access between processes.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);

std::unique_ptr<RedoLog> RedoLog::Open(const std::string& databasePath, size_t capacity) {
    std::string path = PathFor(databasePath);
    struct stat db;
    // The log gets the database file's read and write bits, or 0644 when that file cannot be
    // examined.
    mode_t mode = ::stat(databasePath.c_str(), &db) == 0 ? (db.st_mode & 0666) : 0644;
    int fd = -1;
    struct stat st;
    // Every user holds a shared lock on the first byte; the last one, able
    // to take it exclusively, removes the file. A file removed between our
    // open and our lock is opened again.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (fd < 0) return nullptr;
        struct stat named;
        if (!LockByte(fd, F_RDLCK, true) || ::fstat(fd, &st) != 0) {
            ::close(fd);
            return nullptr;
        }
        // The name is looked up again because a lock on an unlinked or replaced file would share
        // nothing with later users.
        if (st.st_nlink == 0 || ::stat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
            named.st_dev != st.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return nullptr;
    static const char kZero[8] = {};
    // A file that is not a log of ours is left as it is.
    if (st.st_size > 0) {
        // All zeros are accepted too: that is a file whose space was reserved but whose magic is
        // not written yet. A non-empty file under 8 bytes is turned away.
        char magic[8] = {};
        if (::pread(fd, magic, 8, 0) != 8 || (std::memcmp(magic, kMagic, 8) != 0 && std::memcmp(magic, kZero, 8) != 0)) {
            ::close(fd);
            return nullptr;
        }
    }
    capacity = std::max(capacity, static_cast<size_t>(st.st_size));
    // The blocks are reserved up front: writing to a hole of a mapping on a
    // full disk would kill the process.
    if (static_cast<size_t>(st.st_size) < capacity) {
        ::fchmod(fd, mode);
        // Space added to the file reads as zeros, so a new log starts at group 0 with no records.
        if (::posix_fallocate(fd, 0, static_cast<off_t>(capacity)) != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    void* base = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    auto* head = static_cast<Header*>(base);
    if (std::memcmp(head->magic, kZero, 8) == 0) {
        std::memcpy(head->magic, kMagic, 8);
    } else if (std::memcmp(head->magic, kMagic, 8) != 0) {
        ::munmap(base, capacity);  // not ours: left alone
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RedoLog>(new RedoLog(fd, path, static_cast<unsigned char*>(base), capacity));
}

RedoLog::RedoLog(int fd, std::string path, unsigned char* base, size_t capacity)
    : fd_(fd), path_(std::move(path)), base_(base), capacity_(capacity) {}

RedoLog::~RedoLog() {
    // Taken before the unmapping, since the state word lives in the mapping.
    bool empty = Used() == 0;
    ::munmap(base_, capacity_);
    // The shared lock turns exclusive only when no other user holds it. A log that still has
    // records stays on disk, and the unlink comes before the close, while the lock is held.
    if (empty && LockByte(fd_, F_WRLCK, false)) ::unlink(path_.c_str());
    ::close(fd_);
}

RedoLog::Header* RedoLog::Head() const {
    static_assert(sizeof(Header) <= kHeaderSize);
    return reinterpret_cast<Header*>(base_);
}

uint64_t RedoLog::State() const { return std::atomic_ref<uint64_t>(Head()->state).load(std::memory_order_acquire); }

void RedoLog::Start(uint32_t group) {
    if (!holding_) holding_ = LockByte(fd_, F_WRLCK, false, kWriterByte);
    // A zero low half drops the earlier records in the same store that names the group: group 3
    // gives 0x300000000.
    std::atomic_ref<uint64_t>(Head()->state).store(static_cast<uint64_t>(group) << 32, std::memory_order_release);
}

bool RedoLog::Append(Op op, const std::string& table, int64_t rowid, const std::string* const* columns,
                     const SqlValue* values, size_t count) {
    uint64_t state = State();
    size_t used = static_cast<uint32_t>(state);
    size_t size = kRecordHead + table.size();
    // For table T with one integer column a, this is 22 + 1 for the head and name, then 2 + 1 + 1
    // + 8, or 35 bytes.
    for (size_t k = 0; k < count; ++k) size += 2 + columns[k]->size() + 1 + PayloadSize(values[k]);
    if (table.size() > 0xFFFF || count > 0xFFFF || kHeaderSize + used + size > capacity_ ||
        used + size > 0xFFFFFFFFu)
        return false;
    unsigned char* start = base_ + kHeaderSize + used;
    // The first 8 bytes wait for the size and checksum, which are filled in once the rest is there
    // to be summed.
    unsigned char* p = start + 8;
    Put(p, static_cast<uint8_t>(op));
    Put(p, uint8_t{0});
    Put(p, static_cast<uint16_t>(count));
    Put(p, rowid);
    Put(p, static_cast<uint16_t>(table.size()));
    PutBytes(p, table);
    for (size_t k = 0; k < count; ++k) {
        // Giving up midway leaves the log as it was: the state word has not moved, so the bytes
        // already written lie outside it.
        if (columns[k]->size() > 0xFFFF || values[k].bytes.size() > 0xFFFFFFFFu) return false;
        Put(p, static_cast<uint16_t>(columns[k]->size()));
        PutBytes(p, *columns[k]);
        const SqlValue& v = values[k];
        Put(p, static_cast<uint8_t>(v.type));
        if (v.type == SQLITE_INTEGER) Put(p, v.integer);
        if (v.type == SQLITE_FLOAT) Put(p, v.real);
        if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
            Put(p, static_cast<uint32_t>(v.bytes.size()));
            PutBytes(p, v.bytes);
        }
    }
    unsigned char* head = start;
    Put(head, static_cast<uint32_t>(size));
    Put(head, Checksum(start + 8, size - 8));
    // The shifts clear the low half and keep the group. Release order, paired with the acquire in
    // State, lets a reader that sees the new length see the record's bytes too.
    std::atomic_ref<uint64_t>(Head()->state).store((state >> 32 << 32) | (used + size), std::memory_order_release);
    return true;
}

void RedoLog::Finished(uint32_t group) {
    // If the state changes between this read and the swap, the swap fails and the newer contents
    // stay. The writer byte is let go whether or not the group matched.
    uint64_t expected = State();
    if (static_cast<uint32_t>(expected >> 32) == group)
        std::atomic_ref<uint64_t>(Head()->state)
            .compare_exchange_strong(expected, static_cast<uint64_t>(group) << 32, std::memory_order_acq_rel);
    if (holding_) holding_ = !LockByte(fd_, F_UNLCK, false, kWriterByte);
}

bool RedoLog::WriterAlive() const {
    // Zeroing the struct matters: these lock commands require l_pid to be 0. A lock held through
    // this same descriptor never conflicts, so the writer asking about itself gets false.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWriterByte;
    fl.l_len = 1;
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: assume so
    return fl.l_type != F_UNLCK;
}

std::vector<RedoLog::Change> RedoLog::Changes() const {
    std::vector<Change> out;
    // Held to this mapping's size, as the file may have been extended by a user with a larger
    // capacity.
    size_t used = std::min<size_t>(Used(), capacity_ - kHeaderSize);
    const unsigned char* p = base_ + kHeaderSize;
    const unsigned char* end = p + used;
    while (static_cast<size_t>(end - p) >= kRecordHead) {
        uint32_t size, sum;
        std::memcpy(&size, p, 4);
        std::memcpy(&sum, p + 4, 4);
        // The size is checked before the checksum, which would otherwise read past the end. The
        // first bad record ends the walk, since the next one's start depends on its size; the
        // records before it are still returned.
        if (size < kRecordHead || size > static_cast<size_t>(end - p) || Checksum(p + 8, size - 8) != sum) break;
        Reader r(p + 8, p + size);
        Change c;
        uint8_t op = 0, zero = 0;
        uint16_t count = 0, tableLength = 0;
        // These five reads need no check: a size of at least kRecordHead leaves the 14 bytes they
        // take.
        r.Get(&op);
        r.Get(&zero);
        r.Get(&count);
        r.Get(&c.rowid);
        r.Get(&tableLength);
        if (op < 1 || op > 3 || !r.GetBytes(tableLength, &c.table)) break;
        c.op = static_cast<Op>(op);
        bool ok = true;
        for (uint16_t k = 0; k < count && ok; ++k) {
            uint16_t nameLength = 0;
            uint8_t type = 0;
            std::string name;
            SqlValue v;
            ok = r.Get(&nameLength) && r.GetBytes(nameLength, &name) && r.Get(&type);
            v.type = type;
            if (ok && type == SQLITE_INTEGER) ok = r.Get(&v.integer);
            if (ok && type == SQLITE_FLOAT) ok = r.Get(&v.real);
            if (ok && (type == SQLITE_TEXT || type == SQLITE_BLOB)) {
                uint32_t n = 0;
                ok = r.Get(&n) && r.GetBytes(n, &v.bytes);
            }
            if (ok && type != SQLITE_NULL && type != SQLITE_INTEGER && type != SQLITE_FLOAT && type != SQLITE_TEXT &&
                type != SQLITE_BLOB)
                ok = false;
            c.columns.push_back(std::move(name));
            c.values.push_back(std::move(v));
        }
        if (!ok) break;
        out.push_back(std::move(c));
        // Steps by the stored size, not by how far the reader got.
        p += size;
    }
    return out;
}

int64_t RedoLog::NoteWaiter() {
    int64_t now = MonotonicNs();
    // Relaxed order is enough, as the time stands alone and publishes no other data.
    std::atomic_ref<int64_t>(Head()->waiter).store(now, std::memory_order_relaxed);
    return now;
}

int64_t RedoLog::LastWaiter() const { return std::atomic_ref<int64_t>(Head()->waiter).load(std::memory_order_relaxed); }

}  // namespace jet
