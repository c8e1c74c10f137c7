#include "platform/jet/pages/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace jet {

bool IsAccessFile(const std::string& path) {
    // Only a regular file is looked into: opening a pipe or a device
    // could wait forever (the SQLite store then refuses it at once).
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[20] = {};
    struct stat st;
    ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, head, sizeof head, 0) : -1;
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof head)) return false;
    static const unsigned char kPage0[4] = {0x00, 0x01, 0x00, 0x00};
    return std::memcmp(head, kPage0, 4) == 0 &&
           (std::memcmp(head + 4, "Standard Jet DB", 15) == 0 || std::memcmp(head + 4, "Standard ACE DB", 15) == 0);
}

}  // namespace jet
