// The pager of a real database file (Jet 3, Jet 4, ACE): the one object
// through which the page model reads pages and a change writes them. It owns
// the file's descriptor and, for a writer, the whole-file write lock
// (file_lock.h); it serves pages by number, decoded when the file's pages
// are RC4-encoded, from the pending pages of a change (the overlay), from a
// cache bounded in bytes, or from the file; and it commits the overlay through
// the rollback journal (journal.h), pages appended after the file's end
// included.
//
// STATES
//   READER         Made on a descriptor: Pager(fd, path). It never writes nor
//                  locks the file; pages Put or Appended are seen by its reads
//                  only (a planned change read back), and Commit refuses them.
//   WRITER_LOCKED  Made on a FileLock: Pager(FileLock, path). The descriptor is
//                  open for writing under the whole-file lock, and any journal
//                  left by a change cut short was rolled back when the lock was
//                  taken (Pager::LockForWriting). The overlay is empty.
//   WRITER_DIRTY   The overlay holds new content of stored pages, or pages
//                  appended after them; the file itself is unchanged.
//   COMMITTING     Inside Commit: the journal is written and durable, then the
//                  pages are written.
//   ERROR          A commit failed on an I/O error. The file was rolled back
//                  or, if that failed too, its journal waits for the next
//                  LockForWriting. Every read and commit throws 3043.
//
// TRANSITIONS (and the function that makes each)
//   (none)        -> READER          Pager(fd, path, ownsFd)
//   (none)        -> WRITER_LOCKED   Pager::LockForWriting(path), then Pager(lock, path)
//   WRITER_LOCKED -> WRITER_DIRTY    Put, Append
//   WRITER_DIRTY  -> WRITER_LOCKED   Discard
//   WRITER_DIRTY  -> COMMITTING      Commit, once the journal is durable
//   COMMITTING    -> WRITER_LOCKED   Commit, once the pages are durable and the journal removed
//   COMMITTING    -> ERROR           Commit, on an I/O failure (thrown as 3043)
//   any           -> (none)          ~Pager: the lock released, the descriptor closed when owned
//
// INVARIANTS
//   1. PageCount() == StoredPageCount() + the pages appended in the overlay;
//      StoredPageCount() is the file's length in pages, as read at the start
//      or left by the last Commit.
//   2. Read(n) gives the overlay's page n, else the cached page n, else page n
//      of the file decoded; n >= PageCount() throws 3343, as a damaged file.
//   3. The cache holds only pages as the file stores them (decoded), never an
//      overlay page, and never more than CacheLimitPages() of them: memory is
//      flat however many pages are read.
//   4. Only Commit writes the file, only under the lock, and no page before
//      the journal holding its old and new bytes is durable.
//   5. A journal is applied only to the file it was written for (journal.h);
//      pages appended by a commit cut short are cut off again by its rollback.
//   6. The overlay is empty in WRITER_LOCKED; after a successful Commit, what
//      Read gives is what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/jet/pages/file_lock.h"
#include "platform/jet/pages/page_file.h"
#include "platform/jet/pages/page_zero.h"

namespace jet::access {

class Pager {
public:
    enum class State { kReader, kWriterLocked, kWriterDirty, kCommitting, kError };

    // READER over the open file `fd`, closed with the pager when `ownsFd`.
    // Reads and checks page 0: 3343 when the file is not a real database
    // file (or one encrypted in a form not read here), 3043 on a read error.
    // The cache is off (every read goes to the file) until SetCacheBytes.
    Pager(int fd, std::string path, bool ownsFd = false);
    // WRITER_LOCKED over a locked file (see LockForWriting); page 0 checked
    // as above. The cache is on (nothing else writes the file meanwhile).
    Pager(FileLock lock, std::string path);
    ~Pager();
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    // Takes the write lock of `path` (file_lock.h for its errors) and rolls
    // back a journal left by a change cut short (3043 when one is kept aside
    // instead, journal.h).
    static FileLock LockForWriting(const std::string& path);
    // The same, only when a journal is there; cheap when there is none.
    // Every open of a real file calls it.
    static void RecoverIfNeeded(const std::string& path);

    State CurrentState() const { return state_; }
    const FileFormat& Format() const { return format_; }
    // Page 0 as read at the start.
    const PageZero& Zero() const { return zero_; }
    uint32_t PageSize() const { return format_.pageSize; }
    uint32_t PageCount() const { return pageCount_; }
    uint32_t StoredPageCount() const { return storedCount_; }
    const std::string& Path() const { return path_; }

    // Page `number` (invariant 2).
    Page Read(uint32_t number) const;
    // Page `number` as the file stores it (encoded), bypassing overlay and cache.
    Page ReadStored(uint32_t number) const;
    // The stored form of `page` as page `number` (encoded when the file's
    // pages are).
    Page Encode(uint32_t number, Page page) const;

    // Gives page `number` (< PageCount()) new content, decoded.
    void Put(uint32_t number, Page page);
    // Adds a page after the last one; returns its number.
    uint32_t Append(Page page);
    const std::map<uint32_t, Page>& Overlay() const { return overlay_; }
    // Drops the overlay, appended pages included.
    void Discard();
    // Writes the overlay's pages that differ from the file, and every
    // appended page, through the journal; nothing when the overlay is empty.
    // 3027 for a READER; 3043 on an I/O failure (state ERROR).
    void Commit();

    // Savepoints within the overlay, for a change that may fail half-way
    // and for nested transactions: Mark returns a mark; RollbackTo(mark)
    // puts the overlay back as it was when the mark was made (pages
    // appended since then dropped) and forgets later marks, the mark itself
    // staying (empty) until released; Release(mark) forgets the mark and
    // those after it, keeping the changes. A mark keeps only the overlay
    // pages first changed after it. Discard and Commit forget every mark.
    // A mark already forgotten is 3219 for both.
    size_t Mark();
    void RollbackTo(size_t mark);
    void Release(size_t mark);
    size_t MarkCount() const { return marks_.size(); }

    // Bounds the cache to `bytes` (whole pages; 0 turns it off).
    void SetCacheBytes(size_t bytes);
    size_t CacheLimitPages() const { return cacheLimit_; }
    size_t CachedPages() const { return cache_.size(); }
    // Drops the cached pages (the file may have changed since they were read).
    void ForgetCache() const;

private:
    void ReadHead();
    void CheckUsable() const;
    void Cache(uint32_t number, const Page& page) const;
    // Notes page `number`'s overlay content before a change, for the newest mark.
    void Remember(uint32_t number);
    void CheckMark(size_t mark) const;

    int fd_ = -1;
    bool ownsFd_ = false;
    std::unique_ptr<FileLock> lock_;
    std::string path_;
    PageZero zero_;
    FileFormat format_;
    State state_ = State::kReader;
    uint32_t storedCount_ = 0;
    uint32_t pageCount_ = 0;
    std::map<uint32_t, Page> overlay_;
    // A savepoint: the page count when it was made, and the overlay content
    // (nullopt: none) of each page first changed after it, as it was then.
    struct SavedOverlay {
        uint32_t pageCount = 0;
        std::map<uint32_t, std::optional<Page>> before;
    };
    std::vector<SavedOverlay> marks_;
    size_t cacheLimit_ = 0;
    // The cache, the page used last first, and where each page is in it.
    mutable std::list<std::pair<uint32_t, Page>> cache_;
    mutable std::unordered_map<uint32_t, std::list<std::pair<uint32_t, Page>>::iterator> cached_;
};

}  // namespace jet::access
