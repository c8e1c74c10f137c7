/*
 * Turns a statement of the engine's dialect into SQLite's SQL by recursive descent, writing the
 * new text while it reads the tokens. Translate and UnknownNames both go through Translator::Ran,
 * which may run a statement twice when a word first read as a constant proves to be a field. The
 * SqlResolver supplies what the text alone cannot: what a source name stands for, its fields and
 * their types. Names used in expressions are gathered in a scope and looked up at its end, once
 * its sources are known. Counters kept per thread bound the nesting and the number of
 * translations.
 */
#include "platform/jet/sql/sql_translate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/com/hresult.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/sql/field_conversion.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/oleaut/olelocale.h"
#include "platform/oleaut/vardate.h"

namespace jet {

// A quote inside the name is doubled, so the name cannot end early: a"b becomes "a""b".
std::string QuoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// The single quote is doubled in the same way: it's becomes 'it''s'.
std::string QuoteText(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

namespace {

std::u16string Widen(const std::string& s);
// Seventeen significant digits are enough for a double to be read back as the same value, which a
// date literal turned into a number relies on. The longest result, such as
// -1.7976931348623157e+308, has 24 characters and fits the buffer.
std::string FormatDouble(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Words that cannot be an alias written without AS. Otherwise, in FROM a LEFT JOIN b, LEFT would
// be taken as the alias of a. A bracketed [Left] is still an alias. The nullptr ends the loop in
// IsReservedAfterSource.
const char* kReservedAfterSource[] = {"INNER", "LEFT", "RIGHT", "JOIN", "ON", "WHERE", "GROUP",
                                      "ORDER", "HAVING", "UNION", "FULL", "OUTER", "SET", nullptr};

// One function of the dialect. FunctionCall checks the number of arguments against minArgs and
// maxArgs before it calls emit, so emit may index up to minArgs without a check of its own. The
// arguments are already SQLite text.
struct FunctionInfo {
    const char* name;
    int minArgs, maxArgs;
    std::function<std::string(const std::vector<std::string>&)> emit;
};

std::string Join(const std::vector<std::string>& items, const char* sep = ", ") {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

std::string Call(const char* fn, const std::vector<std::string>& a) {
    return std::string(fn) + "(" + Join(a) + ")";
}

// Built once, on first use, and searched from the top without regard to case. Simple cases map to
// SQLite's own functions, as LEFT(s, 2) to substr(s, 1, 2); the rest call jet_ functions, which
// must be registered on the connection that runs the statement. A function that is missing here is
// refused by FunctionCall, even if SQLite has one of that name.
const std::vector<FunctionInfo>& Functions() {
    static const std::vector<FunctionInfo> table = {
        {"IIF", 3, 3, [](auto& a) { return "(CASE WHEN (" + a[0] + ") THEN " + a[1] + " ELSE " + a[2] + " END)"; }},
        {"DATE", 0, 0, [](auto&) { return std::string("jet_date()"); }},
        {"NOW", 0, 0, [](auto&) { return std::string("jet_now()"); }},
        {"TIME", 0, 0, [](auto&) { return std::string("jet_time()"); }},
        {"LEN", 1, 1, [](auto& a) { return Call("jet_len", a); }},
        {"LEFT", 2, 2, [](auto& a) { return "substr(" + a[0] + ", 1, " + a[1] + ")"; }},
        {"RIGHT", 2, 2, [](auto& a) { return Call("jet_right", a); }},
        {"MID", 2, 3, [](auto& a) { return Call("jet_mid", a); }},
        {"INSTR", 2, 3, [](auto& a) { return Call("jet_instr", a); }},
        {"UCASE", 1, 1, [](auto& a) { return Call("upper", a); }},
        {"LCASE", 1, 1, [](auto& a) { return Call("lower", a); }},
        {"TRIM", 1, 1, [](auto& a) { return "trim(" + a[0] + ", ' ')"; }},
        {"LTRIM", 1, 1, [](auto& a) { return "ltrim(" + a[0] + ", ' ')"; }},
        {"RTRIM", 1, 1, [](auto& a) { return "rtrim(" + a[0] + ", ' ')"; }},
        {"CSTR", 1, 1, [](auto& a) { return Call("jet_cstr", a); }},
        {"CLNG", 1, 1, [](auto& a) { return Call("jet_clng", a); }},
        {"CINT", 1, 1, [](auto& a) { return Call("jet_cint", a); }},
        {"CDBL", 1, 1, [](auto& a) { return Call("jet_cdbl", a); }},
        {"CSNG", 1, 1, [](auto& a) { return Call("jet_cdbl", a); }},
        {"CCUR", 1, 1, [](auto& a) { return Call("jet_ccur", a); }},
        {"CBOOL", 1, 1, [](auto& a) { return Call("jet_cbool", a); }},
        {"CDATE", 1, 1, [](auto& a) { return Call("jet_cdate", a); }},
        {"CVDATE", 1, 1, [](auto& a) { return Call("jet_cdate", a); }},
        {"VAL", 1, 1, [](auto& a) { return Call("jet_val", a); }},
        {"ABS", 1, 1, [](auto& a) { return Call("abs", a); }},
        {"INT", 1, 1, [](auto& a) { return Call("floor", a); }},
        {"FIX", 1, 1, [](auto& a) { return Call("trunc", a); }},
        {"SGN", 1, 1, [](auto& a) { return Call("sign", a); }},
        {"SQR", 1, 1, [](auto& a) { return Call("sqrt", a); }},
        {"ROUND", 1, 2, [](auto& a) { return Call("jet_round", a); }},
        {"YEAR", 1, 1, [](auto& a) { return "jet_datepart('yyyy', " + a[0] + ")"; }},
        {"MONTH", 1, 1, [](auto& a) { return "jet_datepart('m', " + a[0] + ")"; }},
        {"DAY", 1, 1, [](auto& a) { return "jet_datepart('d', " + a[0] + ")"; }},
        {"HOUR", 1, 1, [](auto& a) { return "jet_datepart('h', " + a[0] + ")"; }},
        {"MINUTE", 1, 1, [](auto& a) { return "jet_datepart('n', " + a[0] + ")"; }},
        {"SECOND", 1, 1, [](auto& a) { return "jet_datepart('s', " + a[0] + ")"; }},
        {"WEEKDAY", 1, 1, [](auto& a) { return "jet_datepart('w', " + a[0] + ")"; }},
        {"DATEPART", 2, 2, [](auto& a) { return Call("jet_datepart", a); }},
        {"DATESERIAL", 3, 3, [](auto& a) { return Call("jet_dateserial", a); }},
        {"ISNULL", 1, 1, [](auto& a) { return "(CASE WHEN (" + a[0] + ") IS NULL THEN -1 ELSE 0 END)"; }},
        {"CHR", 1, 1, [](auto& a) { return Call("char", a); }},
        {"ASC", 1, 1, [](auto& a) { return Call("unicode", a); }},
        {"SPACE", 1, 1, [](auto& a) { return Call("jet_space", a); }},
        {"COUNT", 1, 1, [](auto& a) { return Call("count", a); }},
        {"SUM", 1, 1, [](auto& a) { return Call("sum", a); }},
        {"AVG", 1, 1, [](auto& a) { return Call("avg", a); }},
        {"MIN", 1, 1, [](auto& a) { return Call("min", a); }},
        {"MAX", 1, 1, [](auto& a) { return Call("max", a); }},
    };
    return table;
}

// A type name of the dialect with the field type and size that ColumnType gives the column.
// Several names share one type.
struct TypeName {
    const char* name;
    short type;
    long size;  // -1: taken from "(n)", default 255
};

// COUNTER and AUTOINCREMENT have the type and size of LONG; ColumnType tells them apart by name
// and sets autoIncrement. A size other than -1 is fixed, so a number in parentheses does not
// change it.
const TypeName kTypeNames[] = {
    {"TEXT", 10, -1},       {"CHAR", 10, -1},       {"CHARACTER", 10, -1},  {"VARCHAR", 10, -1},
    {"STRING", 10, -1},     {"ALPHANUMERIC", 10, -1}, {"NVARCHAR", 10, -1}, {"MEMO", 12, 0},
    {"LONGTEXT", 12, 0},    {"LONGCHAR", 12, 0},    {"NOTE", 12, 0},        {"BYTE", 2, 1},
    {"INTEGER1", 2, 1},     {"TINYINT", 2, 1},      {"SHORT", 3, 2},        {"SMALLINT", 3, 2},
    {"INTEGER2", 3, 2},     {"LONG", 4, 4},         {"INT", 4, 4},          {"INTEGER", 4, 4},
    {"INTEGER4", 4, 4},     {"COUNTER", 4, 4},      {"AUTOINCREMENT", 4, 4}, {"SINGLE", 6, 4},
    {"REAL", 6, 4},         {"FLOAT4", 6, 4},       {"IEEESINGLE", 6, 4},   {"DOUBLE", 7, 8},
    {"FLOAT", 7, 8},        {"FLOAT8", 7, 8},       {"IEEEDOUBLE", 7, 8},   {"NUMBER", 7, 8},
    {"CURRENCY", 5, 8},     {"MONEY", 5, 8},        {"DATETIME", 8, 8},     {"DATE", 8, 8},
    {"TIME", 8, 8},         {"TIMESTAMP", 8, 8},    {"BIT", 1, 1},          {"YESNO", 1, 1},
    {"LOGICAL", 1, 1},      {"LOGICAL1", 1, 1},     {"BOOLEAN", 1, 1},      {"BINARY", 9, -1},
    {"VARBINARY", 9, -1},   {"LONGBINARY", 11, 0},  {"OLEOBJECT", 11, 0},   {"GENERAL", 11, 0},
    {"IMAGE", 11, 0},
};

// The nesting of the statements being translated on this thread: a stored
// query translated inside another adds to it. The depth counts the
// translator's own recursion (parentheses, signs, NOT, calls, subqueries);
// the height adds the operators of chains, as SQLite's expression trees do.
thread_local int tDepth = 0;
thread_local int tHeight = 0;
// The statements translated within the outermost one. A stored query is
// translated again wherever it is named, so queries that name each other
// several times over would cost work that grows as a power of their
// nesting: beyond this many translations the statement is refused.
constexpr int kMaxTranslations = 1000;
// Translators alive on this thread. Zero means that the next one is an outermost statement, and
// tTranslations starts again from there.
thread_local int tOpenTranslators = 0;
// Goes up for each translator made and is not lowered when one goes, so it measures total work,
// while tOpenTranslators measures what is open now.
thread_local int tTranslations = 0;

// The text of a statement quoted in a message, cut short when long.
std::string Excerpt(const std::string& text) {
    const size_t kMax = 255;
    if (text.size() <= kMax) return text;
    // UTF-8 bytes of the form 10xxxxxx continue a character, so a cut that falls on one moves back
    // to the character's first byte. With a character in bytes 254 to 256, the cut goes from 255
    // to 254 and the whole character is left out.
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    return text.substr(0, cut) + "...";
}

// Reads one statement, once: the position, scopes and collected names are not reset, so a second
// reading needs a new object. From Expr down to Primary, each method reads one level of
// precedence, leaves pos_ after what it read and returns the SQLite text for it. Errors leave as
// exceptions from any depth, and the guards on the stack undo the shared counters.
class Translator {
public:
    // With checkNames, the translator also finds the names that are no
    // field of their scope (UnknownNames).
    Translator(const std::string& sql, SqlResolver& resolver, bool checkNames = false)
        : sql_(sql), tokens_(Tokenize(sql)), resolver_(resolver), checkNames_(checkNames) {
        if (tOpenTranslators == 0) tTranslations = 0;
        // This check stands before the open count is raised because a constructor that throws gets
        // no destructor call: raised first, tOpenTranslators would stay too high and tTranslations
        // would never start again on this thread.
        if (++tTranslations > kMaxTranslations) Fail(kErrQueryTooComplex);
        ++tOpenTranslators;
    }
    ~Translator() { --tOpenTranslators; }
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    const std::vector<std::string>& Unknown() const { return unknown_; }

    // Chooses the method by the first keyword. syntaxError_ is set before the parsing starts,
    // since the helpers that refuse a token report whatever code it holds at that moment.
    Statement Run() {
        Statement st;
        const Token& t = Peek();
        if (t.kind != Token::kIdent && !(t.kind == Token::kOp && t.text == "(")) Fail(kErrInvalidStatement);
        // Does not return, so t is still the current token in the tests that follow.
        if (IsKw("PARAMETERS")) DeclaredParameters();
        if (IsKw("SELECT") || (t.kind == Token::kOp && t.text == "(")) {
            syntaxError_ = kErrSyntaxSelect;
            st.kind = Statement::kSelect;
            st.sql = Select();
            st.queryType = unionSeen_ ? 0x80 : 0x00;
        } else if (IsKw("INSERT")) {
            syntaxError_ = kErrSyntaxInsert;
            Insert(st);
        } else if (IsKw("UPDATE")) {
            syntaxError_ = kErrSyntaxUpdate;
            Update(st);
        } else if (IsKw("DELETE")) {
            syntaxError_ = kErrSyntaxInExpression;
            Delete(st);
        } else if (IsKw("CREATE") && (IsKw("VIEW", 1) || IsKw("PROCEDURE", 1) || IsKw("PROC", 1))) {
            // Has to be tested before the plain CREATE, whose branch would otherwise take these
            // statements and then ask for TABLE.
            syntaxError_ = kErrSyntaxCreateTable;
            CreateQuery(st);
        } else if (IsKw("CREATE")) {
            syntaxError_ = kErrSyntaxCreateTable;
            Create(st);
        } else if (IsKw("DROP")) {
            syntaxError_ = kErrSyntaxCreateTable;
            Drop(st);
        } else {
            Fail(kErrInvalidStatement);
        }
        // One closing semicolon is allowed. Anything after it, a second statement included, is a
        // syntax error.
        if (Peek().kind == Token::kOp && Peek().text == ";") Next();
        if (Peek().kind != Token::kEnd) SyntaxError();
        return st;
    }

private:
    // ---- nesting and scopes ----

    // Holds levels of nesting until it goes: one level of recursion when
    // made with a translator, one level of height for each Add. Beyond the
    // limits the statement is refused as a syntax error.
    class Nest {
    public:
        // Starts with no level held. The operator loops keep one of these and call Add for each
        // operator, so the levels last until the whole chain is read.
        Nest() = default;
        explicit Nest(const Translator& t) {
            // Both limits are tested before their counters change. If Add throws here, this
            // object's destructor does not run, and there is nothing to give back.
            if (tDepth >= kMaxDepth) t.TooDeep();
            Add(t);
            ++tDepth;
            depth_ = 1;
        }
        ~Nest() {
            // Gives back exactly what this object took, also while an exception unwinds, so the
            // thread's counters are as before when the next statement comes.
            tHeight -= height_;
            tDepth -= depth_;
        }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
        void Add(const Translator& t) {
            // For a + b + c, Expr holds one level and the two operators add two more, so the
            // height is 3 while c is read.
            if (tHeight >= kMaxNesting) t.TooDeep();
            ++tHeight;
            ++height_;
        }

    private:
        int height_ = 0, depth_ = 0;
    };

    [[noreturn]] void TooDeep() const {
        // Quotes from the token where the limit was met. The text is cut short because a statement
        // that nests this deep is likely to be long.
        Fail(kErrSyntaxInExpression, Excerpt(sql_.substr(std::min(Peek().pos, sql_.size()))));
    }

    // A table, link or query named in a FROM clause (or written by UPDATE
    // and DELETE); a subquery has no name.
    struct Source {
        std::string name, alias;
        // Decides how DISTINCTROW groups the source's rows and whether UPDATE may change it.
        bool query = false;   // a stored query or a subquery: it has no row ids
        bool looked = false;  // fields read
        // Empty means not known, never a source without fields: the code that looks names up then
        // accepts any name for this source.
        std::vector<std::string> fields;
    };
    // A name used in an expression: [qualifier.]name.
    struct Ref {
        std::string qualifier, name;
    };
    // The names of one SELECT, UPDATE, DELETE or VALUES list. The scopes form a chain from the
    // innermost outward through outer, and scope_ points at the innermost. refs keeps the order of
    // reading, which DistinctRowGrouping needs to tell the names of the select list from later
    // ones.
    struct Scope {
        Scope* outer = nullptr;
        std::vector<Source> sources;
        // Names given with AS, which other clauses of the same SELECT may use like fields.
        std::vector<std::string> aliases;  // of the select list
        std::vector<Ref> refs;
    };
    // Makes a scope current while it lives.
    class ScopeGuard {
    public:
        explicit ScopeGuard(Translator& t) : t_(t) {
            // The translator now points into this object, so the guard must stay where it is until
            // the scope ends; guards must also end in the reverse order of their making, as locals
            // do.
            scope_.outer = t.scope_;
            t.scope_ = &scope_;
        }
        ~ScopeGuard() { t_.scope_ = scope_.outer; }
        Scope& operator*() { return scope_; }
        Scope* operator->() { return &scope_; }

    private:
        Translator& t_;
        Scope scope_;
    };

    const std::vector<std::string>& FieldsOf(Source& s) {
        if (!s.looked) {
            // Set before the lookup, so a source that could not be read is not asked for again at
            // every name.
            s.looked = true;
            if (!s.name.empty()) {
                try {
                    s.fields = resolver_.FieldNamesOf(s.name);
                } catch (JetError&) {
                    // A failed lookup leaves the fields unknown instead of failing the statement:
                    // a missing table is not this method's error to report.
                    s.fields.clear();
                }
            }
        }
        return s.fields;
    }

    static bool Contains(const std::vector<std::string>& names, const std::string& name) {
        for (const auto& n : names)
            if (EqualsIgnoringCase(n, name)) return true;
        return false;
    }

    // The source a qualifier names, or nullptr.
    static Source* SourceNamed(Scope& scope, const std::string& qualifier) {
        // Matches the alias, which is the table's own name when none was given: after FROM Orders
        // AS o, o is found and Orders is not. The pointer is into the scope's vector and holds
        // until another source is added.
        for (auto& s : scope.sources)
            if (EqualsIgnoringCase(s.alias, qualifier)) return &s;
        return nullptr;
    }

    // Whether a name is a field or alias of the scope (true when the scope
    // cannot tell, as for a subquery whose fields are not known).
    bool Knows(Scope& scope, const Ref& r) {
        if (!r.qualifier.empty()) {
            Source* s = SourceNamed(scope, r.qualifier);
            // Not known in this scope, but CloseScope passes the name on, and a subquery may well
            // use the alias of a statement around it.
            if (s == nullptr) return false;
            const auto& fields = FieldsOf(*s);
            return fields.empty() || Contains(fields, r.name);
        }
        if (Contains(scope.aliases, r.name)) return true;
        for (auto& s : scope.sources) {
            const auto& fields = FieldsOf(s);
            // One source with unknown fields is enough to accept a bare name, since the name may
            // be that source's. A name is reported only when every source is known to lack it.
            if (fields.empty() || Contains(fields, r.name)) return true;
        }
        return false;
    }

    // At the end of a scope: the names it does not know go to the scope
    // around it, or are unknown.
    void CloseScope(Scope& scope) {
        // The refs are gathered in either mode, because DISTINCTROW uses them too; only their
        // checking depends on the mode.
        if (!checkNames_) return;
        for (const auto& r : scope.refs) {
            if (Knows(scope, r)) continue;
            if (scope.outer) {
                // The outer scope tries the name when it closes in its turn, not now: a subquery
                // in a select list is read before the outer FROM, so the outer sources may still
                // be missing.
                scope.outer->refs.push_back(r);
                continue;
            }
            AddUnknown(r.qualifier.empty() ? r.name : r.qualifier + "." + r.name);
        }
    }

    void AddUnknown(const std::string& name) {
        // A name is listed once whatever its case, in the spelling met first and in the order of
        // finding.
        if (!Contains(unknown_, name)) unknown_.push_back(name);
    }

    // ---- token helpers ----
    const Token& Peek(size_t ahead = 0) const {
        // Looking past the end gives the kEnd token. Tokenize ends its list with one, so back()
        // has something to return.
        size_t i = pos_ + ahead;
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    const Token& Next() {
        const Token& t = Peek();
        // Stays on kEnd once there, so a loop that runs until it finds some token must test for
        // kEnd itself. The reference returned stays good after the move, as tokens_ does not
        // change.
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    bool IsKw(const char* kw, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        // A bracketed name has another kind and so never matches: [Select] is a field, not a
        // keyword.
        return t.kind == Token::kIdent && EqualsNoCase(t.text, kw);
    }
    bool IsOp(const char* op, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Token::kOp && t.text == op;
    }
    bool AcceptKw(const char* kw) {
        if (!IsKw(kw)) return false;
        Next();
        return true;
    }
    bool AcceptOp(const char* op) {
        if (!IsOp(op)) return false;
        Next();
        return true;
    }
    void ExpectKw(const char* kw) {
        if (!AcceptKw(kw)) SyntaxError();
    }
    void ExpectOp(const char* op) {
        if (!AcceptOp(op)) SyntaxError();
    }
    // A query that declares parameters ("PARAMETERS a Long, b Text;") cannot
    // run: the engine takes no values for them, so it asks for every one
    // declared (3061), as when a parameter is given no value.
    [[noreturn]] void DeclaredParameters() {
        syntaxError_ = kErrSyntaxInExpression;
        Next();
        // A comma inside a type's parentheses, as in Decimal (10, 2), does
        // not start another declaration.
        int count = 1, depth = 0;
        // For PARAMETERS a Decimal (10, 2), b Text; the count starts at 1, the first comma is
        // inside parentheses and is passed over, and the second makes it 2. An end of text before
        // the semicolon is a syntax error; without that test the loop would not end, since Next
        // stays on kEnd.
        for (; !(Peek().kind == Token::kOp && Peek().text == ";"); Next()) {
            if (Peek().kind == Token::kEnd) SyntaxError();
            if (Peek().kind != Token::kOp) continue;
            if (Peek().text == "(") ++depth;
            else if (Peek().text == ")") --depth;
            else if (Peek().text == "," && depth == 0) ++count;
        }
        Fail(kErrTooFewParameters, std::to_string(count));
    }
    [[noreturn]] void SyntaxError() const {
        // This code's message takes the rest of the statement from the current token; the other
        // codes are raised without text.
        if (syntaxError_ == kErrSyntaxInExpression)
            Fail(kErrSyntaxInExpression, sql_.substr(std::min(Peek().pos, sql_.size())));
        Fail(syntaxError_);
    }
    bool IsName(size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        // Keywords have the kind kIdent too, so a caller that reads an optional alias must also
        // exclude the words that may follow there.
        return t.kind == Token::kIdent || t.kind == Token::kBracketed;
    }
    std::string Name() {
        if (!IsName()) SyntaxError();
        return Next().text;
    }
    bool IsReservedAfterSource() const {
        if (Peek().kind != Token::kIdent) return false;
        for (const char** k = kReservedAfterSource; *k; ++k)
            if (IsKw(*k)) return true;
        return false;
    }

    // ---- SELECT ----
    std::string Select() {
        Nest nest(*this);
        std::string out;
        // SQLite takes no parentheses around a whole SELECT or a part of a UNION, so the inner one
        // becomes a subquery: (SELECT a FROM t) gives SELECT * FROM (SELECT a FROM t), with the
        // names quoted.
        if (AcceptOp("(")) {
            out = "SELECT * FROM (" + Select() + ")";
            ExpectOp(")");
        } else {
            out = SelectCore();
        }
        if (AcceptKw("UNION")) {
            unionSeen_ = true;
            bool all = AcceptKw("ALL");
            out += all ? " UNION ALL " : " UNION ";
            std::vector<std::string> names = outputNames_;  // a union's fields are its first part's
            bool known = outputKnown_;
            // Reading the rest by recursion still writes the parts one after another without
            // parentheses, so SQLite groups them from the left. Each further part holds one more
            // level of nesting.
            out += Select();
            // Reading the later parts replaced the names with their own, so those of the first
            // part are put back.
            outputNames_ = names;
            outputKnown_ = known;
        }
        return out;
    }

    // What a select list takes its fields from.
    struct SelectedSources {
        bool all = false;                     // a plain *
        std::vector<std::string> qualifiers;  // t.*
        size_t refs = 0;                      // the scope's first refs are the list's
        bool aggregate = false;
        std::vector<std::string> items;       // the field names; ".*" and "t.*" for stars
    };

    std::string SelectCore() {
        // Makes a new scope for this SELECT alone; each part of a UNION has its own.
        ScopeGuard scope(*this);
        std::string out;
        ExpectKw("SELECT");
        out = "SELECT ";
        bool distinctRow = false;
        if (AcceptKw("DISTINCT")) out += "DISTINCT ";
        else if (AcceptKw("DISTINCTROW")) distinctRow = true;
        else AcceptKw("ALL");
        // TOP stands at the front but SQLite's LIMIT comes last, so it is kept until the other
        // clauses are written: SELECT TOP 5 a FROM t ORDER BY a ends in ORDER BY "a" LIMIT 5.
        std::string limit;
        if (AcceptKw("TOP")) {
            if (Peek().kind != Token::kNumber) SyntaxError();
            double n = std::atof(Next().text.c_str());
            if (n <= 0) SyntaxError();
            // A share of the rows cannot be written as a fixed LIMIT, so TOP n PERCENT is refused.
            if (AcceptKw("PERCENT")) SyntaxError();
            limit = " LIMIT " + std::to_string(static_cast<long long>(n));
        }
        bool starOnly = false;
        SelectedSources selected;
        out += SelectList(&starOnly, &selected);
        if (IsKw("INTO")) SyntaxError();  // make-table queries are not offered
        singleSource_.clear();
        if (AcceptKw("FROM")) {
            // Errors inside FROM have their own code. The one before it is put back for the
            // clauses that follow; after an exception that no longer matters, as the translation
            // is over.
            int saved = syntaxError_;
            syntaxError_ = kErrSyntaxFrom;
            sources_ = 0;
            out += " FROM " + FromClause();
            syntaxError_ = saved;
            if (starOnly && sources_ == 1 && !firstSourceName_.empty())
                singleSource_ = firstSourceName_;
        }
        if (AcceptKw("WHERE")) out += " WHERE " + Expr();
        if (AcceptKw("GROUP")) {
            ExpectKw("BY");
            out += " GROUP BY " + ExprList();
        } else if (distinctRow && !IsKw("HAVING")) {
            // Runs before HAVING and ORDER BY are read, in the place where a GROUP BY must stand.
            // With a GROUP BY or HAVING of its own, the statement gets no grouping from
            // DISTINCTROW.
            out += DistinctRowGrouping(*scope, selected);
        }
        if (AcceptKw("HAVING")) out += " HAVING " + Expr();
        if (AcceptKw("ORDER")) {
            ExpectKw("BY");
            out += " ORDER BY " + OrderList();
        }
        out += limit;
        // The select list was read before the sources were known, so its names can be judged only
        // here, after the last clause.
        CloseScope(*scope);
        if (checkNames_) OutputNames(*scope, selected);
        return out;
    }

    // The field names a checked SELECT gives (outputNames_), when known.
    void OutputNames(Scope& scope, const SelectedSources& selected) {
        // Replaces whatever an inner SELECT left here, so after Select returns the names are those
        // of the SELECT just read.
        outputNames_.clear();
        outputKnown_ = true;
        for (const auto& item : selected.items) {
            if (item.size() < 2 || item.compare(item.size() - 2, 2, ".*") != 0) {
                outputNames_.push_back(item);
                continue;
            }
            // The item ".*" leaves an empty qualifier, which matches all the sources; "t.*"
            // matches those with the alias t. The fields go in at the star's place, so t.*, x
            // gives the fields of t and then x.
            std::string qualifier = item.substr(0, item.size() - 2);
            for (auto& s : scope.sources) {
                if (!qualifier.empty() && !EqualsIgnoringCase(s.alias, qualifier)) continue;
                const auto& fields = FieldsOf(s);
                // With a source whose fields are unknown the list is incomplete, and a statement
                // that reads from this one must not judge names by it.
                if (fields.empty()) outputKnown_ = false;
                outputNames_.insert(outputNames_.end(), fields.begin(), fields.end());
            }
        }
    }

    // Names each item as the engine does: a plain field keeps its name, an
    // alias wins, any other expression is Expr1000, Expr1001, ... by its
    // place in the list.
    std::string SelectList(bool* starOnly, SelectedSources* selected) {
        std::vector<std::string> items;
        *starOnly = false;
        // Starts afresh for this list and is put back at the end, so a total in a subquery's
        // select list does not count as one of the list around it.
        bool aggregateBefore = aggregateSeen_;
        aggregateSeen_ = false;
        do {
            if (IsOp("*")) {
                Next();
                items.push_back("*");
                selected->all = true;
                selected->items.push_back(".*");
                // In a do loop this goes to the condition, so the comma after the star is still
                // read.
                continue;
            }
            if (IsName() && (IsOp(".", 1) || IsOp("!", 1)) && IsOp("*", 2)) {
                std::string table = Next().text;
                Next();
                Next();
                items.push_back(QuoteName(table) + ".*");
                selected->qualifiers.push_back(table);
                selected->items.push_back(table + ".*");
                continue;
            }
            // The range of tokens the expression covers is kept because its SQLite text no longer
            // shows whether it was a plain field.
            size_t start = pos_;
            std::string e = Expr();
            size_t end = pos_;
            std::string name;
            if (AcceptKw("AS")) {
                name = AddAlias(Name());
                e += " AS " + QuoteName(name);
            } else if (IsFieldReference(start, end)) {
                // The last token is the field's name whatever stands before it: t.Name and t!Name
                // are both called Name. No AS is written for these.
                name = tokens_[end - 1].text;
            } else {
                // items holds the entries before this one, stars and named fields included: in
                // SELECT a, b * 2 the second is Expr1001.
                name = "Expr" + std::to_string(1000 + items.size());
                e += " AS " + QuoteName(name);
            }
            selected->items.push_back(name);
            items.push_back(e);
        } while (AcceptOp(","));
        *starOnly = items.size() == 1 && items[0] == "*";
        // WHERE, GROUP BY and the other clauses add their names after these, so the count marks
        // where the list's own names stop.
        selected->refs = scope_->refs.size();
        selected->aggregate = aggregateSeen_;
        aggregateSeen_ = aggregateBefore;
        return Join(items);
    }

    std::string AddAlias(const std::string& alias) {
        scope_->aliases.push_back(alias);
        return alias;
    }

    // Whether tokens [from, to) are one field: name, t.name or t!name.
    bool IsFieldReference(size_t from, size_t to) const {
        // A reference alternates names and separators, beginning and ending with a name, so the
        // number of tokens is odd: 1 for name, 3 for t.name.
        if (to <= from || (to - from) % 2 == 0) return false;
        for (size_t i = from; i < to; ++i) {
            const Token& t = tokens_[i];
            bool ok = (i - from) % 2 == 0 ? t.kind == Token::kBracketed || t.kind == Token::kIdent
                                          : t.kind == Token::kOp && (t.text == "." || t.text == "!");
            if (!ok) return false;
        }
        // A lone constant looks like a name but has a value instead, so SELECT True gets the name
        // Expr1000. After a qualifier the same word is a field.
        const Token& first = tokens_[from];
        bool constant = BooleanConstant(first) || (first.kind == Token::kIdent && EqualsNoCase(first.text, "NULL"));
        return !(to - from == 1 && constant);
    }

    // The value of the constants True, Yes and On (-1), False, No and Off
    // (0); nullptr for any other token, a [bracketed] name among them, and
    // for a word taken as a field (fieldWords_).
    const char* BooleanConstant(const Token& t) const {
        if (t.kind != Token::kIdent || Contains(fieldWords_, t.text)) return nullptr;
        for (const char* word : {"TRUE", "YES", "ON"})
            if (EqualsNoCase(t.text, word)) return "-1";
        for (const char* word : {"FALSE", "NO", "OFF"})
            if (EqualsNoCase(t.text, word)) return "0";
        return nullptr;
    }

public:
    // Runs a translation. Yes, No, On and Off are constants, but a field of
    // one of these names (a No field is common) stays a field: when a table
    // of the statement has one, the statement is translated again with
    // that word taken as a name.
    static std::unique_ptr<Translator> Ran(const std::string& sql, SqlResolver& resolver, bool checkNames,
                                           Statement* st) {
        auto t = std::make_unique<Translator>(sql, resolver, checkNames);
        *st = t->Run();
        // Known only after a full run, since the sources come later in the text than the words of
        // the select list. With a field No in t, SELECT No FROM t first gives 0 AS "Expr1000"; the
        // second run gives "No".
        std::vector<std::string> fields = t->WordsThatAreFields();
        if (fields.empty()) return t;
        // The first translator is still alive, so this one counts towards the limit of the same
        // outermost statement.
        auto again = std::make_unique<Translator>(sql, resolver, checkNames);
        again->fieldWords_ = fields;
        *st = again->Run();
        return again;
    }

private:
    // The constants Yes, No, On and Off used that a source of the
    // statement has a field of.
    std::vector<std::string> WordsThatAreFields() {
        std::vector<std::string> out;
        for (const auto& word : constantWords_) {
            for (const auto& name : sourceNames_) {
                std::vector<std::string> fields;
                try {
                    // A source that cannot be read leaves the list empty, so the word stays a
                    // constant as far as that source goes.
                    fields = resolver_.FieldNamesOf(name);
                } catch (const JetError&) {
                }
                if (Contains(fields, word)) {
                    out.push_back(word);
                    break;
                }
            }
        }
        return out;
    }

    // DISTINCTROW: one row for each distinct combination of the source rows
    // whose fields are selected; nothing when those are all the sources (as
    // with one table), or the list holds totals.
    std::string DistinctRowGrouping(Scope& scope, const SelectedSources& selected) {
        // An empty result means that no grouping is written and every row is kept. That is also
        // the answer, further on, whenever a name cannot be tied to a source, since grouping by
        // too little would lose rows.
        if (selected.all || selected.aggregate || scope.sources.size() < 2) return "";
        std::vector<bool> used(scope.sources.size(), false);
        // The position comes from the pointer's distance to the first source, so s must point into
        // scope.sources and not at a copy.
        auto mark = [&](const Source* s) { used[static_cast<size_t>(s - scope.sources.data())] = true; };
        for (const auto& q : selected.qualifiers) {
            Source* s = SourceNamed(scope, q);
            if (s == nullptr) return "";
            mark(s);
        }
        for (size_t i = 0; i < selected.refs; ++i) {
            const Ref& r = scope.refs[i];
            if (!r.qualifier.empty()) {
                Source* s = SourceNamed(scope, r.qualifier);
                if (s == nullptr) return "";
                mark(s);
                continue;
            }
            Source* owner = nullptr;
            for (auto& s : scope.sources) {
                // A bare name belongs to the first source known to have it.
                if (Contains(FieldsOf(s), r.name)) {
                    owner = &s;
                    break;
                }
            }
            if (owner == nullptr) return "";  // not known here: keep every row
            mark(owner);
        }
        std::vector<std::string> keys;
        for (size_t i = 0; i < used.size(); ++i) {
            if (!used[i]) continue;
            Source& s = scope.sources[i];
            if (!s.query) {
                // A table's row is one key by its rowid. A query or subquery has none, so all its
                // fields stand for the row instead.
                keys.push_back(QuoteName(s.alias) + ".rowid");
                continue;
            }
            const auto& fields = FieldsOf(s);
            if (fields.empty()) return "";
            for (const auto& f : fields) keys.push_back(QuoteName(s.alias) + "." + QuoteName(f));
        }
        // For SELECT DISTINCTROW c.Name FROM c INNER JOIN o ON ... only c is used, and the result
        // is GROUP BY "c".rowid: one row for each c that has a match. With both used, the joined
        // rows are distinct already.
        if (keys.empty() || std::find(used.begin(), used.end(), false) == used.end()) return "";
        return " GROUP BY " + Join(keys);
    }

    std::string ExprList() {
        std::vector<std::string> items;
        do items.push_back(Expr());
        while (AcceptOp(","));
        return Join(items);
    }

    std::string OrderList() {
        std::vector<std::string> items;
        do {
            std::string e = Expr();
            // ASC is the default in SQLite too, so it is read and left out.
            if (AcceptKw("DESC")) e += " DESC";
            else AcceptKw("ASC");
            items.push_back(e);
        } while (AcceptOp(","));
        return Join(items);
    }

    std::string FromClause() {
        std::string out = JoinedSource();
        while (AcceptOp(",")) out += ", " + JoinedSource();
        return out;
    }

    std::string JoinedSource() {
        // Joins are read from left to right and written flat, which SQLite groups from the left in
        // the same way. Another grouping comes from parentheses, handled in PrimarySource.
        std::string out = PrimarySource();
        for (;;) {
            std::string op;
            if (AcceptKw("INNER")) op = " INNER JOIN ";
            else if (AcceptKw("LEFT")) op = " LEFT JOIN ", AcceptKw("OUTER");
            else if (AcceptKw("RIGHT")) op = " RIGHT JOIN ", AcceptKw("OUTER");
            else if (IsKw("JOIN")) op = " INNER JOIN ";
            else break;
            // A bare JOIN was only looked at by the tests before this, not taken, so the one
            // ExpectKw serves every form.
            ExpectKw("JOIN");
            std::string right = PrimarySource();
            ExpectKw("ON");
            out += op + right + " ON " + Expr();
        }
        return out;
    }

    std::string PrimarySource() {
        // Parentheses lead back here through FromClause or Select, so this level is what bounds
        // their nesting.
        Nest nest(*this);
        if (AcceptOp("(")) {
            if (IsKw("SELECT")) {
                std::string sub = Select();
                ExpectOp(")");
                AcceptKw("AS");
                // The alias may be left out. A word that begins the next clause is not taken for
                // one, so that (SELECT ...) WHERE keeps its WHERE.
                std::string alias = IsName() && !IsReservedAfterSource() ? Next().text : "subquery";
                ++sources_;
                Source s;
                s.alias = alias;
                s.query = true;
                s.looked = true;  // fields those of its select list, when known
                // outputNames_ still holds the result of the Select just read. It is filled only
                // when names are checked; otherwise the source's fields stay unknown.
                if (checkNames_ && outputKnown_) s.fields = outputNames_;
                scope_->sources.push_back(s);
                return "(" + sub + ") AS " + QuoteName(alias);
            }
            // A parenthesised join, as in FROM (a INNER JOIN b ON ...) INNER JOIN c ON ...; the
            // parentheses are kept because they decide the grouping.
            std::string inner = FromClause();
            ExpectOp(")");
            return "(" + inner + ")";
        }
        std::string name = Name();
        ++sources_;
        if (sources_ == 1) firstSourceName_ = name;
        std::string alias = name;
        if (AcceptKw("AS")) alias = Name();
        else if (IsName() && !IsReservedAfterSource()) alias = Next().text;
        std::string source = resolver_.SourceFor(name);
        // A source text that starts with a parenthesis is a subquery put in for a stored query,
        // which makes the source one without row ids.
        AddSource(name, alias, !source.empty() && source[0] == '(');
        return source + " AS " + QuoteName(alias);
    }

    void AddSource(const std::string& name, const std::string& alias, bool query) {
        Source s;
        s.name = name;
        s.alias = alias;
        s.query = query;
        scope_->sources.push_back(s);
        // Kept for the whole statement, beyond the scope, so that WordsThatAreFields can ask every
        // source when the run is over.
        if (!Contains(sourceNames_, name)) sourceNames_.push_back(name);
        std::string text;
        if (!checkNames_ || !query || !resolver_.QueryText(name, &text)) return;
        // The query's own unknown names count, and its fields are those its
        // select list gives.
        Statement st;
        // Runs while this statement's guards are still held, so depth, height and the count of
        // translations go on from here. Queries that name each other in a circle therefore end at
        // a limit instead of running on.
        std::unique_ptr<Translator> inner = Ran(text, resolver_, true, &st);
        for (const auto& n : inner->unknown_) AddUnknown(n);
        // The inner translator has scopes of its own, so the last source here is still the one
        // added at the start of this method.
        Source& added = scope_->sources.back();
        added.looked = true;
        if (inner->outputKnown_) added.fields = inner->outputNames_;
    }

    // ---- expressions, lowest precedence first ----
    // Each operator of a chain (a + b + c) nests one level deeper, as in
    // SQLite's expression trees.
    std::string Expr() {
        // Every nested expression comes through here, in parentheses, as an argument or in a list,
        // and holds its level until it is read.
        Nest nest(*this);
        return XorExpr();
    }

    std::string XorExpr() {
        std::string left = OrExpr();
        Nest chain;
        while (AcceptKw("XOR")) {
            chain.Add(*this);
            std::string right = OrExpr();
            // Both sides are first made 0 or 1, since any number other than 0 counts as true: 2
            // XOR 1 compares 1 with 1 and gives 0, where comparing 2 with 1 would give 1.
            left = "(((" + left + ") <> 0) <> ((" + right + ") <> 0))";
        }
        return left;
    }

    std::string OrExpr() {
        // A chain is written flat: SQLite's parser takes only about a hundred
        // open parentheses.
        std::vector<std::string> terms{AndExpr()};
        Nest chain;
        while (AcceptKw("OR")) chain.Add(*this), terms.push_back(AndExpr());
        return terms.size() == 1 ? terms[0] : "(" + Join(terms, " OR ") + ")";
    }

    std::string AndExpr() {
        std::vector<std::string> terms{NotExpr()};
        Nest chain;
        while (AcceptKw("AND")) chain.Add(*this), terms.push_back(NotExpr());
        // A single term is passed up as it is, so the levels that are not used add no parentheses.
        return terms.size() == 1 ? terms[0] : "(" + Join(terms, " AND ") + ")";
    }

    std::string NotExpr() {
        if (AcceptKw("NOT")) {
            Nest nest(*this);
            // NOT binds more loosely than a comparison: NOT a = b becomes (NOT ("a" = "b")).
            return "(NOT " + NotExpr() + ")";
        }
        return Comparison();
    }

    std::string Comparison() {
        // The operands are read by Concat, one level down, which leaves AND, OR and NOT to the
        // callers.
        std::string left = Concat();
        Nest chain;
        for (;;) {
            static const char* ops[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
            bool matched = false;
            for (const char* op : ops) {
                if (IsOp(op)) {
                    Next();
                    chain.Add(*this);
                    std::string sqlOp = std::strcmp(op, "!=") == 0 ? "<>" : op;
                    // The result becomes the left side of the next turn, so a = b = c is (("a" =
                    // "b") = "c").
                    left = "(" + left + " " + sqlOp + " " + Concat() + ")";
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
            bool negate = false;
            if (IsKw("LIKE") || IsKw("ALIKE") || IsKw("BETWEEN") || IsKw("IN") || IsKw("IS") || IsKw("NOT"))
                chain.Add(*this);
            // NOT is taken only with the word it belongs to in sight. Otherwise it stays unread,
            // which lets a column definition such as DEFAULT 0 NOT NULL keep it.
            if (IsKw("NOT") && (IsKw("LIKE", 1) || IsKw("ALIKE", 1) || IsKw("BETWEEN", 1) || IsKw("IN", 1))) {
                Next();
                negate = true;
            }
            if (IsKw("LIKE") || IsKw("ALIKE")) {
                // ALIKE takes the ANSI wildcards % and _.
                const char* fn = AcceptKw("ALIKE") ? "jet_alike(" : (Next(), "jet_like(");
                std::string e = fn + left + ", " + Concat() + ")";
                left = negate ? "(NOT " + e + ")" : e;
            } else if (AcceptKw("BETWEEN")) {
                // The bounds are read by Concat because Expr would take the AND between them as a
                // logical one.
                std::string lo = Concat();
                ExpectKw("AND");
                std::string hi = Concat();
                // The bounds may come in either order.
                std::string e = "(" + left + " BETWEEN min(" + lo + ", " + hi + ") AND max(" + lo + ", " + hi + "))";
                left = negate ? "(NOT " + e + ")" : e;
            } else if (AcceptKw("IN")) {
                // In brackets stands either one subquery or a list of expressions; the first word
                // decides.
                ExpectOp("(");
                std::string list = IsKw("SELECT") ? Select() : ExprList();
                ExpectOp(")");
                left = "(" + left + (negate ? " NOT IN (" : " IN (") + list + "))";
            } else if (AcceptKw("IS")) {
                bool isNot = AcceptKw("NOT");
                ExpectKw("NULL");
                left = "(" + left + (isNot ? " IS NOT NULL)" : " IS NULL)");
            } else {
                if (negate) SyntaxError();
                return left;
            }
        }
    }

    // A chain of & is one call of jet_cat, which joins its arguments from
    // the left: nested calls would soon exhaust SQLite's parser.
    std::string Concat() {
        std::vector<std::string> terms{Additive()};
        Nest chain;
        while (AcceptOp("&")) chain.Add(*this), terms.push_back(Additive());
        // & binds more loosely than + and -, so each term is a finished sum: a & b + c gives
        // jet_cat("a", jet_add("b", "c")).
        return terms.size() == 1 ? terms[0] : Folded("jet_cat", terms);
    }

    // From the first +, the chain is one call of jet_add, which adds (or
    // joins texts) from the left, - b being + (-b); before it, - is
    // SQLite's own, written without parentheses. So a chain of any mix
    // nests no deeper than its first operand.
    std::string Additive() {
        std::string left = Modulo();
        std::vector<std::string> sum;  // the operands of jet_add, from the first +
        bool minus = false;
        Nest chain;
        for (;;) {
            if (IsOp("+") || IsOp("-")) chain.Add(*this);
            if (AcceptOp("+")) {
                // The first + moves all that was read so far into the call as one operand. For a -
                // b + c - d, left is "a" - "b" at this point, and the result is jet_add("a" - "b",
                // "c", -("d")).
                if (sum.empty()) sum.push_back(left);
                sum.push_back(Modulo());
            } else if (AcceptOp("-")) {
                std::string right = Modulo();
                if (!sum.empty()) sum.push_back("-(" + right + ")");
                else left += " - " + right, minus = true;
            } else {
                break;
            }
        }
        if (!sum.empty()) return Folded("jet_add", sum);
        // The parentheses keep an open row of minuses whole wherever the caller puts it.
        return minus ? "(" + left + ")" : left;
    }

    // A call of a function that folds its arguments from the left: SQLite
    // takes at most 127 arguments, so every hundred operands start another
    // call around the ones before.
    static std::string Folded(const char* fn, const std::vector<std::string>& operands) {
        const size_t kPerCall = 100;
        // The call so far takes one of the hundred places, so each further call adds 99 operands.
        // With 250 operands, the first call takes 100, the second 99 and the third the last 51.
        std::string out = operands[0];
        for (size_t i = 1; i < operands.size();) {
            std::string call = std::string(fn) + "(" + out;
            for (size_t n = 1; n < kPerCall && i < operands.size(); ++n, ++i) call += ", " + operands[i];
            out = call + ")";
        }
        return out;
    }

    // MOD binds more tightly than + and -, and more loosely than whole-number division, which in
    // turn is looser than * and /. Operators of one level group from the left: a MOD b MOD c is
    // jet_mod(jet_mod("a", "b"), "c").
    std::string Modulo() {
        std::string left = IntDivide();
        Nest chain;
        while (AcceptKw("MOD")) chain.Add(*this), left = "jet_mod(" + left + ", " + IntDivide() + ")";
        return left;
    }

    std::string IntDivide() {
        std::string left = Multiplicative();
        Nest chain;
        while (AcceptOp("\\")) chain.Add(*this), left = "jet_idiv(" + left + ", " + Multiplicative() + ")";
        return left;
    }

    std::string Multiplicative() {
        std::string left = Unary();
        Nest chain;
        for (;;) {
            // The level is added before the operand is read, so the limit is met before the
            // recursion goes further down.
            if (IsOp("*") || IsOp("/")) chain.Add(*this);
            // SQLite's * serves as it is, but its / drops the fraction between two whole numbers
            // (7 / 2 is 3), so division goes to jet_div instead.
            if (AcceptOp("*")) left = "(" + left + " * " + Unary() + ")";
            else if (AcceptOp("/")) left = "jet_div(" + left + ", " + Unary() + ")";
            else return left;
        }
    }

    std::string Unary() {
        if (IsOp("-") || IsOp("+")) {
            Nest nest(*this);
            // The parentheses matter: without them a - -b would be written with two minus signs
            // that could run together, and -- starts a comment in SQL.
            if (AcceptOp("-")) return "(-" + Unary() + ")";
            Next();
            return Unary();
        }
        // Power is read under the sign, so -2 ^ 2 is (-pow(2, 2)), which is -4 and not 4.
        return Power();
    }

    std::string Power() {
        // Grouped from the left: 2 ^ 3 ^ 2 is pow(pow(2, 3), 2), which is 64.
        std::string left = Primary();
        Nest chain;
        while (AcceptOp("^")) chain.Add(*this), left = "pow(" + left + ", " + Primary() + ")";
        return left;
    }

    std::string Primary() {
        const Token& t = Peek();
        switch (t.kind) {
            case Token::kNumber: Next(); return t.text;
            // Both kinds of quotes come here as one kind of token, and both become a single-quoted
            // SQLite text; double quotes would make it a name there.
            case Token::kString: Next(); return QuoteText(t.text);
            case Token::kDate: {
                Next();
                DATE d;
                // Date literals are read by US rules whatever the user's settings: #1/2/2000# is 2
                // January. What is written is the date's number, days since 30 December 1899, with
                // the time as the fraction.
                const OleLocale* us = FindOleLocale(LANG_LCID_EN_US);
                if (FAILED(oleaut::ParseDateText(Widen(t.text), *us, &d)))
                    Fail(kErrSyntaxInExpression, "#" + t.text + "#");
                return FormatDouble(d);
            }
            case Token::kOp:
                if (t.text == "(") {
                    Next();
                    // The parentheses hold either a subquery used as a value or an expression.
                    std::string inner = IsKw("SELECT") ? Select() : Expr();
                    ExpectOp(")");
                    return "(" + inner + ")";
                }
                SyntaxError();
            case Token::kEnd: SyntaxError();
            case Token::kIdent:
                if (const char* value = BooleanConstant(t)) {
                    // Remembered so that Ran can ask whether some source has a field of this name.
                    // True and False are left out and so stay constants whatever the fields are
                    // called.
                    if (!EqualsNoCase(t.text, "TRUE") && !EqualsNoCase(t.text, "FALSE") &&
                        !Contains(constantWords_, t.text))
                        constantWords_.push_back(t.text);
                    Next();
                    return value;
                }
                if (EqualsNoCase(t.text, "NULL")) {
                    Next();
                    return "NULL";
                }
                if (EqualsNoCase(t.text, "EXISTS") && IsOp("(", 1)) {
                    Next();
                    Next();
                    std::string sub = Select();
                    ExpectOp(")");
                    return "EXISTS (" + sub + ")";
                }
                // A word followed by a parenthesis is a call. This is how LEFT can be a function
                // here and a join keyword in FROM.
                if (IsOp("(", 1)) return FunctionCall();
                [[fallthrough]];
            case Token::kBracketed: {
                Ref ref{"", Next().text};
                std::string name = QuoteName(ref.name);
                // All the parts are written, but the ref keeps the last two: db.t.f gives the
                // qualifier t, the name f and the text "db"."t"."f".
                while ((IsOp(".") || IsOp("!")) && IsName(1)) {
                    Next();
                    ref.qualifier = ref.name;
                    ref.name = Next().text;
                    name += "." + QuoteName(ref.name);
                }
                // There is no scope while the DEFAULT of a column definition is read, and its
                // names are not collected.
                if (scope_) scope_->refs.push_back(ref);
                return name;
            }
        }
        SyntaxError();
    }

    std::string FunctionCall() {
        std::string name = Next().text;
        ExpectOp("(");
        std::vector<std::string> args;
        // Marks the select list being read as one with totals, which turns off the grouping of
        // DISTINCTROW.
        for (const char* total : {"COUNT", "SUM", "AVG", "MIN", "MAX"})
            if (EqualsNoCase(name, total)) aggregateSeen_ = true;
        // The star is allowed for COUNT alone; in any other call it reaches Primary and is a
        // syntax error.
        if (EqualsNoCase(name, "COUNT") && IsOp("*")) {
            Next();
            args.push_back("*");
        } else if (!IsOp(")")) {
            if (AcceptKw("DISTINCT")) Fail(kErrSyntaxInExpression, sql_);
            args.push_back(Expr());
            while (AcceptOp(",")) args.push_back(Expr());
        }
        ExpectOp(")");
        for (const auto& f : Functions()) {
            if (!EqualsNoCase(name, f.name)) continue;
            if (static_cast<int>(args.size()) < f.minArgs || static_cast<int>(args.size()) > f.maxArgs)
                Fail(kErrSyntaxInExpression, sql_);
            // The first entry of that name decides; a wrong number of arguments is refused before
            // this point and does not lead to a search for another entry.
            return f.emit(args);
        }
        Fail(kErrUndefinedFunction, name);
    }

    // ---- data changes ----
    void Insert(Statement& st) {
        ExpectKw("INSERT");
        ExpectKw("INTO");
        st.kind = Statement::kInsert;
        st.queryType = 0x40;
        st.target = Name();
        std::string target = resolver_.TargetFor(st.target, Statement::kInsert);
        std::vector<std::string> columns;
        if (AcceptOp("(")) {
            do columns.push_back(Name());
            while (AcceptOp(","));
            ExpectOp(")");
            std::vector<std::string> fields = resolver_.FieldNamesOf(st.target);
            // Names are checked only when the table's fields are known. An empty list from the
            // resolver leaves the check to SQLite.
            for (const auto& c : columns)
                if (!fields.empty() && !Contains(fields, c)) Fail(kErrUnknownInsertField, c);
        }
        std::string body;
        if (AcceptKw("VALUES")) {
            ScopeGuard scope(*this);  // no sources: every name is a parameter
            ExpectOp("(");
            std::vector<std::string> values;
            do values.push_back(Expr());
            while (AcceptOp(","));
            ExpectOp(")");
            CloseScope(*scope);
            // Without a field list there is nothing to compare with here, and the number of values
            // is left to SQLite.
            if (!columns.empty() && columns.size() != values.size()) Fail(kErrValuesCount);
            std::vector<ColumnDef> written = WrittenFields(st.target, columns, values.size());
            // written is empty when the fields are not known, and the values then go in as they
            // stand. It may also be shorter than the values if there are more of them than fields.
            for (size_t i = 0; i < values.size(); ++i)
                if (i < written.size()) values[i] = FieldValueSql(values[i], written[i].type);
            body = " VALUES (" + Join(values) + ")";
        } else if (IsKw("SELECT") || IsOp("(")) {
            body = " " + Select();
            if (columns.empty() && !singleSource_.empty()) {
                // SELECT * copies the fields by name, as an append query does.
                std::vector<std::string> targetFields = resolver_.FieldNamesOf(st.target);
                std::vector<std::string> sourceFields = resolver_.FieldNamesOf(singleSource_);
                std::vector<std::string> picked;
                for (const auto& f : sourceFields) {
                    bool found = false;
                    for (const auto& t : targetFields) {
                        if (EqualsIgnoringCase(f, t)) {
                            found = true;
                            break;
                        }
                    }
                    // Copying by name gives each source field a place in the target; one without a
                    // namesake fails the statement, so no data is dropped unnoticed.
                    if (!found) Fail(kErrUnknownInsertField, f);
                    columns.push_back(f);
                    picked.push_back(QuoteName(f));
                }
                // The star is replaced by the names in the order of columns, since the two tables
                // may hold their fields in different orders.
                size_t star = body.find("SELECT *");
                if (star != std::string::npos) body.replace(star, 8, "SELECT " + Join(picked));
            }
            // The rows' values, named by their places, each converted for
            // the field it goes into.
            std::vector<ColumnDef> written = WrittenFields(st.target, columns, 0);
            // INSERT INTO t (a, b) SELECT x, y FROM s becomes WITH "jet_rows" ("1", "2") AS
            // (SELECT ...) SELECT the converted "1" and "2" FROM "jet_rows". Naming by place
            // avoids the SELECT's own names, which may be missing or occur twice.
            if (!written.empty()) {
                std::vector<std::string> names, values;
                for (size_t i = 0; i < written.size(); ++i) {
                    names.push_back(QuoteName(std::to_string(i + 1)));
                    values.push_back(FieldValueSql(names.back(), written[i].type));
                }
                const std::string rows = QuoteName("jet_rows");
                body = " WITH " + rows + " (" + Join(names) + ") AS (" + body.substr(1) + ") SELECT " +
                       Join(values) + " FROM " + rows;
            }
        } else {
            SyntaxError();
        }
        // The caller gets the names also when they came from a SELECT *; the list is empty when
        // the statement gives values for the table's fields in order.
        st.fields = columns;
        std::string cols;
        if (!columns.empty()) {
            std::vector<std::string> quoted;
            for (const auto& c : columns) quoted.push_back(QuoteName(c));
            cols = " (" + Join(quoted) + ")";
        }
        st.sql = "INSERT INTO " + target + cols + body;
    }

    // The fields that an INSERT's values go into, in order: those named, or
    // the table's first ones (count of them, all when 0). Empty when the
    // table's fields are not known; a name that is no field has type 0.
    std::vector<ColumnDef> WrittenFields(const std::string& table, const std::vector<std::string>& names,
                                         size_t count) {
        std::vector<ColumnDef> fields = resolver_.ColumnsOf(table);
        if (fields.empty() || names.empty()) {
            // Two values for a table of five fields go into its first two. A count of 0 comes from
            // a SELECT, whose number of columns is not worked out here.
            if (count != 0 && count < fields.size()) fields.resize(count);
            return fields;
        }
        std::vector<ColumnDef> written;
        for (const auto& n : names) written.push_back(FieldNamed(fields, n));
        return written;
    }

    static ColumnDef FieldNamed(const std::vector<ColumnDef>& fields, const std::string& name) {
        for (const auto& f : fields)
            if (EqualsIgnoringCase(f.name, name)) return f;
        ColumnDef unknown;
        unknown.type = 0;
        return unknown;
    }

    // UPDATE t [AS a] SET ... or UPDATE <join> SET ...: the rows changed
    // are those of the table whose fields SET names.
    void Update(Statement& st) {
        ExpectKw("UPDATE");
        AcceptKw("DISTINCTROW");
        st.kind = Statement::kUpdate;
        st.queryType = 0x30;
        ScopeGuard scope(*this);
        // Whether one table or a join is updated shows only after the first name and its alias.
        // For a join, the position goes back here and FromClause reads the source from its
        // beginning.
        size_t start = pos_;
        std::string first = Name();
        std::string alias = first;
        if (AcceptKw("AS")) alias = Name();
        else if (IsName() && !IsKw("SET") && !IsReservedAfterSource()) alias = Next().text;
        std::string from;
        if (IsKw("SET")) {
            AddSource(first, alias, false);
        } else {
            pos_ = start;
            sources_ = 0;
            from = FromClause();
        }
        ExpectKw("SET");
        struct Assignment {
            Ref column;
            std::string value;
        };
        std::vector<Assignment> sets;
        do {
            Ref column{"", Name()};
            while (AcceptOp(".") || AcceptOp("!")) column.qualifier = column.name, column.name = Name();
            // A name that is set is checked like any other, so a misspelt one is reported by
            // UnknownNames.
            scope->refs.push_back(column);
            ExpectOp("=");
            sets.push_back({column, Expr()});
        } while (AcceptOp(","));
        std::string where = AcceptKw("WHERE") ? Expr() : "";
        // The table changed: the one the first qualified SET names, else
        // the first that has the field.
        const Source* changed = nullptr;
        for (const auto& a : sets)
            if (!changed && !a.column.qualifier.empty()) changed = SourceNamed(*scope, a.column.qualifier);
        for (auto& s : scope->sources)
            if (!changed && !from.empty() && Contains(FieldsOf(s), sets.front().column.name)) changed = &s;
        // Neither a qualifier nor a known field decided, or there is one table only. The pointers
        // into the scope's sources stay good, because the statement has been read to its end and
        // no source is added any more.
        if (!changed) changed = &scope->sources.front();
        // The join form finds rows by rowid, which a query or subquery does not have.
        if (changed->query) Fail(kErrReadOnly);
        for (const auto& a : sets) {
            if (a.column.qualifier.empty() || EqualsIgnoringCase(a.column.qualifier, changed->alias)) continue;
            // A qualifier that names another source means a second table to change, which is
            // refused. One that names no source at all gets past here and is left to the check of
            // names.
            if (SourceNamed(*scope, a.column.qualifier)) SyntaxError();  // one table at a time
        }
        st.target = changed->name;
        std::string target = resolver_.TargetFor(st.target, Statement::kUpdate);
        CloseScope(*scope);
        // Each value is converted for the field it goes into.
        std::vector<ColumnDef> fields = resolver_.ColumnsOf(st.target);
        auto converted = [&](const Assignment& a, const std::string& value) {
            // With the fields unknown the value is written unconverted.
            return fields.empty() ? value : FieldValueSql(value, FieldNamed(fields, a.column.name).type);
        };
        std::vector<std::string> assignments;
        if (from.empty()) {
            for (const auto& a : sets) assignments.push_back(QuoteName(a.column.name) + " = " + converted(a, a.value));
            st.sql = "UPDATE " + target + " AS " + QuoteName(alias) + " SET " + Join(assignments);
            if (!where.empty()) st.sql += " WHERE " + where;
            return;
        }
        // A join: each row of the table that the join gives takes the values
        // of its first joined row.
        const std::string self = QuoteName("jet_updated");
        // Ties the join to the row being updated. UPDATE a INNER JOIN b ON ... SET a.X = b.Y sets
        // "X" to (SELECT "b"."Y" FROM ... WHERE "a".rowid = "jet_updated".rowid LIMIT 1),
        // converted for the field.
        std::string match = " FROM " + from + " WHERE " + QuoteName(changed->alias) + ".rowid = " + self + ".rowid";
        if (!where.empty()) match += " AND (" + where + ")";
        for (const auto& a : sets)
            assignments.push_back(QuoteName(a.column.name) + " = " +
                                  converted(a, "(SELECT " + a.value + match + " LIMIT 1)"));
        // The outer WHERE limits the change to rows the join gives. Without it the other rows
        // would be updated too, with the Null that a subquery without rows yields.
        st.sql = "UPDATE " + target + " AS " + self + " SET " + Join(assignments) + " WHERE " + self +
                 ".rowid IN (SELECT " + QuoteName(changed->alias) + ".rowid FROM " + from +
                 (where.empty() ? "" : " WHERE " + where) + ")";
    }

    void Delete(Statement& st) {
        ScopeGuard scope(*this);
        ExpectKw("DELETE");
        st.kind = Statement::kDelete;
        st.queryType = 0x20;
        std::string qualifier;
        // The star before FROM is optional and adds nothing, since whole records are deleted in
        // any case.
        if (AcceptOp("*")) {
        } else if (IsName() && (IsOp(".", 1) || IsOp("!", 1)) && IsOp("*", 2)) {
            qualifier = Next().text;
            Next();
            Next();
        } else if (IsName() && !IsKw("FROM")) {
            // DELETE t.a, t.b FROM ...: whole records go, those of the
            // table the fields are of.
            do {
                std::string name = Name();
                if (AcceptOp(".") || AcceptOp("!")) {
                    // The first qualifier decides the table; later ones are read but not compared
                    // with it.
                    if (qualifier.empty()) qualifier = name;
                    Name();
                }
            } while (AcceptOp(","));
        }
        ExpectKw("FROM");
        size_t fromStart = pos_;
        std::string first = Name();
        std::string alias = first;
        if (AcceptKw("AS")) alias = Name();
        else if (IsName() && !IsReservedAfterSource()) alias = Next().text;
        // One table with its alias has been read at this point, and the next token tells whether
        // more sources follow. A single table needs no row ids and keeps its WHERE as written.
        bool joined = IsKw("INNER") || IsKw("LEFT") || IsKw("RIGHT") || IsKw("JOIN") || IsOp(",");
        if (!joined) {
            st.target = first;
            st.sql = "DELETE FROM " + resolver_.TargetFor(first, Statement::kDelete) + " AS " + QuoteName(alias);
            AddSource(first, alias, false);
            if (AcceptKw("WHERE")) st.sql += " WHERE " + Expr();
            CloseScope(*scope);
            return;
        }
        // Rows of one table of a join: delete them by row id.
        st.target = qualifier.empty() ? first : qualifier;
        // Back to the start of the sources, so that FromClause reads the first table again as part
        // of the join.
        pos_ = fromStart;
        sources_ = 0;
        std::string from = FromClause();
        std::string where = AcceptKw("WHERE") ? " WHERE " + Expr() : "";
        CloseScope(*scope);
        st.sql = "DELETE FROM " + resolver_.TargetFor(st.target, Statement::kDelete) +
                 " WHERE rowid IN (SELECT " + QuoteName(qualifier.empty() ? alias : qualifier) +
                 ".rowid FROM " + from + where + ")";
    }

    // ---- definitions ----
    void ColumnType(ColumnDef& c) {
        std::string type = Name();
        const TypeName* found = nullptr;
        for (const auto& t : kTypeNames)
            if (EqualsNoCase(type, t.name)) found = &t;
        if (found == nullptr) Fail(kErrSyntaxFieldDef);
        // A known name gives the type at once; the size may still be -1 here and is settled at the
        // end of the method.
        c.type = found->type;
        c.size = found->size;
        c.autoIncrement = EqualsNoCase(type, "COUNTER") || EqualsNoCase(type, "AUTOINCREMENT");
        if (AcceptOp("(")) {
            if (Peek().kind != Token::kNumber) Fail(kErrSyntaxFieldDef);
            long n = std::atol(Next().text.c_str());
            if (AcceptOp(",")) {  // COUNTER(seed, increment)
                if (Peek().kind != Token::kNumber) Fail(kErrSyntaxFieldDef);
                // The increment is read and dropped, as is the seed, since the size of a counter
                // is already fixed.
                Next();
            }
            ExpectOp(")");
            if (c.size == -1) c.size = n;
        }
        // Reached with -1 only when no number was given: TEXT is 255 and BINARY is 510, while
        // TEXT(50) already has 50 and LONG(10) keeps its 4.
        if (c.size == -1) c.size = found->type == 9 ? 510 : 255;
        // A text field takes 1 to 255 characters, so TEXT(300) is refused.
        if (c.type == 10 && (c.size < 1 || c.size > 255)) Fail(kErrSyntaxFieldDef);
    }

    std::vector<std::string> NameList() {
        std::vector<std::string> names;
        ExpectOp("(");
        do {
            names.push_back(Name());
            // The sort order of a key's field is accepted and not recorded.
            AcceptKw("ASC");
            AcceptKw("DESC");
        } while (AcceptOp(","));
        ExpectOp(")");
        return names;
    }

    void Create(Statement& st) {
        ExpectKw("CREATE");
        // Read before it is known what is created; it fits an index only, so the table branch
        // refuses it.
        bool unique = AcceptKw("UNIQUE");
        if (AcceptKw("INDEX")) {
            st.kind = Statement::kCreateIndex;
            st.queryType = 0x60;
            std::string index = Name();
            ExpectKw("ON");
            st.target = Name();
            std::string target = resolver_.TargetFor(st.target, Statement::kCreateIndex);
            ExpectOp("(");
            std::vector<std::string> cols;
            std::vector<std::string> fields = resolver_.FieldNamesOf(st.target);
            do {
                std::string field = Name();
                if (!fields.empty() && !Contains(fields, field)) Fail(kErrFieldNotFound, field);
                std::string c = QuoteName(field);
                if (AcceptKw("DESC")) c += " DESC";
                else AcceptKw("ASC");
                cols.push_back(c);
            } while (AcceptOp(","));
            ExpectOp(")");
            if (AcceptKw("WITH")) {
                // A primary index is made as a unique one. The options about Null are accepted
                // without effect on the SQL.
                if (AcceptKw("PRIMARY")) unique = true;
                else if (AcceptKw("DISALLOW") || AcceptKw("IGNORE")) ExpectKw("NULL");
                else SyntaxError();
            }
            // Index names belong to their table.
            size_t dot = target.find("\".\"");
            // SQLite wants the schema before the index name and the table without it after ON. The
            // target "main"."Orders" is split into the schema "main". and the table "Orders"; a
            // target without a schema is used whole.
            std::string schema = dot == std::string::npos ? "" : target.substr(0, dot + 1) + ".";
            std::string table = dot == std::string::npos ? target : target.substr(dot + 2);
            // The table's name is put before the index's, as in "Orders.ByDate", because SQLite
            // keeps index names unique in a whole schema and two tables may each have a ByDate.
            // Drop builds the same name.
            st.sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + schema +
                     QuoteName(st.target + "." + index) + " ON " + table + " (" + Join(cols) + ")";
            return;
        }
        if (unique) SyntaxError();
        ExpectKw("TABLE");
        // No SQL is written for a table. The caller builds it from the columns, the primary key
        // and the unique lists collected here.
        st.kind = Statement::kCreateTable;
        st.queryType = 0x60;
        st.target = Name();
        ExpectOp("(");
        do {
            if (AcceptKw("CONSTRAINT")) {
                // The constraint's name is read and not kept.
                Name();
                if (AcceptKw("PRIMARY")) {
                    ExpectKw("KEY");
                    st.primaryKey = NameList();
                } else if (AcceptKw("UNIQUE")) {
                    st.uniques.push_back(NameList());
                } else {
                    Fail(kErrSyntaxCreateTable);
                }
                continue;
            }
            if (IsKw("PRIMARY") && IsKw("KEY", 1)) {
                Next();
                Next();
                st.primaryKey = NameList();
                continue;
            }
            ColumnDef c;
            c.name = Name();
            ColumnType(c);
            // The column's options may come in any order; the first word that is none of them ends
            // the column.
            for (;;) {
                if (AcceptKw("NOT")) {
                    ExpectKw("NULL");
                    c.notNull = true;
                } else if (AcceptKw("NULL")) {
                } else if (AcceptKw("PRIMARY")) {
                    ExpectKw("KEY");
                    c.primaryKey = true;
                } else if (AcceptKw("UNIQUE")) {
                    c.unique = true;
                } else if (AcceptKw("CONSTRAINT")) {
                    Name();
                } else if (AcceptKw("DEFAULT")) {
                    c.hasDefault = true;
                    size_t start = Peek().pos;
                    // Read only to find where the expression ends; its SQLite text is dropped and
                    // the original kept. DEFAULT Now() NOT NULL stores Now(), the space before NOT
                    // being trimmed.
                    Concat();
                    c.defaultText = Trimmed(sql_.substr(start, Peek().pos - start));
                } else {
                    break;
                }
            }
            // An item that starts with CONSTRAINT or PRIMARY KEY is no column, which is why a list
            // holding nothing else is refused at the end.
            st.columns.push_back(c);
        } while (AcceptOp(","));
        ExpectOp(")");
        if (st.columns.empty()) Fail(kErrSyntaxCreateTable);
    }

    // CREATE VIEW name AS SELECT ... or CREATE PROCEDURE name AS statement:
    // the statement is stored as it is written.
    void CreateQuery(Statement& st) {
        ExpectKw("CREATE");
        bool view = AcceptKw("VIEW");
        if (!view && !AcceptKw("PROCEDURE")) ExpectKw("PROC");
        st.kind = Statement::kCreateQuery;
        st.queryType = 0x60;
        st.target = Name();
        ExpectKw("AS");
        size_t start = Peek().pos;
        bool select = IsKw("SELECT") || IsOp("(");
        bool action = IsKw("INSERT") || IsKw("UPDATE") || IsKw("DELETE");
        // A view must be a SELECT; a procedure may also be an INSERT, UPDATE or DELETE.
        if (view ? !select : !(select || action)) SyntaxError();
        // The body is judged by its first word alone and translated when it is used, so an error
        // inside it does not show here. Moving to the kEnd token satisfies the test at the end of
        // Run.
        pos_ = tokens_.size() - 1;
        size_t end = sql_.size();
        // The last token but kEnd: a closing semicolon there is cut off, since the stored text may
        // later stand inside another statement.
        if (tokens_.size() >= 2 && tokens_[tokens_.size() - 2].kind == Token::kOp &&
            tokens_[tokens_.size() - 2].text == ";")
            end = tokens_[tokens_.size() - 2].pos;
        st.sql = Trimmed(sql_.substr(start, end - start));
    }

    static std::string Trimmed(std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        return s;
    }

    void Drop(Statement& st) {
        ExpectKw("DROP");
        st.queryType = 0x60;
        if (AcceptKw("VIEW") || AcceptKw("PROCEDURE") || AcceptKw("PROC")) {
            // For a stored query or a table only the kind and the name are given, without SQL; the
            // caller does the removal.
            st.kind = Statement::kDropQuery;
            st.target = Name();
            return;
        }
        if (AcceptKw("TABLE")) {
            st.kind = Statement::kDropTable;
            st.target = Name();
            return;
        }
        ExpectKw("INDEX");
        st.kind = Statement::kDropIndex;
        std::string index = Name();
        ExpectKw("ON");
        st.target = Name();
        std::string target = resolver_.TargetFor(st.target, Statement::kDropIndex);
        size_t dot = target.find("\".\"");
        // Split as in Create, since the index has to be found under the name it was given there.
        std::string schema = dot == std::string::npos ? "" : target.substr(0, dot + 1) + ".";
        st.sql = "DROP INDEX " + schema + QuoteName(st.target + "." + index);
    }

    std::string sql_;
    std::vector<Token> tokens_;
    // Index of the token to be read next; at most that of kEnd.
    size_t pos_ = 0;
    SqlResolver& resolver_;
    bool checkNames_ = false;
    std::vector<std::string> unknown_;
    // Field names of the SELECT read last, filled only when names are checked, and worth reading
    // only while outputKnown_ is true.
    std::vector<std::string> outputNames_;
    bool outputKnown_ = false;
    // The innermost scope, or nullptr outside any. It points into a ScopeGuard on the stack and is
    // not owned.
    Scope* scope_ = nullptr;
    bool aggregateSeen_ = false;
    // The code SyntaxError raises; set for each kind of statement and changed for the length of a
    // FROM clause.
    long syntaxError_ = kErrSyntaxSelect;
    // Sources named since it was last set to 0 at the start of a FROM clause. firstSourceName_
    // goes with it and holds the name met when the count became 1.
    int sources_ = 0;
    std::string firstSourceName_;
    // The table or query behind a SELECT * with one source. Insert reads it to match the fields by
    // name.
    std::string singleSource_;
    bool unionSeen_ = false;
    std::vector<std::string> sourceNames_;    // every table, link or query named as a source
    std::vector<std::string> constantWords_;  // Yes, No, On and Off as used as constants
    std::vector<std::string> fieldWords_;     // those taken as field names
};

// Each byte becomes one UTF-16 unit, which gives the same text for ASCII, as in the digits and
// separators of a date.
std::u16string Widen(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out += static_cast<char16_t>(c);
    return out;
}

}  // namespace

std::vector<PivotValue> SqlResolver::PivotValues(const std::string&, const std::string&) { Fail(kErrInvalidStatement); }

Statement Translate(const std::string& sql, SqlResolver& resolver) {
    Statement st;
    // A crosstab is first rewritten as an ordinary SELECT and then translated like one. Its query
    // type is set afterwards, because Run has set that of a SELECT.
    if (IsCrosstab(sql)) {
        Translator::Ran(CrosstabSelect(sql, resolver), resolver, false, &st);
        st.queryType = 0x10;
        return st;
    }
    Translator::Ran(sql, resolver, false, &st);
    return st;
}

std::vector<std::string> UnknownNames(const std::string& sql, SqlResolver& resolver) {
    Statement st;
    // Unknown gives a reference into a translator that lives only to the end of this expression;
    // returning by value copies the list before that. The translated statement itself is not used.
    if (IsCrosstab(sql)) return Translator::Ran(CrosstabSelect(sql, resolver, false), resolver, true, &st)->Unknown();
    return Translator::Ran(sql, resolver, true, &st)->Unknown();
}

}  // namespace jet
