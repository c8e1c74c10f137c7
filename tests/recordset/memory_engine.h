// An engine of the tests' own: one in-memory table behind the engine
// interface, so that the base operations run through the virtual
// operations exactly as they do over the real engines. Values are stored
// as given; the typed reads convert as the engines do.
#pragma once

#include <string>
#include <vector>

#include "recordset/recordset_impl.h"

// Rows live in m_rows, one COleVariant for each field, and m_fields gives the layout by the same
// index. A write goes through a pending record: AddNew or Edit opens it, the SetFieldValue forms
// fill it, and Update stores it or CancelUpdate drops it. The public members let a test prepare
// the table, force a failure and look at the result without going through the interface.
class MemoryEngine : public RecordsetImpl {
public:
    // One column. The position in m_fields is the field index used by the rest of the interface;
    // size is the width in bytes that the fixed-width text operations pad or cut to, and 0 is
    // allowed.
    struct FieldDef {
        std::string name;
        int type;  // DAO type code
        LONG size;
    };
    // One entry of the engine's error list, in the shape GetError hands out. Tests push these into
    // m_errors to stage a failure without causing one.
    struct ErrorEntry {
        LONG number;
        CString source, description, helpFile;
        LONG helpContext;
    };

    MemoryEngine() = default;
    explicit MemoryEngine(std::vector<FieldDef> fields) : m_fields(std::move(fields)) {}
    // The call sits here because the base destructor can no longer reach this class's Close: by
    // then the derived part is gone.
    ~MemoryEngine() override { Close(); }

    using RecordsetImpl::FindRecord;
    using RecordsetImpl::GetFieldValue;
    using RecordsetImpl::SetFieldValue;
    using RecordsetImpl::GetFieldDefaultValue;
    using RecordsetImpl::GetFieldType;
    using RecordsetImpl::GetFieldSize;

    // Test controls.
    void OpenTable() { Open("memory", "table"); }
    // Gives the values in field order. It fills the table from outside, with no AddNew or Update,
    // so tests call it before OpenTable.
    void AddRow(const std::vector<std::string>& values);  // "" = Null
    std::vector<std::vector<COleVariant>> m_rows;
    // Can be copied into another MemoryEngine to get a second table of the same layout, as the
    // round-trip tests do.
    std::vector<FieldDef> m_fields;
    std::vector<ErrorEntry> m_errors;
    // Lets a test see where an operation stopped: a last entry of AddNew means the new record was
    // neither saved nor cancelled.
    std::vector<std::string> m_calls;  // AddNew, Update, ... in order
    // Update numbers start at 0, so the default -1 matches none of them. With 1 the first Update
    // succeeds and the second fails.
    int m_failUpdateAt = -1;           // Update number (0-based) that fails
    bool m_failMoveFirst = false;
    bool m_open = false;
    // Kept apart from m_open because the two answer different questions: the source name depends
    // on m_open, while the database name and the table and query operations depend on this flag.
    bool m_databaseHeld = false;
    int m_updates = 0;

    // The engine operations.
    CString GetEngineVersion() override { return "test"; }
    // There is no COM object behind this table to attach to, so both ways in that take a dispatch
    // pointer refuse it. OpenTable is the way in.
    void Attach(LPDISPATCH) override { ThrowCode(RSERR_BAD_PARAMETER); }
    void OpenOnDatabase(LPDISPATCH, LPCTSTR) override { ThrowCode(RSERR_BAD_PARAMETER); }
    void Open(LPCTSTR lpszDatabase, LPCTSTR lpszSource) override;
    void Close() override;
    void Requery() override;
    LPDISPATCH GetDatabaseDispatch() override { return nullptr; }
    void GetDatabaseName(CString& s) override { s = m_databaseHeld ? "memory" : ""; }
    LPDISPATCH GetRecordsetDispatch() override { return nullptr; }
    void GetSourceName(CString& s) override { s = m_open ? "table" : ""; }
    void GetTableNames(CStringArray& a, BOOL) override { a.Add("table"); }
    void GetQueryNames(CStringArray&) override {}
    // Ignores the source name, since there is one table, and answers with the fields of this
    // recordset.
    void GetSourceFieldNames(LPCTSTR, CStringArray& a) override { GetFieldNames(a); }
    BOOL IsOpen() override { return m_open; }
    BOOL IsEOF() override;
    LONG GetRecordCount() override;
    void MoveFirst() override;
    void MoveLast() override;
    void MoveNext() override;
    void MovePrev() override;
    void ValueToBookmark(const double* pValue, VARIANT* pOut) override;
    void BookmarkToValue(const VARIANT* pBookmark, double* pOut) override;
    void GetBookmark(VARIANT* pOut) override;
    // The double form is handed to the base, which leaves the variant forms as the ones this
    // engine has to implement.
    void GetBookmarkValue(double* pOut) override { BookmarkValueThroughVariant(pOut); }
    void SetBookmark(const VARIANT& bookmark) override;
    void SetBookmarkValue(const double* pValue) override { SetBookmarkValueThroughVariant(pValue); }
    LONG FindRecord(int nField, const VARIANT& value) override;
    void AddNew() override;
    void Edit() override;
    void Update() override;
    void CancelUpdate() override;
    void Delete() override;
    void GetFieldValue(int nField, COleVariant& out) override { CopyFieldValueThroughVariant(nField, out); }
    void GetFieldValue(int nField, VARIANT* pOut) override;
    void GetFieldValue(int nField, double& out) override;
    void GetFieldValue(int nField, LONG& out) override;
    void GetFieldValue(int nField, CString& out) override;
    void SetFieldValue(int nField, const VARIANT& value) override;
    // Wraps the number in a variant and calls the VARIANT overload, so numeric writes share one
    // path. The LONG form below does the same.
    void SetFieldValue(int nField, double value) override { SetFieldValue(nField, COleVariant(value)); }
    void SetFieldValue(int nField, LONG value) override { SetFieldValue(nField, COleVariant(value)); }
    void SetFieldValue(int nField, LPCTSTR value) override;
    void GetFieldDefaultValue(int nField, COleVariant& out) override { CopyDefaultValueThroughVariant(nField, out); }
    void GetFieldDefaultValue(int nField, VARIANT* pOut) override;
    // Like the other table and query operations below, it checks that a database is held and then
    // has no effect. Those with a result give 0 or an empty text after the check.
    void Execute(LPCTSTR, BOOL) override { RequireDatabase(); }
    void AttachTextTable(LPCTSTR, LPCTSTR, LPCTSTR) override { RequireDatabase(); }
    void DeleteTable(LPCTSTR) override { RequireDatabase(); }
    void ImportTable(LPCTSTR, LPCTSTR, LPCTSTR, BOOL) override { RequireDatabase(); }
    int GetErrorCount() override { return static_cast<int>(m_errors.size()); }
    void GetError(int nIndex, LONG* plNumber, CString* pstrSource, CString* pstrDescription,
                  CString* pstrHelpFile, LONG* plHelpContext) override;
    void RenameTable(LPCTSTR, LPCTSTR) override { RequireDatabase(); }
    LONG GetTableAttributes(LPCTSTR) override { RequireDatabase(); return 0; }
    CString GetTableConnect(LPCTSTR) override { RequireDatabase(); return ""; }
    CString GetTableSourceName(LPCTSTR) override { RequireDatabase(); return ""; }
    void RefreshLink(LPCTSTR, LPCTSTR, LPCTSTR) override { RequireDatabase(); }
    void RenameQuery(LPCTSTR, LPCTSTR) override { RequireDatabase(); }
    LONG GetQueryType(LPCTSTR) override { RequireDatabase(); return 0; }
    CString GetQuerySQL(LPCTSTR) override { RequireDatabase(); return ""; }
    void SetQuerySQL(LPCTSTR, LPCTSTR) override { RequireDatabase(); }
    void LoadFieldCatalogue() override;
    // Clears both flags and touches nothing else: rows, recorded calls and a pending record are
    // left as they are.
    void ResetHandles() override { m_open = m_databaseHeld = false; }

    // The text of field i of row r ("<null>" for Null).
    std::string Cell(size_t r, size_t i) const;

private:
    // Asks for a held database, not an open recordset, though the code it throws is
    // RSERR_NOT_OPEN.
    void RequireDatabase() {
        if (!m_databaseHeld) ThrowCode(RSERR_NOT_OPEN);
    }
    void RequireCurrent();
    // Records an engine failure as the real engines do: a new error list.
    [[noreturn]] void Fail(LONG number, const char* description);

    size_t m_cursor = 0;
    // Says what Update has to do with m_buffer: replace the current row or append a new one. It
    // must be set before field values are written.
    int m_editMode = 0;  // 0 none, 1 edit, 2 add
    std::vector<COleVariant> m_buffer;
};
