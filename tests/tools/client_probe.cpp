// Compiled with the include directories of tarnwick-db: the recordset
// library's public headers resolve; a platform header that they do not
// bring along (PROBE_HEADER names one) must not.
#include "recordset/database_files.h"
#include "recordset/recordset.h"
#include "recordset/text_forms.h"
#ifdef PROBE_HEADER
#include PROBE_HEADER
#endif

int ClientProbe() { return RS_ENGINE_DAO36; }
