// Engine figures side by side with a peer, on the same data in one run:
// importing a text file through a text link, a dynaset walk, reading
// through a link, AddNew/Update of every row (each durable on return,
// against a loop of autocommit INSERTs through SQLite's C API on the same
// file; and inside one transaction, against the sqlite3 shell's .import),
// and re-pointing six links to a back-end of ten tables.
//
//   engine_bench [ROWS]      (default 1000000)
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_data.h"
#include "platform/ado/ado_install.h"
#include "platform/com/objbase.h"
#include "platform/dao/dao_install.h"
#include "platform/dao/daoint.h"
#include "recordset/engine_com.h"
#include "recordset/recordset.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Shell(const std::string& command) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Seconds(start);
}

// The resident set now, in kB.
long ResidentKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void Report(const char* what, double ours, double theirs, double limit, const char* against) {
    double ratio = ours / theirs;
    std::printf("%-40s %8.3f s | %-18s %8.3f s | ratio %5.2f (target <= %.1f) %s\n", what, ours, against, theirs,
                ratio, limit, ratio <= limit ? "ok" : "OVER");
    std::fflush(stdout);
}

// Walks a record source: open, MoveLast, MoveFirst, then every record,
// reading every field.
double Walk(RecordsetImpl* e, const std::string& db, const char* source, long* seen) {
    auto start = Clock::now();
    e->Open(db.c_str(), source);
    e->MoveLast();
    e->MoveFirst();
    int n = e->GetFieldCount();
    long count = 0;
    COleVariant v;
    while (!e->IsEOF()) {
        for (int i = 0; i < n; ++i) e->GetFieldValue(i, v);
        ++count;
        e->MoveNext();
    }
    *seen = count;
    return Seconds(start);
}

// Adds every row through AddNew/Update, with the values of the text file.
void AddAll(RecordsetImpl* e, long rows) {
    for (long i = 1; i <= rows; ++i) {
        bench::Row r = bench::MakeRow(i);
        char date[16];
        std::snprintf(date, sizeof date, "%d/%02d/%02d", r.year, r.month, r.day);
        e->AddNew();
        e->SetFieldValue(0, static_cast<LONG>(r.id));
        e->SetFieldValue(1, r.name.c_str());
        e->SetFieldValue(2, static_cast<LONG>(r.qty));
        e->SetFieldValue(3, r.price);
        e->SetFieldValue(4, date);
        e->SetFieldValue(5, r.yes ? "True" : "False");
        if (*r.note) e->SetFieldValue(6, r.note);
        e->Update();
    }
}

// The day number of an automation date.
double AutomationDate(int y, int m, int d) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = era * 146097 + doe - 719468;  // since 1970-01-01
    return static_cast<double>(days + 25569);
}

// The same rows stored as the engine stores them, by a loop of autocommit
// INSERTs through SQLite's C API: one commit a row, on the same file.
double CApiInserts(const std::string& path, const std::string& table, long rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::exit(1);
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    std::string sql = "INSERT INTO \"" + table + "\" (ID, 名前, 数量, 単価, 日付, 有効, 備考) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) std::exit(1);
    auto start = Clock::now();
    for (long i = 1; i <= rows; ++i) {
        bench::Row r = bench::MakeRow(i);
        sqlite3_bind_int64(st, 1, r.id);
        sqlite3_bind_text(st, 2, r.name.data(), static_cast<int>(r.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, r.qty);
        sqlite3_bind_double(st, 4, r.price);
        sqlite3_bind_double(st, 5, AutomationDate(r.year, r.month, r.day));
        sqlite3_bind_int(st, 6, r.yes ? -1 : 0);
        if (*r.note) sqlite3_bind_text(st, 7, r.note, -1, SQLITE_STATIC);
        else sqlite3_bind_null(st, 7);
        if (sqlite3_step(st) != SQLITE_DONE) std::exit(1);
        sqlite3_reset(st);
    }
    double t = Seconds(start);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

void MakeDatabase(const std::string& path) {
    ComPtr<dao::_DBEngine> engine;
    CoCreateInstance(dao::CLSID_DBEngine36, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine35, engine.ReceiveVoid());
    ScopedBstr name(CString(path.c_str()));
    ComPtr<dao::Database> db;
    if (FAILED(engine->CreateDatabase(name.Get(), nullptr, MissingVariant(), db.Receive()))) std::exit(1);
    db->Close();
}

void Link(const std::string& front, const std::string& name, const std::string& back, const std::string& source) {
    ComPtr<dao::_DBEngine> engine;
    CoCreateInstance(dao::CLSID_DBEngine36, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine35, engine.ReceiveVoid());
    ScopedBstr empty(CString("")), connect(CString((";Database=" + front).c_str()));
    ComPtr<dao::Database> db;
    engine->OpenDatabase(empty.Get(), LongVariant(0), BoolVariant(false), BstrArgument(connect), db.Receive());
    ScopedBstr n(CString(name.c_str())), s(CString(source.c_str())), c(CString((";Database=" + back).c_str()));
    ComPtr<dao::TableDef> def;
    db->CreateTableDef(BstrArgument(n), LongVariant(0), BstrArgument(s), BstrArgument(c), def.Receive());
    ComPtr<dao::TableDefs> defs;
    db->get_TableDefs(defs.Receive());
    ComPtr<IDispatch> disp;
    def->QueryInterface(IID_IDispatch, disp.ReceiveVoid());
    if (FAILED(defs->Append(disp.Get()))) std::exit(1);
    db->Close();
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    dao::InstallDao();
    ado::InstallAdo();
    OleInitialize(nullptr);
    char tmpl[] = "/tmp/tarnwick-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string tsv = dir + "/rows.tsv", db = dir + "/bench.db", shellDb = dir + "/shell.db";
    {
        FILE* f = std::fopen(tsv.c_str(), "wb");
        bench::WriteRows(f, 1, rows);
        std::fclose(f);
        std::ofstream(dir + "/Schema.ini") << "[rows.tsv]\nFormat=TabDelimited\nColNameHeader=False\n"
                                              "CharacterSet=UTF-8\nCol1=ID Long\nCol2=名前 Text Width 40\n"
                                              "Col3=数量 Long\nCol4=単価 Double\nCol5=日付 DateTime\n"
                                              "Col6=有効 Bit\nCol7=備考 Memo\n";
    }
    std::printf("%ld rows of six mixed fields in %s\n\n", rows, dir.c_str());

    // Importing the text file: the shell's .import, and ours through a text link.
    double shellImport =
        Shell("sqlite3 '" + shellDb + "' 'CREATE TABLE Rows (ID, 名前, 数量, 単価, 日付, 有効, 備考)' "
              "-cmd '.mode csv' -cmd '.separator \"\\t\" \"\\r\\n\"' '.import " + tsv + " Rows'");
    MakeDatabase(db);
    Recordset rs(RS_ENGINE_DAO36);
    RecordsetImpl* e = rs.m_pEngine;
    e->Open(db.c_str(), "");
    e->Execute(bench::kCreateTable, FALSE);
    auto start = Clock::now();
    e->ImportTable(dir.c_str(), "rows.tsv", "Rows", TRUE);
    Report("import through a text link", Seconds(start), shellImport, 5, "sqlite3 .import");

    // A dynaset walk reading every field, against the shell's SELECT.
    double shellSelect = Shell("sqlite3 '" + db + "' 'SELECT * FROM Rows' > /dev/null");
    e->Close();
    long before = ResidentKb(), seen = 0;
    double walk = Walk(e, db, "Rows", &seen);
    long after = ResidentKb();
    Report("dynaset open, MoveLast, walk", walk, shellSelect, 5, "sqlite3 SELECT");
    std::printf("    %ld records; the open dynaset holds %ld kB more (%.1f bytes a record, with SQLite's page cache)\n",
                seen, after - before, (after - before) * 1024.0 / (seen ? seen : 1));

    // The ADO engine's client cursor over the same table.
    {
        Recordset ado(RS_ENGINE_ADO);
        std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db;
        long adoBefore = ResidentKb();
        double adoWalk = Walk(ado.m_pEngine, cs, "Rows", &seen);
        long adoAfter = ResidentKb();
        Report("ADO client cursor open and walk", adoWalk, shellSelect, 5, "sqlite3 SELECT");
        struct stat st;
        stat(db.c_str(), &st);
        std::printf("    the open cursor holds %ld kB more; the data is %lld kB (target: within 3 times)\n",
                    adoAfter - adoBefore, static_cast<long long>(st.st_size / 1024));
    }

    // Reading through a link, against reading the local table.
    std::string front = dir + "/front.db";
    MakeDatabase(front);
    Link(front, "LinkedRows", db, "Rows");
    double linked = Walk(e, front, "LinkedRows", &seen);
    Report("walk through a link", linked, walk, 1.5, "local walk");

    // AddNew/Update of every row, each durable when Update returns,
    // against the same rows inserted one commit each through SQLite's C
    // API into a table of the same definition in the same file; the best
    // of three runs of each, taken in turn.
    e->Open(db.c_str(), "");
    const std::string columns = " (ID LONG, 名前 TEXT(40), 数量 LONG, 単価 DOUBLE, 日付 DATETIME, 有効 YESNO, 備考 MEMO)";
    double durable = 1e300, cLoop = 1e300;
    for (int run = 0; run < 3; ++run) {
        e->Open(db.c_str(), "");
        e->Execute(("CREATE TABLE Added" + columns).c_str(), FALSE);
        e->Execute(("CREATE TABLE AddedC" + columns).c_str(), FALSE);
        e->Close();
        cLoop = std::min(cLoop, CApiInserts(db, "AddedC", rows));
        e->Open(db.c_str(), "Added");
        start = Clock::now();
        AddAll(e, rows);
        durable = std::min(durable, Seconds(start));
        e->Open(db.c_str(), "");
        e->Execute("DROP TABLE Added", FALSE);
        e->Execute("DROP TABLE AddedC", FALSE);
        e->Close();
    }
    Report("AddNew/Update, each durable on return", durable, cLoop, 1.3, "C API autocommit");

    // The same inside one transaction, against the shell's .import.
    {
        ComPtr<dao::_DBEngine> engine;
        CoCreateInstance(dao::CLSID_DBEngine36, nullptr, CLSCTX_INPROC_SERVER, dao::IID_DBEngine35,
                         engine.ReceiveVoid());
        ScopedBstr empty(CString("")), connect(CString((";Database=" + db).c_str()));
        ComPtr<dao::Database> database;
        engine->OpenDatabase(empty.Get(), LongVariant(0), BoolVariant(false), BstrArgument(connect),
                             database.Receive());
        ComPtr<IDispatch> dispatch;
        database->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid());
        double inTransaction = 1e300;
        for (int run = 0; run < 3; ++run) {
            e->OpenOnDatabase(dispatch.Get(), "");
            e->Execute(("CREATE TABLE Added" + columns).c_str(), FALSE);
            e->OpenOnDatabase(dispatch.Get(), "Added");
            start = Clock::now();
            if (FAILED(engine->BeginTrans())) std::exit(1);
            AddAll(e, rows);
            if (FAILED(engine->CommitTrans(0))) std::exit(1);
            inTransaction = std::min(inTransaction, Seconds(start));
            e->Close();
            e->OpenOnDatabase(dispatch.Get(), "");
            e->Execute("DROP TABLE Added", FALSE);
            e->Close();
        }
        database->Close();
        Report("AddNew/Update inside BeginTrans", inTransaction, shellImport, 1.5, "sqlite3 .import");
    }

    // Re-pointing six links, each to a back-end of ten tables.
    std::string back10 = dir + "/back10.db", front6 = dir + "/front6.db";
    MakeDatabase(back10);
    e->Open(back10.c_str(), "");
    auto named = [](const char* prefix, int t) { return std::string(prefix).append(std::to_string(t)); };
    for (int t = 0; t < 10; ++t)
        e->Execute(named("CREATE TABLE T", t).append(" (A LONG, B TEXT(10))").c_str(), FALSE);
    e->Close();
    MakeDatabase(front6);
    for (int t = 0; t < 6; ++t) Link(front6, named("L", t), back10, named("T", t));
    std::string connect = std::string(";Database=").append(back10);
    start = Clock::now();
    e->Open(front6.c_str(), "");
    for (int t = 0; t < 6; ++t) e->RefreshLink(named("L", t).c_str(), connect.c_str(), "");
    e->Close();
    double refresh = Seconds(start);
    std::printf("%-40s %8.1f ms (target well under 100 ms) %s\n", "open and RefreshLink of six links", refresh * 1000,
                refresh < 0.1 ? "ok" : "OVER");

    if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) return 1;
    return 0;
}
