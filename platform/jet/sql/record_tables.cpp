#include "platform/jet/sql/record_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <new>
#include <unordered_map>

#include "platform/jet/sql/jet_functions.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/sql_translate.h"

namespace jet {
namespace {

// A value as the result of a column, in its storage form (jet_values.h).
void ResultOf(sqlite3_context* ctx, const SqlValue& v) {
    switch (v.type) {
        case SQLITE_INTEGER: sqlite3_result_int64(ctx, v.integer); return;
        case SQLITE_FLOAT: sqlite3_result_double(ctx, v.real); return;
        case SQLITE_TEXT: sqlite3_result_text64(ctx, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8); return;
        case SQLITE_BLOB: sqlite3_result_blob64(ctx, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT); return;
        default: sqlite3_result_null(ctx); return;
    }
}

// ---- Decimal values in order ----

// A number's text ("-12.340", "1.0e+20") as sign, significant digits and
// the power of ten before the first of them (0.d1d2... x 10^exp); false
// when the text is not a number.
struct DecimalParts {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros; empty for zero
    long exp = 0;
};

bool PartsOf(std::string_view s, DecimalParts* out) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) out->negative = s[i++] == '-';
    long point = -1, count = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' && point < 0) {
            point = count;
        } else if (c >= '0' && c <= '9') {
            any = true;
            if (c == '0' && out->digits.empty()) {
                if (point >= 0) --out->exp;  // a zero after the point, before the first digit
                continue;
            }
            out->digits += c;
            if (point < 0) ++count;
        } else {
            break;
        }
    }
    if (!any) return false;
    out->exp += count;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool minus = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        long e = 0;
        size_t start = i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && e < 100000; ++i) e = e * 10 + (s[i] - '0');
        if (i == start) return false;
        out->exp += minus ? -e : e;
    }
    if (i != s.size()) return false;
    while (!out->digits.empty() && out->digits.back() == '0') out->digits.pop_back();
    if (out->digits.empty()) out->negative = false, out->exp = 0;
    return true;
}

// Orders a Decimal field's exact texts (and what they are compared with)
// by their values; a text that is no number follows every number.
int CompareDecimals(void*, int n1, const void* p1, int n2, const void* p2) {
    std::string_view a(static_cast<const char*>(p1), static_cast<size_t>(n1));
    std::string_view b(static_cast<const char*>(p2), static_cast<size_t>(n2));
    DecimalParts x, y;
    bool numberA = PartsOf(a, &x), numberB = PartsOf(b, &y);
    if (!numberA || !numberB) {
        if (numberA != numberB) return numberA ? -1 : 1;
        int text = a.compare(b);
        return (text > 0) - (text < 0);
    }
    auto sign = [](const DecimalParts& d) { return d.digits.empty() ? 0 : d.negative ? -1 : 1; };
    if (sign(x) != sign(y)) return sign(x) < sign(y) ? -1 : 1;
    int digits = x.digits.compare(y.digits);
    int magnitude = x.exp != y.exp ? (x.exp < y.exp ? -1 : 1) : (digits > 0) - (digits < 0);
    return sign(x) < 0 ? -magnitude : magnitude;
}

constexpr const char* kDecimalCollation = "JET_DECIMAL";

// ---- the virtual tables ----

// A column's declared type: SQLite's affinity for the way its values
// cross (a Decimal's exact text stays text when a statement's rows are
// copied), then the field's own type and size. Text compares without case,
// as in the engine's own tables; a Decimal's text by its value.
std::string DeclaredType(const FieldInfo& f) {
    const char* affinity = "";
    switch (f.type) {
        case kBoolean: case kByte: case kInteger: case kLong: case kDaoBigInt: affinity = "INTEGER "; break;
        case kCurrency: case kSingle: case kDouble: case kDate: affinity = "REAL "; break;
        case kBinary: case kLongBinary: affinity = "BLOB "; break;
        default: affinity = "TEXT "; break;  // text, memo, Decimal, GUID, extended Date/Time
    }
    std::string decl = affinity + std::string("JET") + std::to_string(f.type) + "_" + std::to_string(f.size);
    if (f.type == kDaoDecimal) return decl + " COLLATE " + kDecimalCollation;
    if (f.type == kText || f.type == kMemo) return decl + " COLLATE NOCASE";
    return decl;
}

struct Table : sqlite3_vtab {
    RecordTables* owner;
    size_t index;
};

// ---- equality lookups ----
//
// A virtual table has no index, so a join would read the inner table once
// for each outer row. A scan given an equality constraint on an integer or
// text column instead reads that column of every row once, keeps the rows
// by key, and visits only the rows of the key asked for. The key may be
// coarser than the comparison (text folded as NOCASE folds it); SQLite
// still checks the constraint on each row it is given, so a lookup can
// only save reads, never change a result. A value whose key is not plain
// (a real number, a text for an integer column, ...) is a full scan.

bool IsIntegerField(short type) {
    return type == kBoolean || type == kByte || type == kInteger || type == kLong || type == kDaoBigInt;
}

bool IsTextField(short type) { return type == kText || type == kMemo; }

std::string FoldedText(const char* p, size_t n) {
    std::string key = "t";
    key.reserve(n + 1);
    for (size_t i = 0; i < n; ++i) key += (p[i] >= 'A' && p[i] <= 'Z') ? static_cast<char>(p[i] - 'A' + 'a') : p[i];
    return key;
}

std::string IntegerKey(long long n) {
    std::string key(1, 'i');
    key += std::to_string(n);
    return key;
}

// The key of a field's value in the storage form SQLite is given; false
// for a Null (which equals nothing) or a value of no plain key.
bool KeyOfValue(const SqlValue& v, std::string* key) {
    switch (v.type) {
        case SQLITE_INTEGER: *key = IntegerKey(v.integer); return true;
        case SQLITE_TEXT: *key = FoldedText(v.bytes.data(), v.bytes.size()); return true;
        default: return false;
    }
}

// The key a constraint's value must have, by the field's type.
bool KeyOfConstraint(sqlite3_value* value, short type, std::string* key) {
    if (IsTextField(type)) {
        if (sqlite3_value_type(value) != SQLITE_TEXT) return false;
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        *key = FoldedText(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(value)));
        return true;
    }
    // Integer affinity: a text that reads as an integer compares as one.
    sqlite3_value* copy = sqlite3_value_dup(value);
    if (copy == nullptr) return false;
    bool integer = sqlite3_value_numeric_type(copy) == SQLITE_INTEGER;
    if (integer) *key = IntegerKey(sqlite3_value_int64(copy));
    sqlite3_value_free(copy);
    return integer;
}

struct Scan : sqlite3_vtab_cursor {
    std::shared_ptr<Cursor> cursor;
    SqlValue value;  // the last column's value, its buffer reused
    // A lookup: the rows (bookmarks) of one key, and where the scan is.
    bool lookup = false;
    const std::vector<uint32_t>* rows = nullptr;
    size_t at = 0;
    // The rows by key of the column looked up, built on first use.
    int keyed = -1;
    std::unordered_map<std::string, std::vector<uint32_t>> byKey;
    std::vector<uint32_t> one;  // the row of a rowid lookup
};

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char**) {
    auto* owner = static_cast<RecordTables*>(aux);
    if (argc < 4) return SQLITE_ERROR;
    size_t index = static_cast<size_t>(std::strtoul(argv[3], nullptr, 10));
    const RecordTables::Source& s = owner->SourceAt(index);
    std::string decl = "CREATE TABLE x(";
    for (size_t i = 0; i < s.fields.size(); ++i)
        decl += (i ? ", " : "") + QuoteName(s.fields[i].name) + " " + DeclaredType(s.fields[i]);
    decl += ")";
    int rc = sqlite3_declare_vtab(db, decl.c_str());
    if (rc != SQLITE_OK) return rc;
    // A writer's failed record may be skipped by OR IGNORE (Write).
    sqlite3_vtab_config(db, SQLITE_VTAB_CONSTRAINT_SUPPORT, 1);
    auto* t = new Table();
    t->owner = owner;
    t->index = index;
    *out = t;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* v) {
    delete static_cast<Table*>(v);
    return SQLITE_OK;
}

// A rowid is a bookmark: an equality on it visits that row alone (idxNum
// kRowidLookup), as the UPDATE of a join asks for each row it changes.
constexpr int kRowidLookup = -1;

// An equality on an integer field, or on a text field compared as NOCASE
// or BINARY (whose equal texts NOCASE's key also joins), with a value that
// comes from another table or a list, is a lookup: idxNum is the field's
// number + 1.
int BestIndex(sqlite3_vtab* v, sqlite3_index_info* info) {
    auto* table = static_cast<Table*>(v);
    const RecordTables::Source& s = table->owner->SourceAt(table->index);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn != -1) continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 0;
        info->idxNum = kRowidLookup;
        info->estimatedCost = 1;
        info->estimatedRows = 1;
        return SQLITE_OK;
    }
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 ||
            static_cast<size_t>(c.iColumn) >= s.fields.size())
            continue;
        short type = s.fields[static_cast<size_t>(c.iColumn)].type;
        if (IsTextField(type)) {
            const char* collation = sqlite3_vtab_collation(info, i);
            if (collation == nullptr || (sqlite3_stricmp(collation, "NOCASE") != 0 && sqlite3_stricmp(collation, "BINARY") != 0))
                continue;
        } else if (!IsIntegerField(type)) {
            continue;
        }
        // A value known before the statement runs (WHERE Qty = 30000) is
        // looked up once: reading the rows in order, SQLite checking each,
        // costs less than keying every row first.
        sqlite3_value* known = nullptr;
        if (sqlite3_vtab_rhs_value(info, i, &known) == SQLITE_OK) continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 0;  // SQLite checks every row it is given
        info->idxNum = c.iColumn + 1;
        info->estimatedCost = 10;
        info->estimatedRows = 10;
        return SQLITE_OK;
    }
    info->estimatedCost = 1e6;
    return SQLITE_OK;
}

int OpenScan(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = new Scan();
    return SQLITE_OK;
}

int CloseScan(sqlite3_vtab_cursor* c) {
    delete static_cast<Scan*>(c);
    return SQLITE_OK;
}

// Back to the first row (an empty table has none to move to).
void Rewind(Cursor& cursor) {
    if (!(cursor.Bof() && cursor.Eof())) cursor.MoveFirst();
}

// Reads field `col` of every row once: the rows by key.
void BuildKeys(Scan* scan, int col) {
    scan->byKey.clear();
    scan->keyed = col;
    for (Rewind(*scan->cursor); !scan->cursor->Eof(); scan->cursor->MoveNext()) {
        VARIANT v;
        scan->cursor->GetValue(col, &v);
        ToSqlValue(v, &scan->value);
        VariantClear(&v);
        std::string key;
        if (KeyOfValue(scan->value, &key)) scan->byKey[key].push_back(scan->cursor->Bookmark());
    }
}

int Filter(sqlite3_vtab_cursor* c, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* scan = static_cast<Scan*>(c);
    auto* table = static_cast<Table*>(c->pVtab);
    const RecordTables::Source& s = table->owner->SourceAt(table->index);
    try {
        if (!scan->cursor) scan->cursor = s.db->OpenCursor(s.name);
        if (idxNum == kRowidLookup && argc == 1) {
            // A rowid of no row (or no whole number) visits nothing.
            scan->lookup = true;
            scan->one.clear();
            sqlite3_value* copy = sqlite3_value_dup(argv[0]);
            if (copy && sqlite3_value_numeric_type(copy) == SQLITE_INTEGER) {
                sqlite3_int64 id = sqlite3_value_int64(copy);
                if (id >= 0 && id <= UINT32_MAX) scan->one.push_back(static_cast<uint32_t>(id));
            }
            sqlite3_value_free(copy);
            scan->rows = &scan->one;
            scan->at = 0;
            if (!scan->one.empty()) {
                try {
                    scan->cursor->SetBookmark(scan->one[0]);
                } catch (const JetError& e) {
                    if (e.Number() != kErrInvalidBookmark) throw;
                    scan->one.clear();
                }
            }
            return SQLITE_OK;
        }
        int col = idxNum - 1;
        std::string key;
        scan->lookup = col >= 0 && argc == 1 && static_cast<size_t>(col) < s.fields.size() &&
                       KeyOfConstraint(argv[0], s.fields[static_cast<size_t>(col)].type, &key);
        if (!scan->lookup) {
            Rewind(*scan->cursor);
            return SQLITE_OK;
        }
        if (scan->keyed != col) BuildKeys(scan, col);
        static const std::vector<uint32_t> kNone;
        auto it = scan->byKey.find(key);
        scan->rows = it == scan->byKey.end() ? &kNone : &it->second;
        scan->at = 0;
        if (!scan->rows->empty()) scan->cursor->SetBookmark((*scan->rows)[0]);
    } catch (const JetError& e) {
        table->owner->Fail(e);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* c) {
    auto* scan = static_cast<Scan*>(c);
    try {
        if (!scan->lookup) {
            scan->cursor->MoveNext();
        } else if (++scan->at < scan->rows->size()) {
            scan->cursor->SetBookmark((*scan->rows)[scan->at]);
        }
    } catch (const JetError& e) {
        static_cast<Table*>(c->pVtab)->owner->Fail(e);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* c) {
    auto* scan = static_cast<Scan*>(c);
    if (scan->lookup) return scan->at >= scan->rows->size() ? 1 : 0;
    return scan->cursor->Eof() ? 1 : 0;
}

int Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int i) {
    auto* scan = static_cast<Scan*>(c);
    // A field an UPDATE leaves as it is is not read (Write: VT_EMPTY).
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
    VARIANT v;
    try {
        scan->cursor->GetValue(i, &v);
    } catch (const JetError& e) {
        static_cast<Table*>(c->pVtab)->owner->Fail(e);
        sqlite3_result_error(ctx, e.what(), -1);
        return SQLITE_ERROR;
    }
    ToSqlValue(v, &scan->value);
    VariantClear(&v);
    ResultOf(ctx, scan->value);
    return SQLITE_OK;
}

// A row's bookmark: the same row has the same rowid in every scan.
int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* out) {
    try {
        *out = static_cast<Scan*>(c)->cursor->Bookmark();
    } catch (const JetError& e) {
        static_cast<Table*>(c->pVtab)->owner->Fail(e);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

// ---- the write side ----

// A value a change writes, as a variant of the field's own type where its
// storage is that type's (a Date/Time's REAL as a date, a Currency's as
// currency, a Decimal's exact text as a Decimal); else as SQLite holds it,
// for the writer to convert or refuse.
void WrittenValue(sqlite3_value* value, short type, VARIANT* out) {
    VariantInit(out);
    int storage = sqlite3_value_type(value);
    bool number = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
    if (type == kDate && number) {
        out->vt = VT_DATE;
        out->date = sqlite3_value_double(value);
        return;
    }
    if (type == kCurrency && number) {
        double scaled = sqlite3_value_double(value) * 10000.0;
        if (scaled > -9.2e18 && scaled < 9.2e18) {
            out->vt = VT_CY;
            out->cyVal.int64 = static_cast<LONGLONG>(std::nearbyint(scaled));
            return;
        }
    }
    if (type == kDaoDecimal && storage == SQLITE_TEXT) {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        DECIMAL d;
        if (text && DecimalFromText(text, &d)) {
            out->vt = VT_DECIMAL;
            out->decVal = d;
            return;
        }
    }
    SqlValueToVariant(value, out);
}

struct Values {
    std::vector<VARIANT> v;
    ~Values() {
        for (VARIANT& x : v) VariantClear(&x);
    }
};

uint32_t RowidOf(sqlite3_value* value) {
    sqlite3_int64 id = sqlite3_value_int64(value);
    if (sqlite3_value_type(value) != SQLITE_INTEGER || id < 0 || id > UINT32_MAX) Fail(kErrInvalidBookmark);
    return static_cast<uint32_t>(id);
}

// xUpdate: argv[0] alone deletes that row; argv[0] Null adds a row of the
// values argv[2...]; else argv[0]'s row takes them (argv[1], its new
// rowid, must be the same). A writer's error fails the statement, but a
// record's broken rule under OR IGNORE only skips the record.
int Write(sqlite3_vtab* v, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    auto* table = static_cast<Table*>(v);
    RecordTables* owner = table->owner;
    const RecordTables::Source& s = owner->SourceAt(table->index);
    try {
        if (!s.writer) Fail(kErrReadOnly);
        if (argc == 1) {
            s.writer->Delete(RowidOf(argv[0]));
            return SQLITE_OK;
        }
        bool inserting = sqlite3_value_type(argv[0]) == SQLITE_NULL;
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL &&
            (inserting || sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1])))
            Fail(kErrInvalidOperation);  // a rowid is no field and is never set
        size_t n = s.fields.size();
        if (static_cast<size_t>(argc) != n + 2) Fail(kErrInvalidOperation);
        Values values;
        values.v.resize(n);
        for (VARIANT& x : values.v) VariantInit(&x);
        for (size_t i = 0; i < n; ++i) {
            sqlite3_value* value = argv[i + 2];
            if (inserting ? (i < s.given.size() && !s.given[i]) : sqlite3_value_nochange(value)) continue;
            WrittenValue(value, s.fields[i].type, &values.v[i]);
        }
        if (inserting) {
            s.writer->Insert(values.v);
            *rowid = 0;
        } else {
            s.writer->Update(RowidOf(argv[0]), values.v);
        }
        return SQLITE_OK;
    } catch (const JetError& e) {
        if (IsRecordConstraint(e.Number()) && sqlite3_vtab_on_conflict(owner->Connection()) == SQLITE_IGNORE)
            return SQLITE_CONSTRAINT;
        owner->Fail(e);
        return SQLITE_ERROR;
    } catch (const std::bad_alloc&) {
        owner->Fail(JetError(kErrOutOfMemory, Message(kErrOutOfMemory)));
        return SQLITE_NOMEM;
    }
}

sqlite3_module MakeModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = Connect;
    m.xConnect = Connect;
    m.xBestIndex = BestIndex;
    m.xDisconnect = Disconnect;
    m.xDestroy = Disconnect;
    m.xOpen = OpenScan;
    m.xClose = CloseScan;
    m.xFilter = Filter;
    m.xNext = Next;
    m.xEof = Eof;
    m.xColumn = Column;
    m.xRowid = Rowid;
    m.xUpdate = Write;
    return m;
}

const sqlite3_module kModule = MakeModule();

}  // namespace

bool IsRecordConstraint(long number) {
    switch (number) {
        case kErrDuplicateKey:  // 3022
        case 3058:              // Null in the primary key
        case kErrFieldTooSmall:  // 3163
        case 3200:              // related records remain
        case 3201:              // no related record
        case kErrRequired:      // 3314
        case 3317:              // a validation rule
            return true;
        default: return false;
    }
}

RecordTables::RecordTables(sqlite3* conn) : conn_(conn) {
    if (sqlite3_create_module_v2(conn_, "record_table", &kModule, this, nullptr) != SQLITE_OK ||
        sqlite3_create_collation_v2(conn_, kDecimalCollation, SQLITE_UTF8, nullptr, CompareDecimals, nullptr) !=
            SQLITE_OK)
        jet::Fail(kErrDiskIo);
}

std::string RecordTables::Create(Database* db, const std::string& source, std::shared_ptr<RecordWriter> writer) {
    std::string index = std::to_string(sources_.size());
    std::string table = "temp.rt" + index;
    sources_.push_back(Source{db, source, db->FieldsOf(source), std::move(writer), {}, table});
    std::string sql = "CREATE VIRTUAL TABLE " + table + " USING record_table(" + index + ")";
    char* message = nullptr;
    int rc = sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &message);
    std::string text = message ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw JetError(kErrInvalidOperation, Message(kErrInvalidOperation) + " (" + text + ")");
    return table;
}

void RecordTables::BeginStatement() {
    ClearFailure();
    for (Source& s : sources_)
        if (s.writer) s.writer->StatementStarts();
}

void RecordTables::SetInsertFields(const std::string& table, const std::vector<std::string>& names) {
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.table == table; });
    if (it == sources_.end()) return;
    Source& s = *it;
    s.given.clear();
    if (names.empty()) return;
    s.given.assign(s.fields.size(), false);
    for (const auto& name : names)
        for (size_t i = 0; i < s.fields.size(); ++i)
            if (sqlite3_stricmp(s.fields[i].name.c_str(), name.c_str()) == 0) s.given[i] = true;
}

void RecordTables::Fail(const JetError& e) {
    if (!failed_) failure_ = e;
    failed_ = true;
}

}  // namespace jet
