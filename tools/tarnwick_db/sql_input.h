// SQL statements as a script holds them or a person types them, for
// `tarnwick-db sql DB` without a statement.
//
// A statement ends at a ';' that ends a line (blanks may follow) outside
// quotes ('...', "...") and brackets ([...]), or at the end of the input;
// the ';' is not part of it. A PARAMETERS declaration belongs to the
// statement after it: the two are one statement, the declaration's ';'
// kept. Blank statements are skipped.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnwick_db {

class StatementSplitter {
public:
    // Takes one line (without its line end); returns the statements that
    // it completes, in order.
    std::vector<std::string> AddLine(const std::string& line);
    // The statement that the input's end completes; empty when none.
    std::string Finish();
    // True while a statement has begun and not ended.
    bool Pending() const { return !Blank(text_); }

private:
    static bool Blank(const std::string& s);
    std::string text_;
    char quote_ = 0;       // the open quote, or 0
    bool bracket_ = false;  // inside [...]
};

// Lines of standard input. On a terminal they are read with line editing
// and a history kept in ~/.tarnwick_db_history (libedit), after a prompt:
// "tarnwick-db> " for a new statement, "       ...> " inside one.
class LineReader {
public:
    LineReader();
    ~LineReader();
    // The next line, false at the end of the input.
    bool Next(std::string* line, bool continuation);
    bool Interactive() const { return interactive_; }
    // Adds a whole statement to the history (on a terminal).
    void Remember(const std::string& statement);

private:
    bool interactive_;
    std::string history_;
};

}  // namespace tarnwick_db
