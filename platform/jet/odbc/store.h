// Databases on a server reached through ODBC, as the layers above see them:
// everything else of this back-end is internal to this folder.
#pragma once

#include <memory>
#include <string>

#include "platform/jet/seam/engine.h"

namespace jet::odbc_store {

// Connects to the server that an ODBC connection string names ("DSN=…" or
// "DRIVER={…};SERVER=…;…", with or without a link's "ODBC;" before it).
// 3151 when no connection can be made (the driver's messages as the
// error's causes, never its password).
std::shared_ptr<Database> Open(const std::string& connect, bool readOnly = false);

}  // namespace jet::odbc_store
