#include "recordset/installed_engines.h"

#include <cstdlib>
#include <cstring>

#include "platform/ado/ado_install.h"
#include "platform/dao/dao_install.h"

void InstallEnginesOnce() {
    static const bool installed = [] {
        dao::InstallDao(std::getenv("TARNWICK_DAO_VERSIONS"));
        const char* ado = std::getenv("TARNWICK_ADO");
        if (ado == nullptr || std::strcmp(ado, "none") != 0) ado::InstallAdo();
        return true;
    }();
    (void)installed;
}

namespace {

// At start-up, so that a program finds the same machine before and after
// its first Recordset (and tests may change it afterwards).
struct AtStartUp {
    AtStartUp() { InstallEnginesOnce(); }
} g_atStartUp;

}  // namespace
