// The string table: every user-visible message text, kept as UTF-8. The
// framework hands the texts out in the ANSI code page (CString::LoadString).
#pragma once

// The UTF-8 text of string resource id, or nullptr when there is none.
const char* FindStringResourceUtf8(unsigned id);
