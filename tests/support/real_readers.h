// The rows of a table of a real database file as four independent readers
// give them, brought to one comparable form, for tests that check what we
// write (and what we read) against readers that are not ours:
//   ours          jet::Database (the store over real files), read only;
//   mdb-export    libmdb's tools (Debian's mdbtools);
//   mdb-reader    the npm package, through tools/readers/mdb-reader-export.mjs;
//   access-oracle the Java peer in ../shared/tools/access-oracle, optional:
//                 where it or Java is missing it is left out, saying so.
// scripts/install-deps installs the first three; a test that finds one
// missing fails (run scripts/install-deps), it never passes silently.
//
// The comparable form of a value, by its column's type as our reader gives
// it: text and memo as they are (UTF-8); whole numbers in decimal; Single
// as "%.7g" of the float and Double as "%.15g" (every reader keeps that
// many digits); Currency and Decimal as plain decimals without trailing
// zeros; dates as "YYYY-MM-DD HH:MM:SS" to the nearest second (extended
// dates keep their fraction, trailing zeros dropped); Yes/No as true or
// false; binary, OLE and long binary as upper-case hex; GUIDs as
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. NULL is its own value.
//
// What a reader cannot read is left out of its comparison, by column, and
// said in the result's notes, never counted as agreement: libmdb reads no
// Large Number nor dates before 1899-12-30 (and prints a GUID without its
// last '-', which the form puts back); mdb-reader counts the time of a
// day before 1899-12-30 backwards and gives attachments in a form of its
// own; libmdb prints each half of a character beyond the BMP as '?' (text
// compares so on both sides for it); access-oracle prints NULL and empty
// text alike (those cells compare as equal); and the columns our reader refuses (attachment, multi-valued)
// are compared among the others only.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace real_readers {

// One field's value in the comparable form.
class Cell {
public:
    enum class Kind { kNull, kValue, kUnread, kNullOrEmpty };
    Cell() = default;  // NULL
    Cell(std::nullopt_t) {}
    Cell(const char* text) : kind_(Kind::kValue), text_(text) {}
    Cell(std::string text) : kind_(Kind::kValue), text_(std::move(text)) {}
    // A value the reader could not read; `why` says what it is.
    static Cell Unread(std::string why);
    // NULL or empty text: a reader that prints them alike.
    static Cell NullOrEmpty();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    bool operator==(const Cell&) const = default;
    auto operator<=>(const Cell&) const = default;

private:
    Kind kind_ = Kind::kNull;
    std::string text_;
};
using Row = std::vector<Cell>;
using Rows = std::vector<Row>;
std::string ToString(const Row& row);  // "1 | abc | NULL"

enum class Reader { kOurs, kMdbExport, kMdbReader, kAccessOracle };
inline constexpr Reader kAllReaders[] = {Reader::kOurs, Reader::kMdbExport, Reader::kMdbReader, Reader::kAccessOracle};
const char* NameOf(Reader reader);

struct Reading {
    enum class Status { kRead, kMissing, kFailed };
    explicit Reading(Reader r = Reader::kOurs) : reader(r) {}
    Reader reader = Reader::kOurs;
    Status status = Status::kFailed;
    std::string why;                   // kMissing, kFailed: what happened
    std::vector<std::string> columns;  // the columns' names, in the table's order
    Rows rows;                         // in the order the reader gave them
};

// The table's rows as `reader` reads them, in the comparable form (the
// column types come from our reader).
Reading Read(Reader reader, const std::string& file, const std::string& table);

// Whether access-oracle can run here; `why` (when not null) gets the reason
// it cannot.
bool OracleAvailable(std::string* why = nullptr);

// access-oracle's check of every index of every table against its rows.
struct OracleCheck {
    bool ran = false;  // false: the oracle is missing (output says why)
    bool ok = false;   // every index holds every row
    std::string output;
};
OracleCheck CheckWithOracle(const std::string& file);

// How the readers compare with expected rows (any order).
struct Comparison {
    bool agree = false;
    std::vector<Reader> differing;   // the readers that disagree or cannot read the table
    std::string differences;         // one paragraph a reader that disagrees
    std::vector<std::string> notes;  // what was left out of a comparison, and why
};
Comparison Compare(const std::string& file, const std::string& table, const Rows& expected);
// The same with our reader's rows as the expected ones.
Comparison CompareWithOurs(const std::string& file, const std::string& table);

// Every reader that can run gives exactly `expected` (in any order), and
// access-oracle's check passes where it runs.
::testing::AssertionResult ReadersAgree(const std::string& file, const std::string& table, const Rows& expected);

}  // namespace real_readers
