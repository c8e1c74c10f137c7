/*
 * Creates the database under a shared_ptr, which OpenCursor needs for its shared_from_this.
 */
#include "platform/jet/odbc/store.h"

#include "platform/jet/odbc/database.h"

namespace jet::odbc_store {

std::shared_ptr<Database> Open(const std::string& connect, bool readOnly) {
    return std::make_shared<odbc::OdbcDatabase>(connect, readOnly);
}

}  // namespace jet::odbc_store
