// The text file driver: reads a text file of a folder as a table.
//
// A Schema.ini in the folder describes a file in its [file.ext] section:
// Format (TabDelimited, CSVDelimited, Delimited(c), FixedLength),
// ColNameHeader, MaxScanRows, CharacterSet (ANSI, OEM, UTF-8, 932 or
// another number), TextDelimiter and Col1= ... (name, type, Width). Without
// one, the file is comma-separated with a header row, ANSI, and the column
// types are guessed from the first 25 rows. Text files are read-only.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/jet/jet_database.h"

namespace jet {

// The path of the file a text link names (name.txt or name#txt; no
// extension means .txt) in the folder.
std::string TextFilePath(const std::string& folder, const std::string& fileName);

// Reads the file into a new temporary table of the connection and answers
// its fields. Errors name the file: 3011 missing, 3440 empty, 3274 a
// malformed row or text that is not valid in the declared character set,
// 3625 and 3170 a bad Schema.ini entry.
std::vector<FieldInfo> LoadTextTable(sqlite3* db, const std::string& folder,
                                     const std::string& fileName, const std::string& tempTable);

// The fields of a text file without loading its rows.
std::vector<FieldInfo> TextTableFields(const std::string& folder, const std::string& fileName);

}  // namespace jet
