// The text file driver: reads a text file of a folder as a table.
//
// A Schema.ini in the folder describes a file in its [file.ext] section:
// Format (TabDelimited, CSVDelimited, Delimited(c), FixedLength),
// ColNameHeader, MaxScanRows, CharacterSet (ANSI, OEM, UTF-8, 932 or
// another number), TextDelimiter and Col1= ... (name, type, Width). Without
// one, the file is comma-separated with a header row, ANSI, and the column
// types are guessed from the first 25 rows. A link's Connect may give
// other defaults (FMT, HDR, CharacterSet), and a layout saved elsewhere (an
// import layout saved in the linking database) replaces the section
// altogether. Text files are read-only.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/jet/seam/engine_values.h"
#include "platform/jet/seam/engine.h"

namespace jet {

// A column of a text file. start is the 0-based offset of a fixed-width
// column (-1: right after the one before); a skipped column is read over
// but is no field.
struct TextColumn {
    std::string name;
    short type = kText;
    long size = 255;
    long width = 0;
    long start = -1;
    bool skip = false;
};

// How a text file is laid out.
struct TextLayout {
    enum Format { kCsv, kTab, kDelimited, kFixed } format = kCsv;
    char delimiter = ',';
    bool header = true;
    long maxScanRows = 25;
    std::string charset = "ANSI";
    char quote = '"';  // 0: none
    std::vector<TextColumn> columns;
};

// How a link reads its file: layout says what the file's Schema.ini
// section does not; when saved is set, layout is the whole description
// and Schema.ini is not read.
struct TextOptions {
    TextLayout layout;
    bool saved = false;
};

// The defaults a text link's Connect gives: FMT (Delimited, Delimited(c),
// TabDelimited, CSVDelimited, FixedLength), HDR (Yes/No) and CharacterSet.
// 3170 for an FMT value not known.
TextOptions TextOptionsOfConnect(const std::string& connect);

// The path of the file a text link names (name.txt or name#txt; no
// extension means .txt) in the folder.
std::string TextFilePath(const std::string& folder, const std::string& fileName);

// Reads the file into a new temporary table of the connection and answers
// its fields. Errors name the file: 3011 missing, 3440 empty, 3274 a
// malformed row or text that is not valid in the declared character set,
// 3625 and 3170 a bad Schema.ini entry.
std::vector<FieldInfo> LoadTextTable(sqlite3* db, const std::string& folder,
                                     const std::string& fileName, const std::string& tempTable,
                                     const TextOptions& options = {});

// The fields of a text file without loading its rows.
std::vector<FieldInfo> TextTableFields(const std::string& folder, const std::string& fileName,
                                       const TextOptions& options = {});

}  // namespace jet
