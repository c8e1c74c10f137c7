/*
 * Recognises a Jet or ACE database by its first 20 bytes alone; a file that cannot be opened or
 * read counts as no match, not an error.
 */
#include "platform/jet/access/file_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace jet {

bool IsAccessFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[20] = {};
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof head)) return false;
    static const unsigned char kPage0[4] = {0x00, 0x01, 0x00, 0x00};
    // The name fills bytes 4 to 18, so byte 19 must exist but may hold any value.
    return std::memcmp(head, kPage0, 4) == 0 &&
           (std::memcmp(head + 4, "Standard Jet DB", 15) == 0 || std::memcmp(head + 4, "Standard ACE DB", 15) == 0);
}

}  // namespace jet
