// Connect strings: the Connect property of a linked table and the
// connection strings shown to users. One parser for the whole engine.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace jet {

// The parts of a Connect string: its type ("" for a database file, "text"
// for text files; "MS Access" is a database file's too), its DATABASE value
// and its PWD value (the database password); and the text without its
// DATABASE item, as a link stores it beside its path (nullopt when nothing
// but separators would be left).
struct ConnectInfo {
    std::string type;
    std::string database;
    std::string password;
    std::optional<std::string> rest;
};

// Whether a DATABASE value names an existing file (a folder when folder is
// set) where the link is read. A path may hold ';': the value then runs on
// to the longest stretch of the text that names one.
using ConnectPathExists = std::function<bool(const std::string& value, bool folder)>;

// With paths taken as written: a folder for text files, anything else for
// a database file.
ConnectInfo ParseConnect(const std::string& connect);
ConnectInfo ParseConnect(const std::string& connect, const ConnectPathExists& exists);

// The text with the value of every password item of a connect or
// connection string (PWD, Password, Jet OLEDB:Database Password) shown as
// "***", for messages and listings.
std::string HidePasswords(const std::string& connect);

}  // namespace jet
