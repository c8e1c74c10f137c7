// tarnwick-db: a command-line tool over the recordset library, for seeing
// and preparing databases (tables, links, queries, fields) and moving
// records in and out as tab-separated text.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_db {

struct Options {
    int engineType = 3;       // the Recordset engine type; 3: DAO 3.6, else 3.5, else 3.0
    bool ado = false;
    bool all = false;         // tables --all
    bool append = false;      // import-text --append
    bool longList = false;    // tables -l
    std::string format;       // export --format: text (the default), tsv, csv, json
    bool noHeader = false;    // export --no-header
    std::string dialect;      // schema --dialect: jet (the default), sqlite, postgres
    std::vector<std::string> args;  // the command and its operands
};

// Parses the command line; returns false (with a one-line message) for
// wrong usage.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// Runs the command: 0 on success, 1 on a failure (its text written to
// standard error), 2 on wrong usage.
int Run(const Options& options);

// The usage text (--help).
const char* Usage();

}  // namespace tarnwick_db
