// Linked into the programs: the data access objects are installed when the
// process starts. TARNWICK_DAO_VERSIONS (for example "3.5,3.0") limits the
// versions present, as on a machine where some are missing.
#include <cstdlib>

#include "platform/dao/dao_install.h"

namespace {

struct Installer {
    Installer() { dao::InstallDao(std::getenv("TARNWICK_DAO_VERSIONS")); }
};

Installer g_installer;

}  // namespace
