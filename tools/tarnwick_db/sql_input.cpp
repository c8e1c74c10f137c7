#include "tools/tarnwick_db/sql_input.h"

#include <editline/readline.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <iostream>

namespace tarnwick_db {

bool StatementSplitter::Blank(const std::string& s) {
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string> StatementSplitter::AddLine(const std::string& line) {
    std::vector<std::string> done;
    if (Blank(text_)) text_.clear();  // blank lines before a statement are not part of it
    else text_ += '\n';
    size_t start = text_.size();
    text_ += line;
    // Where the line's last ';' outside quotes and brackets is, if only
    // blanks follow it.
    size_t end = std::string::npos;
    for (size_t i = start; i < text_.size(); ++i) {
        char c = text_[i];
        if (quote_ != 0) {
            if (c == quote_) quote_ = 0;  // a doubled quote closes and opens again
        } else if (bracket_) {
            if (c == ']') bracket_ = false;
        } else if (c == '\'' || c == '"') {
            quote_ = c;
        } else if (c == '[') {
            bracket_ = true;
        } else if (c == ';') {
            end = i;
            continue;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        end = std::string::npos;
    }
    if (end == std::string::npos || quote_ != 0 || bracket_) return done;
    // A PARAMETERS declaration waits for the statement that it declares.
    size_t first = text_.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && strncasecmp(text_.c_str() + first, "PARAMETERS", 10) == 0 &&
        (first + 10 == text_.size() || std::isspace(static_cast<unsigned char>(text_[first + 10])))) {
        // The declaration ends at its first ';' outside quotes and brackets.
        char q = 0;
        bool b = false;
        size_t semi = std::string::npos;
        for (size_t i = first; i < text_.size() && semi == std::string::npos; ++i) {
            char c = text_[i];
            if (q != 0) q = c == q ? 0 : q;
            else if (b) b = c != ']';
            else if (c == '\'' || c == '"') q = c;
            else if (c == '[') b = true;
            else if (c == ';') semi = i;
        }
        if (semi == end) return done;
    }
    std::string statement = text_.substr(0, end);
    text_.clear();
    if (!Blank(statement)) done.push_back(statement);
    return done;
}

std::string StatementSplitter::Finish() {
    std::string statement;
    if (!Blank(text_)) statement = text_;
    text_.clear();
    quote_ = 0;
    bracket_ = false;
    return statement;
}

LineReader::LineReader() : interactive_(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (!interactive_) return;
    // Line editing works in the locale's characters.
    std::setlocale(LC_CTYPE, "");
    using_history();
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        history_ = std::string(home) + "/.tarnwick_db_history";
        read_history(history_.c_str());
    }
}

LineReader::~LineReader() {
    if (!interactive_ || history_.empty()) return;
    // Statements may hold what others should not read.
    mode_t old = umask(077);
    write_history(history_.c_str());
    umask(old);
    history_truncate_file(history_.c_str(), 1000);
}

bool LineReader::Next(std::string* line, bool continuation) {
    if (!interactive_) return static_cast<bool>(std::getline(std::cin, *line));
    char* text = readline(continuation ? "       ...> " : "tarnwick-db> ");
    if (text == nullptr) return false;
    *line = text;
    std::free(text);
    return true;
}

void LineReader::Remember(const std::string& statement) {
    if (interactive_) add_history(statement.c_str());
}

}  // namespace tarnwick_db
