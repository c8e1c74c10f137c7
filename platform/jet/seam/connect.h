// Connect strings: the Connect property of a linked table and the
// connection strings shown to users. One parser for the whole engine.
#pragma once

#include <string>

namespace jet {

// The parts of a Connect string: its type ("" for a database file, "text"
// for text files), its DATABASE value and its PWD value (the database
// password).
struct ConnectInfo {
    std::string type;
    std::string database;
    std::string password;
};
ConnectInfo ParseConnect(const std::string& connect);

// The text with the value of every password item of a connect or
// connection string (PWD, Password, Jet OLEDB:Database Password) shown as
// "***", for messages and listings.
std::string HidePasswords(const std::string& connect);

}  // namespace jet
