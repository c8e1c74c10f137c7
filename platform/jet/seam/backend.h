// What a store needs to reach the database behind a link when another
// store keeps it. The stores cannot see each other; the opening layer,
// which sees them all, gives every database it opens one StoreOpener, and
// a store opens a link's back-end file through it.
#pragma once

#include <memory>
#include <string>

#include "platform/jet/seam/engine.h"

namespace jet {

// The store that keeps a database file, by the file's content.
enum class StoreKind { kSqlite, kReal };

class StoreOpener {
public:
    virtual ~StoreOpener() = default;
    // kReal for a file whose page 0 is Jet's or ACE's; kSqlite for any other
    // (the SQLite store gives the errors for a file of no known kind).
    virtual StoreKind KindOf(const std::string& path) const = 0;
    // As Database::Open.
    virtual std::shared_ptr<Database> Open(const std::string& path, bool readOnly, bool exclusive,
                                           const std::string& password) const = 0;
};

}  // namespace jet
