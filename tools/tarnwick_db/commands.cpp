#include "tools/tarnwick_db/commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/dao/daoint.h"
#include "platform/jet/engine.h"
#include "recordset/engine_com.h"
#include "recordset/recordset.h"
#include "tools/tarnwick_db/files.h"
#include "tools/tarnwick_db/hints.h"
#include "tools/tarnwick_db/sql_input.h"
#include "tools/tarnwick_db/password.h"

namespace tarnwick_db {
namespace {

const char kUsage[] =
    "usage: tarnwick-db [--engine dao36|dao35|dao30|ado] [--map WINDOWS=LOCAL]... COMMAND DB ...\n"
    "\n"
    "  create DB                          a new, empty database file\n"
    "  sql DB [STATEMENT]                 run a statement; rows are printed tab-separated\n"
    "                                     (none: statements from stdin, each ending with a ';'\n"
    "                                     at the end of a line; on a terminal with a prompt)\n"
    "  tables DB [--all]                  table names (--all: system tables too)\n"
    "  queries DB                         stored query names\n"
    "  query DB NAME                      the SQL of the stored query NAME\n"
    "  fields DB SOURCE                   name, type number and size of each field\n"
    "  links DB                           linked tables: name, connect string, source table\n"
    "  link DB NAME BACKEND SOURCE        link NAME to table SOURCE of database file BACKEND\n"
    "  relink DB NAME CONNECT [SOURCE]    re-point the linked table NAME\n"
    "  load DB TABLE [FILE]               add the records of tab-separated text (default: stdin)\n"
    "  export DB SOURCE [FILE]            write every record as tab-separated text (default: stdout)\n"
    "  import-text DB FOLDER FILE TABLE [--append]\n"
    "                                     copy the rows of a text file into TABLE\n"
    "  count DB SOURCE                    the number of records\n"
    "  find DB SOURCE FIELD VALUE         0-based position of the first record whose FIELD is VALUE, or -1\n"
    "  check DB                           read the whole file and check it: \"ok\", or the damage found (exit 1)\n"
    "\n"
    "A query is stored with sql: CREATE VIEW NAME AS SELECT ..., or CREATE PROCEDURE NAME\n"
    "AS followed by an INSERT, UPDATE or DELETE; DROP VIEW NAME or DROP PROCEDURE NAME\n"
    "removes it.\n"
    "--map maps a drive (C:) or share (\\\\server\\share) of the Windows paths stored in\n"
    "links to a local folder, as TARNWICK_PATH_MAP does (rules joined by ';').\n"
    "SOURCE is a table, a link, a stored query or a SELECT statement. DB is a database\n"
    "file, or a connect string when it holds \";\" and no file has that name. \"--\" ends\n"
    "the options: what follows is taken as operands (a statement beginning with \"--\").\n"
    "A failure prints its message and exits with 1; wrong usage exits with 2.\n";

struct CommandSpec {
    const char* name;
    size_t minArgs, maxArgs;  // operands after the command, DB included
};

const CommandSpec kCommands[] = {
    {"create", 1, 1}, {"sql", 1, 2},    {"tables", 1, 1},   {"queries", 1, 1}, {"fields", 2, 2},
    {"links", 1, 1},  {"link", 4, 4},   {"relink", 3, 4},   {"load", 2, 3},    {"export", 2, 3},
    {"import-text", 4, 4}, {"count", 2, 2}, {"find", 4, 4}, {"check", 1, 1}, {"query", 2, 2},
};

// DAO's answer to running a statement that gives rows.
constexpr LONG kCannotExecuteSelect = 3065;
// The answer to a missing or wrong database password.
constexpr LONG kNotValidPassword = 3031;

class Failure {
public:
    explicit Failure(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

void Print(const CString& line) {
    std::fwrite(line.GetString(), 1, static_cast<size_t>(line.GetLength()), stdout);
    std::fputc('\n', stdout);
}

// A file that reports how much was written, on a terminal.
class ProgressFile : public CFile {
public:
    ProgressFile(int fd, bool show) : CFile(fd), show_(show) {}
    ProgressFile(const char* path, bool show) : CFile(path, modeCreate | modeWrite), show_(show) {}
    void Write(const void* buf, UINT n) override {
        CFile::Write(buf, n);
        written_ += n;
        if (show_ && written_ - shown_ >= (1u << 22)) {
            shown_ = written_;
            std::fprintf(stderr, "\rexport: %llu MB", static_cast<unsigned long long>(written_ >> 20));
        }
    }
    void Done() {
        if (show_ && shown_) std::fputc('\n', stderr);
    }

private:
    bool show_;
    unsigned long long written_ = 0, shown_ = 0;
};

// Finds where the complete lines of a growing text end: lines that do not
// end inside a quoted value. Each byte is looked at once, however long a
// line runs.
class LineCutter {
public:
    // The offset just past the last complete line of text; 0 when there
    // is none yet.
    size_t Scan(const std::string& text) {
        const char* d = text.data();
        const size_t n = text.size();
        size_t i = scanned_;
        while (i < n) {
            if (quoted_) {
                const void* q = std::memchr(d + i, '"', n - i);
                if (q == nullptr) {
                    i = n;
                    break;
                }
                i = static_cast<size_t>(static_cast<const char*>(q) - d);
                if (i + 1 >= n) break;  // a doubled quote or a closing one: the next byte tells
                if (d[i + 1] != '"') quoted_ = false;
                i += quoted_ ? 2 : 1;
                continue;
            }
            char c = d[i];
            if (c == '\r' && i + 1 >= n) break;  // a CR LF pair or a CR alone: the next byte tells
            if (fieldStart_ && c == '"') {
                quoted_ = true;
                fieldStart_ = false;
                ++i;
                continue;
            }
            ++i;
            fieldStart_ = c == '\t' || c == '\n' || c == '\r';
            if (c == '\n' || (c == '\r' && d[i] != '\n')) safe_ = i;
            if (fieldStart_) continue;
            while (i < n && d[i] != '\t' && d[i] != '\n' && d[i] != '\r') ++i;  // the rest of a plain field
        }
        scanned_ = i;
        return safe_;
    }
    // The first n bytes, up to a line end Scan gave, were taken away.
    void Consumed(size_t n) {
        scanned_ -= n;
        safe_ = 0;
    }

private:
    size_t scanned_ = 0;
    size_t safe_ = 0;
    bool fieldStart_ = true, quoted_ = false;
};

class Session {
public:
    explicit Session(const Options& o) : options_(o), recordset_(o.engineType) {}

    int Execute() {
        const std::string& command = options_.args[0];
        database_ = DatabaseArgument(options_.args[1]);
        if (command == "create") return Create();
        WarnOfCommandLinePasswords();
        if (HoldsPassword(options_.args[1])) {
            passwordKnown_ = true;
            std::string db = FileSystemName(options_.args[1]);
            password_ = options_.ado ? ConnectValue(db, "Jet OLEDB:Database Password") : jet::ParseConnect(db).password;
        } else if (const char* env = std::getenv("TARNWICK_PASSWORD")) {
            UsePassword(env);
        }
        // A database that asks for a password not given is opened again
        // with one typed at the terminal.
        try {
            return Command();
        } catch (RecordsetException* x) {
            if (x->m_lErrorCode != kNotValidPassword || !PasswordTyped()) throw;
            x->Delete();
        } catch (const jet::JetError& x) {
            if (x.Number() != kNotValidPassword || !PasswordTyped()) throw;
        }
        return Command();
    }

private:
    int Command() {
        const std::string& command = options_.args[0];
        if (command == "link") return Link();
        RecordsetImpl* e = recordset_.m_pEngine;
        if (command == "sql") return Sql();
        if (command == "query") return Query();
        if (command == "tables" || command == "queries" || command == "links") {
            e->Open(database_, "");
            CStringArray names;
            if (command == "queries") e->GetQueryNames(names);
            else e->GetTableNames(names, command == "tables" && options_.all);
            for (INT_PTR i = 0; i < names.GetSize(); ++i) {
                if (command != "links") {
                    Print(names[i]);
                    continue;
                }
                if ((e->GetTableAttributes(names[i]) & (dao::dbAttachedTable | dao::dbAttachedODBC)) == 0) continue;
                CString connect(jet::HidePasswords(e->GetTableConnect(names[i]).Str()).c_str());
                Print(names[i] + "\t" + connect + "\t" + e->GetTableSourceName(names[i]));
            }
            return 0;
        }
        if (command == "fields") {
            e->Open(database_, Arg(2));
            for (int i = 0; i < e->GetFieldCount(); ++i) {
                CString line;
                line.Format("%s\t%d\t%d", e->m_arrFieldNames[i].GetString(), e->GetFieldType(i),
                            static_cast<int>(e->GetFieldSize(i)));
                Print(line);
            }
            return 0;
        }
        if (command == "relink") {
            // The ADO engine re-points nothing: saying so beats a success
            // that changed nothing.
            if (options_.ado) throw Failure("relink works through DAO only");
            e->Open(database_, "");
            CString name = Arg(2);
            if ((e->GetTableAttributes(name) & (dao::dbAttachedTable | dao::dbAttachedODBC)) == 0)
                throw Failure("no linked table named " + name.Str());
            e->RefreshLink(name, Arg(3), options_.args.size() > 4 ? Arg(4) : CString(""));
            return 0;
        }
        if (command == "load") return Load();
        if (command == "export") return Export();
        if (command == "check") return CheckFile();
        if (command == "import-text") {
            e->Open(database_, "");
            e->ImportTable(Arg(2), Arg(3), Arg(4), options_.append);
            return 0;
        }
        if (command == "count") {
            e->Open(database_, Arg(2));
            std::printf("%d\n", static_cast<int>(e->GetRecordCount()));
            return 0;
        }
        if (command == "find") {
            e->Open(database_, Arg(2));
            std::printf("%d\n", static_cast<int>(e->FindRecord(Arg(3), COleVariant(Arg(4)))));
            return 0;
        }
        throw Failure("unknown command " + command);
    }

    // Says once that a password given as an operand is seen by others.
    void WarnOfCommandLinePasswords() const {
        bool given = HoldsPassword(options_.args[1]) || (options_.args[0] == "relink" && HoldsPassword(options_.args[3]));
        if (given)
            std::fputs("tarnwick-db: a password on the command line can be seen by other users of this machine; "
                       "set TARNWICK_PASSWORD or type it when asked instead\n",
                       stderr);
    }

    // Opens the database with `password` from now on.
    void UsePassword(const std::string& password) {
        try {
            database_ = CString(WithPassword(database_.Str(), password, options_.ado).c_str());
        } catch (const std::invalid_argument& e) {
            throw Failure(e.what());
        }
        password_ = FileSystemName(password);
        passwordKnown_ = true;
    }

    // True when the database itself (not a back-end of its links) asked
    // for the password that was not given, and one was typed.
    bool PasswordTyped() {
        if (passwordKnown_) return false;
        if (options_.args[0] != "check") {
            RecordsetImpl* e = recordset_.m_pEngine;
            try {
                e->Close();
                e->Open(database_, "");
                e->Close();
                return false;
            } catch (RecordsetException* x) {
                bool asked = x->m_lErrorCode == kNotValidPassword;
                x->Delete();
                if (!asked) return false;
            }
        }
        std::string typed;
        if (!PromptPassword("Password for " + options_.args[1] + ": ", &typed)) return false;
        UsePassword(typed);
        return true;
    }

    // Operands arrive in the locale's character set, as the library's text does.
    CString Arg(size_t i) const { return CString(options_.args[i].c_str()); }

    // A file of that name is a database file; otherwise an argument with
    // ";" (DAO) or "=" (ADO) is a connect string, passed on unchanged.
    CString DatabaseArgument(const std::string& db) const {
        if (!options_.ado || (db.find('=') != std::string::npos && !Exists(db))) return CString(db.c_str());
        std::string value = db;
        if (db.find_first_of(";\"'") != std::string::npos || db.front() == ' ' || db.back() == ' ') {
            value = "\"";
            for (char c : db) value += c == '"' ? std::string("\"\"") : std::string(1, c);
            value += "\"";
        }
        return CString(("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + value).c_str());
    }

    // The database file that DB names (in the file system's encoding).
    std::string DatabaseFile() const {
        const std::string& db = options_.args[1];
        std::string file;
        if (!Exists(db) && db.find(';') != std::string::npos) {
            file = jet::ParseConnect(FileSystemName(db)).database;
            if (file.empty()) file = FileSystemName(ConnectValue(db, "Data Source"));
        }
        return file.empty() ? FileSystemName(db) : file;
    }

    // Refuses an output file that is one of the database's files (as its
    // store names them: the file, its journals and lock files, and the same
    // for the back-ends of its links), under any name: writing it would
    // destroy what is read, or what a later open takes for a journal.
    void RefuseDatabaseFiles(const std::string& output) {
        std::string out = FileSystemName(output);
        CStringArray files;
        GetDatabaseFiles(CString(Utf8ToAnsi(DatabaseFile()).c_str()), files, CString(Utf8ToAnsi(password_).c_str()));
        for (INT_PTR i = 0; i < files.GetSize(); ++i) {
            std::string file = FileSystemName(files[i].Str());
            if (SameFile(out, file))
                throw Failure(output + " is " + files[i].Str() + ", a file of the database " + options_.args[1] +
                              ": choose another output file");
        }
    }

    // Creating databases and links to database files goes through the data
    // access objects themselves: the library reads and re-points, it does
    // not create.
    ComPtr<dao::_DBEngine> Engine() {
        ComPtr<dao::_DBEngine> engine;
        for (auto v : {std::pair{&dao::CLSID_DBEngine36, &dao::IID_DBEngine35},
                       std::pair{&dao::CLSID_DBEngine35, &dao::IID_DBEngine35},
                       std::pair{&dao::CLSID_DBEngine30, &dao::IID_DBEngine30}}) {
            if (SUCCEEDED(CoCreateInstance(*v.first, nullptr, CLSCTX_INPROC_SERVER, *v.second, engine.ReceiveVoid())))
                return engine;
        }
        throw Failure("the data access objects are not installed");
    }

    void Check(dao::_DBEngine* engine, HRESULT hr) {
        if (SUCCEEDED(hr)) return;
        ComPtr<dao::Errors> errors;
        engine->get_Errors(errors.Receive());
        ComPtr<dao::Error> error;
        if (errors) errors->get_Item(LongArgument(0), error.Receive());
        ScopedBstr text;
        if (error) error->get_Description(text.Receive());
        throw Failure(text.Text().IsEmpty() ? "the operation failed" : text.Text().Str());
    }

    int Create() {
        if (options_.ado) throw Failure("create works through DAO only");
        ComPtr<dao::_DBEngine> engine = Engine();
        ScopedBstr path(Arg(1));
        ComPtr<dao::Database> db;
        Check(engine.Get(), engine->CreateDatabase(path.Get(), nullptr, MissingArgument(), db.Receive()));
        db->Close();
        return 0;
    }

    // Links to database files are made through the data access objects
    // themselves, on the database the library opened: a failure is the
    // library's exception, built from DAO's error list.
    int Link() {
        if (options_.ado) throw Failure("link works through DAO only");
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, "");
        ComPtr<dao::Database> db;
        e->GetDatabaseDispatch()->QueryInterface(
            e->GetEngineVersion() == "3.0" ? dao::IID_Database30 : dao::IID_Database35, db.ReceiveVoid());
        if (!db) throw Failure("the database is not one of the data access objects");
        ScopedBstr name(Arg(2)), source(Arg(4)), target(CString(";Database=") + Arg(3));
        ComPtr<dao::TableDef> def;
        Check(db->CreateTableDef(BstrArgument(name), LongArgument(0), BstrArgument(source), BstrArgument(target),
                                 def.Receive()));
        ComPtr<dao::TableDefs> defs;
        Check(db->get_TableDefs(defs.Receive()));
        ComPtr<IDispatch> disp;
        def->QueryInterface(IID_IDispatch, disp.ReceiveVoid());
        Check(defs->Append(disp.Get()));
        return 0;
    }

    // A failed call on an object of the library's binding.
    void Check(HRESULT hr) {
        if (FAILED(hr)) recordset_.m_pEngine->ThrowError();
    }

    int Sql() {
        if (options_.args.size() > 2) return Statement(Arg(2));
        // Statements from standard input: a script stops at its first
        // failure; a person at a prompt sees it and goes on.
        LineReader reader;
        StatementSplitter splitter;
        std::string line;
        auto run = [&](const std::string& statement) {
            reader.Remember(statement);
            if (!reader.Interactive()) return Statement(statement.c_str());
            try {
                Statement(statement.c_str());
            } catch (RecordsetException* x) {
                std::fflush(stdout);
                std::fprintf(stderr, "tarnwick-db: %s\n", GetRecordsetErrorText(x).GetString());
                x->Delete();
            }
            return 0;
        };
        while (reader.Next(&line, splitter.Pending()))
            for (const std::string& statement : splitter.AddLine(line)) run(statement);
        std::string last = splitter.Finish();
        if (!last.empty()) run(last);
        if (reader.Interactive()) std::fputc('\n', stdout);
        return 0;
    }

    // Runs one statement: the rows of a SELECT are printed, a header first.
    int Statement(const CString& statement) {
        RecordsetImpl* e = recordset_.m_pEngine;
        RecordsetException* asSource = nullptr;
        bool rows = false;
        if (!statement.IsEmpty()) {
            try {
                e->Open(database_, statement);
                rows = true;
            } catch (RecordsetException* x) {
                asSource = x;
            }
        }
        if (!rows) {
            try {
                e->Open(database_, "");
                e->Execute(statement, FALSE);
            } catch (RecordsetException* x) {
                if (asSource == nullptr || x->m_lErrorCode != kCannotExecuteSelect) {
                    if (asSource) asSource->Delete();
                    throw;
                }
                x->Delete();
                throw asSource;
            }
            if (asSource) asSource->Delete();
            return 0;
        }
        CString header;
        if (e->GetFieldCount() > 0) {
            e->GetHeaderText(header, "", "\t", "", -1, -1, TRUE);
            Print(header);
        }
        ProgressFile out(STDOUT_FILENO, false);
        std::fflush(stdout);
        e->WriteDelimitedText(&out);
        if (e->GetRecordCount() > 0) {
            std::fputc('\n', stdout);
        }
        return 0;
    }

    int Query() {
        if (options_.ado) throw Failure("query works through DAO only");
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, "");
        CString name = Arg(2);
        CStringArray names;
        e->GetQueryNames(names);
        for (INT_PTR i = 0; i < names.GetSize(); ++i) {
            if (names[i].CompareNoCase(name) != 0) continue;
            Print(e->GetQuerySQL(names[i]));
            return 0;
        }
        throw Failure("no stored query named " + name.Str());
    }

    // The records go in through AppendDelimitedText, which commits them in
    // batches: a failure keeps every record of the lines before the one
    // that failed, on either engine. The text is handed over a run of
    // complete lines at a time, without copying it.
    int Load() {
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, Arg(2));
        FILE* in = options_.args.size() > 3 ? std::fopen(options_.args[3].c_str(), "rb") : stdin;
        if (in == nullptr) throw Failure("cannot read " + options_.args[3] + ": " + std::strerror(errno));
        std::unique_ptr<FILE, int (*)(FILE*)> closer(in != stdin ? in : nullptr, &std::fclose);
        bool progress = isatty(STDERR_FILENO);
        std::string pending;
        std::string chunk(1 << 20, '\0');
        LineCutter cutter;
        unsigned long long total = 0;
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
            if (std::memchr(chunk.data(), 0, n)) throw Failure("the input holds a zero byte");
            pending.append(chunk.data(), n);
            total += n;
            size_t cut = cutter.Scan(pending);
            if (cut == 0) continue;
            char after = pending[cut];
            pending[cut] = '\0';
            e->AppendDelimitedText(pending.c_str());
            pending[cut] = after;
            pending.erase(0, cut);
            cutter.Consumed(cut);
            if (progress) std::fprintf(stderr, "\rload: %llu MB", total >> 20);
        }
        if (!pending.empty()) e->AppendDelimitedText(pending.c_str());
        if (progress && total >= (1u << 20)) std::fputc('\n', stderr);
        e->Close();
        return 0;
    }

    int Export() {
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, Arg(2));
        bool progress = isatty(STDERR_FILENO);
        std::unique_ptr<ProgressFile> out;
        if (options_.args.size() > 3) {
            // Made only once the source is open, and never over a file being read.
            RefuseDatabaseFiles(options_.args[3]);
            out = std::make_unique<ProgressFile>(options_.args[3].c_str(), progress);
        } else {
            out = std::make_unique<ProgressFile>(STDOUT_FILENO, progress);
        }
        e->WriteDelimitedText(out.get());
        out->Done();
        return 0;
    }

    // The full check of the file, which opening does not make.
    int CheckFile() {
        std::vector<std::string> problems = jet::Database::CheckFile(DatabaseFile(), password_);
        if (problems.empty()) {
            std::printf("ok\n");
            return 0;
        }
        for (const std::string& p : problems) std::printf("%s\n", Utf8ToAnsi(p).c_str());
        throw Failure(jet::HidePasswords(options_.args[1]) + " is damaged");
    }

    const Options& options_;
    Recordset recordset_;
    CString database_;
    bool passwordKnown_ = false;  // given, in the environment or typed
    std::string password_;        // its text (UTF-8), for check
};

}  // namespace

const char* Usage() { return kUsage; }

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (operandsOnly) {
            options->args.push_back(a);
        } else if (a == "--") {
            operandsOnly = true;
        } else if (a == "--engine") {
            if (i + 1 >= argc) return *error = "--engine needs a value", false;
            std::string v = argv[++i];
            if (v == "dao36") options->engineType = 3;
            else if (v == "dao35") options->engineType = 0;
            else if (v == "dao30") options->engineType = 1;
            else if (v == "ado") options->engineType = 2, options->ado = true;
            else return *error = "unknown engine " + v, false;
        } else if (a == "--map") {
            // Windows paths stored in real files reach local folders through
            // the mapping that TARNWICK_PATH_MAP holds; each --map adds a rule.
            if (i + 1 >= argc) return *error = "--map needs WINDOWS=LOCAL", false;
            std::string rule = argv[++i];
            if (rule.find('=') == std::string::npos) return *error = "--map needs WINDOWS=LOCAL", false;
            const char* before = std::getenv("TARNWICK_PATH_MAP");
            std::string map = before && *before ? std::string(before) + ";" + rule : rule;
            setenv("TARNWICK_PATH_MAP", map.c_str(), 1);
        } else if (a == "--all") {
            options->all = true;
        } else if (a == "--append") {
            options->append = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return *error = "unknown option " + a, false;
        } else {
            options->args.push_back(a);
        }
    }
    if (options->args.empty()) return *error = "no command", false;
    for (const auto& c : kCommands) {
        if (options->args[0] != c.name) continue;
        size_t operands = options->args.size() - 1;
        if (operands < c.minArgs || operands > c.maxArgs)
            return *error = "wrong number of operands for " + options->args[0], false;
        if (options->all && options->args[0] != "tables") return *error = "--all goes with tables", false;
        if (options->append && options->args[0] != "import-text")
            return *error = "--append goes with import-text", false;
        return true;
    }
    return *error = "unknown command " + options->args[0], false;
}

// An engine's message on standard error, and the hint that goes with it.
static void Report(const std::string& message) {
    std::fprintf(stderr, "tarnwick-db: %s\n", message.c_str());
    const char* map = std::getenv("TARNWICK_PATH_MAP");
    std::string hint = HintFor(message, map ? map : "");
    if (!hint.empty()) std::fprintf(stderr, "tarnwick-db: %s\n", hint.c_str());
}

int Run(const Options& options) {
    try {
        Session session(options);
        int code = session.Execute();
        std::fflush(stdout);
        return code;
    } catch (RecordsetException* e) {
        CString text = GetRecordsetErrorText(e);
        e->Delete();
        Report(text.GetString());
        return 1;
    } catch (CException* e) {
        char text[512];
        if (!e->GetErrorMessage(text, sizeof text)) std::strcpy(text, "failed");
        e->Delete();
        Report(text);
        return 1;
    } catch (const Failure& f) {
        std::fprintf(stderr, "tarnwick-db: %s\n", f.Text().c_str());
        return 1;
    } catch (const jet::JetError& e) {  // check asks the engine itself
        Report(Utf8ToAnsi(e.Description()));
        return 1;
    }
}

}  // namespace tarnwick_db
