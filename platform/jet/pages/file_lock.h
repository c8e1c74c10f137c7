// The write lock of a real database file: the file opened for writing with
// one byte-range write lock over all of it, held while the object lives. It
// keeps out every other process that locks the file (a file server's clients
// included), and it is refused while a program has the file open the way
// Access marks it: a lock file NAME.ldb or NAME.laccdb beside it.
#pragma once

#include <string>
#include <vector>

namespace jet::access {

class FileLock {
public:
    // Opens `path` for writing and locks it. Throws JetError: 3024 no such
    // file; 3343 not a regular file; 3045 the file is in use (its lock file
    // exists, or another process holds a byte-range lock on it); 3027 a
    // read-only file; 3051 any other failure to open it.
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    int Fd() const { return fd_; }
    // How many names (hard links) the file has.
    unsigned long LinkCount() const;

private:
    int fd_ = -1;
};

// The lock files that programs which have the real database file at `path`
// open keep beside it, by the name given: NAME.ldb, then NAME.laccdb (the
// path without its extension); whether they exist or not.
std::vector<std::string> LockFiles(const std::string& path);

// The files beside the real database file at `path` that belong to it: its
// journal, the journals kept aside from it, and the lock files (NAME.ldb,
// NAME.laccdb) of the programs that have it open; whether they exist or not
// (the kept-aside journals only where they do).
std::vector<std::string> CompanionFiles(const std::string& path);

}  // namespace jet::access
