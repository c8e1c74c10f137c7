/*
 * Rewrites a TRANSFORM statement into an ordinary grouped SELECT with one computed column per
 * pivot value. Split cuts the statement into pieces of its own text, and CrosstabSelect joins them
 * again around the cells that CellOf builds. The pivot values come from the IN list or from a
 * SELECT DISTINCT run through the resolver, whose rows ReadPivotValues can turn into literals and
 * column names. Work is done on token positions rather than on a parsed tree, so the pieces keep
 * the spelling of the statement.
 */
#include "platform/jet/sql/crosstab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/jet/seam/engine_values.h"
#include "platform/jet/seam/jet_error.h"
#include "platform/jet/sql/jet_values.h"
#include "platform/jet/sql/sql_lexer.h"
#include "platform/jet/sql/sql_translate.h"

namespace jet {
namespace {

// Only identifier tokens count, in either case, so a quoted text that happens to read like a
// keyword does not match.
bool IsKw(const Token& t, const char* kw) { return t.kind == Token::kIdent && EqualsNoCase(t.text, kw); }
bool IsOp(const Token& t, const char* op) { return t.kind == Token::kOp && t.text == op; }

// Every flaw in the statement's shape is reported as the same error, 3141.
[[noreturn]] void Refuse() { Fail(kErrSyntaxSelect); }

// The parts of a TRANSFORM statement, as ranges of its text.
struct Parts {
    std::string value;                  // the TRANSFORM expression, without its alias
    std::string rows;                   // between SELECT and FROM
    // This piece and rest begin with their own keywords, FROM and GROUP, so they can be appended
    // to a SELECT without adding any.
    std::string source;                 // FROM ... [WHERE ...]
    std::string rest;                   // GROUP BY ... [HAVING ...] [ORDER BY ...]
    std::string pivot;                  // the PIVOT expression
    std::vector<std::string> in;        // the IN list's values, as written
    std::vector<std::string> inNames;   // and the names of their columns
    bool hasIn = false;
};

// The index of the first token at or after from, outside parentheses, that
// is one of the keywords; end when none.
size_t FindTop(const std::vector<Token>& tokens, size_t from, size_t end, std::initializer_list<const char*> kws) {
    // Keywords inside parentheses belong to a subquery or a function call and must not split the
    // outer statement, so they count only at depth 0.
    int depth = 0;
    for (size_t i = from; i < end; ++i) {
        const Token& t = tokens[i];
        if (IsOp(t, "(")) ++depth;
        else if (IsOp(t, ")")) --depth;
        else if (depth == 0)
            for (const char* kw : kws)
                if (IsKw(t, kw)) return i;
    }
    return end;
}

// Expects a statement whose first token is TRANSFORM, which IsCrosstab tests; here that token is
// skipped without a look. The clauses are searched in their fixed order, each from the place where
// the one before was found, and a missing SELECT, FROM, GROUP or PIVOT is refused.
Parts Split(const std::string& sql) {
    std::vector<Token> tokens = Tokenize(sql);
    size_t end = tokens.size() - 1;  // the end token
    if (end > 0 && IsOp(tokens[end - 1], ";")) --end;
    // Cuts from the start of token a to the start of token b, so blanks before b are included. An
    // empty range gives an empty string, which the checks below use to detect a missing part.
    auto text = [&](size_t a, size_t b) {
        size_t from = tokens[a].pos, to = b < tokens.size() ? tokens[b].pos : sql.size();
        return a < b ? sql.substr(from, to - from) : std::string();
    };
    Parts p;
    size_t select = FindTop(tokens, 1, end, {"SELECT"});
    size_t pivot = FindTop(tokens, select, end, {"PIVOT"});
    // A SELECT at token 1 means that nothing stands between TRANSFORM and SELECT, so there is no
    // expression to compute.
    if (select == end || pivot == end || select == 1) Refuse();
    size_t valueEnd = select;
    // In TRANSFORM Sum(x) AS Total SELECT, the SELECT is token 7 and AS is token 5, so the value
    // is cut from tokens 1 to 4.
    if (select >= 3 && IsKw(tokens[select - 2], "AS")) valueEnd = select - 2;  // the alias names no column
    p.value = text(1, valueEnd);
    size_t from = FindTop(tokens, select + 1, pivot, {"FROM"});
    size_t group = FindTop(tokens, from, pivot, {"GROUP"});
    if (from == pivot || group == pivot) Refuse();
    p.rows = text(select + 1, from);
    if (p.rows.empty()) Refuse();
    p.source = text(from, group);
    p.rest = text(group, pivot);
    // Without an IN list this is end, and the pivot expression then runs to the end of the
    // statement.
    size_t in = FindTop(tokens, pivot + 1, end, {"IN"});
    p.pivot = text(pivot + 1, in);
    if (p.pivot.empty()) Refuse();
    if (in < end) {
        p.hasIn = true;
        // The list has to be the last thing in the statement, so its closing parenthesis must be
        // the last token before the end or the semicolon.
        if (!IsOp(tokens[in + 1], "(") || !IsOp(tokens[end - 1], ")")) Refuse();
        size_t i = in + 2;
        while (i < end - 1) {
            size_t j = i;
            int depth = 0;
            // Commas inside parentheses belong to a function call within one value and do not
            // separate values.
            for (; j < end - 1; ++j) {
                if (IsOp(tokens[j], "(")) ++depth;
                else if (IsOp(tokens[j], ")")) --depth;
                else if (depth == 0 && IsOp(tokens[j], ",")) break;
            }
            // Two commas in a row, or a comma at the start, leave an empty value.
            if (j == i) Refuse();
            p.in.push_back(text(i, j));
            // A column is named by the value's text: a quoted text without
            // its quotes, a name or number as written.
            p.inNames.push_back(j == i + 1 ? tokens[i].text : text(i, j));
            i = j + 1;
            if (j < end - 1 && i == end - 1) Refuse();  // a trailing comma
        }
        if (p.in.empty()) Refuse();
    }
    return p;
}

// The TRANSFORM expression for one column: each total taken over the rows
// where cond holds.
std::string CellOf(const std::string& value, const std::string& cond) {
    // The value is tokenized again because the positions used below must count from its own start,
    // not from the start of the statement.
    std::vector<Token> tokens = Tokenize(value);
    std::string out;
    size_t last = 0;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token& t = tokens[i];
        bool total = false;
        for (const char* kw : {"COUNT", "SUM", "AVG", "MIN", "MAX"}) total = total || IsKw(t, kw);
        // The parenthesis is what makes the word a total; a field that is merely named Count is
        // left alone.
        if (!total || !IsOp(tokens[i + 1], "(")) continue;
        size_t j = i + 2;
        int depth = 1;
        for (; j < tokens.size() - 1; ++j) {
            if (IsOp(tokens[j], "(")) ++depth;
            else if (IsOp(tokens[j], ")") && --depth == 0) break;
        }
        if (j >= tokens.size() - 1) Refuse();
        std::string inner = value.substr(tokens[i + 2].pos, tokens[j].pos - tokens[i + 2].pos);
        // Count(*) has no expression to make conditional. With 1 in its place, Count sees 1 for a
        // matching row and Null for the others, and Nulls are not counted.
        if (j == i + 3 && IsOp(tokens[i + 2], "*")) inner = "1";
        // The condition goes inside the total's parentheses: Sum(Amount) becomes Sum(IIf(cond,
        // Amount, Null)). Text between totals is copied unchanged, so an expression such as Sum(a)
        // / Count(b) keeps its form.
        out += value.substr(last, tokens[i + 2].pos - last) + "IIf(" + cond + ", " + inner + ", Null)";
        last = tokens[j].pos;
        i = j;
    }
    out += value.substr(last);
    // The inner sum counts the group's rows that meet the condition. Without this test a Count
    // over no rows would show 0 where the cell has to be Null.
    return "IIf(Sum(IIf(" + cond + ", 1, 0)) = 0, Null, " + out + ")";
}

// A "]" inside the name would close the brackets early, so "a]b" comes out as [a)b].
std::string Bracketed(const std::string& name) {
    std::string out = "[";
    for (char c : name) out += c == ']' ? ')' : c;  // a name holds no "]"
    return out + "]";
}

// Doubles each single quote so that it does not end the literal: O'Neil becomes 'O''Neil'.
std::string TextLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool IsCrosstab(const std::string& sql) {
    std::vector<Token> tokens;
    // A text that cannot be tokenized counts as no crosstab, and its syntax error is not reported
    // from here.
    try {
        tokens = Tokenize(sql);
    } catch (const JetError&) {
        return false;
    }
    return IsKw(tokens.front(), "TRANSFORM");
}

std::string CrosstabSelect(const std::string& sql, SqlResolver& resolver, bool learnValues) {
    Parts p = Split(sql);
    // The parentheses keep the expression whole when a comparison follows it; without them a = b
    // Or c = d would bind differently.
    std::string pivot = "(" + p.pivot + ")";
    std::string out = "SELECT " + p.rows;
    // The condition compares the pivot with itself only to have one that names the pivot's fields;
    // no values are needed for it.
    if (!learnValues) {
        // Every name of the statement, without running anything.
        return out + ", " + CellOf(p.value, pivot + " = " + pivot) + ", " + pivot + " " + p.source + " " + p.rest;
    }
    std::vector<PivotValue> values;
    if (p.hasIn) {
        for (size_t i = 0; i < p.in.size(); ++i) values.push_back({p.in[i], p.inNames[i]});
    } else {
        // Takes FROM and WHERE but not the grouping, so that the columns cover the values of all
        // groups. The ORDER BY puts the columns in ascending order.
        std::string distinct = "SELECT DISTINCT " + p.pivot + " " + p.source + " ORDER BY " + p.pivot;
        values = resolver.PivotValues(Translate(distinct, resolver).sql, distinct);
    }
    for (const PivotValue& v : values) {
        // A comparison with Null by "=" does not hold for any row, so the Null column needs Is
        // Null. An empty text does not get here by mistake, since its literal is two quotes and
        // not an empty string.
        std::string cond = v.literal.empty() ? pivot + " Is Null" : pivot + " = " + v.literal;
        out += ", " + CellOf(p.value, cond) + " AS " + Bracketed(v.name);
    }
    return out + " " + p.source + " " + p.rest;
}

// Adds one entry per row to out. When a step fails, the rows read before it are already in out, so
// the caller must check the result code before using them.
int ReadPivotValues(sqlite3_stmt* stmt, short type, std::vector<PivotValue>* out) {
    const char* decl = sqlite3_column_decltype(stmt, 0);
    const char* mark = decl ? std::strstr(decl, "JET") : nullptr;
    // The type code is the number that follows JET in the column's declared type. A type passed by
    // the caller takes precedence.
    if (type == 0 && mark) type = static_cast<short>(std::atoi(mark + 3));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        PivotValue v;
        switch (sqlite3_column_type(stmt, 0)) {
            case SQLITE_NULL:
                v.name = "<>";
                break;
            case SQLITE_INTEGER:
                // Dates and amounts may be stored as whole numbers, yet their column names should
                // read as a date or an amount, so they take the path of the floating values.
                if (type != kDate && type != kCurrency) {
                    v.literal = v.name = std::to_string(sqlite3_column_int64(stmt, 0));
                    break;
                }
                [[fallthrough]];  // a whole day or amount
            case SQLITE_FLOAT: {
                char buf[40];
                // Seventeen significant digits give back exactly the same double, so the literal
                // compares equal to the stored value: 0.1 is written as 0.10000000000000001.
                std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(stmt, 0));
                v.literal = buf;
                VARIANT value, shown;
                bool shownAsType = type == kDate || type == kCurrency || type == kSingle;
                ColumnToVariant(stmt, 0, shownAsType ? type : static_cast<short>(kDouble), &value);
                VariantInit(&shown);
                // The name is the value's display text, while the literal keeps the full digits.
                // If there is no text form, the digits serve as the name as well.
                if (SUCCEEDED(VariantChangeType(&shown, &value, 0, VT_BSTR))) v.name = Utf8FromBstr(shown.bstrVal);
                else v.name = buf;
                VariantClear(&shown);
                VariantClear(&value);
                break;
            }
            default: {
                const unsigned char* t = sqlite3_column_text(stmt, 0);
                v.name = t ? reinterpret_cast<const char*>(t) : "";
                v.literal = TextLiteral(v.name);
                break;
            }
        }
        out->push_back(v);
    }
    return rc;
}

}  // namespace jet
