// The expression service's functions and operators as SQLite functions
// (jet_like, jet_cat, jet_date, ...), which the SQL translation calls.
#pragma once

#include <sqlite3.h>

#include <cstddef>

namespace jet {

// Registers every function on the connection.
void RegisterFunctions(sqlite3* db);

// Jet's LIKE: * any run, ? one character, # one digit, [abc], [!abc] and
// [a-z] sets; letters compare without case.
bool LikeMatch(const char16_t* text, size_t textLen, const char16_t* pattern, size_t patternLen);

}  // namespace jet
