// The design properties of a real file's table (the LvProp value of its
// MSysObjects row): blocks of named properties for the table and for each
// of its columns.
#pragma once

#include <map>
#include <string>

namespace jet {

// The value bytes of each property, by column name (the table's own under
// ""), then by property name. Names are UTF-8. Parsing stops at the first
// block that does not fit; false when the value is not a property set.
using PropertyMap = std::map<std::string, std::map<std::string, std::string>>;
bool ParseProperties(const std::string& bytes, bool jet3, unsigned codePage, PropertyMap* out);

}  // namespace jet
