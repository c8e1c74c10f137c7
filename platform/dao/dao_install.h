// Installs the data access objects on this process's "machine": registers
// the DBEngine classes of the chosen versions with the class registry.
#pragma once

namespace dao {

// versions: a list such as "3.5,3.6"; nullptr installs all three.
void InstallDao(const char* versions = nullptr);
void UninstallDao();

}  // namespace dao
