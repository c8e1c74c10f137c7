// The writer mode and the transactions of a real file (file.h, WRITING).
#include <fcntl.h>
#include <unistd.h>

#include "platform/jet/access/file.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

std::string AccessFile::WriteRefusal() const {
    if (IsJet3()) return "'" + path_ + "' is a Jet 3 file, whose records are not written here";
    if (encrypted_) return "'" + path_ + "' is encrypted with its database password, and such files are not written";
    if (readOnly_) return "'" + path_ + "' is open for reading only";
    return "";
}

access::Pager& AccessFile::Writer() {
    if (writing_) return *pages_;
    if (std::string why = WriteRefusal(); !why.empty())
        throw JetError(kErrReadOnly, Message(kErrReadOnly) + " (" + why + ".)");
    // The lock first (3045 while another program has the file open), a
    // journal a change cut short left rolled back with it.
    access::FileLock lock = access::Pager::LockForWriting(path_);
    auto writer = std::make_unique<access::Pager>(std::move(lock), path_);
    for (std::optional<size_t>& mark : transactionMarks_) mark = writer->Mark();
    pages_ = std::move(writer);
    writing_ = true;
    // Another program may have changed the file since it was read.
    Reread();
    return *pages_;
}

void AccessFile::StopWriting() {
    if (!writing_) return;
    if (!transactionMarks_.empty() || changes_ > 0) Fail(kErrInTransaction);
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(kErrCannotOpenFile, path_);
    auto reader = std::make_unique<access::Pager>(fd, path_, true);
    reader->SetCacheBytes(kReaderCacheBytes);
    pages_ = std::move(reader);  // the lock goes with the writer
    writing_ = false;
}

void AccessFile::Reread() {
    tables_.clear();
    catalog_.clear();
    queriesRead_ = false;
    queryRows_.clear();
    complexRead_ = false;
    complexTypes_.clear();
    tablesContainer_ = 0x0F000001;
    pages_->ForgetCache();
    ReadCatalog();
}

void AccessFile::BeginTransaction() {
    if (transactionMarks_.size() >= 5) Fail(kErrTooManyTransactions);
    transactionMarks_.push_back(writing_ ? std::optional<size_t>(pages_->Mark()) : std::nullopt);
}

void AccessFile::CommitTransaction() {
    if (transactionMarks_.empty()) Fail(kErrCommitWithoutBegin);
    std::optional<size_t> mark = transactionMarks_.back();
    transactionMarks_.pop_back();
    if (!mark) return;  // nothing was written at this level
    pages_->Release(*mark);
    if (!transactionMarks_.empty()) return;  // the enclosing transaction keeps the changes
    bool changed = !pages_->Overlay().empty();
    pages_->Commit();
    if (changed) Reread();
}

void AccessFile::RollbackTransaction() {
    if (transactionMarks_.empty()) Fail(kErrCommitWithoutBegin);
    std::optional<size_t> mark = transactionMarks_.back();
    transactionMarks_.pop_back();
    if (!mark) return;
    pages_->RollbackTo(*mark);
    pages_->Release(*mark);
    if (transactionMarks_.empty()) pages_->Discard();
    Reread();
}

void AccessFile::FinishChange(size_t mark) {
    pages_->Release(mark);
    if (changes_ > 1 || !transactionMarks_.empty()) return;
    bool changed = !pages_->Overlay().empty();
    pages_->Commit();
    if (changed) Reread();
}

void AccessFile::AbandonChange(size_t mark) {
    pages_->RollbackTo(mark);
    pages_->Release(mark);
    if (changes_ > 1 || !transactionMarks_.empty()) return;
    pages_->Discard();
    Reread();
}

FileChange::FileChange(AccessFile& file) : file_(file), pages_(file.Writer()), mark_(pages_.Mark()) {
    ++file_.changes_;
}

FileChange::~FileChange() {
    if (!done_) {
        // Undone: the pages as they were before the change. A failure here
        // (the file's pages unreadable) leaves the pager's own error state.
        try {
            file_.AbandonChange(mark_);
        } catch (const JetError&) {
        }
    }
    --file_.changes_;
}

void FileChange::Done() {
    done_ = true;  // a failed commit leaves nothing to undo: the pager rolled the file back
    file_.FinishChange(mark_);
}

}  // namespace jet
