/*
 * Keeps a table as rows of variants in memory and serves it through the recordset engine's
 * operations. Open loads the field catalogue and puts the cursor, a zero-based row index, on the
 * first row; navigation and search only change that index. AddNew and Edit fill a separate buffer,
 * SetFieldValue writes to it, and Update is what carries it into the rows. Engine errors go
 * through one helper that stores the entry GetError reads back and then throws.
 */
#include "tests/recordset/memory_engine.h"

// An empty string becomes Null, so zero-length text cannot be added this way. Other values are
// stored as text whatever the field's type. Give one value per field, because the readers index a
// row by field number.
void MemoryEngine::AddRow(const std::vector<std::string>& values) {
    std::vector<COleVariant> row;
    for (const auto& v : values) {
        if (v.empty()) {
            COleVariant null;
            null.vt = VT_NULL;
            row.push_back(null);
        } else {
            row.emplace_back(v.c_str());
        }
    }
    m_rows.push_back(std::move(row));
}

// Reads a stored row directly, without using the cursor or an edit in progress, and keeps Null and
// Empty apart.
std::string MemoryEngine::Cell(size_t r, size_t i) const {
    const COleVariant& v = m_rows[r][i];
    if (v.vt == VT_NULL) return "<null>";
    if (v.vt == VT_EMPTY) return "<empty>";
    COleVariant text;
    VariantChangeType(&text, &v, 0, VT_BSTR);
    return CString::FromBstr(text.bstrVal).Str();
}

// Replaces the error list, so index 0 is the latest failure. The entry must be in place before the
// exception is built from this engine. It does not return, so callers use it as a guard.
void MemoryEngine::Fail(LONG number, const char* description) {
    m_errors.clear();
    m_errors.push_back({number, "Memory.Engine", description, "", 0});
    throw new RecordsetException(this);
}

void MemoryEngine::Open(LPCTSTR lpszDatabase, LPCTSTR lpszSource) {
    // Closing comes before the argument check, so a refused call also ends the previous binding.
    Close();
    if (lpszDatabase == nullptr || *lpszDatabase == 0 || lpszSource == nullptr)
        ThrowCode(RSERR_BAD_PARAMETER);
    m_databaseHeld = true;
    if (*lpszSource) {
        // Must be set before the catalogue is loaded, which requires an open source.
        m_open = true;
        m_cursor = 0;
        LoadFieldCatalogue();
    }
}

// Rows, fields and errors stay, so a later Open finds the same data.
void MemoryEngine::Close() {
    m_open = false;
    m_databaseHeld = false;
    m_editMode = 0;
}

void MemoryEngine::Requery() {
    RequireOpen();
    m_cursor = 0;
    LoadFieldCatalogue();
}

void MemoryEngine::LoadFieldCatalogue() {
    RequireOpen();
    m_arrFieldObjects.RemoveAll();
    m_arrFieldNames.RemoveAll();
    m_arrFieldTypes.RemoveAll();
    m_arrFieldSizes.RemoveAll();
    for (auto& f : m_fields) {
        // Stores the address of an element of m_fields, so that vector must not grow or shrink
        // while the catalogue is in use.
        m_arrFieldObjects.Add(&f);
        m_arrFieldNames.Add(f.name.c_str());
        m_arrFieldTypes.Add(static_cast<WORD>(f.type));
        m_arrFieldSizes.Add(static_cast<DWORD>(f.size));
    }
}

BOOL MemoryEngine::IsEOF() {
    RequireOpen();
    return m_cursor >= m_rows.size() ? -1 : 0;
}

LONG MemoryEngine::GetRecordCount() {
    RequireOpen();
    // Counting moves to the last row: with three rows the cursor becomes 2. The test also keeps
    // size() - 1 from wrapping when there are none.
    if (!m_rows.empty()) m_cursor = m_rows.size() - 1;
    return static_cast<LONG>(m_rows.size());
}

void MemoryEngine::MoveFirst() {
    RequireOpen();
    m_calls.push_back("MoveFirst");
    if (m_failMoveFirst || m_rows.empty()) Fail(3021, "No current record.");
    m_editMode = 0;
    m_cursor = 0;
}

void MemoryEngine::MoveLast() {
    RequireOpen();
    if (m_rows.empty()) Fail(3021, "No current record.");
    m_editMode = 0;
    m_cursor = m_rows.size() - 1;
}

void MemoryEngine::MoveNext() {
    RequireOpen();
    // With three rows, moving from 2 to 3 is allowed and means EOF; only a move from 3 fails.
    if (m_cursor >= m_rows.size()) Fail(3021, "No current record.");
    m_editMode = 0;
    ++m_cursor;
}

void MemoryEngine::MovePrev() {
    RequireOpen();
    if (m_cursor == 0) Fail(3021, "No current record.");
    m_editMode = 0;
    --m_cursor;
}

void MemoryEngine::ValueToBookmark(const double* pValue, VARIANT* pOut) {
    pOut->vt = VT_I4;
    pOut->lVal = static_cast<LONG>(*pValue);
}

void MemoryEngine::BookmarkToValue(const VARIANT* pBookmark, double* pOut) {
    *pOut = pBookmark->vt == VT_I4 ? pBookmark->lVal : 0;
}

void MemoryEngine::GetBookmark(VARIANT* pOut) {
    RequireCurrent();
    pOut->vt = VT_I4;
    // Bookmarks count from 1, so the 0 that BookmarkToValue gives for a foreign value is refused
    // by SetBookmark.
    pOut->lVal = static_cast<LONG>(m_cursor) + 1;
}

void MemoryEngine::SetBookmark(const VARIANT& bookmark) {
    RequireOpen();
    if (bookmark.vt != VT_I4 || bookmark.lVal < 1 || static_cast<size_t>(bookmark.lVal) > m_rows.size())
        Fail(3159, "Not a valid bookmark.");
    m_cursor = static_cast<size_t>(bookmark.lVal) - 1;
}

LONG MemoryEngine::FindRecord(int nField, const VARIANT& value) {
    RequireOpen();
    if (value.vt == VT_NULL) return -1;
    // The member cursor is the loop variable: a match leaves it on the row found, a miss leaves it
    // at EOF.
    for (m_cursor = 0; m_cursor < m_rows.size(); ++m_cursor)
        if (VariantsEqual(&m_rows[m_cursor][static_cast<size_t>(nField)], &value))
            return static_cast<LONG>(m_cursor);
    return -1;
}

void MemoryEngine::RequireCurrent() {
    RequireOpen();
    if (m_cursor >= m_rows.size()) Fail(3021, "No current record.");
}

void MemoryEngine::AddNew() {
    RequireOpen();
    m_calls.push_back("AddNew");
    m_buffer.assign(m_fields.size(), COleVariant());
    // Fields not set before Update are thus stored as Null, not Empty.
    for (auto& v : m_buffer) v.vt = VT_NULL;
    m_editMode = 2;
}

void MemoryEngine::Edit() {
    RequireCurrent();
    m_buffer = m_rows[m_cursor];
    m_editMode = 1;
}

void MemoryEngine::Update() {
    RequireOpen();
    m_calls.push_back("Update");
    if (m_editMode == 0) Fail(3020, "Update or CancelUpdate without AddNew or Edit.");
    // The count starts from its value before the increment: if it begins at 0 and m_failUpdateAt
    // is 1, the second update fails and a retry passes. The edit stays pending after the failure.
    if (m_updates++ == m_failUpdateAt) Fail(3022, "Duplicate value.");
    if (m_editMode == 2) m_rows.push_back(m_buffer);
    else m_rows[m_cursor] = m_buffer;
    m_editMode = 0;
}

void MemoryEngine::CancelUpdate() {
    RequireOpen();
    if (m_editMode == 0) Fail(3020, "Update or CancelUpdate without AddNew or Edit.");
    m_editMode = 0;
}

void MemoryEngine::Delete() {
    RequireCurrent();
    // The cursor keeps its number, which now means the following row, or EOF if the last one went.
    m_rows.erase(m_rows.begin() + static_cast<long>(m_cursor));
}

// Reads the stored row, so values written during an edit appear only after Update.
void MemoryEngine::GetFieldValue(int nField, VARIANT* pOut) {
    RequireCurrent();
    VariantCopy(pOut, &m_rows[m_cursor][static_cast<size_t>(nField)]);
}

void MemoryEngine::GetFieldValue(int nField, double& out) {
    COleVariant v, d;
    GetFieldValue(nField, static_cast<VARIANT*>(&v));
    if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) ThrowCode(RSERR_CONVERSION);
    out = d.dblVal;
}

void MemoryEngine::GetFieldValue(int nField, LONG& out) {
    COleVariant v, d;
    GetFieldValue(nField, static_cast<VARIANT*>(&v));
    if (FAILED(VariantChangeType(&d, &v, 0, VT_I4))) ThrowCode(RSERR_CONVERSION);
    out = d.lVal;
}

void MemoryEngine::GetFieldValue(int nField, CString& out) {
    COleVariant v, d;
    GetFieldValue(nField, static_cast<VARIANT*>(&v));
    // Null gives empty text here, whereas the numeric overloads report a conversion error.
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
        out.Empty();
        return;
    }
    if (FAILED(VariantChangeType(&d, &v, 0, VT_BSTR))) ThrowCode(RSERR_CONVERSION);
    out = CString::FromBstr(d.bstrVal);
}

void MemoryEngine::SetFieldValue(int nField, const VARIANT& value) {
    RequireOpen();
    if (m_editMode == 0) Fail(3020, "Update or CancelUpdate without AddNew or Edit.");
    m_buffer[static_cast<size_t>(nField)] = value;
}

// A null pointer stores zero-length text, not Null.
void MemoryEngine::SetFieldValue(int nField, LPCTSTR value) {
    SetFieldValue(nField, COleVariant(CString(value ? value : "")));
}

void MemoryEngine::GetFieldDefaultValue(int nField, VARIANT* pOut) {
    RequireOpen();
    DefaultValueToVariant(m_fields[static_cast<size_t>(nField)].type, "", pOut);
}

void MemoryEngine::GetError(int nIndex, LONG* plNumber, CString* pstrSource,
                            CString* pstrDescription, CString* pstrHelpFile, LONG* plHelpContext) {
    // An index out of range leaves the caller's values untouched.
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_errors.size()) return;
    const ErrorEntry& e = m_errors[static_cast<size_t>(nIndex)];
    *plNumber = e.number;
    *plHelpContext = e.helpContext;
    if (!e.source.IsEmpty()) *pstrSource = e.source;
    *pstrDescription = e.description;
    if (!e.helpFile.IsEmpty()) *pstrHelpFile = e.helpFile;
}
