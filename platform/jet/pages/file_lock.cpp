#include "platform/jet/pages/file_lock.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/pages/journal.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

std::string StripDatabaseExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

const char* const kLockFileExtensions[] = {".ldb", ".laccdb"};

// True when Access (or the engine of another program) has the file open: its
// lock file exists beside it.
bool LockFileExists(const std::string& path) {
    for (const std::string& lock : LockFiles(path)) {
        struct stat st;
        if (stat(lock.c_str(), &st) == 0) return true;
    }
    return false;
}

}  // namespace

FileLock::FileLock(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) Fail(kErrFileNotFound, path);
    if (!S_ISREG(st.st_mode)) throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path));
    if (LockFileExists(path)) Fail(kErrFileInUse, path);
    // A file nobody may write (the read-only attribute of a Windows client)
    // is read-only even to a process that could override its mode.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Fail(kErrReadOnly);
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY) Fail(kErrReadOnly);
        Fail(kErrCannotOpenFile, path);
    }
    // One write lock over every byte, at any offset: it conflicts with any
    // byte-range lock another process (a file server's client included)
    // holds on the file, and keeps them out while it is held.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
        close(fd_);
        fd_ = -1;
        Fail(kErrFileInUse, path);
    }
    if (LockFileExists(path)) {
        close(fd_);
        fd_ = -1;
        Fail(kErrFileInUse, path);
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) close(fd_);
}

unsigned long FileLock::LinkCount() const {
    struct stat st;
    if (fstat(fd_, &st) != 0) Fail(kErrDiskIo);
    return static_cast<unsigned long>(st.st_nlink);
}

std::vector<std::string> LockFiles(const std::string& path) {
    std::vector<std::string> files;
    for (const char* ext : kLockFileExtensions) files.push_back(StripDatabaseExtension(path) + ext);
    return files;
}

std::vector<std::string> CompanionFiles(const std::string& path) {
    std::string journal = JournalPath(path);
    std::vector<std::string> files{journal};
    // The lock files by the name given and by the file's own name.
    for (const std::string& name : {path, journal.substr(0, journal.size() - std::strlen("-twjournal"))}) {
        for (std::string& lock : LockFiles(name)) files.push_back(std::move(lock));
    }
    size_t slash = journal.rfind('/');
    std::string folder = slash == std::string::npos ? "" : journal.substr(0, slash + 1);
    std::string prefix = journal.substr(folder.size()) + ".orphan-";
    if (DIR* d = opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) files.push_back(folder + e->d_name);
        }
        closedir(d);
    }
    return files;
}

}  // namespace jet::access
