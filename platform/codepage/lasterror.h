// The calling thread's last-error code, as the code page conversions leave
// it when they fail (the value is left as it was when they succeed).
#pragma once

#include "platform/com/wintypes.h"

#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_FLAGS 1004
#define ERROR_NO_UNICODE_TRANSLATION 1113

DWORD GetLastError();
void SetLastError(DWORD error);
