// Small owners for the OLE Automation values that the engines pass to
// their platform objects: each frees what it holds when it goes.
#pragma once

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/com/comobject.h"
#include "platform/framework/afxstr.h"
#include "platform/oleaut/oleauto.h"
#include "platform/oleaut/variant_values.h"
#include "recordset/recordset_impl.h"

// A BSTR made from ANSI text (a null text gives a null BSTR).
class ScopedBstr {
public:
    ScopedBstr() = default;
    explicit ScopedBstr(LPCTSTR text) : m_bstr(text ? AllocBstr(text) : nullptr) {}
    explicit ScopedBstr(const CString& text) : m_bstr(text.AllocSysString()) {}
    ~ScopedBstr() { SysFreeString(m_bstr); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    BSTR Get() const { return m_bstr; }
    // For out-parameters: frees what is held and exposes the slot.
    BSTR* Receive() {
        SysFreeString(m_bstr);
        m_bstr = nullptr;
        return &m_bstr;
    }
    // The text in the ANSI code page ("" for a null BSTR).
    CString Text() const { return CString::FromBstr(m_bstr); }

private:
    // Without a copy of the text on the way (UTF-8 text is decoded right
    // into the BSTR): a long one costs its size once.
    static BSTR AllocBstr(LPCTSTR text) {
        std::string_view in(text);
        if (ResolveCodePage(CP_ACP) == CP_UTF8) {
            BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(utf8::DecodedLength(in)));
            if (b) utf8::DecodeInto(in, b);
            return b;
        }
        std::u16string wide = AnsiToWide(in);
        return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }

    BSTR m_bstr = nullptr;
};

// A VARIANT cleared when it goes.
class ScopedVariant : public tagVARIANT {
public:
    ScopedVariant() { VariantInit(this); }
    ~ScopedVariant() { VariantClear(this); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// A VT_BSTR argument that borrows the BSTR of a ScopedBstr.
inline VARIANT BstrArgument(const ScopedBstr& text) { return BstrVariant(text.Get()); }

// Reads entry index of an error collection (DAO's or ADO's): number and
// help context always (0 when a read fails), each text only when the entry
// supplies one. Without a collection or such an entry nothing is changed.
template <class Errors, class Error>
void ReadErrorEntry(Errors* errors, int index, LONG* number, CString* source, CString* description,
                    CString* helpFile, LONG* helpContext) {
    if (errors == nullptr) return;
    ComPtr<Error> error;
    errors->get_Item(LongVariant(index), error.Receive());
    if (!error) return;
    LONG n = 0, context = 0;
    ScopedBstr sourceText, descriptionText, helpFileText;
    error->get_Number(&n);
    error->get_HelpContext(&context);
    error->get_Source(sourceText.Receive());
    error->get_Description(descriptionText.Receive());
    error->get_HelpFile(helpFileText.Receive());
    *number = n;
    *helpContext = context;
    if (sourceText.Get()) *source = sourceText.Text();
    if (descriptionText.Get()) *description = descriptionText.Text();
    if (helpFileText.Get()) *helpFile = helpFileText.Text();
}

// Reads a field's value and converts it to vt into *target (a value already
// of that type is handed over without a copy). With nullIsEmptyText a Null
// or Empty value leaves *target empty.
enum class ReadOutcome { kRead, kReadFailed, kNotConvertible };

template <class Field>
ReadOutcome ReadFieldAs(Field* field, VARTYPE vt, bool nullIsEmptyText, VARIANT* target) {
    ScopedVariant source;
    if (FAILED(field->get_Value(&source))) return ReadOutcome::kReadFailed;
    if (nullIsEmptyText && (source.vt == VT_NULL || source.vt == VT_EMPTY)) return ReadOutcome::kRead;
    if (source.vt == vt) {
        *target = source;
        VariantInit(&source);
        return ReadOutcome::kRead;
    }
    return FAILED(VariantChangeType(target, &source, 0, vt)) ? ReadOutcome::kNotConvertible : ReadOutcome::kRead;
}

// The linear search of FindRecord: from the first record, the 0-based
// position of the first record whose field equals value (the cursor left
// there), or -1 at the end. The moves' results are not tested; *readFailed
// reports a field read that failed (the search stops there).
template <class Recordset, class Field>
LONG SearchFromFirst(Recordset* recordset, Field* field, const VARIANT& value, bool* readFailed) {
    *readFailed = false;
    recordset->MoveFirst();
    for (LONG count = 0;; ++count) {
        VARIANT_BOOL eof = VARIANT_FALSE;
        recordset->get_EOF(&eof);
        if (eof) return -1;
        ScopedVariant current;
        if (FAILED(field->get_Value(&current))) {
            *readFailed = true;
            return -1;
        }
        if (VariantsEqual(&current, &value)) return count;
        recordset->MoveNext();
    }
}
