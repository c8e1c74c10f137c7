/*
 * Measures one commit uncut, then repeats it with a kill at a chosen point and judges what
 * reopening leaves. The constructor must succeed first: it fills the two reference files and the
 * journal and total sizes, which Budgets turns into cut points and Run compares against. Each
 * write runs in a forked child, so a SIGKILL spares the test process, which learns the outcome
 * from the wait status and the file's bytes.
 */
#include "tests/support/kill_loop.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "platform/jet/pages/journal.h"
#include "platform/jet/pages/page_zero.h"
#include "platform/jet/seam/engine.h"

namespace fs = std::filesystem;

namespace kill_loop {

namespace {

const std::string kFixtures = std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/access/";

void CopyFile(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Sets the mode afresh, so a copy of a read-only fixture can still be written.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
}

// Runs the write in a child killed by the hook after `budget` bytes or by
// us after `delayMicros`; returns its wait status.
int RunInChild(const Write& write, const std::string& path, long budget, long delayMicros) {
    pid_t child = fork();
    if (child == 0) {
        // Set after the fork, so what it changes in memory stays in the child and the parent's
        // later reopening is not cut.
        jet::access::test_hooks::KillAfterBytes(budget);
        try {
            write.run(path);
        } catch (...) {
            // _exit keeps the child from unwinding into the test runner or flushing its copy of
            // the stdio buffers; status 3 marks a write that threw.
            _exit(3);
        }
        _exit(0);
    }
    if (delayMicros >= 0) {
        usleep(useconds_t(delayMicros));
        // A child that has already ended stays a zombie until waitpid, so a late signal does not
        // alter its exit status.
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

std::string StatusText(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exited " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

KillLoop::KillLoop(const Write& write, const std::string& dir) : write_(write), dir_(dir) {
    oldPath_ = dir + "/old-" + fs::path(write.fixture).filename().string();
    newPath_ = dir + "/new-" + fs::path(write.fixture).filename().string();
    CopyFile(kFixtures + write.fixture, oldPath_);
    CopyFile(kFixtures + write.fixture, newPath_);
    auto start = std::chrono::steady_clock::now();
    int status = RunInChild(write, newPath_, -1, -1);
    micros_ = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(write.name + ": the uncut write failed (" + StatusText(status) + ")");
    old_ = FileBytes(oldPath_);
    new_ = FileBytes(newPath_);
    // With equal files Run would find each result both old and new, and prove nothing.
    if (old_ == new_) throw std::runtime_error(write.name + ": the write changed nothing");
    pageSize_ = jet::access::DetectFormat(old_.data(), old_.size(), oldPath_).pageSize;
    // The pages the commit writes: those that differ, and those appended.
    size_t pages = 0;
    for (size_t at = 0; at < new_.size(); at += pageSize_) {
        // The size test comes first so that std::equal does not read past the old file: with
        // 4096-byte pages and 8192 old bytes, the page at 8192 counts as appended without a
        // comparison.
        pages += at + pageSize_ > old_.size() ||
                 !std::equal(new_.begin() + long(at), new_.begin() + long(at + pageSize_), old_.begin() + long(at));
    }
    journal_ = long(jet::access::JournalSize(pageSize_, pages));
    total_ = journal_ + long(pages * pageSize_);
}

Outcome KillLoop::Run(long budget, long delayMicros) const {
    Outcome o;
    std::string path = dir_ + "/run-" + fs::path(write_.fixture).filename().string();
    CopyFile(oldPath_, path);
    // Runs share this path, so a journal left by an earlier one must not be met by this one.
    fs::remove(jet::access::JournalPath(path));
    int status = RunInChild(write_, path, budget, delayMicros);
    o.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!o.killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) o.problem = "the write " + StatusText(status);
    // Reopening recovers.
    try {
        jet::Database::Open(path, true, false)->Close();
    } catch (const std::exception& e) {
        o.problem += std::string(o.problem.empty() ? "" : "; ") + "reopening failed: " + e.what();
    }
    if (fs::exists(jet::access::JournalPath(path))) o.problem += std::string(o.problem.empty() ? "" : "; ") + "journal left";
    Bytes now = FileBytes(path);
    o.isOld = now == old_;
    o.isNew = now == new_;
    if (!o.isOld && !o.isNew) {
        o.problem += std::string(o.problem.empty() ? "" : "; ") + "the file is neither the old nor the new one (" +
                     std::to_string(now.size()) + " bytes)";
    }
    if (!o.killed && !o.isNew && o.problem.empty()) o.problem = "a write not killed left the old file";
    return o;
}

std::vector<long> KillLoop::Budgets(int spread) const {
    std::set<long> b = {0, 1, 7, 8, 39, 40, 100, journal_ - 1, journal_, journal_ + 1, total_ - 1, total_, total_ + 1};
    // Cuts in the middle of a page and one byte short of its end: with a journal of 5000 bytes and
    // 4096-byte pages, the first page gives 7048 and 9095.
    for (long page = journal_; page < total_; page += pageSize_) b.insert({page + pageSize_ / 2, page + pageSize_ - 1});
    // With a total of 90000 and a spread of 2 this adds 30000 and 60000; the set sorts them and
    // drops duplicates.
    for (int i = 1; i <= spread; ++i) b.insert(total_ * i / (spread + 1));
    std::vector<long> out;
    for (long v : b) {
        if (v >= 0) out.push_back(v);
    }
    return out;
}

}  // namespace kill_loop
