// Compiled with the include directories of the data access objects: the
// engine's public headers resolve, the store's internal ones must not
// (SEAM_PROBE_INTERNAL names one of them).
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"
#ifdef SEAM_PROBE_INTERNAL
#include SEAM_PROBE_INTERNAL
#endif

int SeamProbe() { return jet::kText; }
