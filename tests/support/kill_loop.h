// Kill loops over a write to a real file: the write runs in a child process
// on a copy of a real file and is killed with SIGKILL part-way, either by
// the journal's test hook once it has written a number of bytes (journal.h
// test_hooks::KillAfterBytes) or by the parent after a delay; the copy is
// then reopened, which recovers it, and must be byte-equal to the file
// before the write or to the file after it, its journal gone.
//
// A Write is one durable change (one commit). The reference run makes the
// two files a kill may leave: the old one (the fixture's copy) and the new
// one (the write run to its end in a child); all readers are checked on
// those two (real_readers.h), so any file equal to one of them is read alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/real_readers.h"

namespace kill_loop {

using Bytes = std::vector<uint8_t>;

struct Write {
    std::string name;
    std::string fixture;  // under tests/fixtures/access
    std::string table;    // the table it changes
    // Makes the change on the file at `path` and commits it.
    std::function<void(const std::string& path)> run;
    // The table's rows after the change, from its rows before (comparable form).
    std::function<void(real_readers::Rows& rows)> expect;
};

// What one killed run left.
struct Outcome {
    bool killed = false;  // the child died of SIGKILL
    bool isOld = false;   // the file is byte-equal to the old one
    bool isNew = false;   // ... to the new one
    std::string problem;  // empty when all is sound (journal gone, file old or new, child did not fail)
};

class KillLoop {
public:
    // Copies the fixture into `dir`, runs the write to its end there in a
    // child, and keeps both files (OldPath, NewPath). Throws
    // std::runtime_error when the uncut write fails or changes nothing.
    KillLoop(const Write& write, const std::string& dir);

    const std::string& OldPath() const { return oldPath_; }
    const std::string& NewPath() const { return newPath_; }
    // The bytes the commit writes: its journal, then the pages it changes
    // or appends. A kill hook budget below this stops the commit.
    long TotalBytes() const { return total_; }
    long JournalBytes() const { return journal_; }
    uint32_t PageSize() const { return pageSize_; }
    // Microseconds the uncut write took in its child.
    long Micros() const { return micros_; }

    // A run on a fresh copy killed after `budget` bytes by the hook
    // (negative: not by the hook), or by the parent after `delayMicros`
    // (negative: not by the parent); then reopened and compared.
    Outcome Run(long budget, long delayMicros = -1) const;

    // The budgets worth trying: every edge of the journal and of each page
    // the commit writes, and `spread` more spread over the whole write.
    std::vector<long> Budgets(int spread) const;

private:
    const Write& write_;
    std::string dir_, oldPath_, newPath_;
    Bytes old_, new_;
    long total_ = 0, journal_ = 0, micros_ = 0;
    uint32_t pageSize_ = 0;
};

// The file's bytes.
Bytes FileBytes(const std::string& path);

// The writes the kill loops run (write_cases.cpp): each is one commit.
std::vector<Write> Writes();

}  // namespace kill_loop
