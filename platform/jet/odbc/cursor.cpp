/*
 * Keeps a cursor over one server table by its keys: loading reads the key of each record, and
 * whole records are fetched by key, a batch at a time, when a position is first read. A table
 * without a key is read whole and cannot be changed. Positions index keys_ or rows_ and stay put
 * until the next Load, since deleted records are only marked and added ones go to the end;
 * bookmarks depend on that. AddNew or Edit opens a pending record, SetValue fills it and Update
 * writes it, while any move drops it.
 */
#include "platform/jet/odbc/cursor.h"

#include <algorithm>
#include <cstdio>

#include "platform/jet/sql/jet_values.h"

namespace jet::odbc {
namespace {

// Doubles inner quotes, so that a"b becomes "a""b" and a name cannot end its own quoting.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The most records one ReadAhead asks for. Each takes one parameter per key column, so a key of
// three columns sends up to 300; servers limit that number.
constexpr long kBatch = 100;

// A key value as text that tells keys apart (for matching the records of a
// batch to their positions).
std::string KeyText(const VARIANT& v) {
    char buf[40];
    switch (v.vt) {
        case VT_UI1: return std::to_string(v.bVal);
        case VT_I2: return std::to_string(v.iVal);
        case VT_I4: return std::to_string(v.lVal);
        case VT_I8: return std::to_string(v.llVal);
        case VT_CY: return std::to_string(v.cyVal.int64);
        case VT_BOOL: return v.boolVal ? "1" : "0";
        // Nine significant digits tell any two floats apart, and the 17 below any two doubles.
        case VT_R4: std::snprintf(buf, sizeof buf, "%.9g", v.fltVal); return buf;
        case VT_R8: case VT_DATE: std::snprintf(buf, sizeof buf, "%.17g", v.vt == VT_R8 ? v.dblVal : v.date); return buf;
        case VT_DECIMAL: return DecimalToText(v.decVal);
        case VT_BSTR: return Utf8FromBstr(v.bstrVal);
        case VT_ARRAY | VT_UI1: {
            ULONG n = v.parray ? v.parray->rgsabound[0].cElements : 0;
            return std::string(n ? static_cast<const char*>(v.parray->pvData) : "", n);
        }
        default: return "";
    }
}

// Each part carries its length, so that ("a", "bc") gives "1:a2:bc" and ("ab", "c") gives
// "2:ab1:c"; simply joined, both would be "abc".
std::string KeyText(const Row& key) {
    std::string out;
    for (const Value& v : key) {
        std::string part = KeyText(v.v);
        out += std::to_string(part.size()) + ":" + part;
    }
    return out;
}

}  // namespace

OdbcCursor::OdbcCursor(std::shared_ptr<OdbcDatabase> db, OdbcDatabase::TableDescription table)
    : db_(std::move(db)), table_(std::move(table)), name_(table_.name.Shown()), keyed_(!table_.key.empty()) {
    for (const ServerColumn& c : table_.columns) fields_.push_back(c.field);
    Load();
}

std::string OdbcCursor::ColumnList(const std::vector<int>& columns) const {
    std::string out;
    for (size_t k = 0; k < columns.size(); ++k)
        out += (k ? ", " : "") + Quote(table_.columns[static_cast<size_t>(columns[k])].field.name);
    return out;
}

// Appends its values to params. Markers are matched by position, so the values for markers earlier
// in the statement have to be in params already.
std::string OdbcCursor::KeyCondition(const Row& key, std::vector<Param>* params) const {
    std::string out;
    for (size_t k = 0; k < table_.key.size(); ++k) {
        const ServerColumn& c = table_.columns[static_cast<size_t>(table_.key[k])];
        out += (k ? " AND " : "") + Quote(c.field.name) + " = ?";
        params->push_back(ToParam(key[k].v, c));
    }
    return out;
}

void OdbcCursor::Load() {
    keys_.clear();
    rows_.clear();
    deleted_.clear();
    std::vector<int> all;
    for (size_t i = 0; i < table_.columns.size(); ++i) all.push_back(static_cast<int>(i));
    const std::vector<int>& read = keyed_ ? table_.key : all;
    Statement s(db_->Server());
    std::string sql = "SELECT " + ColumnList(read) + " FROM " + table_.name.Quoted();
    // Without a key there is no ORDER BY, and the records come in whatever order the server gives.
    if (keyed_) sql += " ORDER BY " + ColumnList(table_.key);
    s.ExecuteDirect(sql);
    std::vector<Row>& into = keyed_ ? keys_ : rows_;
    while (s.Fetch()) {
        Row r(read.size());
        for (size_t k = 0; k < read.size(); ++k)
            ReadValue(s, static_cast<int>(k + 1), table_.columns[static_cast<size_t>(read[k])], &r[k].v);
        into.push_back(std::move(r));
    }
    originalCount_ = Size();
    added_ = deletedCount_ = 0;
    maxReached_ = -1;
    lastModified_ = -1;
    pos_ = 0;
    rowLoaded_ = false;
    ahead_.clear();
    gone_.clear();
    // The cursor starts on the first record, which therefore counts as reached.
    if (Size() > 0) maxReached_ = 0;
}

void OdbcCursor::Require() const {
    if (closed_ || db_->IsClosed()) Fail(kErrObjectInvalid);
}

// Delete leaves pos_ on the deleted record, so until the next move this fails with the deleted
// error.
void OdbcCursor::RequireCurrent() const {
    Require();
    if (pos_ < 0 || pos_ >= Size()) Fail(kErrNoCurrentRecord);
    if (deleted_.count(pos_)) Fail(kErrRecordDeleted);
}

// Without a key no WHERE could single out the record to change.
void OdbcCursor::RequireWritable() const {
    if (!keyed_ || db_->ReadOnly()) Fail(kErrReadOnly);
}

// Counts the records reached so far, not all of them. With 50 loaded and position 9 reached it
// gives 10; one added makes 11. The cap keeps added records from counting twice: at position 50,
// on the added one, it is min(51, 50) + 1 = 51.
long OdbcCursor::RecordCount() const {
    return std::min(maxReached_ + 1, originalCount_) + added_ - deletedCount_;
}

void OdbcCursor::DiscardEdit() {
    buffer_.clear();
    dirty_.clear();
    editMode_ = 0;
}

// pos may also be -1 or Size(), before the first or after the last record. A batch runs forward
// from where it was read, so only MoveNext asks to keep it.
void OdbcCursor::MoveTo(long pos, bool keepAhead) {
    DiscardEdit();
    pos_ = pos;
    rowLoaded_ = false;
    if (!keepAhead) {
        ahead_.clear();
        gone_.clear();
    }
    if (pos >= 0 && pos < Size()) maxReached_ = std::max(maxReached_, pos);
}

void OdbcCursor::MoveFirst() {
    Require();
    long p = 0;
    while (p < Size() && deleted_.count(p)) ++p;
    if (p >= Size()) Fail(kErrNoCurrentRecord);
    MoveTo(p);
}

void OdbcCursor::MoveLast() {
    Require();
    long p = Size() - 1;
    while (p >= 0 && deleted_.count(p)) --p;
    if (p < 0) Fail(kErrNoCurrentRecord);
    // Set here because MoveTo would stop at the last undeleted record. Of 10 records with the last
    // one deleted, p is 8; counting from there gives 9 - 1 = 8 instead of 10 - 1 = 9.
    maxReached_ = Size() - 1;
    MoveTo(p);
}

void OdbcCursor::MoveNext() {
    Require();
    if (Eof() || Size() == 0) Fail(kErrNoCurrentRecord);
    long p = pos_ + 1;
    while (p < Size() && deleted_.count(p)) ++p;
    // Stepping off the last record is no error: p is then Size() and MoveTo accepts it.
    MoveTo(p, true);
}

void OdbcCursor::MovePrevious() {
    Require();
    if (pos_ < 0 || Size() == 0) Fail(kErrNoCurrentRecord);
    long p = pos_ - 1;
    while (p >= 0 && deleted_.count(p)) --p;
    MoveTo(p);
}

bool OdbcCursor::LoadRow() {
    if (rowLoaded_) return true;
    if (!keyed_) {
        row_ = rows_[static_cast<size_t>(pos_)];
        rowLoaded_ = true;
        return true;
    }
    // A position in neither set has not been looked up yet. gone_ keeps a record known to be
    // missing from being asked for again.
    if (!ahead_.count(pos_) && !gone_.count(pos_)) ReadAhead(pos_);
    auto it = ahead_.find(pos_);
    if (it == ahead_.end()) return false;  // deleted by someone else
    row_ = std::move(it->second);
    ahead_.erase(it);
    rowLoaded_ = true;
    return true;
}

// Looks up pos and the undeleted positions after it with one query, and files each under ahead_ or
// gone_. pos itself is always in the batch, so the caller gets an answer for it and the IN list is
// not empty.
void OdbcCursor::ReadAhead(long pos) {
    ahead_.clear();
    gone_.clear();
    std::vector<long> batch;
    for (long p = pos; p < Size() && static_cast<long>(batch.size()) < kBatch; ++p)
        if (p == pos || !deleted_.count(p)) batch.push_back(p);
    std::vector<int> all;
    for (size_t i = 0; i < table_.columns.size(); ++i) all.push_back(static_cast<int>(i));
    // WHERE k IN (?, …), or (k1, k2) IN ((?, ?), …) for a key of several columns.
    std::vector<Param> params;
    std::string one = table_.key.size() == 1 ? "?" : "(";
    // For a key of two columns this builds "(?, ?)"; a batch of three then gives "(?, ?), (?, ?),
    // (?, ?)". A single column keeps the plain "?".
    for (size_t k = 0; table_.key.size() > 1 && k < table_.key.size(); ++k) one += k ? ", ?" : "?";
    if (table_.key.size() > 1) one += ")";
    std::string in;
    for (long p : batch) {
        in += in.empty() ? one : ", " + one;
        const Row& key = keys_[static_cast<size_t>(p)];
        for (size_t k = 0; k < table_.key.size(); ++k)
            params.push_back(ToParam(key[k].v, table_.columns[static_cast<size_t>(table_.key[k])]));
    }
    std::string keys = table_.key.size() == 1 ? ColumnList(table_.key) : "(" + ColumnList(table_.key) + ")";
    Statement s(db_->Server());
    s.ExecuteDirect("SELECT " + ColumnList(all) + " FROM " + table_.name.Quoted() + " WHERE " + keys + " IN (" + in +
                        ")",
                    params);
    // The server may return the rows in any order, so they are matched to positions by key text.
    std::unordered_map<std::string, Row> found;
    while (s.Fetch()) {
        Row r(table_.columns.size());
        for (size_t i = 0; i < table_.columns.size(); ++i)
            ReadValue(s, static_cast<int>(i + 1), table_.columns[i], &r[i].v);
        Row key;
        for (int k : table_.key) key.push_back(r[static_cast<size_t>(k)]);
        found.emplace(KeyText(key), std::move(r));
    }
    for (long p : batch) {
        auto it = found.find(KeyText(keys_[static_cast<size_t>(p)]));
        if (it == found.end()) {
            // The position stays in the keyset and moves do not skip it; reading it reports the
            // record as deleted.
            gone_.insert(p);
        } else {
            ahead_.emplace(p, std::move(it->second));
            found.erase(it);
        }
    }
}

void OdbcCursor::GetValue(int field, VARIANT* out) {
    Require();
    if (field < 0 || field >= static_cast<int>(fields_.size())) Fail(kErrItemNotFound);
    // Comes before RequireCurrent because a new record can be filled and read with no current one.
    if (editMode_ != 0) {
        VariantCopy(out, &buffer_[static_cast<size_t>(field)].v);
        return;
    }
    RequireCurrent();
    if (!LoadRow()) Fail(kErrRecordDeleted);
    VariantCopy(out, &row_[static_cast<size_t>(field)].v);
}

void OdbcCursor::SetValue(int field, const VARIANT& value) {
    Require();
    if (field < 0 || field >= static_cast<int>(fields_.size())) Fail(kErrItemNotFound);
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    // Converted into a local first, so a value that cannot be converted leaves the pending record
    // as it was.
    Value converted;
    CoerceValue(value, table_.columns[static_cast<size_t>(field)], &converted.v);
    buffer_[static_cast<size_t>(field)] = std::move(converted);
    dirty_[static_cast<size_t>(field)] = 1;
}

void OdbcCursor::AddNew() {
    Require();
    RequireWritable();
    DiscardEdit();
    buffer_.assign(fields_.size(), Value());
    dirty_.assign(fields_.size(), 0);
    // These starting values are only what GetValue shows; dirty_ stays 0, so Update does not send
    // them.
    for (size_t i = 0; i < fields_.size(); ++i) {
        // Fields not set take the server's defaults.
        buffer_[i].v.vt = fields_[i].type == kBoolean ? VT_BOOL : VT_NULL;
        buffer_[i].v.boolVal = VARIANT_FALSE;
    }
    editMode_ = 2;
}

void OdbcCursor::Edit() {
    Require();
    RequireWritable();
    RequireCurrent();
    DiscardEdit();
    // The record as the server has it now, not as read ahead.
    rowLoaded_ = false;
    ahead_.clear();
    gone_.clear();
    if (!LoadRow()) Fail(kErrRecordDeleted);
    buffer_ = row_;
    dirty_.assign(fields_.size(), 0);
    editMode_ = 1;
}

void OdbcCursor::Update() {
    Require();
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    std::vector<int> changed;
    for (size_t i = 0; i < dirty_.size(); ++i)
        if (dirty_[i]) changed.push_back(static_cast<int>(i));
    // An UPDATE with nothing to set would not be valid SQL. A new record goes on even so and is
    // inserted with defaults alone.
    if (editMode_ == 1 && changed.empty()) {
        DiscardEdit();
        return;
    }
    std::vector<Param> params;
    for (int i : changed) params.push_back(ToParam(buffer_[static_cast<size_t>(i)].v, table_.columns[static_cast<size_t>(i)]));
    // On failure the pending record and the edit mode stay, for a retry or
    // CancelUpdate; the server keeps nothing of the attempt.
    if (editMode_ == 2) {
        std::string sql = "INSERT INTO " + table_.name.Quoted();
        if (changed.empty()) {
            sql += " DEFAULT VALUES";
        } else {
            sql += " (" + ColumnList(changed) + ") VALUES (";
            for (size_t k = 0; k < changed.size(); ++k) sql += k ? ", ?" : "?";
            sql += ")";
        }
        // The server may have made up the key itself, and the cursor needs it to find the record
        // again.
        sql += " RETURNING " + ColumnList(table_.key);
        Row key(table_.key.size());
        db_->Write([&] {
            Statement s(db_->Server());
            s.ExecuteDirect(sql, params);
            if (!s.Fetch()) Fail(kErrOdbcCallFailed);
            for (size_t k = 0; k < table_.key.size(); ++k)
                ReadValue(s, static_cast<int>(k + 1), table_.columns[static_cast<size_t>(table_.key[k])], &key[k].v);
        });
        // Goes to the end whatever its key, so existing positions and bookmarks hold. pos_ does
        // not move; lastModified_ tells where the new record is.
        keys_.push_back(std::move(key));
        ahead_.clear();
        gone_.clear();
        ++added_;
        lastModified_ = Size() - 1;
    } else {
        std::string sql = "UPDATE " + table_.name.Quoted() + " SET ";
        for (size_t k = 0; k < changed.size(); ++k)
            sql += (k ? ", " : "") + Quote(fields_[static_cast<size_t>(changed[k])].name) + " = ?";
        Row& key = keys_[static_cast<size_t>(pos_)];
        // The WHERE uses the key as last known, since buffer_ may hold a new one, and its values
        // follow those of SET. Columns that were not set keep what the server has.
        sql += " WHERE " + KeyCondition(key, &params);
        db_->Write([&] {
            Statement s(db_->Server());
            s.ExecuteDirect(sql, params);
            // No row touched means the record is gone. Failing inside the callback lets Write see
            // the failure.
            if (s.RowCount() == 0) Fail(kErrRecordDeleted);
        });
        // Done only after the write succeeded, so a changed key is followed and a failed update
        // leaves the old one.
        for (size_t k = 0; k < table_.key.size(); ++k) key[k] = buffer_[static_cast<size_t>(table_.key[k])];
        lastModified_ = pos_;
        rowLoaded_ = false;
        ahead_.clear();
        gone_.clear();
    }
    DiscardEdit();
}

void OdbcCursor::CancelUpdate() {
    Require();
    if (editMode_ == 0) Fail(kErrUpdateWithoutEdit);
    DiscardEdit();
}

void OdbcCursor::Delete() {
    Require();
    RequireWritable();
    RequireCurrent();
    DiscardEdit();
    std::vector<Param> params;
    std::string sql = "DELETE FROM " + table_.name.Quoted() + " WHERE " +
                      KeyCondition(keys_[static_cast<size_t>(pos_)], &params);
    db_->Write([&] {
        Statement s(db_->Server());
        s.ExecuteDirect(sql, params);
        if (s.RowCount() == 0) Fail(kErrRecordDeleted);
    });
    // Marked, not erased: erasing would shift the later positions and with them the bookmarks.
    deleted_.insert(pos_);
    ++deletedCount_;
    rowLoaded_ = false;
    ahead_.clear();
    gone_.clear();
}

// Load numbers the records afresh, so bookmarks taken before may name other records afterwards.
void OdbcCursor::Requery() {
    Require();
    DiscardEdit();
    Load();
}

uint32_t OdbcCursor::Bookmark() const {
    RequireCurrent();
    return static_cast<uint32_t>(pos_);
}

void OdbcCursor::SetBookmark(uint32_t bookmark) {
    Require();
    // Refuses records deleted through this cursor; one deleted by someone else is noticed only
    // when it is read.
    if (static_cast<long>(bookmark) >= Size() || deleted_.count(static_cast<long>(bookmark))) Fail(kErrInvalidBookmark);
    MoveTo(static_cast<long>(bookmark));
}

}  // namespace jet::odbc
