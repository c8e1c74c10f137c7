// Helpers shared by the recordset tests.
#pragma once

#include <string>

#include "platform/codepage/codepage.h"
#include "recordset/rsexception.h"

// Sets the ANSI code page for the life of the scope.
class CodePageScope {
public:
    explicit CodePageScope(UINT cp) : saved_(GetACP()) { SetACPForProcess(cp); }
    ~CodePageScope() { SetACPForProcess(saved_); }

private:
    UINT saved_;
};

// Runs f and returns the code of the RecordsetException it throws (0 when
// it throws none); the exception is deleted.
template <class F>
LONG ErrorCodeOf(F&& f, CString* description = nullptr) {
    try {
        f();
    } catch (RecordsetException* e) {
        LONG code = e->m_lErrorCode;
        if (description) *description = e->m_strDescription;
        e->Delete();
        return code;
    }
    return 0;
}

// A text in source encoding (UTF-8), in the ANSI code page.
inline CString Ansi(const char* utf8) { return CString(Utf8ToAnsi(utf8)); }
