#include "tools/tarnwick_db/commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/dao/daoint.h"
#include "recordset/engine_com.h"
#include "recordset/recordset.h"

namespace tarnwick_db {
namespace {

const char kUsage[] =
    "usage: tarnwick-db [--engine dao36|dao35|dao30|ado] [--map WINDOWS=LOCAL]... COMMAND DB ...\n"
    "\n"
    "  create DB                          a new, empty database file\n"
    "  sql DB STATEMENT                   run a statement; rows are printed tab-separated\n"
    "  tables DB [--all]                  table names (--all: system tables too)\n"
    "  queries DB [NAME]                  stored query names, or the SQL of query NAME\n"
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
    "\n"
    "--map maps a drive (C:) or share (\\\\server\\share) of the Windows paths stored in\n"
    "links to a local folder, as TARNWICK_PATH_MAP does (rules joined by ';').\n"
    "SOURCE is a table, a link, a stored query or a SELECT statement. A failure prints\n"
    "its message and exits with 1; wrong usage exits with 2.\n";

struct CommandSpec {
    const char* name;
    size_t minArgs, maxArgs;  // operands after the command, DB included
};

const CommandSpec kCommands[] = {
    {"create", 1, 1}, {"sql", 2, 2},    {"tables", 1, 1},   {"queries", 1, 2}, {"fields", 2, 2},
    {"links", 1, 1},  {"link", 4, 4},   {"relink", 3, 4},   {"load", 2, 3},    {"export", 2, 3},
    {"import-text", 4, 4}, {"count", 2, 2}, {"find", 4, 4},
};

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

// The offset just past the last complete line of text[0, n) that does not
// end inside a quoted value; 0 when there is none.
size_t LastCompleteLine(const std::string& text) {
    size_t safe = 0;
    bool fieldStart = true, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') ++i;
                else quoted = false;
            }
            continue;
        }
        if (fieldStart && c == '"') {
            quoted = true;
            fieldStart = false;
            continue;
        }
        fieldStart = c == '\t' || c == '\n' || c == '\r';
        if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] != '\n')) safe = i + 1;
    }
    return safe;
}

class Session {
public:
    explicit Session(const Options& o) : options_(o), recordset_(o.engineType) {}

    int Execute() {
        const std::string& command = options_.args[0];
        database_ = DatabaseArgument(options_.args[1]);
        if (command == "create") return Create();
        if (command == "link") return Link();
        RecordsetImpl* e = recordset_.m_pEngine;
        if (command == "sql") return Sql();
        if (command == "queries" && options_.args.size() > 2) {
            e->Open(database_, "");
            Print(e->GetQuerySQL(Arg(2)));
            return 0;
        }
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
                Print(names[i] + "\t" + e->GetTableConnect(names[i]) + "\t" + e->GetTableSourceName(names[i]));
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
            e->Open(database_, "");
            CString name = Arg(2);
            if ((e->GetTableAttributes(name) & (dao::dbAttachedTable | dao::dbAttachedODBC)) == 0)
                throw Failure("no linked table named " + name.Str());
            e->RefreshLink(name, Arg(3), options_.args.size() > 4 ? Arg(4) : CString(""));
            return 0;
        }
        if (command == "load") return Load();
        if (command == "export") return Export();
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

private:
    // Operands arrive in the locale's character set, as the library's text does.
    CString Arg(size_t i) const { return CString(options_.args[i].c_str()); }

    CString DatabaseArgument(const std::string& db) const {
        if (!options_.ado || db.find('=') != std::string::npos) return CString(db.c_str());
        return CString(("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db).c_str());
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

    int Link() {
        if (options_.ado) throw Failure("link works through DAO only");
        ComPtr<dao::_DBEngine> engine = Engine();
        ScopedBstr empty(CString("")), connect(CString(";Database=") + Arg(1));
        ComPtr<dao::Database> db;
        Check(engine.Get(), engine->OpenDatabase(empty.Get(), LongArgument(0), BoolArgument(false),
                                                 BstrArgument(connect), db.Receive()));
        ScopedBstr name(Arg(2)), source(Arg(4)), target(CString(";Database=") + Arg(3));
        ComPtr<dao::TableDef> def;
        Check(engine.Get(), db->CreateTableDef(BstrArgument(name), LongArgument(0), BstrArgument(source),
                                               BstrArgument(target), def.Receive()));
        ComPtr<dao::TableDefs> defs;
        Check(engine.Get(), db->get_TableDefs(defs.Receive()));
        ComPtr<IDispatch> disp;
        def->QueryInterface(IID_IDispatch, disp.ReceiveVoid());
        Check(engine.Get(), defs->Append(disp.Get()));
        db->Close();
        return 0;
    }

    int Sql() {
        RecordsetImpl* e = recordset_.m_pEngine;
        CString statement = Arg(2);
        CString head = statement.Left(20);
        head.TrimLeft();
        head.MakeUpper();
        bool rows = head.Left(6) == "SELECT" || head.Left(9) == "TRANSFORM" || head.Left(1) == "(";
        if (!rows) {
            e->Open(database_, "");
            e->Execute(statement, FALSE);
            return 0;
        }
        e->Open(database_, statement);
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

    int Load() {
        RecordsetImpl* e = recordset_.m_pEngine;
        // With DAO the load runs in one transaction on a database of our
        // own, as a bulk load should: all of it is added, or none.
        ComPtr<dao::_DBEngine> engine;
        ComPtr<dao::Database> db;
        if (!options_.ado) {
            engine = Engine();
            ScopedBstr empty(CString("")), connect(database_.Find(';') >= 0 ? database_ : CString(";Database=") + database_);
            Check(engine.Get(), engine->OpenDatabase(empty.Get(), LongArgument(0), BoolArgument(false),
                                                     BstrArgument(connect), db.Receive()));
            ComPtr<IDispatch> disp;
            db->QueryInterface(IID_IDispatch, disp.ReceiveVoid());
            e->OpenOnDatabase(disp.Get(), Arg(2));
            Check(engine.Get(), engine->BeginTrans());
        } else {
            e->Open(database_, Arg(2));
        }
        FILE* in = options_.args.size() > 3 ? std::fopen(options_.args[3].c_str(), "rb") : stdin;
        if (in == nullptr) throw Failure("cannot read " + options_.args[3] + ": " + std::strerror(errno));
        bool progress = isatty(STDERR_FILENO);
        std::string pending;
        std::string chunk(1 << 20, '\0');
        unsigned long long total = 0;
        size_t n;
        try {
            while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
                if (std::memchr(chunk.data(), 0, n)) throw Failure("the input holds a zero byte");
                pending.append(chunk.data(), n);
                total += n;
                size_t cut = LastCompleteLine(pending);
                if (cut == 0) continue;
                e->AppendDelimitedText(pending.substr(0, cut).c_str());
                pending.erase(0, cut);
                if (progress) std::fprintf(stderr, "\rload: %llu MB", total >> 20);
            }
            if (!pending.empty()) e->AppendDelimitedText(pending.c_str());
        } catch (...) {
            if (in != stdin) std::fclose(in);
            e->Close();
            if (engine) engine->Rollback();
            throw;
        }
        if (progress && total >= (1u << 20)) std::fputc('\n', stderr);
        if (in != stdin) std::fclose(in);
        e->Close();
        if (engine) Check(engine.Get(), engine->CommitTrans(0));
        return 0;
    }

    int Export() {
        RecordsetImpl* e = recordset_.m_pEngine;
        e->Open(database_, Arg(2));
        bool progress = isatty(STDERR_FILENO);
        std::unique_ptr<ProgressFile> out;
        if (options_.args.size() > 3) out = std::make_unique<ProgressFile>(options_.args[3].c_str(), progress);
        else out = std::make_unique<ProgressFile>(STDOUT_FILENO, progress);
        e->WriteDelimitedText(out.get());
        out->Done();
        return 0;
    }

    const Options& options_;
    Recordset recordset_;
    CString database_;
};

}  // namespace

const char* Usage() { return kUsage; }

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--engine") {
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

int Run(const Options& options) {
    try {
        Session session(options);
        int code = session.Execute();
        std::fflush(stdout);
        return code;
    } catch (RecordsetException* e) {
        CString text = GetRecordsetErrorText(e);
        e->Delete();
        std::fprintf(stderr, "tarnwick-db: %s\n", text.GetString());
        return 1;
    } catch (CException* e) {
        char text[512];
        if (!e->GetErrorMessage(text, sizeof text)) std::strcpy(text, "failed");
        e->Delete();
        std::fprintf(stderr, "tarnwick-db: %s\n", text);
        return 1;
    } catch (const Failure& f) {
        std::fprintf(stderr, "tarnwick-db: %s\n", f.Text().c_str());
        return 1;
    }
}

}  // namespace tarnwick_db
