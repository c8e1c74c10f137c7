#include "platform/jet/access/access_sql.h"

#include <cstring>

#include "platform/jet/access/access_values.h"
#include "platform/jet/access/rows_cursor.h"
#include "platform/jet/ascii.h"
#include "platform/jet/jet_error.h"
#include "platform/jet/jet_values.h"
#include "platform/jet/sql_translate.h"

namespace jet {
namespace {

// ---- values between variants and SQLite ----

std::string DecimalText(const DECIMAL& d) {
    unsigned __int128 m = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    while (digits.size() <= d.scale) digits.insert(digits.begin(), '0');
    if (d.scale) digits.insert(digits.end() - d.scale, '.');
    return (d.sign & DECIMAL_NEG ? "-" : "") + digits;
}

bool DecimalFromText(const std::string& s, DECIMAL* d) {
    std::memset(d, 0, sizeof *d);
    unsigned __int128 m = 0;
    size_t i = 0;
    if (i < s.size() && s[i] == '-') d->sign = DECIMAL_NEG, ++i;
    bool point = false, any = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && !point) {
            point = true;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return false;
        m = m * 10 + static_cast<unsigned>(s[i] - '0');
        if (m >> 96) return false;
        any = true;
        if (point) ++d->scale;
    }
    if (!any || d->scale > 28) return false;
    d->Hi32 = static_cast<ULONG>(m >> 64);
    d->Lo64 = static_cast<ULONGLONG>(m);
    return true;
}

void ResultOf(sqlite3_context* ctx, const VARIANT& v) {
    switch (v.vt) {
        case VT_BSTR: {
            std::string s = Utf8FromBstr(v.bstrVal);
            sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            return;
        }
        case VT_I2: sqlite3_result_int(ctx, v.iVal); return;
        case VT_I4: sqlite3_result_int(ctx, v.lVal); return;
        case VT_UI1: sqlite3_result_int(ctx, v.bVal); return;
        case VT_I8: sqlite3_result_int64(ctx, v.llVal); return;
        case VT_BOOL: sqlite3_result_int(ctx, v.boolVal ? -1 : 0); return;
        case VT_R4: sqlite3_result_double(ctx, v.fltVal); return;
        case VT_R8: sqlite3_result_double(ctx, v.dblVal); return;
        case VT_DATE: sqlite3_result_double(ctx, v.date); return;
        case VT_CY: sqlite3_result_double(ctx, static_cast<double>(v.cyVal.int64) / 10000.0); return;
        case VT_DECIMAL: {
            std::string s = DecimalText(v.decVal);
            sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            return;
        }
        case VT_ARRAY | VT_UI1:
            sqlite3_result_blob(ctx, v.parray->pvData, static_cast<int>(v.parray->rgsabound[0].cElements),
                                SQLITE_TRANSIENT);
            return;
        default: sqlite3_result_null(ctx); return;
    }
}

void ToVariant(sqlite3_stmt* stmt, int col, short type, VARIANT* out) {
    VariantInit(out);
    if (sqlite3_column_type(stmt, col) != SQLITE_NULL) {
        if (type == kDaoBigInt) {
            out->vt = VT_I8;
            out->llVal = sqlite3_column_int64(stmt, col);
            return;
        }
        if (type == kDaoDecimal) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            DECIMAL d;
            if (t && DecimalFromText(t, &d)) {
                out->decVal = d;
                out->vt = VT_DECIMAL;
                return;
            }
        }
    }
    ColumnToVariant(stmt, col, type, out);
}

// ---- the virtual tables ----

struct Table : sqlite3_vtab {
    AccessSql* owner;
    size_t index;
};

struct Scan : sqlite3_vtab_cursor {
    std::shared_ptr<Cursor> cursor;
    sqlite3_int64 row = 0;
};

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
    auto* owner = static_cast<AccessSql*>(aux);
    if (argc < 4) return SQLITE_ERROR;
    size_t index = static_cast<size_t>(std::strtoul(argv[3], nullptr, 10));
    const AccessSql::Source& s = owner->SourceAt(index);
    std::string decl = "CREATE TABLE x(";
    for (size_t i = 0; i < s.fields.size(); ++i)
        decl += (i ? ", " : "") + QuoteName(s.fields[i].name) + " JET" + std::to_string(s.fields[i].type) + "_" +
                std::to_string(s.fields[i].size);
    decl += ")";
    int rc = sqlite3_declare_vtab(db, decl.c_str());
    if (rc != SQLITE_OK) return rc;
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

int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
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

int Filter(sqlite3_vtab_cursor* c, int, const char*, int, sqlite3_value**) {
    auto* scan = static_cast<Scan*>(c);
    auto* table = static_cast<Table*>(c->pVtab);
    const AccessSql::Source& s = table->owner->SourceAt(table->index);
    try {
        scan->cursor = s.db->OpenCursor(s.name);
        scan->row = 0;
    } catch (const JetError& e) {
        table->owner->Failed(e);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* c) {
    auto* scan = static_cast<Scan*>(c);
    try {
        scan->cursor->MoveNext();
        ++scan->row;
    } catch (const JetError& e) {
        static_cast<Table*>(c->pVtab)->owner->Failed(e);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* c) { return static_cast<Scan*>(c)->cursor->Eof() ? 1 : 0; }

int Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int i) {
    auto* scan = static_cast<Scan*>(c);
    VARIANT v;
    try {
        scan->cursor->GetValue(i, &v);
    } catch (const JetError& e) {
        static_cast<Table*>(c->pVtab)->owner->Failed(e);
        sqlite3_result_error(ctx, e.what(), -1);
        return SQLITE_ERROR;
    }
    ResultOf(ctx, v);
    VariantClear(&v);
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* out) {
    *out = static_cast<Scan*>(c)->row;
    return SQLITE_OK;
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
    return m;
}

const sqlite3_module kModule = MakeModule();

struct Statement_ {
    sqlite3_stmt* stmt = nullptr;
    ~Statement_() { sqlite3_finalize(stmt); }
};

}  // namespace

class AccessSql::Resolver : public SqlResolver {
public:
    Resolver(AccessSql& sql, int depth) : sql_(sql), depth_(depth) {}
    std::string SourceFor(const std::string& name) override {
        Database* db = nullptr;
        std::string source, text;
        if (sql_.owner_->TableSource(name, &db, &source)) return sql_.TableFor(name);
        if (sql_.owner_->QuerySql(name, &text)) {
            if (depth_ > 16) Fail(kErrInputTableNotFound, name);  // queries that name each other
            std::string sub = "(";
            sub += sql_.Translated(text, depth_ + 1);
            return sub + ")";
        }
        Fail(kErrInputTableNotFound, name);
    }
    bool QueryText(const std::string& name, std::string* sql) override {
        Database* db = nullptr;
        std::string source;
        if (sql_.owner_->TableSource(name, &db, &source)) return false;
        return sql_.owner_->QuerySql(name, sql);
    }
    std::string TargetFor(const std::string&, Statement::Kind) override { Fail(kErrReadOnly); }
    std::vector<std::string> FieldNamesOf(const std::string& name) override {
        std::vector<std::string> names;
        try {
            for (const auto& f : sql_.owner_->FieldsOf(name)) names.push_back(f.name);
        } catch (const JetError&) {
        }
        return names;
    }

private:
    AccessSql& sql_;
    int depth_;
};

AccessSql::AccessSql(SqlSources* owner) : owner_(owner) {
    if (sqlite3_open_v2(":memory:", &conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_create_module_v2(conn_, "real_file_table", &kModule, this, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(conn_);
        conn_ = nullptr;
        Fail(kErrDiskIo);
    }
}

AccessSql::~AccessSql() { sqlite3_close_v2(conn_); }

void AccessSql::Failed(const JetError& e) {
    if (!failed_) failure_ = e;
    failed_ = true;
}

void AccessSql::ThrowFailure(int rc, const std::string& sql) {
    if (failed_) {
        failed_ = false;
        throw failure_;
    }
    throw JetError(kErrSyntaxSelect, Message(kErrSyntaxSelect) + " (" + sqlite3_errmsg(conn_) + ")");
}

std::string AccessSql::TableFor(const std::string& name) {
    std::string key = AsciiLower(name);
    auto it = tables_.find(key);
    if (it != tables_.end()) return it->second;
    Database* db = nullptr;
    std::string source;
    owner_->TableSource(name, &db, &source);
    Source s{db, source, db->FieldsOf(source)};
    sources_.push_back(s);
    std::string index = std::to_string(sources_.size() - 1);
    std::string table = std::string("temp.t") + index;
    std::string sql = "CREATE VIRTUAL TABLE " + table + " USING real_file_table(" + index + ")";
    failed_ = false;
    int rc = sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowFailure(rc, sql);
    tables_[key] = table;
    return table;
}

std::string AccessSql::Translated(const std::string& sql, int depth) {
    Resolver resolver(*this, depth);
    jet::Statement st = Translate(sql, resolver);
    if (st.kind != jet::Statement::kSelect) Fail(kErrReadOnly);
    return st.sql;
}

std::shared_ptr<Cursor> AccessSql::Open(const std::string& name, const std::string& sql, std::shared_ptr<void> keep) {
    std::string select = Translated(sql, 0);
    std::vector<FieldInfo> fields;
    {
        Statement_ q;
        failed_ = false;
        int rc = sqlite3_prepare_v2(conn_, select.c_str(), -1, &q.stmt, nullptr);
        if (rc != SQLITE_OK) ThrowFailure(rc, select);
        int n = sqlite3_column_count(q.stmt);
        bool untyped = false;
        for (int i = 0; i < n; ++i) {
            FieldInfo f;
            f.name = sqlite3_column_name(q.stmt, i) ? sqlite3_column_name(q.stmt, i) : "";
            const char* decl = sqlite3_column_decltype(q.stmt, i);
            if (decl && std::strncmp(decl, "JET", 3) == 0) {
                f.type = static_cast<short>(std::atoi(decl + 3));
                const char* size = std::strchr(decl, '_');
                f.size = size ? std::atol(size + 1) : 0;
            } else {
                f.type = -1;
                untyped = true;
            }
            fields.push_back(f);
        }
        if (untyped) {
            // A computed column takes the type of its first value.
            rc = sqlite3_step(q.stmt);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) ThrowFailure(rc, select);
            for (int i = 0; i < n; ++i) {
                FieldInfo& f = fields[static_cast<size_t>(i)];
                if (f.type != -1) continue;
                int storage = rc == SQLITE_ROW ? sqlite3_column_type(q.stmt, i) : SQLITE_TEXT;
                if (storage == SQLITE_INTEGER) f.type = kLong, f.size = 4;
                else if (storage == SQLITE_FLOAT) f.type = kDouble, f.size = 8;
                else if (storage == SQLITE_BLOB) f.type = kLongBinary, f.size = 0;
                else f.type = kText, f.size = 255;
            }
        }
    }
    auto read = [this, select, fields, keep]() {
        Statement_ q;
        failed_ = false;
        int rc = sqlite3_prepare_v2(conn_, select.c_str(), -1, &q.stmt, nullptr);
        if (rc != SQLITE_OK) ThrowFailure(rc, select);
        std::vector<VARIANT> values;
        try {
            while ((rc = sqlite3_step(q.stmt)) == SQLITE_ROW) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    values.emplace_back();
                    ToVariant(q.stmt, static_cast<int>(i), fields[i].type, &values.back());
                }
            }
            if (rc != SQLITE_DONE) ThrowFailure(rc, select);
        } catch (...) {
            for (VARIANT& v : values) VariantClear(&v);
            throw;
        }
        return values;
    };
    SqlSources* owner = owner_;
    return std::make_shared<RowsCursor>(name, fields, read, [owner, keep] { return owner->IsOpen(); });
}

}  // namespace jet
