/*
 * Defines the class and interface identifiers that the header declares, building each from its
 * text form with MakeGuid, under constinit so that one needing run-time initialization fails to
 * compile and static initializers elsewhere can rely on the values.
 */
#include "platform/ado/adoint.h"

namespace ado {

constinit const CLSID CLSID_Connection = MakeGuid("00000514-0000-0010-8000-00AA006D2EA4");
constinit const CLSID CLSID_Recordset = MakeGuid("00000535-0000-0010-8000-00AA006D2EA4");
constinit const IID IID__Connection = MakeGuid("00000550-0000-0010-8000-00AA006D2EA4");
constinit const IID IID__Recordset = MakeGuid("0000054F-0000-0010-8000-00AA006D2EA4");

// Our own identifiers for the interfaces reached only from those two.
constinit const IID IID_AdoFields = MakeGuid("7A3E0002-2C4D-4B1A-9E6F-3D5C1B2A0F01");
constinit const IID IID_AdoField = MakeGuid("7A3E0002-2C4D-4B1A-9E6F-3D5C1B2A0F02");
constinit const IID IID_AdoErrors = MakeGuid("7A3E0002-2C4D-4B1A-9E6F-3D5C1B2A0F03");
constinit const IID IID_AdoError = MakeGuid("7A3E0002-2C4D-4B1A-9E6F-3D5C1B2A0F04");

}  // namespace ado
