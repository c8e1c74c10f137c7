/*
 * Serves a database file's pages by number and holds a change's pages in memory until Commit
 * writes them through the journal. Reads look in the overlay, then the cache, then the file,
 * decoding what comes from disk; Put and Append touch only the overlay. Marks record what the
 * overlay held before each page's first later change, so part of a change can be undone. A writer
 * takes its lock through LockForWriting before the pager is made, because page 0 and the page
 * count are read in the constructor.
 */
#include "platform/jet/pages/pager.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/jet/pages/journal.h"
#include "platform/jet/seam/jet_error.h"

namespace jet::access {
namespace {

// A writer's cache: the pages a change reads, planning it and checking it.
constexpr size_t kWriterCacheBytes = size_t(1) << 20;

}  // namespace

// The destructor does not run when a constructor throws, so an owned descriptor has to be closed
// here.
Pager::Pager(int fd, std::string path, bool ownsFd) : fd_(fd), ownsFd_(ownsFd), path_(std::move(path)) {
    try {
        ReadHead();
    } catch (...) {
        if (ownsFd_) close(fd_);
        throw;
    }
}

// fd_ is declared before lock_ and so is set first, while `lock` still holds its descriptor;
// reordering the members would read it after the move. ownsFd_ stays false, so ~Pager does not
// close the descriptor itself.
Pager::Pager(FileLock lock, std::string path)
    : fd_(lock.Fd()), lock_(std::make_unique<FileLock>(std::move(lock))), path_(std::move(path)) {
    ReadHead();
    state_ = State::kWriterLocked;
    SetCacheBytes(kWriterCacheBytes);
}

Pager::~Pager() {
    if (ownsFd_ && fd_ >= 0) close(fd_);
}

void Pager::ReadHead() {
    uint8_t head[4096];
    ssize_t n = pread(fd_, head, sizeof head, 0);
    if (n < 0) throw JetError(kErrDiskIo, Message(kErrDiskIo));
    zero_ = ReadPageZero(head, static_cast<size_t>(n), path_);
    format_ = zero_.format;
    struct stat st;
    if (fstat(fd_, &st) != 0) throw JetError(kErrDiskIo, Message(kErrDiskIo));
    // Fewer than three pages is refused with the same message: with 2048-byte pages, 6144 bytes is
    // the smallest size accepted.
    if (st.st_size % format_.pageSize != 0 || st.st_size < 3 * off_t(format_.pageSize)) {
        FailDamaged(path_, "its size is not a whole number of pages");
    }
    storedCount_ = pageCount_ = static_cast<uint32_t>(st.st_size / format_.pageSize);
    if (format_.databaseKey != 0 && format_.version != JetVersion::kJet4) {
        throw JetError(kErrNotDatabase, Message(kErrNotDatabase, path_) +
                                            " (the file is encrypted; only RC4-encoded Jet 4 files are read)");
    }
}

// The rollback may change the file's pages and length, so it must come after the lock is taken and
// before a Pager reads the head.
FileLock Pager::LockForWriting(const std::string& path) {
    FileLock lock(path);
    RollBack(lock.Fd(), path);
    return lock;
}

void Pager::RecoverIfNeeded(const std::string& path) {
    struct stat st;
    if (stat(JournalPath(path).c_str(), &st) != 0) return;
    if (stat(path.c_str(), &st) != 0) return;  // a journal without its file is left alone
    // The returned lock is dropped at once; only the rollback was wanted.
    LockForWriting(path);
}

void Pager::CheckUsable() const {
    if (state_ == State::kError) {
        throw JetError(kErrDiskIo, Message(kErrDiskIo) + " (an earlier write to '" + path_ + "' failed)");
    }
}

Page Pager::Read(uint32_t number) const {
    CheckUsable();
    // The overlay goes first because the cache may still hold the page as it was before the
    // change.
    if (auto it = overlay_.find(number); it != overlay_.end()) return it->second;
    if (auto hit = cached_.find(number); hit != cached_.end()) {
        // Splicing moves the entry to the front without invalidating list iterators, so those kept
        // in cached_ stay right.
        cache_.splice(cache_.begin(), cache_, hit->second);
        return hit->second->second;
    }
    Page page = ReadStored(number);
    // Each page has its own key, the database key XOR its number; page 0 is left out. RC4 is its
    // own inverse, so Encode does the same step.
    if (format_.databaseKey != 0 && number > 0) Rc4(format_.databaseKey ^ number, page.data(), page.size());
    Cache(number, page);
    return page;
}

void Pager::Cache(uint32_t number, const Page& page) const {
    if (cacheLimit_ == 0) return;
    if (auto hit = cached_.find(number); hit != cached_.end()) {
        hit->second->second = page;
        cache_.splice(cache_.begin(), cache_, hit->second);
        return;
    }
    if (cache_.size() >= cacheLimit_) {
        // The page used longest ago makes room, its buffer reused.
        auto last = std::prev(cache_.end());
        // The old number must leave the index before the entry is renamed, or it would lead to
        // another page's content.
        cached_.erase(last->first);
        last->first = number;
        last->second = page;
        cache_.splice(cache_.begin(), cache_, last);
    } else {
        cache_.emplace_front(number, page);
    }
    cached_[number] = cache_.begin();
}

Page Pager::Encode(uint32_t number, Page page) const {
    if (format_.databaseKey != 0 && number > 0) Rc4(format_.databaseKey ^ number, page.data(), page.size());
    return page;
}

Page Pager::ReadStored(uint32_t number) const {
    // Checked against the stored count, not PageCount(): appended pages exist only in the overlay
    // until Commit.
    if (number >= storedCount_) {
        FailDamaged(path_, "page " + std::to_string(number) + " lies beyond its end");
    }
    Page page(format_.pageSize);
    size_t done = 0;
    while (done < page.size()) {
        ssize_t n = pread(fd_, page.data() + done, page.size() - done, off_t(number) * format_.pageSize + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file ended inside the page, which counts as an I/O error;
        // short reads are continued.
        if (n <= 0) throw JetError(kErrDiskIo, Message(kErrDiskIo));
        done += size_t(n);
    }
    return page;
}

void Pager::Put(uint32_t number, Page page) {
    CheckUsable();
    if (number >= pageCount_) FailDamaged(path_, "page " + std::to_string(number) + " lies beyond its end");
    // Must run before the overlay changes, or the mark would save the new content. A READER keeps
    // its state, as only kWriterLocked turns dirty.
    Remember(number);
    overlay_[number] = std::move(page);
    if (state_ == State::kWriterLocked) state_ = State::kWriterDirty;
}

uint32_t Pager::Append(Page page) {
    CheckUsable();
    // A short page is padded with zeros and a long one cut to the page size.
    page.resize(format_.pageSize);
    uint32_t number = pageCount_++;
    Remember(number);
    overlay_[number] = std::move(page);
    if (state_ == State::kWriterLocked) state_ = State::kWriterDirty;
    return number;
}

void Pager::Remember(uint32_t number) {
    if (marks_.empty()) return;
    auto& before = marks_.back().before;
    // The first save wins: later changes under the same mark must not replace what the mark saw.
    if (before.count(number)) return;
    auto it = overlay_.find(number);
    before.emplace(number, it == overlay_.end() ? std::nullopt : std::optional<Page>(it->second));
}

size_t Pager::Mark() {
    CheckUsable();
    marks_.push_back({pageCount_, {}});
    return marks_.size() - 1;
}

void Pager::CheckMark(size_t mark) const {
    if (mark >= marks_.size()) {
        throw JetError(kErrInvalidOperation, Message(kErrInvalidOperation) + " (a savepoint already forgotten)");
    }
}

// Example: page 5 holds A at mark 0, B at mark 1, then C. Mark 1 puts B back, then mark 0 puts A
// back.
void Pager::RollbackTo(size_t mark) {
    CheckMark(mark);
    // The newest mark first, so that each page ends as the oldest mark
    // concerned saw it.
    for (size_t m = marks_.size(); m-- > mark;) {
        for (auto& [n, page] : marks_[m].before) {
            if (page) overlay_[n] = std::move(*page);
            else overlay_.erase(n);
        }
    }
    pageCount_ = marks_[mark].pageCount;
    // No overlay page may lie at or past the restored count, since the next Append hands out that
    // number again.
    overlay_.erase(overlay_.lower_bound(pageCount_), overlay_.end());
    marks_.resize(mark + 1);
    marks_[mark].before.clear();
    if (state_ == State::kWriterDirty && overlay_.empty()) state_ = State::kWriterLocked;
}

void Pager::Release(size_t mark) {
    CheckMark(mark);
    if (mark > 0) {
        // The mark before takes over what the released ones saved of pages
        // it had not seen changed.
        auto& keep = marks_[mark - 1].before;
        for (size_t m = mark; m < marks_.size(); ++m) {
            // emplace leaves an existing entry alone, so the older content stays: if the kept mark
            // saved A for a page and the released one B, A remains. Going from the oldest released
            // mark up keeps the earliest save.
            for (auto& [n, page] : marks_[m].before) keep.emplace(n, std::move(page));
        }
    }
    marks_.resize(mark);
}

void Pager::Discard() {
    marks_.clear();
    overlay_.clear();
    pageCount_ = storedCount_;
    if (state_ == State::kWriterDirty) state_ = State::kWriterLocked;
}

void Pager::Commit() {
    CheckUsable();
    // Checked before the empty overlay, so a READER is refused even with nothing to write.
    if (!lock_) throw JetError(kErrReadOnly, Message(kErrReadOnly));
    marks_.clear();
    if (overlay_.empty()) return;
    std::vector<PageChange> writes;
    for (const auto& [n, page] : overlay_) {
        // An appended page has no old bytes: the journal holds zeros, what
        // the file's new end reads as before it is written.
        bool appended = n >= storedCount_;
        Page before = appended ? Page(format_.pageSize, 0) : ReadStored(n);
        Page after = Encode(n, page);
        // Stored forms are compared, so a page put back unchanged is not written. An appended page
        // is written even when all zeros, as the file must grow by it.
        if (appended || before != after) writes.push_back({n, std::move(before), std::move(after)});
    }
    state_ = State::kCommitting;
    try {
        if (!writes.empty()) WritePages(fd_, path_, format_.pageSize, writes);
    } catch (const JetError& e) {
        // WritePages has rolled the file back, or left the journal for the
        // next open; either way the pages read before may not be the file's.
        state_ = State::kError;
        cache_.clear();
        cached_.clear();
        throw;
    }
    // Only now do the overlay's pages match the file and may enter the cache. They are still
    // decoded, as Encode worked on copies.
    for (auto& [n, page] : overlay_) Cache(n, page);
    overlay_.clear();
    storedCount_ = pageCount_;
    state_ = State::kWriterLocked;
}

void Pager::SetCacheBytes(size_t bytes) {
    // Rounds down: 1 MiB gives 256 pages of 4096 bytes, and less than one page turns the cache
    // off. The page size must be known, so the constructor calls this after ReadHead.
    cacheLimit_ = bytes / format_.pageSize;
    cache_.clear();
    cached_.clear();
}

void Pager::ForgetCache() const {
    cache_.clear();
    cached_.clear();
}

}  // namespace jet::access
