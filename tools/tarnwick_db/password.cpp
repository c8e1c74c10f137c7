/*
 * Puts database passwords into connect strings and reads them from the terminal without showing
 * them.
 */
#include "tools/tarnwick_db/password.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "recordset/database_files.h"

namespace tarnwick_db {

// An operand holds a password exactly when hiding passwords changes its text.
bool HoldsPassword(const std::string& operand) { return HideConnectPasswords(operand.c_str()).Str() != operand; }

std::string WithPassword(const std::string& database, const std::string& password, bool ado) {
    if (ado) {
        // Quoted, with inner quotes doubled, so a semicolon in the password does not end the
        // value.
        std::string quoted = "\"";
        for (char c : password) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return database + ";Jet OLEDB:Database Password=" + quoted + "\"";
    }
    if (password.find(';') != std::string::npos)
        throw std::invalid_argument("a password with \";\" cannot be given in a connect string");
    size_t semi = database.find(';');
    // A bare path x.mdb becomes ;PWD=p;Database=x.mdb. In x.mdb;K=V the password goes in before
    // the first semicolon: x.mdb;PWD=p;K=V.
    if (semi == std::string::npos) return ";PWD=" + password + ";Database=" + database;
    return database.substr(0, semi) + ";PWD=" + password + database.substr(semi);
}

bool PromptPassword(const std::string& prompt, std::string* password) {
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return false;
    struct termios before;
    if (tcgetattr(STDIN_FILENO, &before) != 0) return false;
    struct termios quiet = before;
    // Only the echo flags are cleared, so the terminal's line editing works as before.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // Echo goes off before the prompt shows, so that nothing typed after it
    // is echoed or thrown away.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    char c;
    bool ended = false;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        line += c;
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    // The user's Enter was not echoed, so the line is ended here.
    std::fputc('\n', stderr);
    // Enter alone is an empty password; end of input with nothing typed is a refusal.
    if (!ended && line.empty()) return false;
    *password = line;
    return true;
}

}  // namespace tarnwick_db
