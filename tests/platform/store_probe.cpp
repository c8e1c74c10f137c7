// Compiled with the include directories of one store: STORE_PROBE_HEADER
// names a header it must see, or one of the other store's it must not.
#include STORE_PROBE_HEADER

int StoreProbe() { return 0; }
