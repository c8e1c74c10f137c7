#include "platform/jet/sqlite/database.h"

#include <string>

#include "platform/jet/sqlite/internal.h"

namespace jet {

using namespace sqlite_impl;

// ---- transactions ---------------------------------------------------------

void SqliteDatabase::BeginTrans() {
    if (depth_ >= kMaxTransactionDepth) Fail(kErrTooManyTransactions);
    Exec("SAVEPOINT trans" + std::to_string(depth_ + 1));
    ++depth_;
}

void SqliteDatabase::CommitTrans() {
    if (depth_ == 0) Fail(kErrCommitWithoutBegin);
    Exec("RELEASE trans" + std::to_string(depth_));
    --depth_;
}

void SqliteDatabase::Rollback() {
    if (depth_ == 0) Fail(kErrCommitWithoutBegin);
    QuiesceCursors();
    std::string n = std::to_string(depth_);
    Exec("ROLLBACK TO trans" + n + "; RELEASE trans" + n);
    --depth_;
    // The temp tables made for links inside the transaction went with it:
    // they are made again when next read.
    realTables_.clear();
    textTables_.clear();
}

}  // namespace jet
