// Tokens of the engine's SQL dialect (UTF-8 text).
#pragma once

#include <string>
#include <vector>

namespace jet {

struct Token {
    enum Kind { kIdent, kBracketed, kNumber, kString, kDate, kOp, kEnd };
    Kind kind;
    std::string text;  // identifiers and values without their quotes
    size_t pos;
};

// Splits a statement into tokens: names (plain or [bracketed]), numbers,
// 'single' or "double" quoted strings, #date# literals and operators.
// Throws JetError 3075 for an unterminated string, bracket or date.
std::vector<Token> Tokenize(const std::string& sql);

// Case-insensitive comparison of ASCII keywords.
bool EqualsNoCase(const std::string& a, const char* b);

}  // namespace jet
