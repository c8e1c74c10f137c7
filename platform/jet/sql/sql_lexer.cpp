/*
 * Splits a statement into tokens in one pass from left to right, choosing the kind of token by its
 * first character. Quotes, brackets and # marks are taken off the text, so later code tells [Name]
 * from Name, or a string from a word, by the kind alone. Each token keeps the byte offset where it
 * began, which lets a caller quote or cut the original statement. A kEnd token closes the list
 * even for empty input.
 */
#include "platform/jet/sql/sql_lexer.h"

#include <cctype>
#include <cstring>

#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/jet_error.h"

namespace jet {

bool EqualsNoCase(const std::string& a, const char* b) { return EqualsIgnoringCase(a, b); }

namespace {

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80 || c == '$'; }

}  // namespace

std::vector<Token> Tokenize(const std::string& sql) {
    std::vector<Token> out;
    size_t i = 0, n = sql.size();
    // The message quotes the statement from the opening mark on, not from the place where the text
    // ran out.
    auto fail = [&](size_t at) { Fail(kErrSyntaxInExpression, sql.substr(at)); };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        size_t start = i;
        if (IsNameStart(c)) {
            while (i < n && IsNameChar(static_cast<unsigned char>(sql[i]))) ++i;
            out.push_back({Token::kIdent, sql.substr(start, i - start), start});
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            while (i < n && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
            if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
                // An e belongs to the number only when a digit follows, after an optional sign:
                // 1e+5 is one token, while 2east gives the number 2 and the name east.
                size_t j = i + 1;
                if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
                }
            }
            out.push_back({Token::kNumber, sql.substr(start, i - start), start});
        } else if (c == '\'' || c == '"') {
            std::string text;
            ++i;
            for (;;) {
                if (i >= n) fail(start);
                if (static_cast<unsigned char>(sql[i]) == c) {
                    // A doubled quote stands for one of itself: 'it''s' gives it's, and '' alone
                    // is an empty string.
                    if (i + 1 < n && static_cast<unsigned char>(sql[i + 1]) == c) {
                        text += static_cast<char>(c);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += sql[i++];
            }
            out.push_back({Token::kString, text, start});
        } else if (c == '[') {
            size_t close = sql.find(']', i + 1);
            if (close == std::string::npos) fail(start);
            out.push_back({Token::kBracketed, sql.substr(i + 1, close - i - 1), start});
            i = close + 1;
        } else if (c == '#') {
            size_t close = sql.find('#', i + 1);
            if (close == std::string::npos) fail(start);
            out.push_back({Token::kDate, sql.substr(i + 1, close - i - 1), start});
            i = close + 1;
        } else {
            // A character of no other kind becomes an operator of its own, left for the parser to
            // refuse if it has no use for it.
            static const char* twoChar[] = {"<>", "<=", ">=", "!="};
            std::string op(1, static_cast<char>(c));
            for (const char* t : twoChar)
                if (sql.compare(i, 2, t) == 0) op = t;
            i += op.size();
            out.push_back({Token::kOp, op, start});
        }
    }
    out.push_back({Token::kEnd, "", n});
    return out;
}

}  // namespace jet
