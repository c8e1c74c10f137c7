// Which store reads a database file, by its content.
#pragma once

#include <string>

namespace jet {

// True when page 0 of the file is a Jet or ACE database page ("Standard
// Jet DB" or "Standard ACE DB" after the page type); false for anything
// else, including a file that cannot be read.
bool IsAccessFile(const std::string& path);

}  // namespace jet
