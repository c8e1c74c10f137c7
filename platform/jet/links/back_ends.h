// What a link reaches, picked from its Connect: ResolveBackEnd is the one
// place that tells a link to another database from one to a folder of text
// files or to an ODBC server; the BackEnd it gives (seam/backend.h) does
// that kind's job. A database is reached only through the StoreOpener, so
// the stores need not see each other.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/jet/seam/backend.h"
#include "platform/jet/seam/connect.h"
#include "platform/jet/text/text_isam.h"

namespace jet {

// Where links are read: by which store, and how it finds their targets.
struct LinkPlace {
    std::shared_ptr<const StoreOpener> opener;
    // The path here of a stored path (as written when not set; 3024 when it
    // names nothing here).
    std::function<std::string(const std::string&)> localPath;
    // Whether a DATABASE value names a file (a folder) here, for values
    // that hold ';' (as written when not set).
    ConnectPathExists exists;
    // How a text link with this Connect reads its files
    // (TextOptionsOfConnect when not set).
    std::function<TextOptions(const std::string& connect)> textOptions;
    // The database that reads a text folder's files for Open (none when
    // not set).
    std::function<std::shared_ptr<Database>(const std::string& folder, const TextOptions&)> textDatabase;
    // Whether the store knows ODBC links (a type it does not know is an
    // ISAM not found, 3170).
    bool odbc = false;
};

// The back-end of a link with this Connect: a database file for no type
// (or "MS Access"), a text folder for "Text", an ODBC server for "ODBC"
// where the place knows those; 3170 for any other type.
std::shared_ptr<BackEnd> ResolveBackEnd(const std::string& connect, const LinkPlace& place);

}  // namespace jet
