// Helpers shared by the recordset tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "recordset/recordset_impl.h"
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

// The error of every read and write of a field by position, with the index
// n: each such operation must refuse an index out of range alike.
inline std::vector<LONG> ByPositionErrors(RecordsetImpl* e, int n) {
    COleVariant variant;
    VARIANT raw;
    VariantInit(&raw);
    double d = 0;
    LONG l = 0;
    CString text;
    COleVariant null;
    null.vt = VT_NULL;
    const std::function<void()> ops[] = {
        [&] { e->GetFieldValue(n, variant); },          [&] { e->GetFieldValue(n, &raw); },
        [&] { e->GetFieldValue(n, d); },                [&] { e->GetFieldValue(n, l); },
        [&] { e->GetFieldValue(n, text); },             [&] { e->SetFieldValue(n, static_cast<const VARIANT&>(null)); },
        [&] { e->SetFieldValue(n, COleVariant("x")); }, [&] { e->SetFieldValue(n, 1.5); },
        [&] { e->SetFieldValue(n, static_cast<LONG>(2)); }, [&] { e->SetFieldValue(n, "y"); },
        [&] { e->FindRecord(n, COleVariant("z")); },
    };
    std::vector<LONG> out;
    for (const auto& op : ops) out.push_back(ErrorCodeOf(op));
    VariantClear(&raw);
    return out;
}
