// The database password of the file tarnwick-db opens: given in the connect
// string (";PWD=" for DAO, "Jet OLEDB:Database Password=" for ADO), in the
// environment (TARNWICK_PASSWORD), or typed at a prompt on the terminal.
// No password is ever printed.
#pragma once

#include <string>

namespace tarnwick_db {

// True when the operand (a database or connect string) holds a password.
bool HoldsPassword(const std::string& operand);

// The database operand with `password` added: a file name becomes a
// connect string. Throws std::invalid_argument for a password that a DAO
// connect string cannot hold (one with ";").
std::string WithPassword(const std::string& database, const std::string& password, bool ado);

// Asks for a password on the terminal of standard input, with echo off
// (the prompt on standard error); false when standard input or standard
// error is no terminal, or nothing could be read.
bool PromptPassword(const std::string& prompt, std::string* password);

}  // namespace tarnwick_db
