/*
 * Walks, reads and changes the records of one source by row id. A position is an index into keys_,
 * which LoadKeysTo fills on demand; LoadRow turns the current position into a row by way of Seek,
 * and GetValue takes a field from it. Changes go through a buffer: Edit or AddNew fills it,
 * SetValue marks fields dirty, and Update writes those fields. Before a write, RunWrite has the
 * database quiesce its cursors, so rows loaded earlier must be sought again. Deleted records keep
 * their place in keys_, which keeps bookmarks valid until Requery.
 */
#include "platform/jet/sqlite/cursor.h"

#include "platform/jet/sql/jet_values.h"

namespace jet {

// The destructor does not run for an object whose constructor throws, so the source is released by
// hand when the keys cannot be read. Registration comes after that, so the database does not hold
// a pointer to a cursor that failed to open.
SqliteCursor::SqliteCursor(std::shared_ptr<SqliteDatabase> db, const std::string& source)
    : db_(std::move(db)), sourceText_(source) {
    source_ = db_->OpenSource(source);
    try {
        LoadKeys();
    } catch (...) {
        db_->ReleaseSource(source_);
        throw;
    }
    db_->Register(this);
    pos_ = 0;
    if (!keys_.Empty()) Reached(0);
}

SqliteCursor::~SqliteCursor() { Close(); }

// May be called again, and the destructor does so. Statements go before the source they read is
// released. After Detach the database is no longer touched.
void SqliteCursor::Close() {
    DiscardEdit();
    FinalizeStatements();
    if (db_ && !detached_) {
        db_->Unregister(this);
        db_->ReleaseSource(source_);
    }
    detached_ = true;
}

void SqliteCursor::Detach() {
    FinalizeStatements();
    detached_ = true;
}

// Loading all keys also finalizes keyScan_, which is why it is missing from the loops. The other
// statements are only reset, to be used again, and the cleared flags force a new seek.
void SqliteCursor::ReleaseStatements() {
    LoadAllKeys();
    for (sqlite3_stmt* s : {wide_.stmt, narrow_.stmt, delete_})
        if (s) sqlite3_reset(s);
    // A reset keeps the bound values, so the write that Update or Delete has just bound is still
    // ready when RunWrite steps it.
    for (auto& w : writes_) sqlite3_reset(w.stmt);
    for (Scan* scan : {&wide_, &narrow_}) scan->active = scan->loaded = false;
}

void SqliteCursor::FinalizeStatements() {
    for (sqlite3_stmt** s : {&keyScan_, &wide_.stmt, &narrow_.stmt, &delete_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    for (auto& w : writes_) sqlite3_finalize(w.stmt);
    writes_.clear();
    for (Scan* scan : {&wide_, &narrow_}) scan->active = scan->loaded = false;
    narrowField_ = -1;
}

// Update lists changed fields in ascending order, so the same set of fields finds the same
// statement. Fields 0 and 2 give parameters ?1 and ?2, and an UPDATE takes the row id as ?3.
sqlite3_stmt* SqliteCursor::WriteStatement(bool insert, const std::vector<size_t>& fields) {
    for (auto& w : writes_) {
        if (w.insert == insert && w.fields == fields) {
            sqlite3_reset(w.stmt);
            sqlite3_clear_bindings(w.stmt);
            return w.stmt;
        }
    }
    std::string sql;
    if (insert) {
        sql = "INSERT INTO " + source_.table;
        // SQL has no INSERT with an empty column list; this is a new record in which nothing was
        // set.
        if (fields.empty()) {
            sql += " DEFAULT VALUES";
        } else {
            std::string names, params;
            for (size_t k = 0; k < fields.size(); ++k) {
                names += (k ? ", " : "") + QuoteName(source_.columns[fields[k]]);
                params += (k ? ", ?" : "?") + std::to_string(k + 1);
            }
            sql += " (" + names + ") VALUES (" + params + ")";
        }
    } else {
        sql = "UPDATE " + source_.table + " SET ";
        for (size_t k = 0; k < fields.size(); ++k)
            sql += (k ? ", " : "") + QuoteName(source_.columns[fields[k]]) + " = ?" + std::to_string(k + 1);
        sql += " WHERE rowid = ?" + std::to_string(fields.size() + 1);
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_->Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        db_->ThrowSqlite(rc);
    }
    // At most eight shapes are kept. The one prepared first goes, however recently it was used.
    if (writes_.size() >= 8) {
        sqlite3_finalize(writes_.front().stmt);
        writes_.erase(writes_.begin());
    }
    writes_.push_back({fields, insert, stmt});
    return stmt;
}

// When the slot is filled, sql is ignored, so a slot must serve one text only. Requery may change
// the table name and therefore empties the slots first.
sqlite3_stmt* SqliteCursor::Prepare(sqlite3_stmt** slot, const std::string& sql) {
    if (*slot) {
        sqlite3_reset(*slot);
        sqlite3_clear_bindings(*slot);
        return *slot;
    }
    int rc = sqlite3_prepare_v3(db_->Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, slot, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(*slot);
        *slot = nullptr;
        db_->ThrowSqlite(rc);
    }
    return *slot;
}

void SqliteCursor::RunWrite(sqlite3_stmt* stmt) {
    // The rows that cursors have read may be the ones written, and outside
    // a transaction the write commits only when no read is active.
    db_->QuiesceCursors();
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        // Resetting the statement replaces SQLite's message: keep the write's.
        std::string message = sqlite3_errmsg(db_->Handle());
        sqlite3_reset(stmt);
        db_->ThrowSqlite(rc, "", message.c_str());
    }
    sqlite3_reset(stmt);
}

void SqliteCursor::Require() const {
    if (detached_ || db_->IsClosed()) Fail(kErrObjectInvalid);
}

// The keys are read as the cursor reaches them, by one statement kept
// active from the open on: SQLite's read transaction lasts as long as it
// does, so every key comes from the snapshot of the open, as if all were
// read there. Before any write of the connection the rest are read and the
// statement let go (ReleaseStatements).
void SqliteCursor::LoadKeys() {
    // Requery comes here too, so counts and marks start afresh. The caller sets pos_ afterwards.
    keys_.Clear();
    deleted_.clear();
    originalCount_ = added_ = deletedCount_ = 0;
    maxReached_ = -1;
    lastModified_ = -1;
    sqlite3_finalize(keyScan_);
    keyScan_ = nullptr;
    std::string sql = "SELECT rowid FROM " + source_.table;
    int rc = sqlite3_prepare_v2(db_->Handle(), sql.c_str(), -1, &keyScan_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(keyScan_);
        keyScan_ = nullptr;
        db_->ThrowSqlite(rc);
    }
    LoadKeysTo(0);
}

// Eof compares pos_ with the keys read so far, so a forward move must call this before it
// compares; otherwise the last key read would pass for the last record. With SIZE_MAX the loop
// runs until the scan ends.
void SqliteCursor::LoadKeysTo(size_t index) {
    while (keyScan_ && keys_.Size() <= index) {
        int rc = sqlite3_step(keyScan_);
        if (rc == SQLITE_ROW) {
            keys_.PushBack(sqlite3_column_int64(keyScan_, 0));
            ++originalCount_;
            continue;
        }
        sqlite3_finalize(keyScan_);
        keyScan_ = nullptr;
        if (rc != SQLITE_DONE) db_->ThrowSqlite(rc);
    }
}

long SqliteCursor::TotalCount() const {
    // Reading the rest of the keys changes no answer: they are the open's.
    const_cast<SqliteCursor*>(this)->LoadAllKeys();
    return static_cast<long>(keys_.Size()) - deletedCount_;
}

// Counts the original records reached, plus those added, less those deleted. With 10 originals,
// position 3 reached, 2 added and 1 deleted: 4 + 2 - 1 = 5. Added keys lie behind the originals,
// so the minimum keeps them from being counted twice once position 10 or 11 is reached.
long SqliteCursor::RecordCount() const {
    long reached = std::min(maxReached_ + 1, originalCount_);
    return reached + added_ - deletedCount_;
}

void SqliteCursor::Reached(long pos) {
    if (pos > maxReached_) maxReached_ = pos;
}

// The pending record's values are let go; the buffer keeps its size for the
// next one (it holds values only in an edit mode).
void SqliteCursor::DiscardEdit() {
    if (editMode_ != 0)
        for (auto& v : buffer_) VariantClear(&v);
    editMode_ = 0;
}

void SqliteCursor::MoveTo(long pos) {
    DiscardEdit();  // a pending change is dropped by any move
    pos_ = pos;
    wide_.loaded = narrow_.loaded = false;
    // What this record read tells how the next is read.
    if (rowField_ != -1) walkField_ = rowField_ >= 0 ? rowField_ : -1;
    rowField_ = -1;
    if (pos >= 0 && pos < static_cast<long>(keys_.Size())) Reached(pos);
}

void SqliteCursor::MoveFirst() {
    Require();
    long p = 0;
    LoadKeysTo(0);
    while (p < static_cast<long>(keys_.Size()) && IsDeleted(p)) LoadKeysTo(static_cast<size_t>(++p));
    // Failing before MoveTo leaves the position and a pending edit as they were.
    if (p >= static_cast<long>(keys_.Size())) Fail(kErrNoCurrentRecord);
    MoveTo(p);
}

void SqliteCursor::MoveLast() {
    Require();
    LoadAllKeys();
    long p = static_cast<long>(keys_.Size()) - 1;
    while (p >= 0 && IsDeleted(p)) --p;
    if (p < 0) Fail(kErrNoCurrentRecord);
    // The last keys may be deleted ones that p has passed over. With 5 keys and the last two
    // deleted, p is 2; MoveTo alone would make RecordCount 3 - 2 = 1, while this line makes it 5 -
    // 2 = 3.
    maxReached_ = static_cast<long>(keys_.Size()) - 1;
    MoveTo(p);
}

void SqliteCursor::MoveNext() {
    Require();
    // Moving on from the last record is allowed and ends at Eof; only a further move fails.
    if (Eof() || keys_.Empty()) Fail(kErrNoCurrentRecord);
    long p = pos_ + 1;
    LoadKeysTo(static_cast<size_t>(p));
    while (p < static_cast<long>(keys_.Size()) && IsDeleted(p)) LoadKeysTo(static_cast<size_t>(++p));
    MoveTo(p);
}

// From the first record this goes to -1, which is Bof. Keys before pos_ have been read already, so
// none are loaded.
void SqliteCursor::MovePrevious() {
    Require();
    if (pos_ < 0 || keys_.Empty()) Fail(kErrNoCurrentRecord);
    long p = pos_ - 1;
    while (p >= 0 && IsDeleted(p)) --p;
    MoveTo(p);
}

void SqliteCursor::RequireCurrent() const {
    Require();
    if (pos_ < 0 || pos_ >= static_cast<long>(keys_.Size())) Fail(kErrNoCurrentRecord);
    if (IsDeleted(pos_)) Fail(kErrRecordDeleted);
}

// The statements run upward by row id. Standing on 10 and wanting 12, a step or two reach it;
// wanting 500, four steps are tried and then the statement is reset and bound to 500.
bool SqliteCursor::Seek(Scan* scan, int64_t key) {
    // Step forward a little when the record lies just ahead (a walk in key
    // order); seek otherwise.
    for (int ahead = 0; scan->active && scan->row < key && ahead < 4; ++ahead) {
        int rc = sqlite3_step(scan->stmt);
        if (rc != SQLITE_ROW) {
            sqlite3_reset(scan->stmt);
            scan->active = false;
            if (rc != SQLITE_DONE) db_->ThrowSqlite(rc);
            break;
        }
        scan->row = sqlite3_column_int64(scan->stmt, 0);
    }
    if (!scan->active || scan->row != key) {
        sqlite3_reset(scan->stmt);
        CheckBind(sqlite3_bind_int64(scan->stmt, 1, key));
        int rc = sqlite3_step(scan->stmt);
        if (rc != SQLITE_ROW) {
            sqlite3_reset(scan->stmt);
            scan->active = false;
            if (rc == SQLITE_DONE) return false;  // deleted by someone else
            db_->ThrowSqlite(rc);
        }
        scan->active = true;
        scan->row = sqlite3_column_int64(scan->stmt, 0);
        // The statement asks for row ids from key upward, so a missing key lands on the next row.
        // The scan stays active there, where the following record may find it.
        if (scan->row != key) return false;
    }
    scan->loaded = true;
    return true;
}

// If a walk reads only field 3, the first record uses the wide scan; MoveTo then sets walkField_
// to 3 and the second record uses the narrow one. Reading field 5 there as well turns rowField_ to
// -2 and brings in the wide scan.
SqliteCursor::Scan* SqliteCursor::LoadRow(int field) {
    // The narrow scan serves a field read alone on this record, as on the
    // one before; any other read takes the wide one.
    bool narrow = field >= 0 && field == walkField_ && field == rowField_;
    Scan* scan = narrow ? &narrow_ : &wide_;
    if (scan->loaded) return scan;
    // The narrow statement names its one column in its text, so another field needs a new
    // statement.
    if (narrow && narrowField_ != field) {
        sqlite3_finalize(narrow_.stmt);
        narrow_ = Scan{};
        narrowField_ = -1;
    }
    if (scan->stmt == nullptr) {
        std::string sql = "SELECT rowid";
        if (narrow) {
            sql += ", " + QuoteName(source_.columns[static_cast<size_t>(field)]);
        } else {
            for (const auto& c : source_.columns) sql += ", " + QuoteName(c);
        }
        sql += " FROM " + source_.table + " WHERE rowid >= ?1 ORDER BY rowid";
        int rc = sqlite3_prepare_v3(db_->Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &scan->stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(scan->stmt);
            scan->stmt = nullptr;
            db_->ThrowSqlite(rc);
        }
        if (narrow) narrowField_ = field;
    }
    return Seek(scan, keys_.At(static_cast<size_t>(pos_))) ? scan : nullptr;
}

void SqliteCursor::GetValue(int field, VARIANT* out) {
    Require();
    if (field < 0 || field >= static_cast<int>(source_.fields.size())) Fail(kErrItemNotFound);
    // This comes before the check for a current record, because a record being added has no
    // position yet.
    if (editMode_ != 0) {
        VariantCopy(out, &buffer_[static_cast<size_t>(field)]);
        return;
    }
    RequireCurrent();
    // Set before LoadRow, which compares it with field to choose the scan.
    rowField_ = rowField_ == -1 || rowField_ == field ? field : -2;
    Scan* scan = LoadRow(field);
    if (scan == nullptr) Fail(kErrRecordDeleted);
    // Column 0 is the row id, so field 0 is column 1 of the wide scan; the narrow scan has its
    // only field there.
    ColumnToVariant(scan->stmt, scan == &narrow_ ? 1 : field + 1, source_.fields[static_cast<size_t>(field)].type, out);
}

// The source's own error takes precedence over the general one, and an ISAM update error is turned
// into its counterpart for deleting.
void SqliteCursor::RequireWritable(bool deleting) const {
    if (source_.updatable) return;
    long error = source_.readOnlyError ? source_.readOnlyError : kErrReadOnly;
    if (deleting && error == kErrIsamCannotUpdate) error = kErrIsamCannotDelete;
    Fail(error);
}

void SqliteCursor::SetValue(int field, const VARIANT& value) {
    Require();
    if (field < 0 || field >= static_cast<int>(source_.fields.size())) Fail(kErrItemNotFound);
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    const FieldInfo& f = source_.fields[static_cast<size_t>(field)];
    VARIANT converted;
    // Converting into a local first keeps the old value if the conversion throws. The slot then
    // takes over what converted holds, so converted must not be cleared.
    CoerceToField(value, f.type, f.size, f.name, &converted);
    VARIANT& slot = buffer_[static_cast<size_t>(field)];
    VariantClear(&slot);
    slot = converted;
    dirty_[static_cast<size_t>(field)] = 1;
}

// A field without a usable default shows Null but is not marked dirty, so the INSERT leaves it
// out. Booleans cannot be Null here: they start as False and are written. pos_ does not change.
void SqliteCursor::AddNew() {
    Require();
    RequireWritable(false);
    DiscardEdit();
    buffer_.resize(source_.fields.size());
    dirty_.assign(source_.fields.size(), 0);
    for (size_t i = 0; i < source_.fields.size(); ++i) {
        const FieldInfo& f = source_.fields[i];
        VariantInit(&buffer_[i]);
        if (!f.defaultValue.empty() && EvaluateDefault(f.defaultValue, f.type, &buffer_[i])) {
            dirty_[i] = 1;
        } else {
            buffer_[i].vt = f.type == kBoolean ? VT_BOOL : VT_NULL;
            buffer_[i].boolVal = VARIANT_FALSE;
            if (f.type == kBoolean) dirty_[i] = 1;
        }
    }
    editMode_ = 2;
}

void SqliteCursor::Edit() {
    Require();
    RequireWritable(false);
    RequireCurrent();
    DiscardEdit();
    // Marks the whole record as read, so that the next one is not taken for part of a walk over
    // one field.
    rowField_ = -2;
    Scan* scan = LoadRow(-1);
    if (scan == nullptr) Fail(kErrRecordDeleted);
    buffer_.resize(source_.fields.size());
    dirty_.assign(source_.fields.size(), 0);
    for (size_t i = 0; i < source_.fields.size(); ++i)
        ColumnToVariant(scan->stmt, static_cast<int>(i) + 1, source_.fields[i].type, &buffer_[i]);
    editMode_ = 1;
}

void SqliteCursor::Update() {
    Require();
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    changed_.clear();
    for (size_t i = 0; i < dirty_.size(); ++i)
        if (dirty_[i]) changed_.push_back(i);
    // An Edit that set nothing ends without a write, and lastModified_ stays. An AddNew that set
    // nothing still inserts a record.
    if (editMode_ == 1 && changed_.empty()) {
        DiscardEdit();
        return;
    }
    sqlite3_stmt* stmt = WriteStatement(editMode_ == 2, changed_);
    // The values are bound where they lie, not copied again: a long memo
    // costs its size once more here, not twice.
    if (values_.size() < changed_.size()) values_.resize(changed_.size());
    // Runs on success and on a throw alike, so the kept statement does not go on pointing at
    // values_. Strings with room for more than 65536 bytes give it back; clear() would keep the
    // memory.
    struct Unbind {
        sqlite3_stmt* stmt;
        std::vector<SqlValue>& values;
        ~Unbind() {
            sqlite3_clear_bindings(stmt);
            for (SqlValue& v : values)
                if (v.bytes.capacity() > (1 << 16)) std::string().swap(v.bytes);
        }
    } unbind{stmt, values_};
    // values_ has its full size by now; growing it in this loop could move strings that are
    // already bound.
    for (size_t k = 0; k < changed_.size(); ++k) {
        ToSqlValue(buffer_[changed_[k]], &values_[k]);
        BindSqlValue(stmt, static_cast<int>(k + 1), values_[k]);
    }
    if (editMode_ == 1)
        CheckBind(sqlite3_bind_int64(stmt, static_cast<int>(changed_.size() + 1), keys_.At(static_cast<size_t>(pos_))));
    // On failure the pending record and the edit mode stay, for a retry or
    // CancelUpdate.
    RunWrite(stmt);
    if (editMode_ == 2) {
        LoadAllKeys();  // done by RunWrite already: the new key follows them
        keys_.PushBack(sqlite3_last_insert_rowid(db_->Handle()));
        ++added_;
        // The new record's position is its bookmark. The cursor itself stays where it was.
        lastModified_ = static_cast<long>(keys_.Size()) - 1;
    } else {
        lastModified_ = pos_;
    }
    DiscardEdit();
}

void SqliteCursor::CancelUpdate() {
    Require();
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    DiscardEdit();
}

void SqliteCursor::Delete() {
    Require();
    RequireWritable(true);
    RequireCurrent();
    DiscardEdit();
    sqlite3_stmt* stmt = Prepare(&delete_, "DELETE FROM " + source_.table + " WHERE rowid = ?1");
    CheckBind(sqlite3_bind_int64(stmt, 1, keys_.At(static_cast<size_t>(pos_))));
    RunWrite(stmt);
    // Only marked after the write succeeded. The key stays in keys_, so later positions do not
    // shift, and pos_ still names the deleted record until a move.
    deleted_.insert(pos_);
    ++deletedCount_;
    wide_.loaded = narrow_.loaded = false;
}

void SqliteCursor::Requery() {
    Require();
    DiscardEdit();
    FinalizeStatements();
    // Only a temporary source is opened anew; for the others, reading the keys again is enough.
    // The statements on it were finalized above, before its release.
    if (source_.temporary) {
        // The query runs again.
        db_->ReleaseSource(source_);
        source_ = db_->OpenSource(sourceText_);
    }
    LoadKeys();
    pos_ = 0;
    if (!keys_.Empty()) Reached(0);
}

uint32_t SqliteCursor::Bookmark() const {
    RequireCurrent();
    return static_cast<uint32_t>(pos_);
}

void SqliteCursor::SetBookmark(uint32_t bookmark) {
    Require();
    // A bookmark may lie beyond the keys read so far, so they are read up to it before it is
    // judged invalid.
    LoadKeysTo(bookmark);
    if (bookmark >= keys_.Size() || IsDeleted(static_cast<long>(bookmark))) Fail(kErrInvalidBookmark);
    MoveTo(static_cast<long>(bookmark));
}

}  // namespace jet
