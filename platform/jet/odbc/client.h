// The ODBC calls the server back-end makes, behind types of its own: the
// driver manager's headers are seen only by client.cpp (their Windows-like
// type names clash with the platform's). Texts are UTF-8 here and UTF-16
// on the wire. A failed call throws JetError: 3151 for a connection that
// cannot be made, 3146 for any other call, each with the driver's
// diagnostics as its causes, and never with a password in them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jet/seam/jet_error.h"

namespace jet::odbc {

// The SQL data types of ODBC that the back-end tells apart.
enum SqlType : short {
    kSqlChar = 1, kSqlNumeric = 2, kSqlDecimal = 3, kSqlInteger = 4, kSqlSmallInt = 5, kSqlFloat = 6,
    kSqlReal = 7, kSqlDouble = 8, kSqlDate = 9, kSqlTime = 10, kSqlTimestamp = 11, kSqlVarChar = 12,
    kSqlTypeDate = 91, kSqlTypeTime = 92, kSqlTypeTimestamp = 93, kSqlLongVarChar = -1, kSqlBinary = -2,
    kSqlVarBinary = -3, kSqlLongVarBinary = -4, kSqlBigInt = -5, kSqlTinyInt = -6, kSqlBit = -7,
    kSqlWChar = -8, kSqlWVarChar = -9, kSqlWLongVarChar = -10, kSqlGuid = -11,
};

struct Timestamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t fraction = 0;  // nanoseconds
};

// A parameter of a statement, bound when it runs.
struct Param {
    enum Kind { kNull, kInt, kDouble, kAscii, kText, kBytes, kTimestamp } kind = kNull;
    short sqlType = kSqlVarChar;  // the column's type
    long size = 0;                // column size (precision), decimal digits
    short digits = 0;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;        // kAscii, kBytes
    std::u16string text;      // kText
    Timestamp timestamp;
};

class Connection;

class Statement {
public:
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Prepare(const std::string& sql);
    // Runs the prepared statement, or sql directly, with these parameters.
    void Execute(const std::vector<Param>& params);
    void ExecuteDirect(const std::string& sql, const std::vector<Param>& params = {});
    // The rows an INSERT, UPDATE or DELETE changed.
    long RowCount();
    int ColumnCount();
    // The next row of the result; false at its end.
    bool Fetch();
    // Ends the result (the statement stays prepared).
    void CloseCursor();

    // The column (from 1) of the current row; false when it is Null.
    bool GetInt(int column, int64_t* out);
    bool GetDouble(int column, double* out);
    bool GetAscii(int column, std::string* out);
    bool GetText(int column, std::u16string* out);
    bool GetBytes(int column, std::string* out);
    bool GetTimestamp(int column, Timestamp* out);

    // Catalogue results (as SQLTables, SQLColumns, SQLPrimaryKeys and
    // SQLStatistics give them); names are exact, not patterns.
    void Tables();
    void Columns(const std::string& schema, const std::string& table);
    void PrimaryKeys(const std::string& schema, const std::string& table);
    void Statistics(const std::string& schema, const std::string& table);

private:
    [[noreturn]] void Failed(const char* call);
    void Check(short rc, const char* call);
    Connection& connection_;
    void* handle_ = nullptr;
    std::vector<Param> bound_;
    std::vector<long> indicators_;
};

class Connection {
public:
    // Connects with an ODBC connection string ("DSN=…" or "DRIVER={…};…");
    // shown is the text that names it in errors (its passwords hidden here).
    Connection(const std::string& connect, const std::string& shown);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The connection string without its passwords.
    const std::string& Shown() const { return shown_; }
    void SetAutoCommit(bool on);
    void EndTransaction(bool commit);
    // The escape of '_' and '%' in the catalogue's name patterns.
    const std::string& SearchEscape() const { return escape_; }

    // The error for a failed call on handle (of ODBC's kind), its
    // diagnostics as causes with the password taken out.
    JetError Error(long number, const std::string& description, short handleType, void* handle) const;

private:
    friend class Statement;
    void* env_ = nullptr;
    void* dbc_ = nullptr;
    bool connected_ = false;
    std::string password_;
    std::string shown_;
    std::string escape_;
};

}  // namespace jet::odbc
