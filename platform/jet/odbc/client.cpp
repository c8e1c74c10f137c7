/*
 * Wraps the driver manager's C calls in two owning types: a connection with its environment and
 * connection handles, and statements that each own a statement handle and keep a reference to
 * their connection, which must outlive them. Parameters are copied into the statement and bound by
 * address just before it runs; results are then pulled row by row and column by column, catalogue
 * results included. A failing return code ends in Connection::Error, which gathers the driver's
 * diagnostics, with passwords removed, into the JetError that is thrown.
 */
#include "platform/jet/odbc/client.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "platform/codepage/utf8.h"
#include "platform/jet/seam/connect.h"

namespace jet::odbc {
namespace {

// Narrow and W cast pointers between the two types, so with a 4-byte SQLWCHAR two UTF-16 units
// would be read as one character.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

std::u16string Wide(const std::string& s) {
    std::u16string out;
    utf8::Decode(s, &out, false);
    return out;
}

// n counts UTF-16 units, not bytes; a length that ODBC reports in bytes has to be divided first.
std::string Narrow(const SQLWCHAR* p, size_t n) {
    std::string out;
    utf8::Encode(std::u16string_view(reinterpret_cast<const char16_t*>(p), n), &out);
    return out;
}

// Takes a modifiable lvalue because the wide ODBC calls want a non-const pointer. The string has
// to live through the call, so callers keep it in a local.
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// The value of a password item of an ODBC connection string ("" when it
// has none); a value in braces is taken whole.
std::string PasswordOf(const std::string& connect) {
    // Walks the key=value items. With "DSN=a;PWD={x;y}" the first turn reads key DSN and value
    // "a"; the second sees '{' after "PWD=", so the value runs to '}' and the ';' inside does not
    // end it. The braces are then cut off and "x;y" is returned.
    size_t pos = 0;
    while (pos < connect.size()) {
        size_t eq = connect.find('=', pos);
        if (eq == std::string::npos) break;
        std::string key = connect.substr(pos, eq - pos);
        while (!key.empty() && key.front() == ' ') key.erase(0, 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // tolower is undefined for negative values, which a plain char may hold for bytes above
        // 0x7F, hence the cast to unsigned char.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t start = eq + 1, end;
        if (start < connect.size() && connect[start] == '{') {
            end = connect.find('}', start);
            end = end == std::string::npos ? connect.size() : end + 1;
        } else {
            end = connect.find(';', start);
            if (end == std::string::npos) end = connect.size();
        }
        std::string value = connect.substr(start, end - start);
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
        if (key == "pwd" || key == "password") return value;
        pos = connect.find(';', end);
        if (pos == std::string::npos) break;
        ++pos;
    }
    return "";
}

void Scrub(std::string* text, const std::string& password) {
    // An empty string is found at every position, so without this test the loop would insert "***"
    // without end.
    if (password.empty()) return;
    // The search goes on after each replacement: a password of asterisks
    // would otherwise be found again in its own "***".
    for (size_t at = 0; (at = text->find(password, at)) != std::string::npos; at += 3)
        text->replace(at, password.size(), "***");
}

}  // namespace

// ---- Connection ----

Connection::Connection(const std::string& connect, const std::string& shown_as) : password_(PasswordOf(connect)) {
    // The password's own text, wherever it stands, then every password
    // item; the driver's messages get the same.
    shown_ = shown_as;
    Scrub(&shown_, password_);
    shown_ = HidePasswords(shown_);
    const std::string& shown = shown_;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
        throw JetError(kErrOdbcConnectFailed, Message(kErrOdbcConnectFailed, shown));
    // The version has to be set before a connection handle can be allocated on this environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        // The destructor does not run when a constructor throws, so each failure from here on
        // frees by hand the handles allocated so far.
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        throw JetError(kErrOdbcConnectFailed, Message(kErrOdbcConnectFailed, shown));
    }
    std::u16string text = Wide(connect);
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                     nullptr, SQL_DRIVER_NOPROMPT);
    std::fill(text.begin(), text.end(), u'\0');
    if (!SQL_SUCCEEDED(rc)) {
        // The diagnostics belong to dbc_, so the error is built before the handle is freed.
        JetError e = Error(kErrOdbcConnectFailed, Message(kErrOdbcConnectFailed, shown), SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        throw e;
    }
    connected_ = true;
    SQLWCHAR escape[8] = {};
    SQLSMALLINT n = 0;
    // n comes back in bytes: a one-character escape gives 2, which makes 1 unit. If the call fails
    // escape_ stays empty and Pattern adds no escapes.
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc_, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &n)))
        escape_ = Narrow(escape, static_cast<size_t>(n) / sizeof(SQLWCHAR));
}

// The order is fixed: a connection handle must be disconnected before it is freed, and the
// environment can go only once it has no connection. Disconnecting also frees the statement
// handles still allocated on it, so Statement objects have to be destroyed earlier.
Connection::~Connection() {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// Reads diagnostic records from 1 upward until there are no more, 19 at most. A message "bad
// value;" with native code 7 and state 22018 becomes the cause "bad value (#7)" from "ODBC 22018".
// Another ODBC call on the handle would discard the records, so this has to be the first one after
// the failure.
JetError Connection::Error(long number, const std::string& description, short handleType, void* handle) const {
    std::vector<ErrorCause> causes;
    for (SQLSMALLINT i = 1; i < 20; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> text(1024);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                      static_cast<SQLSMALLINT>(text.size()), &length);
        // length leaves out the terminator, so a length equal to the buffer size already means a
        // cut text. A message of 1500 units does not fit in 1024; the buffer grows to 1501 and the
        // same record is read again.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        size_t n = std::min(static_cast<size_t>(length), text.size() - 1);
        std::string message = Narrow(text.data(), n);
        while (!message.empty() && (message.back() == '\n' || message.back() == ';')) message.pop_back();
        Scrub(&message, password_);
        message = HidePasswords(message);
        causes.push_back({native, message + " (#" + std::to_string(native) + ")", "ODBC " + Narrow(state, 5)});
    }
    return JetError(number, description, "DAO.Database", std::move(causes));
}

// With autocommit off a transaction begins by itself with the next statement and lasts until
// EndTransaction. Switching it on again commits what is still open, so a rollback has to come
// first.
void Connection::SetAutoCommit(bool on) {
    SQLRETURN rc = SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(rc)) throw Error(kErrOdbcCallFailed, Message(kErrOdbcCallFailed), SQL_HANDLE_DBC, dbc_);
}

// Acts on the connection, so it ends the work of all its statements together.
void Connection::EndTransaction(bool commit) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(rc)) throw Error(kErrOdbcCallFailed, Message(kErrOdbcCallFailed), SQL_HANDLE_DBC, dbc_);
}

// ---- Statement ----

Statement::Statement(Connection& connection) : connection_(connection) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_.dbc_, &handle_))) {
        handle_ = nullptr;
        // There is no statement handle to ask, so the diagnostics are read from the connection.
        throw connection_.Error(kErrOdbcCallFailed, Message(kErrOdbcCallFailed), SQL_HANDLE_DBC, connection_.dbc_);
    }
}

Statement::~Statement() {
    if (handle_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

// The diagnostics are read first because SQLFreeStmt would replace them. Closing the cursor then
// leaves the handle ready to run again.
void Statement::Failed(const char*) {
    JetError e = connection_.Error(kErrOdbcCallFailed, Message(kErrOdbcCallFailed), SQL_HANDLE_STMT, handle_);
    SQLFreeStmt(handle_, SQL_CLOSE);
    throw e;
}

// SQL_NO_DATA passes because an UPDATE or DELETE that touches no row may return it; callers learn
// of that from RowCount.
void Statement::Check(short rc, const char* call) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Failed(call);
}

void Statement::Prepare(const std::string& sql) {
    std::u16string text = Wide(sql);
    Check(SQLPrepareW(handle_, W(text), static_cast<SQLINTEGER>(text.size())), "SQLPrepare");
}

namespace {

// Binds one parameter marker, counted from 1. ODBC keeps the addresses of the data and the
// indicator and reads them only when the statement runs, so p and *indicator must neither move nor
// die before that.
void Bind(SQLHSTMT stmt, int index, Param& p, SQLLEN* indicator) {
    SQLSMALLINT ctype = SQL_C_CHAR;
    SQLPOINTER data = nullptr;
    SQLLEN length = 0;
    SQLULEN size = static_cast<SQLULEN>(p.size > 0 ? p.size : 0);
    switch (p.kind) {
        // The indicator alone marks the Null; data stays a null pointer and the column's own type
        // is still passed.
        case Param::kNull: *indicator = SQL_NULL_DATA; break;
        case Param::kInt: ctype = SQL_C_SBIGINT; data = &p.integer; *indicator = 0; break;
        case Param::kDouble: ctype = SQL_C_DOUBLE; data = &p.real; *indicator = 0; break;
        case Param::kAscii:
            data = p.bytes.data();
            *indicator = length = static_cast<SQLLEN>(p.bytes.size());
            // A given size is kept even if the text is longer, since a precision does not count
            // sign or point: "-12.50" has six characters but precision 4.
            if (size == 0) size = p.bytes.size();
            break;
        case Param::kText:
            ctype = SQL_C_WCHAR;
            data = p.text.data();
            *indicator = length = static_cast<SQLLEN>(p.text.size() * sizeof(char16_t));
            // The size counts characters while the indicator counts bytes: five units give 10 in
            // the indicator and a size of at least 5. An empty text with no given size gets 1, so
            // 0 is not passed.
            if (size == 0 || size < p.text.size()) size = p.text.size() ? p.text.size() : 1;
            break;
        case Param::kBytes:
            ctype = SQL_C_BINARY;
            data = p.bytes.data();
            *indicator = length = static_cast<SQLLEN>(p.bytes.size());
            if (size == 0 || size < p.bytes.size()) size = p.bytes.size() ? p.bytes.size() : 1;
            break;
        case Param::kTimestamp: {
            ctype = SQL_C_TYPE_TIMESTAMP;
            SQL_TIMESTAMP_STRUCT ts{};
            ts.year = static_cast<SQLSMALLINT>(p.timestamp.year);
            ts.month = static_cast<SQLUSMALLINT>(p.timestamp.month);
            ts.day = static_cast<SQLUSMALLINT>(p.timestamp.day);
            ts.hour = static_cast<SQLUSMALLINT>(p.timestamp.hour);
            ts.minute = static_cast<SQLUSMALLINT>(p.timestamp.minute);
            ts.second = static_cast<SQLUSMALLINT>(p.timestamp.second);
            ts.fraction = p.timestamp.fraction;
            // ts dies when this function returns, before the driver reads the value, so its bytes
            // are kept in the parameter itself.
            p.bytes.assign(reinterpret_cast<const char*>(&ts), sizeof ts);
            data = p.bytes.data();
            *indicator = 0;
            // The length of a timestamp written with six decimals: 19 characters to the seconds,
            // the point, and 6 digits.
            size = 26;
            p.digits = 6;
            break;
        }
    }
    SQLSMALLINT sqlType = p.sqlType;
    if (p.kind == Param::kTimestamp) sqlType = SQL_TYPE_TIMESTAMP;
    SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, ctype, sqlType, size, p.digits, data,
                     length, indicator);
}

}  // namespace

void Statement::Execute(const std::vector<Param>& params) {
    // A cursor left open by the previous run would make this one fail.
    SQLFreeStmt(handle_, SQL_CLOSE);
    // The old bindings point into bound_ and indicators_, so they are dropped before both are
    // replaced.
    SQLFreeStmt(handle_, SQL_RESET_PARAMS);
    bound_ = params;
    // Both vectors have their full size before the loop; growing one inside it would move elements
    // whose addresses are already bound.
    indicators_.assign(bound_.size(), 0);
    // indicators_ holds long so that the header needs no ODBC type; the cast below is right only
    // where long is as wide as SQLLEN, which it is not on 64-bit Windows.
    static_assert(sizeof(long) == sizeof(SQLLEN));
    for (size_t i = 0; i < bound_.size(); ++i)
        Bind(handle_, static_cast<int>(i + 1), bound_[i], reinterpret_cast<SQLLEN*>(&indicators_[i]));
    Check(SQLExecute(handle_), "SQLExecute");
}

// Follows the same order as Execute for the same reasons. It replaces a statement prepared on this
// handle, so Prepare has to be called again before the next Execute.
void Statement::ExecuteDirect(const std::string& sql, const std::vector<Param>& params) {
    SQLFreeStmt(handle_, SQL_CLOSE);
    SQLFreeStmt(handle_, SQL_RESET_PARAMS);
    bound_ = params;
    indicators_.assign(bound_.size(), 0);
    for (size_t i = 0; i < bound_.size(); ++i)
        Bind(handle_, static_cast<int>(i + 1), bound_[i], reinterpret_cast<SQLLEN*>(&indicators_[i]));
    std::u16string text = Wide(sql);
    Check(SQLExecDirectW(handle_, W(text), static_cast<SQLINTEGER>(text.size())), "SQLExecDirect");
}

// ODBC lets a driver answer -1 when it cannot tell the count, so 0 is the only result that means
// no row was touched.
long Statement::RowCount() {
    SQLLEN n = 0;
    Check(SQLRowCount(handle_, &n), "SQLRowCount");
    return static_cast<long>(n);
}

int Statement::ColumnCount() {
    SQLSMALLINT n = 0;
    Check(SQLNumResultCols(handle_, &n), "SQLNumResultCols");
    return n;
}

bool Statement::Fetch() {
    SQLRETURN rc = SQLFetch(handle_);
    // Tested before Check, which lets SQL_NO_DATA pass and would make the end of the result look
    // like a row.
    if (rc == SQL_NO_DATA) return false;
    Check(rc, "SQLFetch");
    return true;
}

// Unlike SQLCloseCursor, this is no error when no cursor is open.
void Statement::CloseCursor() { SQLFreeStmt(handle_, SQL_CLOSE); }

// As with the other getters, columns are best read once each and in rising order, since ODBC does
// not require drivers to allow more. On Null *out is set to 0.
bool Statement::GetInt(int column, int64_t* out) {
    SQLLEN ind = 0;
    SQLBIGINT v = 0;
    Check(SQLGetData(handle_, static_cast<SQLUSMALLINT>(column), SQL_C_SBIGINT, &v, 0, &ind), "SQLGetData");
    *out = v;
    return ind != SQL_NULL_DATA;
}

bool Statement::GetDouble(int column, double* out) {
    SQLLEN ind = 0;
    Check(SQLGetData(handle_, static_cast<SQLUSMALLINT>(column), SQL_C_DOUBLE, out, 0, &ind), "SQLGetData");
    return ind != SQL_NULL_DATA;
}

bool Statement::GetTimestamp(int column, Timestamp* out) {
    SQLLEN ind = 0;
    SQL_TIMESTAMP_STRUCT ts{};
    Check(SQLGetData(handle_, static_cast<SQLUSMALLINT>(column), SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind),
          "SQLGetData");
    out->year = ts.year;
    out->month = ts.month;
    out->day = ts.day;
    out->hour = ts.hour;
    out->minute = ts.minute;
    out->second = ts.second;
    out->fraction = ts.fraction;
    return ind != SQL_NULL_DATA;
}

namespace {

// Reads a variable-length value in pieces; unit is the size of a
// character (1 for bytes and narrow text, with terminator for text).
template <class Char>
bool GetLong(SQLHSTMT stmt, int column, SQLSMALLINT ctype, std::basic_string<Char>* out, bool terminated,
             const std::function<void()>& failed) {
    out->clear();
    Char buffer[4096];
    // Each call returns the next piece: SQL_SUCCESS_WITH_INFO while more remains, SQL_SUCCESS with
    // the last. For 10000 narrow characters ind reads 10000, 5905 and 1810, and 4095, 4095 and
    // 1810 are appended.
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(column), ctype, buffer, sizeof buffer, &ind);
        if (rc == SQL_NO_DATA) return true;
        // failed has to throw; if it returned, the loop would go on with values the failed call
        // never set.
        if (!SQL_SUCCEEDED(rc)) failed();
        // Tested before the size arithmetic, because the negative marker would turn into a huge
        // size_t.
        if (ind == SQL_NULL_DATA) return false;
        // The driver spends the last unit of a full text buffer on a terminator, which must not
        // end up in the value.
        size_t room = sizeof buffer / sizeof(Char) - (terminated ? 1 : 0);
        size_t got = ind == SQL_NO_TOTAL || static_cast<size_t>(ind) / sizeof(Char) > room
                         ? room
                         : static_cast<size_t>(ind) / sizeof(Char);
        out->append(buffer, got);
        if (rc == SQL_SUCCESS) return true;
    }
}

}  // namespace

bool Statement::GetAscii(int column, std::string* out) {
    return GetLong<char>(handle_, column, SQL_C_CHAR, out, true, [this] { Failed("SQLGetData"); });
}

bool Statement::GetText(int column, std::u16string* out) {
    return GetLong<char16_t>(handle_, column, SQL_C_WCHAR, out, true, [this] { Failed("SQLGetData"); });
}

bool Statement::GetBytes(int column, std::string* out) {
    // Binary pieces carry no terminator, so all 4096 bytes of a full buffer are data.
    return GetLong<char>(handle_, column, SQL_C_BINARY, out, false, [this] { Failed("SQLGetData"); });
}

// ---- the catalogue ----

namespace {

// A name as a catalogue pattern that matches only itself.
std::u16string Pattern(const std::string& name, const std::string& escape) {
    std::string out;
    for (char c : name) {
        // With escape "\" the name "a_b" becomes "a\_b"; unescaped, its '_' would also match
        // "axb". The escape character itself is escaped too.
        if (!escape.empty() && (c == '_' || c == '%' || escape.find(c) == 0)) out += escape;
        out += c;
    }
    return Wide(out);
}

}  // namespace

void Statement::Tables() {
    SQLFreeStmt(handle_, SQL_CLOSE);
    std::u16string types = u"TABLE,VIEW";
    std::u16string all = u"%";
    Check(SQLTablesW(handle_, nullptr, 0, W(all), SQL_NTS, W(all), SQL_NTS, W(types), SQL_NTS), "SQLTables");
}

void Statement::Columns(const std::string& schema, const std::string& table) {
    SQLFreeStmt(handle_, SQL_CLOSE);
    // SQLColumns reads both names as patterns, so they are escaped here.
    std::u16string s = Pattern(schema, connection_.escape_), t = Pattern(table, connection_.escape_), c = u"%";
    Check(SQLColumnsW(handle_, nullptr, 0, W(s), static_cast<SQLSMALLINT>(s.size()), W(t),
                      static_cast<SQLSMALLINT>(t.size()), W(c), SQL_NTS),
          "SQLColumns");
}

void Statement::PrimaryKeys(const std::string& schema, const std::string& table) {
    SQLFreeStmt(handle_, SQL_CLOSE);
    // These arguments are plain names to ODBC, here and in Statistics, so an escape added by
    // Pattern would count as part of the name.
    std::u16string s = Wide(schema), t = Wide(table);
    Check(SQLPrimaryKeysW(handle_, nullptr, 0, W(s), static_cast<SQLSMALLINT>(s.size()), W(t),
                          static_cast<SQLSMALLINT>(t.size())),
          "SQLPrimaryKeys");
}

// Asks for all indexes, not just unique ones. SQL_QUICK lets the driver leave out counts it does
// not have at hand. The result may hold a row about the table itself, with no index name, which
// the reader has to skip.
void Statement::Statistics(const std::string& schema, const std::string& table) {
    SQLFreeStmt(handle_, SQL_CLOSE);
    std::u16string s = Wide(schema), t = Wide(table);
    Check(SQLStatisticsW(handle_, nullptr, 0, W(s), static_cast<SQLSMALLINT>(s.size()), W(t),
                         static_cast<SQLSMALLINT>(t.size()), SQL_INDEX_ALL, SQL_QUICK),
          "SQLStatistics");
}

}  // namespace jet::odbc
