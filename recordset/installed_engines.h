// The platform objects that the engines create are installed once per
// process, as the machine's settings allow: the DAO versions named by
// TARNWICK_DAO_VERSIONS (for example "3.5,3.0"; all three when unset) and
// the ActiveX data objects unless TARNWICK_ADO is "none". It happens when
// the program starts, and at the latest when the first Recordset is built.
#pragma once

void InstallEnginesOnce();
