// A rollback journal for changing pages of a file in place. WritePages
// first writes the original bytes of every page it will change to
// FILE-twjournal beside the file and makes them durable, then writes the new
// pages and makes them durable, then removes the journal. A journal that is
// present and complete means the file may hold a mix of old and new pages:
// RollBack restores the old ones. An incomplete journal means the file was
// not yet touched; it is removed. The caller holds the file's write lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/access/page_file.h"

namespace jet::access {

struct PageChange {
    uint32_t number = 0;
    Page before;
    Page after;
};

// The journal's name for the database file at `path`: beside the file
// that path names once symbolic links are followed.
std::string JournalPath(const std::string& path);

// Applies `changes` to the open file `fd` (the file at `path`) as described
// above. Throws JetError 3043 on an I/O failure, after rolling the file back
// if it can; if it cannot, the journal stays for the next open.
void WritePages(int fd, const std::string& path, uint32_t pageSize, const std::vector<PageChange>& changes);

// Restores the file from its journal if one is present. Returns true when it
// found one (complete or not) and removed it.
bool RollBack(int fd, const std::string& path);

namespace test_hooks {
// Makes the process kill itself with SIGKILL once `bytes` more bytes have
// been written by WritePages (the write that crosses the mark is cut short
// there), or at the journal's removal if the mark is reached by then.
// A negative value turns this off.
void KillAfterBytes(long bytes);
}  // namespace test_hooks

}  // namespace jet::access
