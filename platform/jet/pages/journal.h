// A rollback journal for changing pages of a file in place. WritePages
// first writes, to FILE-twjournal beside the file, which file it changes
// (its device, inode and length) and the old and new bytes of every page it
// will change, and makes them durable; then it writes the new pages, makes
// them durable and removes the journal. A journal that is present and
// complete means the file may hold a mix of old and new pages: RollBack
// puts the old ones back, but only into the file the journal was written
// for, as that write left it: the same device and inode, the same length
// (or longer only by pages the write appended), and every byte of every page
// it names still either its old or its new byte (a page cut short by the
// crash holds some of each). A page appended after the file's end is
// journaled with zeros for its old bytes; a rollback cuts the file back to
// its old length. A journal that
// does not match is never applied: it is renamed aside and reported. An
// incomplete journal means the file was not yet touched; it is removed. The
// caller holds the file's write lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/pages/page_file.h"

namespace jet::access {

struct PageChange {
    uint32_t number = 0;
    Page before;
    Page after;
};

// The journal's name for the database file at `path`: beside the file
// that path names once symbolic links are followed.
std::string JournalPath(const std::string& path);

// The bytes of a journal of `pages` pages of `pageSize` bytes.
size_t JournalSize(uint32_t pageSize, size_t pages);

// Applies `changes` to the open file `fd` (the file at `path`) as described
// above. Throws JetError 3043 on an I/O failure, after rolling the file back
// if it can; if it cannot, the journal stays for the next open.
void WritePages(int fd, const std::string& path, uint32_t pageSize, const std::vector<PageChange>& changes);

// Restores the file from its journal if one is present. Returns true when it
// found one (complete or not) and removed it. A complete journal that does
// not match the file (see above), one written by an earlier version of this
// program that the file does not show to be redundant, or a file there that
// is no journal of ours is renamed to JOURNAL.orphan-<UTC time>, never
// applied, and JetError 3043 names it.
bool RollBack(int fd, const std::string& path);

namespace test_hooks {
// Makes the process kill itself with SIGKILL once `bytes` more bytes have
// been written by WritePages (the write that crosses the mark is cut short
// there), or at the journal's removal if the mark is reached by then.
// A negative value turns this off.
void KillAfterBytes(long bytes);
}  // namespace test_hooks

}  // namespace jet::access
