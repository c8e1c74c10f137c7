// Linked into the programs: the ActiveX data objects are installed when the
// process starts, unless TARNWICK_ADO is "none" (a machine without them).
#include <cstdlib>
#include <cstring>

#include "platform/ado/ado_install.h"

namespace {

struct Installer {
    Installer() {
        const char* setting = std::getenv("TARNWICK_ADO");
        if (setting == nullptr || std::strcmp(setting, "none") != 0) ado::InstallAdo();
    }
};

Installer g_installer;

}  // namespace
