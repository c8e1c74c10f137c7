// The expression service's functions and operators as SQLite functions
// (jet_like, jet_cat, jet_date, ...), which the SQL translation calls.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

#include "platform/oleaut/oleauto.h"

namespace jet {

// Registers every function on the connection (and sets the length limit
// of test_hooks::SetLengthLimit, if any).
void RegisterFunctions(sqlite3* db);

// Jet's LIKE: * any run, ? one character, # one digit, [abc], [!abc] and
// [a-z] sets; letters compare without case.
// With ansi, the wildcards are ANSI's instead (ALIKE): % any run, _ one
// character; every other character stands for itself.
bool LikeMatch(const char16_t* text, size_t textLen, const char16_t* pattern, size_t patternLen,
               bool ansi = false);

// An argument of a function as a variant: INTEGER as VT_I4 (VT_I8 beyond
// its range), REAL as VT_R8, TEXT and BLOB as VT_BSTR, NULL as VT_NULL.
void SqlValueToVariant(sqlite3_value* v, VARIANT* out);

// A function fails with an engine error number (a JetError number, or an
// expression service error such as 11, division by zero): SQLite carries
// it as the statement's message, which FunctionError reads back.
std::string FunctionErrorMessage(long number);
// The number a failed statement's message carries; false for any other
// message.
bool FunctionError(const std::string& message, long* number);

namespace test_hooks {
// Lowers SQLite's length limit (of a text or blob, in bytes) on the
// connections that RegisterFunctions prepares from now on, so that a test
// meets it without a gigabyte of data; 0 keeps SQLite's own.
void SetLengthLimit(int bytes);
}  // namespace test_hooks

}  // namespace jet
