#include "tools/tarnwick_db/commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "recordset/database_files.h"
#include "recordset/recordset.h"
#include "tools/tarnwick_db/export_formats.h"
#include "tools/tarnwick_db/files.h"
#include "tools/tarnwick_db/hints.h"
#include "tools/tarnwick_db/progress.h"
#include "tools/tarnwick_db/schema.h"
#include "tools/tarnwick_db/sql_input.h"
#include "tools/tarnwick_db/password.h"
#include "tools/tarnwick_db/suggest.h"

namespace tarnwick_db {
namespace {

const char kUsage[] =
    "usage: tarnwick-db [--engine dao36|dao35|dao30|ado] [--map WINDOWS=LOCAL]... COMMAND DB ...\n"
    "\n"
    "  create DB                          a new, empty database file\n"
    "  sql DB [STATEMENT]                 run a statement; rows are printed tab-separated\n"
    "                                     (none: statements from stdin, each ending with a ';'\n"
    "                                     at the end of a line; on a terminal with a prompt)\n"
    "  tables DB [-l] [--all]             table names (-l: kind and row count; --all: hidden\n"
    "                                     and system tables too)\n"
    "  queries DB                         stored query names\n"
    "  query DB NAME                      the SQL of the stored query NAME\n"
    "  fields DB SOURCE                   name, type, size, flags (required, autonumber) and\n"
    "                                     default of each field\n"
    "  schema DB [TABLE] [--dialect jet|sqlite|postgres]\n"
    "                                     CREATE TABLE and CREATE INDEX statements of the local\n"
    "                                     tables (jet, the default: sql runs them again from\n"
    "                                     its standard input)\n"
    "  links DB                           linked tables: name, connect string, source table\n"
    "  link DB NAME BACKEND SOURCE        link NAME to table SOURCE of database file BACKEND\n"
    "  relink DB NAME CONNECT [SOURCE]    re-point the linked table NAME (CONNECT: a connect\n"
    "                                     string, or the path of a database file)\n"
    "  load DB TABLE [FILE]               add the records of tab-separated text (default: stdin)\n"
    "  export DB SOURCE [FILE] [--format text|tsv|csv|json] [--no-header]\n"
    "                                     write every record (default: stdout)\n"
    "  import-text DB FOLDER FILE TABLE [--append]\n"
    "                                     copy the rows of a text file into TABLE\n"
    "  count DB SOURCE                    the number of records\n"
    "  find DB SOURCE FIELD VALUE         0-based position of the first record whose FIELD is VALUE, or -1\n"
    "  check DB                           read the whole file and check it: \"ok\", or the damage found (exit 1)\n"
    "\n"
    "A query is stored with sql: CREATE VIEW NAME AS SELECT ..., or CREATE PROCEDURE NAME\n"
    "AS followed by an INSERT, UPDATE or DELETE; DROP VIEW NAME or DROP PROCEDURE NAME\n"
    "removes it.\n"
    "export writes the transfer text that load reads back (--format text, the default:\n"
    "tab-separated, a value holding a tab or line end or starting with a quote quoted,\n"
    "lines ended by CR LF) or, for other programs, text with LF line ends (tsv and csv\n"
    "start with a header line, which --no-header leaves out):\n"
    "tsv (tab, line feed, carriage return and backslash written \\t \\n \\r \\\\, Null \\N),\n"
    "csv (RFC 4180 quoting, Null an empty field, empty text \"\") or json (an array of\n"
    "objects; Decimal and Large Number values as strings). Binary values are hex in tsv\n"
    "and csv and base64 in json; dates are ISO 8601 (YYYY-MM-DDTHH:MM:SS) in all three.\n"
    "tables -l prints name, kind (local, link or system, followed by \" hidden\" for a\n"
    "hidden one) and, for a local table, its row count, tab-separated. tables lists\n"
    "neither system nor hidden tables unless given --all.\n"
    "--map maps a drive (C:) or share (\\\\server\\share) of the Windows paths stored in\n"
    "links to a local folder, as TARNWICK_PATH_MAP does (rules joined by ';').\n"
    "SOURCE is a table, a link, a stored query or a SELECT statement. DB is a database\n"
    "file, or a connect string when it holds \";\" and no file has that name. \"--\" ends\n"
    "the options: what follows is taken as operands (a statement beginning with \"--\").\n"
    "On a terminal, load, export, import-text and check show their progress on standard\n"
    "error.\n"
    "A failure prints its message and exits with 1; wrong usage exits with 2.\n";

const std::vector<std::string> kOptionNames = {"--engine", "--map",    "--all",     "--append",  "--long",
                                               "--format", "--no-header", "--dialect", "--help", "--version"};

// The synopsis of a command, as the usage text gives it.
std::string UsageLine(const std::string& command) {
    std::string usage = kUsage;
    size_t at = usage.find("\n  " + command + " ");
    if (at == std::string::npos) return command;
    at += 3;
    size_t end = std::min(usage.find('\n', at), usage.find("   ", at));
    return usage.substr(at, end - at);
}

struct CommandSpec {
    const char* name;
    size_t minArgs, maxArgs;  // operands after the command, DB included
};

const CommandSpec kCommands[] = {
    {"create", 1, 1}, {"sql", 1, 2},    {"tables", 1, 1},   {"queries", 1, 1}, {"fields", 2, 2},
    {"links", 1, 1},  {"link", 4, 4},   {"relink", 3, 4},   {"load", 2, 3},    {"export", 2, 3},
    {"import-text", 4, 4}, {"count", 2, 2}, {"find", 4, 4}, {"check", 1, 1}, {"query", 2, 2}, {"schema", 1, 2},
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
    ProgressFile(int fd, Progress* progress) : CFile(fd), progress_(progress) {}
    ProgressFile(const char* path, Progress* progress) : CFile(path, modeCreate | modeWrite), progress_(progress) {}
    void Write(const void* buf, UINT n) override {
        CFile::Write(buf, n);
        written_ += n;
        if (progress_) progress_->UpdateWith([&] { return BytesText(written_); });
    }

private:
    Progress* progress_;
    unsigned long long written_ = 0;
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
            if (c == '\n' || (c == '\r' && d[i] != '\n')) safe_ = i, ++lines_;
            if (fieldStart_) continue;
            while (i < n && d[i] != '\t' && d[i] != '\n' && d[i] != '\r') ++i;  // the rest of a plain field
        }
        scanned_ = i;
        return safe_;
    }
    // The number of complete lines seen so far.
    unsigned long long Lines() const { return lines_; }
    // The first n bytes, up to a line end Scan gave, were taken away.
    void Consumed(size_t n) {
        scanned_ -= n;
        safe_ = 0;
    }

private:
    size_t scanned_ = 0;
    size_t safe_ = 0;
    unsigned long long lines_ = 0;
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
            password_ = GetConnectPassword(Arg(1), options_.engineType).Str();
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
        if (command == "tables" && options_.longList) return TablesLong();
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
                if ((e->GetTableAttributes(names[i]) & (RS_TABLE_ATTACHED | RS_TABLE_ATTACHED_ODBC)) == 0) continue;
                CString connect = HideConnectPasswords(e->GetTableConnect(names[i]));
                Print(names[i] + "\t" + connect + "\t" + e->GetTableSourceName(names[i]));
            }
            return 0;
        }
        if (command == "fields") return Fields();
        if (command == "schema") return Schema();
        if (command == "relink") {
            // The ADO engine re-points nothing: saying so beats a success
            // that changed nothing.
            if (options_.ado) throw Failure("relink works through DAO only");
            e->Open(database_, "");
            CString name = Arg(2);
            if ((e->GetTableAttributes(name) & (RS_TABLE_ATTACHED | RS_TABLE_ATTACHED_ODBC)) == 0)
                throw Failure("no linked table named " + name.Str());
            e->RefreshLink(name, RelinkConnect(), options_.args.size() > 4 ? Arg(4) : CString(""));
            return 0;
        }
        if (command == "load") return Load();
        if (command == "export") return Export();
        if (command == "check") return CheckFile();
        if (command == "import-text") {
            e->Open(database_, "");
            Progress progress("import-text");
            progress.Tick();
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
        password_ = password;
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

    // relink's CONNECT: a connect string as given, or the path of an
    // existing database file, which stands for ";DATABASE=path".
    CString RelinkConnect() const {
        const std::string& connect = options_.args[3];
        if (connect.find(';') != std::string::npos) return Arg(3);
        if (Exists(connect)) return CString((";DATABASE=" + connect).c_str());
        throw Failure("no file named " + connect + ": a connect string is expected, e.g. \";DATABASE=" + connect + "\"");
    }

    // The database file that DB names.
    CString DatabaseFile() const {
        const std::string& db = options_.args[1];
        if (!Exists(db) && db.find(';') != std::string::npos) {
            CString file = GetConnectDatabase(Arg(1));
            if (!file.IsEmpty()) return file;
        }
        return Arg(1);
    }

    // Refuses an output file that is one of the database's files (as its
    // store names them: the file, its journals and lock files, and the same
    // for the back-ends of its links), under any name: writing it would
    // destroy what is read, or what a later open takes for a journal.
    void RefuseDatabaseFiles(const std::string& output) {
        std::string out = FileSystemName(output);
        CStringArray files;
        GetDatabaseFiles(DatabaseFile(), files, CString(password_.c_str()));
        for (INT_PTR i = 0; i < files.GetSize(); ++i) {
            std::string file = FileSystemName(files[i].Str());
            if (SameFile(out, file))
                throw Failure(output + " is " + files[i].Str() + ", a file of the database " + options_.args[1] +
                              ": choose another output file");
        }
    }

    // A new database file is made through the data access objects (the
    // newest installed); their failures are told as they tell them.
    int Create() {
        if (options_.ado) throw Failure("create works through DAO only");
        try {
            CreateDatabaseFile(Arg(1), RS_ENGINE_DAO36);
        } catch (RecordsetException* x) {
            std::string text = x->m_lErrorCode == RSERR_NO_ENGINE ? "the data access objects are not installed"
                               : x->m_strDescription.IsEmpty()    ? "the operation failed"
                                                                  : x->m_strDescription.Str();
            x->Delete();
            throw Failure(text);
        }
        return 0;
    }

    // A link to a database file is added to the database the library
    // opened: a failure is the library's exception, with the engine's error.
    int Link() {
        if (options_.ado) throw Failure("link works through DAO only");
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, "");
        CreateLinkedTable(e, Arg(2), Arg(4), CString(";Database=") + Arg(3));
        return 0;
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
        ProgressFile out(STDOUT_FILENO, nullptr);
        std::fflush(stdout);
        e->WriteDelimitedText(&out);
        if (e->GetRecordCount() > 0) {
            std::fputc('\n', stdout);
        }
        return 0;
    }

    // tables -l: each name with its kind, and the row count of a local table.
    int TablesLong() {
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, "");
        CStringArray names;
        e->GetTableNames(names, options_.all);
        for (INT_PTR i = 0; i < names.GetSize(); ++i) {
            LONG attributes = e->GetTableAttributes(names[i]);
            std::string kind = (attributes & RS_TABLE_SYSTEM) == RS_TABLE_SYSTEM                  ? "system"
                               : attributes & (RS_TABLE_ATTACHED | RS_TABLE_ATTACHED_ODBC) ? "link"
                                                                                          : "local";
            if (attributes & RS_TABLE_HIDDEN) kind += " hidden";
            std::string line = names[i].Str() + "\t" + kind;
            if (kind.rfind("local", 0) == 0) {
                Recordset table(options_.engineType);
                table.m_pEngine->Open(database_, names[i]);
                line += "\t" + std::to_string(table.m_pEngine->GetRecordCount());
            }
            Print(CString(line.c_str()));
        }
        return 0;
    }

    // The name as the catalogue spells it when SOURCE is a table or link
    // (through DAO); empty otherwise.
    CString CatalogueTable(const CString& source) {
        if (options_.ado) return CString("");
        CStringArray names;
        recordset_.m_pEngine->GetTableNames(names, TRUE);
        for (INT_PTR i = 0; i < names.GetSize(); ++i)
            if (names[i].CompareNoCase(source) == 0) return names[i];
        return CString("");
    }

    // fields: name, type, size, flags (required, autonumber) and default
    // of each field; a query's fields have neither flags nor defaults.
    int Fields() {
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, "");
        auto print = [](const CString& name, int type, LONG size, const std::string& flags, const CString& def) {
            Print(CString((name.Str() + "\t" + TypeName(type) + "\t" + std::to_string(size) + "\t" + flags + "\t" +
                           def.Str()).c_str()));
        };
        CString table = CatalogueTable(Arg(2));
        if (!table.IsEmpty()) {
            RecordsetTableDefinition def;
            GetTableDefinition(e, table, def);
            for (const auto& f : def.fields) {
                std::string flags = f.required ? "required" : "";
                if (f.type == RS_TYPE_LONG && (f.attributes & RS_FIELD_AUTOINCREMENT))
                    flags += flags.empty() ? "autonumber" : ",autonumber";
                print(f.name, f.type, f.size, flags, f.defaultValue);
            }
            return 0;
        }
        e->Open(database_, Arg(2));
        for (int i = 0; i < e->GetFieldCount(); ++i)
            print(e->m_arrFieldNames[i], e->GetFieldType(i), e->GetFieldSize(i), "", CString(""));
        return 0;
    }

    // schema: the statements that make the local tables (or the one named).
    int Schema() {
        if (options_.ado) throw Failure("schema works through DAO only");
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, "");
        Dialect dialect = options_.dialect == "sqlite"     ? Dialect::kSqlite
                          : options_.dialect == "postgres" ? Dialect::kPostgres
                                                           : Dialect::kJet;
        std::vector<CString> tables;
        if (options_.args.size() > 2) {
            CString table = CatalogueTable(Arg(2));
            if (table.IsEmpty()) throw Failure("no table named " + options_.args[2]);
            tables.push_back(table);
        } else {
            CStringArray names;
            e->GetTableNames(names, FALSE);
            for (INT_PTR i = 0; i < names.GetSize(); ++i)
                if ((e->GetTableAttributes(names[i]) & (RS_TABLE_ATTACHED | RS_TABLE_ATTACHED_ODBC)) == 0)
                    tables.push_back(names[i]);
        }
        std::string out;
        for (size_t i = 0; i < tables.size(); ++i) {
            RecordsetTableDefinition def;
            GetTableDefinition(e, tables[i], def);
            out += (i ? "\n" : "") + CreateStatements(def, dialect);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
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
        Progress progress("load");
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
            progress.UpdateWith([&] { return RowsText(cutter.Lines()) + ", " + BytesText(total); });
        }
        if (!pending.empty()) e->AppendDelimitedText(pending.c_str());
        e->Close();
        return 0;
    }

    int Export() {
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, Arg(2));
        Progress progress("export");
        const std::string& format = options_.format;
        const bool text = format.empty() || format == "text";
        // The transfer text's progress is the bytes written; the other
        // formats count rows.
        Progress* bytes = text ? &progress : nullptr;
        std::unique_ptr<ProgressFile> out;
        if (options_.args.size() > 3) {
            // Made only once the source is open, and never over a file being read.
            RefuseDatabaseFiles(options_.args[3]);
            out = std::make_unique<ProgressFile>(options_.args[3].c_str(), bytes);
        } else {
            out = std::make_unique<ProgressFile>(STDOUT_FILENO, bytes);
        }
        if (text) {
            e->WriteDelimitedText(out.get());
            return 0;
        }
        ProgressFile* file = out.get();
        WriteFormatted(e, format == "tsv" ? ExportFormat::kTsv : format == "csv" ? ExportFormat::kCsv : ExportFormat::kJson,
                       !options_.noHeader, file, [&](unsigned long long rows) {
                           progress.UpdateWith([&] { return RowsText(rows); });
                       });
        return 0;
    }

    // The full check of the file, which opening does not make.
    int CheckFile() {
        Progress progress("check");
        progress.Tick();
        CStringArray problems;
        CheckDatabaseFile(DatabaseFile(), problems, CString(password_.c_str()));
        progress.Stop();
        if (problems.GetSize() == 0) {
            std::printf("ok\n");
            return 0;
        }
        for (INT_PTR i = 0; i < problems.GetSize(); ++i) std::printf("%s\n", problems[i].GetString());
        throw Failure(HideConnectPasswords(Arg(1)).Str() + " is damaged");
    }

    const Options& options_;
    Recordset recordset_;
    CString database_;
    bool passwordKnown_ = false;  // given, in the environment or typed
    std::string password_;        // its text, for check and for the files of export
};

}  // namespace

const char* Usage() { return kUsage; }

// The value of option a (argv[i]) when it is one of choices; a message
// naming the nearest choice otherwise.
static bool OptionValue(int argc, char** argv, int* i, const std::vector<std::string>& choices, std::string* value,
                 std::string* error) {
    std::string option = argv[*i];
    if (*i + 1 >= argc) {
        std::string list;
        for (const std::string& c : choices) list += (list.empty() ? "" : "|") + c;
        return *error = option + " needs a value: " + list, false;
    }
    *value = argv[++*i];
    for (const std::string& c : choices)
        if (*value == c) return true;
    return *error = UnknownWordMessage(option + " value", *value, choices), false;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (operandsOnly) {
            options->args.push_back(a);
        } else if (a == "--") {
            operandsOnly = true;
        } else if (a == "--engine") {
            std::string v;
            if (!OptionValue(argc, argv, &i, {"dao36", "dao35", "dao30", "ado"}, &v, error)) return false;
            if (v == "dao36") options->engineType = 3;
            else if (v == "dao35") options->engineType = 0;
            else if (v == "dao30") options->engineType = 1;
            else options->engineType = 2, options->ado = true;
        } else if (a == "--format") {
            if (!OptionValue(argc, argv, &i, {"text", "tsv", "csv", "json"}, &options->format, error)) return false;
        } else if (a == "--dialect") {
            if (!OptionValue(argc, argv, &i, {"jet", "sqlite", "postgres"}, &options->dialect, error)) return false;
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
        } else if (a == "-l" || a == "--long") {
            options->longList = true;
        } else if (a == "--no-header") {
            options->noHeader = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return *error = UnknownWordMessage("option", a, kOptionNames), false;
        } else {
            options->args.push_back(a);
        }
    }
    if (options->args.empty()) return *error = "no command (tarnwick-db --help lists them)", false;
    const std::string& command = options->args[0];
    for (const auto& c : kCommands) {
        if (command != c.name) continue;
        size_t operands = options->args.size() - 1;
        if (operands < c.minArgs || operands > c.maxArgs)
            return *error = "wrong number of operands; usage: tarnwick-db " + UsageLine(command), false;
        struct {
            bool given;
            const char* option;
            const char* with;
            bool fits;
        } pairs[] = {
            {options->all, "--all", "tables", command == "tables"},
            {options->longList, "-l", "tables", command == "tables"},
            {options->append, "--append", "import-text", command == "import-text"},
            {!options->format.empty(), "--format", "export", command == "export"},
            {options->noHeader, "--no-header", "export --format tsv or csv",
             command == "export" && (options->format == "tsv" || options->format == "csv")},
            {!options->dialect.empty(), "--dialect", "schema", command == "schema"},
        };
        for (const auto& p : pairs)
            if (p.given && !p.fits) return *error = std::string(p.option) + " goes with " + p.with, false;
        return true;
    }
    std::vector<std::string> names;
    for (const auto& c : kCommands) names.push_back(c.name);
    std::string near = NearestWord(command, names);
    return *error = "unknown command '" + command + "'" +
                    (near.empty() ? std::string(" (tarnwick-db --help lists the commands)")
                                  : "; did you mean '" + near + "'?"), false;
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
    }
}

}  // namespace tarnwick_db
