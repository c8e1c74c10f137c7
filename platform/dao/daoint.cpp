/*
 * Defines the class and interface identifiers that the objects compare in QueryInterface and that
 * InstallDao registers. They are constinit, so they are ready before any constructor of a global
 * object runs; InstallDao is called from such a constructor and would otherwise depend on the
 * order of initialization between source files. The extern declarations in the header give these
 * constants external linkage.
 */
#include "platform/dao/daoint.h"

namespace dao {

constinit const CLSID CLSID_DBEngine30 = MakeGuid("00025E15-0000-0000-C000-000000000046");
constinit const CLSID CLSID_DBEngine35 = MakeGuid("00000010-0000-0010-8000-00AA006D2EA4");
// Version 3.6 has a class identifier of its own but no interface identifiers, so a caller tells it
// from 3.5 by the class it creates or by get_Version.
constinit const CLSID CLSID_DBEngine36 = MakeGuid("00000100-0000-0010-8000-00AA006D2EA4");
constinit const IID IID_DBEngine30 = MakeGuid("00025E17-0000-0000-C000-000000000046");
constinit const IID IID_DBEngine35 = MakeGuid("00000021-0000-0010-8000-00AA006D2EA4");
constinit const IID IID_Database30 = MakeGuid("00025E72-0000-0000-C000-000000000046");
constinit const IID IID_Database35 = MakeGuid("00000071-0000-0010-8000-00AA006D2EA4");
constinit const IID IID_Recordset30 = MakeGuid("00025E2E-0000-0000-C000-000000000046");
constinit const IID IID_Recordset35 = MakeGuid("00000031-0000-0010-8000-00AA006D2EA4");

// Our own identifiers for the interfaces that callers never ask for by
// version.
constinit const IID IID_DaoErrors = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F01");
constinit const IID IID_DaoError = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F02");
constinit const IID IID_DaoFields = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F03");
constinit const IID IID_DaoField = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F04");
constinit const IID IID_DaoTableDefs = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F05");
constinit const IID IID_DaoTableDef = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F06");
constinit const IID IID_DaoQueryDefs = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F07");
constinit const IID IID_DaoQueryDef = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F08");
constinit const IID IID_DaoIndexes = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F09");
constinit const IID IID_DaoIndex = MakeGuid("7A3E0001-2C4D-4B1A-9E6F-3D5C1B2A0F0A");

}  // namespace dao
