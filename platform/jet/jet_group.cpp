// Write groups: many changes in one SQLite transaction, each made durable
// against the process being killed by the shared redo log, so that a
// change costs no system call. See jet_database.h and redo_log.h.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/jet/jet_cursor.h"
#include "platform/jet/jet_database.h"

namespace jet {
namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kBusyTimeoutNs = 2000 * kMs;
// How long a group that has just ended leaves the write lock free when a
// writer of another process waited for it.
constexpr useconds_t kYieldUs = 2000;

// The open connections of this process, so that one can commit the group
// another holds on the same file.
std::mutex gRegistryMu;
std::vector<SqliteDatabase*> gRegistry;
std::atomic<int> gOpenGroups{0};

}  // namespace

void SqliteDatabase::Start() {
    sqlite3_busy_handler(db_, &SqliteDatabase::OnBusy, this);
    // Named after the file itself, so that every path to it finds the same log.
    if (!readOnly_) log_ = RedoLog::Open(canonical_);
    {
        std::lock_guard<std::mutex> registry(gRegistryMu);
        gRegistry.push_back(this);
    }
    try {
        SettleLog();
    } catch (JetError&) {
        // Left for the next write, which reports what keeps it.
    }
}

void SqliteDatabase::Close() {
    {
        auto lock = Lock();
        if (db_ == nullptr) return;
        try {
            CommitGroup();
        } catch (JetError&) {
            // The changes stay in the log; the next writer replays them.
        }
        stopping_ = true;
    }
    wake_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    {
        std::lock_guard<std::mutex> registry(gRegistryMu);
        gRegistry.erase(std::remove(gRegistry.begin(), gRegistry.end(), this), gRegistry.end());
    }
    auto lock = Lock();
    for (SqliteCursor* c : std::set<SqliteCursor*>(cursors_)) c->Detach();
    cursors_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    log_.reset();
}

int SqliteDatabase::OnBusy(void* self, int count) {
    auto* d = static_cast<SqliteDatabase*>(self);
    int64_t now = MonotonicNs();
    if (count == 0) d->busyStart_ = now;
    if (now - d->busyStart_ >= kBusyTimeoutNs) return 0;
    if (d->log_) {
        d->waitedAt_ = d->log_->NoteWaiter();
    }
    ::usleep(count < 10 ? 200 : 1000);
    return 1;
}

uint32_t SqliteDatabase::UserVersion() {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA main.user_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    uint32_t version = rc == SQLITE_ROW ? static_cast<uint32_t>(sqlite3_column_int64(stmt, 0)) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) ThrowSqlite(rc);
    return version;
}

void SqliteDatabase::PrepareWrite() {
    CommitGroup();
    SettleOtherConnections();
    SettleLog();
    QuiesceCursors();
}

void SqliteDatabase::SettleLog() {
    if (!log_ || log_->Used() == 0 || groupOpen_ || !sqlite3_get_autocommit(db_)) return;
    QuiesceCursors();
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    ReplayLog();
}

void SqliteDatabase::ReplayLog() {
    try {
        uint32_t group = log_->Group();
        bool replay = log_->Used() != 0 && group != UserVersion();
        if (replay) {
            for (const RedoLog::Change& c : log_->Changes()) {
                std::string table = "\"main\"." + QuoteName(c.table);
                std::string sql;
                if (c.op == RedoLog::Op::kInsert) {
                    std::string names = "rowid", params = "?1";
                    for (size_t k = 0; k < c.columns.size(); ++k) {
                        names.append(", ").append(QuoteName(c.columns[k]));
                        params.append(", ?").append(std::to_string(k + 2));
                    }
                    sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + params + ")";
                } else if (c.op == RedoLog::Op::kUpdate) {
                    sql = "UPDATE " + table + " SET ";
                    for (size_t k = 0; k < c.columns.size(); ++k)
                        sql.append(k ? ", " : "").append(QuoteName(c.columns[k])).append(" = ?").append(std::to_string(k + 2));
                    sql += " WHERE rowid = ?1";
                } else {
                    sql = "DELETE FROM " + table + " WHERE rowid = ?1";
                }
                sqlite3_stmt* stmt = nullptr;
                // A change to a table that is gone, or one that breaks a
                // rule because someone else wrote meanwhile, cannot be kept.
                if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                    sqlite3_finalize(stmt);
                    continue;
                }
                sqlite3_bind_int64(stmt, 1, c.rowid);
                for (size_t k = 0; k < c.values.size(); ++k) BindSqlValue(stmt, static_cast<int>(k + 2), c.values[k]);
                int rc = sqlite3_step(stmt);
                std::string message = sqlite3_errmsg(db_);
                sqlite3_finalize(stmt);
                if (rc != SQLITE_DONE && (rc & 0xFF) != SQLITE_CONSTRAINT) ThrowSqlite(rc, "", message.c_str());
            }
            std::string version = "PRAGMA main.user_version = " + std::to_string(static_cast<int32_t>(group));
            int rc = sqlite3_exec(db_, version.c_str(), nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) ThrowSqlite(rc);
        }
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) ThrowSqlite(rc);
        log_->Finished(group);
    } catch (JetError&) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool SqliteDatabase::CanGroup(const SourceInfo& source) {
    if (db_ == nullptr || !log_ || source.localTable.empty()) return false;
    return groupOpen_ || (depth_ == 0 && sqlite3_get_autocommit(db_));
}

void SqliteDatabase::OpenGroup() {
    if (groupOpen_) return;
    SettleOtherConnections();
    QuiesceCursors();
    // A writer of another process waited during our last group: leave it
    // the lock for a moment.
    int64_t waiter = log_->LastWaiter();
    if (groupEnd_ != 0 && waiter > groupStart_ && waiter != waitedAt_) ::usleep(kYieldUs);
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc);
    try {
        if (log_->Used() != 0) {
            ReplayLog();
            rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) ThrowSqlite(rc);
        }
        group_ = UserVersion() + 1;
        log_->Start(group_);
    } catch (JetError&) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    groupOpen_ = true;
    groupStart_ = MonotonicNs();
    gOpenGroups.fetch_add(1);
    if (!flusher_.joinable()) flusher_ = std::thread([this] { FlusherLoop(); });
    wake_.notify_one();
}

void SqliteDatabase::Grouped(RedoLog::Op op, const std::string& table, int64_t rowid, const std::string* const* columns,
                       const SqlValue* values, size_t count) {
    // A change that does not fit in the log is made durable by committing
    // the group it belongs to.
    bool logged = log_->Append(op, table, rowid, columns, values, count);
    if (logged && MonotonicNs() - groupStart_ < kGroupSpanMs * kMs) return;
    try {
        CommitGroup();
    } catch (JetError&) {
        // A logged change is kept all the same: the next write replays it.
        if (!logged) throw;
    }
}

void SqliteDatabase::GroupFailed() {
    if (!groupOpen_ || !sqlite3_get_autocommit(db_)) return;
    // The failure rolled the whole transaction back: the group's earlier
    // changes come back from the log, now or at the next write.
    groupOpen_ = false;
    gOpenGroups.fetch_sub(1);
    groupEnd_ = MonotonicNs();
    try {
        SettleLog();
    } catch (JetError&) {
    }
}

void SqliteDatabase::CommitGroup() {
    if (!groupOpen_) return;
    groupOpen_ = false;
    gOpenGroups.fetch_sub(1);
    groupEnd_ = MonotonicNs();
    std::string sql = "PRAGMA main.user_version = " + std::to_string(static_cast<int32_t>(group_)) + "; COMMIT";
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The changes stay in the log; the next write replays them.
        std::string message = sqlite3_errmsg(db_);
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        ThrowSqlite(rc, "", message.c_str());
    }
    log_->Finished(group_);
}

void SqliteDatabase::SettleOtherConnections() {
    if (gOpenGroups.load() == 0) return;
    std::lock_guard<std::mutex> registry(gRegistryMu);
    for (SqliteDatabase* other : gRegistry) {
        if (other == this || other->canonical_ != canonical_) continue;
        // Its own thread holds it only for moments. One busy in another
        // thread of the caller's commits its group on its own within the
        // span, so the wait is bounded rather than risk a deadlock.
        std::unique_lock<std::recursive_mutex> lock(other->mu_, std::defer_lock);
        int64_t deadline = MonotonicNs() + 5 * kGroupSpanMs * kMs;
        while (!lock.try_lock() && MonotonicNs() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!lock.owns_lock() || !other->groupOpen_) continue;
        try {
            other->CommitGroup();
        } catch (JetError&) {
        }
    }
}

void SqliteDatabase::SettleForRead() {
    SettleOtherConnections();
    if (!log_ || log_->Used() == 0 || groupOpen_ || log_->WriterAlive()) return;
    try {
        SettleLog();
    } catch (JetError&) {
        // The read goes on; the next write reports what keeps the log.
    }
}

void SqliteDatabase::FlusherLoop() {
    auto lock = Lock();
    while (!stopping_) {
        if (!groupOpen_) {
            wake_.wait(lock);
            continue;
        }
        int64_t wait = groupStart_ + kGroupSpanMs * kMs - MonotonicNs();
        if (wait > 0) {
            wake_.wait_for(lock, std::chrono::nanoseconds(wait));
            continue;
        }
        try {
            CommitGroup();
        } catch (JetError&) {
            // Replayed from the log by the next write.
        }
    }
}

}  // namespace jet
