// Joins over the virtual tables that SQL reads the tables of real files
// through, beside SQLite joining the same records in its own tables in one
// run. The virtual tables here read two tables of an engine file (a real
// file of this size cannot be made here); both sides run the same SELECT
// on an in-memory SQLite connection.
//
//   record_join_bench [ROWS]      (default 20000 rows a table)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/jet/seam/engine.h"
#include "platform/jet/sql/record_tables.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best of three runs of a one-value SELECT, in milliseconds.
double Ms(sqlite3* db, const std::string& sql, long long* result) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK || sqlite3_step(st) != SQLITE_ROW) {
            std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
            std::exit(1);
        }
        *result = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ms < best) best = ms;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? std::atol(argv[1]) : 20000;
    char dir[] = "/tmp/record-join-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    std::string path = std::string(dir) + "/b.db";
    auto db = jet::Database::Create(path);
    db->Execute("CREATE TABLE Orders (ID LONG, Customer TEXT(20))", true);
    db->Execute("CREATE TABLE Customers (ID LONG, Code TEXT(20))", true);
    db->BeginTrans();
    for (long i = 0; i < rows; ++i) {
        std::string n = std::to_string(i);
        db->Execute("INSERT INTO Orders VALUES (" + n + ", 'C" + std::to_string(i % (rows / 2 + 1)) + "')", true);
        db->Execute("INSERT INTO Customers VALUES (" + n + ", 'c" + n + "')", true);
    }
    db->CommitTrans();

    sqlite3* conn = nullptr;
    sqlite3_open(":memory:", &conn);
    std::string attach = "ATTACH DATABASE '" + path + "' AS own";
    sqlite3_exec(conn, attach.c_str(), nullptr, nullptr, nullptr);
    {
        jet::RecordTables tables(conn);
        std::string orders = tables.Create(db.get(), "Orders"), customers = tables.Create(db.get(), "Customers");
        struct Join { const char* what; const char* sql; } joins[] = {
            {"on a Long field", "SELECT count(*) FROM $O AS o INNER JOIN $C AS c ON o.ID = c.ID"},
            {"on a Text field", "SELECT count(*) FROM $O AS o INNER JOIN $C AS c ON o.Customer = c.Code"},
        };
        auto on = [](std::string sql, const std::string& o, const std::string& c) {
            sql.replace(sql.find("$O"), 2, o);
            sql.replace(sql.find("$C"), 2, c);
            return sql;
        };
        std::printf("%ld rows a table; best of 3, ms\n", rows);
        std::printf("%-18s %12s %12s %8s\n", "join", "virtual", "SQLite own", "ratio");
        for (const Join& j : joins) {
            long long ours = 0, theirs = 0;
            double a = Ms(conn, on(j.sql, orders, customers), &ours);
            // SQLite's own tables, its text compared as the engine compares it.
            std::string native = on(j.sql, "own.Orders", "own.Customers");
            if (std::string(j.what).find("Text") != std::string::npos) native += " COLLATE NOCASE";
            double b = Ms(conn, native, &theirs);
            if (ours != theirs) {
                std::fprintf(stderr, "%s: %lld rows, SQLite %lld\n", j.what, ours, theirs);
                return 1;
            }
            std::printf("%-18s %12.1f %12.1f %8.2f\n", j.what, a, b, a / b);
        }
    }
    sqlite3_close(conn);
    db->Close();
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    rmdir(dir);
    return 0;
}
