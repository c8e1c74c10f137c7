// Installs the ActiveX data objects on this process's "machine": registers
// the Connection and Recordset classes with the class registry.
#pragma once

namespace ado {

void InstallAdo();
void UninstallAdo();

}  // namespace ado
