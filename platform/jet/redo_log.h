// The redo log of a database file: a file beside it ("PATH-redo") that
// every process writing the database maps into memory, holding the changes
// of the write group that is not yet committed to the database.
//
// Only the holder of the database's write lock adds to the log. A record is
// in the kernel's page cache, and so outlives its writer being killed, as
// soon as Append returns, without a system call. A group is numbered: the
// database's user_version takes the group's number in the transaction that
// commits it, so whoever next holds the write lock can tell a committed
// group (number equal) from one whose writer died (number differs), and
// replays the latter. The file is removed by its last user when it holds
// nothing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/jet_values.h"

namespace jet {

class RedoLog {
public:
    enum class Op : uint8_t { kInsert = 1, kUpdate = 2, kDelete = 3 };

    // One change: the row of a local table, the columns written and their
    // values (none for a delete).
    struct Change {
        Op op = Op::kInsert;
        std::string table;
        int64_t rowid = 0;
        std::vector<std::string> columns;
        std::vector<SqlValue> values;
    };

    // Opens or makes the log of the database at databasePath, with the
    // database file's permissions; null when it cannot (the caller then
    // commits every change on its own). capacity is the size of the mapping.
    static std::unique_ptr<RedoLog> Open(const std::string& databasePath, size_t capacity = kDefaultCapacity);
    static std::string PathFor(const std::string& databasePath) { return databasePath + "-redo"; }
    ~RedoLog();
    RedoLog(const RedoLog&) = delete;
    RedoLog& operator=(const RedoLog&) = delete;

    // The group the log holds and the bytes of its records (0: empty).
    uint32_t Group() const { return static_cast<uint32_t>(State() >> 32); }
    uint32_t Used() const { return static_cast<uint32_t>(State()); }

    // Starts group number `group`, dropping what the log held; the caller
    // holds the log until Finished.
    void Start(uint32_t group);
    // Adds a change to the current group; false when it does not fit.
    bool Append(Op op, const std::string& table, int64_t rowid, const std::string* const* columns,
                const SqlValue* values, size_t count);
    // Group number `group` is in the database: empties the log unless
    // another writer has started a group since.
    void Finished(uint32_t group);
    // Whether a live process holds the log for a group it has not finished.
    bool WriterAlive() const;
    // The complete records of the current group, in order. A record cut
    // short or damaged ends the list.
    std::vector<Change> Changes() const;

    // A writer waits for the write lock: it says so (answering the stamp it
    // left, in MonotonicNs), and the holder lets it in between groups.
    // LastWaiter answers the last stamp, or 0.
    int64_t NoteWaiter();
    int64_t LastWaiter() const;

    static constexpr size_t kDefaultCapacity = 4u << 20;

private:
    struct Header;
    RedoLog(int fd, std::string path, unsigned char* base, size_t capacity);
    Header* Head() const;
    uint64_t State() const;

    int fd_;
    std::string path_;
    unsigned char* base_;
    size_t capacity_;
    bool holding_ = false;
};

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process.
int64_t MonotonicNs();

}  // namespace jet
