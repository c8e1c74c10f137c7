// The ActiveX data objects over the database engine, with a Jet provider
// ("Microsoft.Jet.OLEDB.4.0", and "Microsoft.Jet.OLEDB.3.51" with its
// older text types): Connection, Recordset (a client-side static cursor),
// Fields, Field, Errors and Error, and the schema rowsets of tables and
// columns.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/ado_install.h"
#include "platform/ado/adoint.h"
#include "platform/ado/connection_string.h"
#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/jet/seam/ascii.h"
#include "platform/jet/seam/engine.h"
#include "platform/jet/seam/engine_values.h"

namespace ado {
namespace {

// Serves ADO connections and recordsets to COM callers on top of jet::Database and jet::Cursor. A
// connection must be opened first; its Execute, or a recordset's own Open, then binds an engine
// cursor to a recordset and its field objects. Engine exceptions end in Provider, which turns them
// into an HRESULT and an entry in the State that a connection shares with its recordsets, so the
// connection's Errors also shows their failures. A recordset and its fields share a CursorState:
// assigning a field starts an edit, and a later Update, move, bookmark change or AddNew writes it.
// Schema listings are in-memory rows behind the same _Recordset interface.
constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14);
constexpr HRESULT DB_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x80040E10);
constexpr HRESULT DB_E_CANTCONVERTVALUE = static_cast<HRESULT>(0x80040E07);
constexpr HRESULT DB_E_DELETEDROW = static_cast<HRESULT>(0x80040E23);
constexpr HRESULT DB_E_NOTABLE = static_cast<HRESULT>(0x80040E37);
constexpr HRESULT DB_E_INTEGRITYVIOLATION = static_cast<HRESULT>(0x80040E2F);

// Puts an ADO error number into the low word of the 0x800A0000 range: 3021 is 0xBCD, so the caller
// receives 0x800A0BCD. The OR works only for numbers that fit in 16 bits.
inline HRESULT AdoError(LONG number) { return static_cast<HRESULT>(0x800A0000u | static_cast<ULONG>(number)); }

struct ErrorRecord {
    HRESULT number;
    std::string description;
    std::string source;
    std::string sqlState;
    LONG nativeError;
};

// Shared by a connection and the recordsets opened on it.
struct State {
    // Holds at most one record, because each failure is stored with assign(1, ...). A later
    // success does not empty it; only Clear does, so callers must go by the HRESULT and not by the
    // count.
    std::vector<ErrorRecord> errors;
    std::string provider;  // the provider's name, the errors' source
    bool oldTypes = false; // the 3.51 provider's text types
};
using StatePtr = std::shared_ptr<State>;

std::string Utf8(BSTR b) { return jet::Utf8FromBstr(b); }
BSTR Bstr(const std::string& s) { return jet::BstrFromUtf8(s); }

// Reads a string argument in the forms automation callers use: a BSTR, a pointer to one, or a
// pointer to another VARIANT, which is followed by recursion. Other types, numbers included, give
// an empty string, which RecordsetObject::Open rejects as an invalid argument.
std::string TextOf(const VARIANT& v) {
    if (v.vt == VT_BSTR) return Utf8(v.bstrVal);
    if (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal) return Utf8(*v.pbstrVal);
    if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) return TextOf(*v.pvarVal);
    return "";
}

bool SameName(const std::string& a, const std::string& b) { return jet::EqualsIgnoringCase(a, b); }

// The provider's HRESULT for an engine error.
HRESULT ProviderResult(long jetNumber) {
    // Several engine numbers share one HRESULT, so the exact cause survives only in the error
    // record's SQLState and NativeError. Numbers not listed here fall to E_FAIL, still with their
    // full description in the list.
    switch (jetNumber) {
        case 3078: case 3011: return DB_E_NOTABLE;
        case 3061: return DB_E_PARAMNOTOPTIONAL;
        case 3464: case 3421: return DB_E_CANTCONVERTVALUE;
        case 3167: return DB_E_DELETEDROW;
        case 3075: case 3129: case 3131: case 3134: case 3141: case 3144: case 3290: case 3292: case 3085:
            return DB_E_ERRORSINCOMMAND;
        case 3022: case 3314: return DB_E_INTEGRITYVIOLATION;
        default: return E_FAIL;
    }
}

// Runs a provider operation: an engine error replaces the connection's
// error list and becomes the provider's HRESULT.
template <class Body>
HRESULT Provider(const StatePtr& state, Body body) {
    // No exception may cross a COM method, so engine calls that can fail are passed in here as a
    // body. The body runs synchronously, which is why callers can capture locals and out
    // parameters by reference.
    try {
        body();
        return S_OK;
    } catch (const jet::JetError& e) {
        HRESULT hr = ProviderResult(e.Number());
        // For engine error 3022 the record holds DB_E_INTEGRITYVIOLATION as the number, "3022" as
        // the SQLState and -3022 as the native error. The old list is replaced, not extended.
        state->errors.assign(1, ErrorRecord{hr, e.Description(), state->provider, std::to_string(e.Number()),
                                            -static_cast<LONG>(e.Number())});
        return hr;
    } catch (const std::bad_alloc&) {
        // Out of memory leaves the error list as it was, since describing the failure would need
        // further allocations.
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        state->errors.assign(1, ErrorRecord{E_FAIL, e.what(), state->provider, "3000", -3000});
        return E_FAIL;
    }
}

// Maps an engine field type to the ADO type a caller sees. Only text and memo depend on oldTypes:
// a memo is adLongVarWChar under the 4.0 provider and adLongVarChar under 3.51. Types not listed
// are reported as text.
LONG AdoType(short jetType, bool oldTypes) {
    switch (jetType) {
        case jet::kBoolean: return adBoolean;
        case jet::kByte: return adUnsignedTinyInt;
        case jet::kInteger: return adSmallInt;
        case jet::kLong: return adInteger;
        case jet::kCurrency: return adCurrency;
        case jet::kSingle: return adSingle;
        case jet::kDouble: return adDouble;
        case jet::kDate: return adDate;
        case jet::kBinary: return adVarBinary;
        case jet::kLongBinary: return adLongVarBinary;
        case jet::kMemo: return oldTypes ? adLongVarChar : adLongVarWChar;
        default: return oldTypes ? adVarChar : adVarWChar;
    }
}

// Memo and long binary fields report one fixed large size, whatever size the engine holds for
// them; a text field of size 50 reports 50.
LONG DefinedSize(const jet::FieldInfo& f) {
    if (f.type == jet::kMemo || f.type == jet::kLongBinary) return 536870910;
    return static_cast<LONG>(f.size);
}

template <class I>
HRESULT Answer(I* self, REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
    for (const IID* iid : iids) {
        if (riid == *iid) {
            *ppv = self;
            self->AddRef();
            return S_OK;
        }
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// ---- Errors ----------------------------------------------------------------

class ErrorObject : public Error, public RefCounted {
public:
    // The record is a copy, so an Error object that a caller keeps still reads the same after the
    // list has been cleared or replaced.
    explicit ErrorObject(ErrorRecord r) : r_(std::move(r)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Error>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_AdoError});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Number(LONG* p) override { return *p = r_.number, S_OK; }
    HRESULT get_Source(BSTR* p) override { return *p = Bstr(r_.source), S_OK; }
    HRESULT get_Description(BSTR* p) override { return *p = Bstr(r_.description), S_OK; }
    HRESULT get_HelpFile(BSTR* p) override { return *p = Bstr(""), S_OK; }
    HRESULT get_HelpContext(LONG* p) override { return *p = 0, S_OK; }
    HRESULT get_SQLState(BSTR* p) override { return *p = Bstr(r_.sqlState), S_OK; }
    HRESULT get_NativeError(LONG* p) override { return *p = r_.nativeError, S_OK; }

private:
    ErrorRecord r_;
};

// A live view of the list in State, not a snapshot: Count and Item reflect failures that happen
// after the object was handed out. The shared pointer keeps the list alive even if the connection
// is released first.
class ErrorsObject : public Errors, public RefCounted {
public:
    explicit ErrorsObject(StatePtr state) : state_(std::move(state)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Errors>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_AdoErrors});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Count(LONG* c) override { return *c = static_cast<LONG>(state_->errors.size()), S_OK; }
    HRESULT get_Item(VARIANT index, Error** pp) override {
        *pp = nullptr;
        VARIANT n;
        VariantInit(&n);
        // Indexes count from 0, and anything convertible to a long is accepted. The sign is tested
        // before the cast to size_t, where -1 would become a huge number. The converted VARIANT is
        // a plain long, so it needs no clearing.
        if (FAILED(VariantChangeType(&n, &index, 0, VT_I4)) || n.lVal < 0 ||
            static_cast<size_t>(n.lVal) >= state_->errors.size())
            return AdoError(adErrItemNotFound);
        *pp = new ErrorObject(state_->errors[static_cast<size_t>(n.lVal)]);
        return S_OK;
    }
    HRESULT Clear() override {
        // This empties the list for the connection and for every recordset that shares its State.
        state_->errors.clear();
        return S_OK;
    }

private:
    StatePtr state_;
};

// ---- Connection -----------------------------------------------------------

// Lets a recordset reach the engine behind a connection object of ours.
struct IEngineConnection : public IUnknown {
    // Returns null while the connection is closed; RecordsetObject::Open relies on that to refuse
    // such a connection.
    virtual std::shared_ptr<jet::Database> Engine() = 0;
    virtual StatePtr Shared() = 0;

protected:
    // Protected, so nobody can delete a connection through this interface; its lifetime runs
    // through Release alone.
    ~IEngineConnection() = default;
};
// constinit guarantees the value is in place before any constructor runs, so code that runs during
// static initialisation can already use it.
constinit const IID IID_IEngineConnection = MakeGuid("7A3E0002-2C4D-4B1A-9E6F-3D5C1B2A0F10");

// Declared ahead because Execute and OpenSchema create objects whose classes come further down.
// The returned object carries its creation reference, which passes to the caller.
_Recordset* NewCursorRecordset(const StatePtr& state, std::shared_ptr<jet::Cursor> cursor, _Connection* connection,
                               const std::string& source);
_Recordset* NewRowset(std::vector<std::string> names, std::vector<LONG> types, std::vector<std::vector<VARIANT>> rows);

// Has two interface bases, each with its own IUnknown, so casts to IUnknown must name the base
// they go through. State is created with the object, before any open, so that a failed Open can
// already be described in Errors.
class ConnectionObject : public _Connection, public IEngineConnection, public RefCounted {
public:
    ConnectionObject() : state_(std::make_shared<State>()) {}
    ~ConnectionObject() override = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // This interface lives at a different address in the object than _Connection, so it needs
        // its own cast and cannot go through Answer. IUnknown is answered below with the
        // _Connection pointer whichever interface is asked, which keeps the object's COM identity
        // the same.
        if (riid == IID_IEngineConnection) {
            *ppv = static_cast<IEngineConnection*>(this);
            AddRef();
            return S_OK;
        }
        return Answer<_Connection>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID__Connection});
    }
    // One override serves both bases, so references taken through either interface land in the
    // same count.
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }
    COM_NO_LATE_BINDING

    std::shared_ptr<jet::Database> Engine() override { return db_; }
    StatePtr Shared() override { return state_; }

    HRESULT get_ConnectionString(BSTR* p) override { return *p = Bstr(connectionString_), S_OK; }
    HRESULT put_ConnectionString(BSTR b) override {
        // The string cannot change under an open database; the caller has to Close first.
        if (db_) return AdoError(adErrObjectOpen);
        connectionString_ = Utf8(b);
        return S_OK;
    }
    HRESULT get_State(LONG* p) override { return *p = db_ ? adStateOpen : adStateClosed, S_OK; }
    HRESULT get_Errors(Errors** pp) override {
        *pp = new ErrorsObject(state_);
        return S_OK;
    }

    // Checks run from the string to the provider to the database, and db_ is set only when the
    // engine has opened the file. After a failure the connection is therefore still closed and
    // Open can be called again. The two middle BSTR arguments and the options are not read.
    HRESULT Open(BSTR connection, BSTR, BSTR, LONG) override {
        if (db_) return AdoError(adErrObjectOpen);
        // A null or empty argument falls back to the string set through put_ConnectionString.
        std::string text = connection && SysStringLen(connection) ? Utf8(connection) : connectionString_;
        ConnectionString parsed;
        std::string reason;
        // ADO's own failures are described in the error list too, so that
        // a caller that reads only the list still learns what went wrong.
        if (!parsed.Parse(text, &reason))
            return Own(adErrInvalidArgument, "The connection string is malformed: " + reason + ".");
        std::string provider = parsed.Get("Provider");
        // MSDASQL is what ADO assumes when a string names no provider. It is not one of the two
        // accepted below, so a string without Provider ends with that name in the "cannot be
        // found" message.
        if (provider.empty()) provider = "MSDASQL";
        std::string lower = jet::AsciiLower(provider);
        if (lower != "microsoft.jet.oledb.4.0" && lower != "microsoft.jet.oledb.3.51")
            return Own(adErrProviderNotFound, "Provider '" + provider + "' cannot be found. It may not be properly installed.");
        // Set before the first use of Provider below, because an engine error recorded there takes
        // its source from this name.
        state_->provider = provider;
        state_->oldTypes = lower == "microsoft.jet.oledb.3.51";
        // Any value here asks for a foreign file format, which is answered with the engine's own
        // error for a missing ISAM driver.
        if (!parsed.Get("Extended Properties").empty())
            return Provider(state_, [] { jet::Fail(jet::kErrIsamNotFound); });
        // Mode is matched in lower case: "Read" or "1" opens read-only, while "exclusive" may
        // stand anywhere in the value, so "Share Exclusive" matches. Without a Mode both flags are
        // false.
        std::string mode = jet::AsciiLower(parsed.Get("Mode"));
        bool readOnly = mode == "read" || mode == "1";
        std::string path = parsed.Get("Data Source");
        // The provider's own property for the database password ("Password"
        // is a user's, for workgroup security).
        std::string password = parsed.Get("Jet OLEDB:Database Password");
        HRESULT hr = Provider(state_, [&] {
            db_ = jet::Database::Open(path, readOnly, mode.find("exclusive") != std::string::npos, password);
        });
        if (FAILED(hr)) return hr;
        // Only a successful open replaces the stored string, and from then on the caller reads
        // back the parsed and reformatted text rather than what was passed in.
        connectionString_ = parsed.Format();
        return S_OK;
    }

    HRESULT Close() override {
        // An open database and a non-null db_ mean the same thing throughout this class, so Close
        // must reset the pointer; get_State and the guards of the other methods depend on it.
        if (!db_) return AdoError(adErrObjectClosed);
        db_->Close();
        db_.reset();
        return S_OK;
    }

    // A SELECT opens a cursor and returns a recordset; any other statement is run for its effect
    // and reports the number of records affected. The out pointer is nulled first, so it is never
    // left undefined when a later step fails.
    HRESULT Execute(BSTR command, VARIANT* affected, LONG, _Recordset** pp) override {
        if (pp) *pp = nullptr;
        if (!db_) return AdoError(adErrObjectClosed);
        std::string sql = Utf8(command);
        return Provider(state_, [&] {
            // Only the start of the statement is looked at. "(select * from T" becomes "(SELECT *
            // FR", the first character outside the skipped set is at 1, and the six characters
            // from there match.
            std::string head = sql.substr(0, 12);
            for (auto& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            size_t start = head.find_first_not_of(" \t\r\n(");
            // The npos test must come first: for blank text, compare with npos as its position
            // would throw. Such text goes on to the engine's Execute.
            bool rows = start != std::string::npos && head.compare(start, 6, "SELECT") == 0;
            if (rows) {
                auto cursor = db_->OpenCursor(sql);
                // The cursor is opened even when the caller passes no place for a recordset, so a
                // faulty SELECT still returns its error.
                if (pp) *pp = NewCursorRecordset(state_, cursor, this, sql);
                // A SELECT has no affected count, so the variant is made empty. VT_ERROR is how
                // COM marks an omitted optional argument, and that one is left as it is.
                if (affected && affected->vt != VT_ERROR) VariantInit(affected);
                return;
            }
            long n = db_->Execute(sql, true);
            if (affected) {
                VariantInit(affected);
                affected->vt = VT_I4;
                affected->lVal = static_cast<LONG>(n);
            }
        });
    }

    // Only the table and column listings exist. The two VARIANT arguments are not read, so a
    // caller that wants a single table has to filter the rows.
    HRESULT OpenSchema(LONG schema, VARIANT, VARIANT, _Recordset** pp) override {
        *pp = nullptr;
        if (!db_) return AdoError(adErrObjectClosed);
        if (schema != adSchemaTables && schema != adSchemaColumns) return AdoError(adErrFeatureNotAvailable);
        return Provider(state_, [&] { *pp = schema == adSchemaTables ? Tables() : Columns(); });
    }

    HRESULT BeginTrans(LONG* level) override {
        if (!db_) return AdoError(adErrObjectClosed);
        return Provider(state_, [&] {
            db_->BeginTrans();
            // The depth is read after the transaction has begun, so the level includes the new
            // one.
            if (level) *level = db_->TransactionDepth();
        });
    }
    HRESULT CommitTrans() override {
        if (!db_) return AdoError(adErrObjectClosed);
        return Provider(state_, [&] { db_->CommitTrans(); });
    }
    HRESULT RollbackTrans() override {
        if (!db_) return AdoError(adErrObjectClosed);
        return Provider(state_, [&] { db_->Rollback(); });
    }

private:
    // For failures found here rather than by the engine: they have no SQLState and a native error
    // of 0, which lets a caller tell them from engine errors. The HRESULT returned is the one
    // recorded.
    HRESULT Own(LONG number, const std::string& description) {
        state_->errors.assign(1, ErrorRecord{AdoError(number), description, "ADODB.Connection", "", 0});
        return AdoError(number);
    }

    // The result owns its BSTR. It must end up in rows given to NewRowset, whose RowsetData clears
    // each VARIANT when it is destroyed.
    static VARIANT Text(const std::string& s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = Bstr(s);
        return v;
    }
    static VARIANT Null() {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_NULL;
        return v;
    }
    static VARIANT Long(LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }

    // TABLE_TYPE as the Jet provider reports it; sorted by type, then name.
    _Recordset* Tables() {
        struct Row {
            std::string type, name;
        };
        std::vector<Row> rows;
        // Whatever is neither a system table nor a link counts as a plain table.
        for (const auto& t : db_->Tables()) {
            const char* type = t.kind == jet::ObjectKind::kSystem ? "SYSTEM TABLE"
                               : t.kind == jet::ObjectKind::kLink ? "LINK"
                                                                  : "TABLE";
            rows.push_back({type, t.name});
        }
        // Only queries of type 0 are listed, as views; other stored queries do not appear.
        for (const auto& q : db_->Queries())
            if (q.queryType == 0) rows.push_back({"VIEW", q.name});
        // Only the type is compared, and the stable sort keeps the engine's order inside each
        // type. The groups come out as LINK, SYSTEM TABLE, TABLE, VIEW.
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.type < b.type; });
        std::vector<std::vector<VARIANT>> data;
        for (const auto& r : rows)
            data.push_back({Null(), Null(), Text(r.name), Text(r.type), Null(), Null(), Null(), Null(), Null()});
        // Names, types and each row must have the same nine entries in the same order, since
        // RowsetField uses one index for all three without a range check.
        return NewRowset({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "TABLE_GUID", "DESCRIPTION",
                          "TABLE_PROPID", "DATE_CREATED", "DATE_MODIFIED"},
                         {adVarWChar, adVarWChar, adVarWChar, adVarWChar, adGUID, adVarWChar, adInteger, adDate, adDate},
                         std::move(data));
    }

    // Builds one row for each field of each table. The row positions used below are indexes into
    // names, so inserting a name in the middle shifts them: 2 is TABLE_NAME, 6 ORDINAL_POSITION,
    // 11 DATA_TYPE and 13 CHARACTER_MAXIMUM_LENGTH.
    _Recordset* Columns() {
        static const char* names[] = {
            "TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "COLUMN_GUID", "COLUMN_PROPID",
            "ORDINAL_POSITION", "COLUMN_HASDEFAULT", "COLUMN_DEFAULT", "COLUMN_FLAGS", "IS_NULLABLE", "DATA_TYPE",
            "TYPE_GUID", "CHARACTER_MAXIMUM_LENGTH", "CHARACTER_OCTET_LENGTH", "NUMERIC_PRECISION", "NUMERIC_SCALE",
            "DATETIME_PRECISION", "CHARACTER_SET_CATALOG", "CHARACTER_SET_SCHEMA", "CHARACTER_SET_NAME",
            "COLLATION_CATALOG", "COLLATION_SCHEMA", "COLLATION_NAME", "DOMAIN_CATALOG", "DOMAIN_SCHEMA",
            "DOMAIN_NAME", "DESCRIPTION"};
        std::vector<std::string> columnNames(std::begin(names), std::end(names));
        std::vector<LONG> types(columnNames.size(), adVarWChar);
        std::vector<std::vector<VARIANT>> data;
        for (const auto& t : db_->Tables()) {
            std::vector<jet::FieldInfo> fields;
            // The failure is caught for each table, inside the loop. Left to the surrounding
            // Provider, one broken link would make the whole listing fail.
            try {
                fields = db_->FieldsOf(t.name);
            } catch (const jet::JetError&) {
                continue;  // a link whose target cannot be reached has no columns to list
            }
            // Restarts at 1 for each table and follows the order in which the engine returns the
            // fields.
            LONG ordinal = 1;
            for (const auto& f : fields) {
                // Cells start as VT_NULL, which owns no memory, so they can be overwritten below
                // without being cleared first.
                std::vector<VARIANT> row(columnNames.size(), Null());
                row[2] = Text(t.name);
                row[3] = Text(f.name);
                row[6] = Long(ordinal++);
                VariantInit(&row[7]);
                row[7].vt = VT_BOOL;
                row[7].boolVal = f.defaultValue.empty() ? VARIANT_FALSE : VARIANT_TRUE;
                if (!f.defaultValue.empty()) row[8] = Text(f.defaultValue);
                row[9] = Long(f.type == jet::kMemo ? 0x80 : 0);
                VariantInit(&row[10]);
                row[10].vt = VT_BOOL;
                // The sense is turned round: a required field is not nullable.
                row[10].boolVal = f.required ? VARIANT_FALSE : VARIANT_TRUE;
                LONG type = AdoType(f.type, false);
                // Text and memo share one DATA_TYPE, so a reader tells them apart by the other
                // cells: a text field of size 50 has flags 0 and length 50, a memo has flags 0x80
                // and a null length. The 3.51 provider's types play no part here, as AdoType is
                // called with false.
                if (type == adVarWChar || type == adLongVarWChar) type = adWChar;
                row[11] = Long(type);
                if (f.type == jet::kText) row[13] = Long(static_cast<LONG>(f.size));
                data.push_back(std::move(row));
            }
        }
        return NewRowset(columnNames, types, std::move(data));
    }

    StatePtr state_;
    std::shared_ptr<jet::Database> db_;
    std::string connectionString_;
};

// ---- Fields of a cursor ---------------------------------------------------

// The recordset's state that its fields see.
struct CursorState {
    std::shared_ptr<jet::Cursor> cursor;
    StatePtr state;
    // Cleared when the recordset is closed or destroyed. A caller may hold a Field longer than
    // that, and its Value then answers adErrObjectClosed instead of reaching into the cursor.
    bool open = true;
    int editMode = 0;  // ADO's: 0 none, 1 in progress, 2 add
};
using CursorStatePtr = std::shared_ptr<CursorState>;

// One column of a cursor. It stores no value but reads the cursor's current record at each call,
// so the same object follows every move. It holds the CursorState and not the recordset, so no
// reference cycle arises between the two.
class CursorField : public Field, public RefCounted {
public:
    CursorField(CursorStatePtr cs, int index) : cs_(std::move(cs)), index_(index) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Field>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_AdoField});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override { return *p = Bstr(Info().name), S_OK; }
    HRESULT get_Type(LONG* p) override { return *p = AdoType(Info().type, cs_->state->oldTypes), S_OK; }
    HRESULT get_DefinedSize(LONG* p) override { return *p = DefinedSize(Info()), S_OK; }
    HRESULT get_Attributes(LONG* p) override {
        *p = 0x4 | 0x20 | 0x40 | (Info().type == jet::kMemo || Info().type == jet::kLongBinary ? 0x80 : 0x10);
        return S_OK;
    }
    HRESULT get_Value(VARIANT* p) override {
        // Initialised before the checks, so the caller has a valid empty VARIANT on the error
        // paths too.
        VariantInit(p);
        if (!cs_->open) return AdoError(adErrObjectClosed);
        // A current record is demanded only outside an edit. After AddNew on an empty table there
        // is no current record, yet the fields of the new one must be readable and assignable.
        if (cs_->editMode == 0 && (cs_->cursor->Bof() || cs_->cursor->Eof())) return AdoError(adErrNoCurrentRecord);
        return Provider(cs_->state, [&] { cs_->cursor->GetValue(index_, p); });
    }
    HRESULT put_Value(VARIANT v) override {
        if (!cs_->open) return AdoError(adErrObjectClosed);
        if (cs_->editMode == 0 && (cs_->cursor->Bof() || cs_->cursor->Eof())) return AdoError(adErrNoCurrentRecord);
        return Provider(cs_->state, [&] {
            // Assigning to the current record begins its edit.
            if (cs_->editMode == 0) {
                // The mode changes only after Edit has returned, so a failed Edit leaves it at 0
                // and the next assignment tries again. Later assignments skip this step and join
                // the edit already under way, whether of an existing record or an added one.
                cs_->cursor->Edit();
                cs_->editMode = 1;
            }
            cs_->cursor->SetValue(index_, v);
        });
    }

private:
    const jet::FieldInfo& Info() const { return cs_->cursor->Fields()[static_cast<size_t>(index_)]; }
    CursorStatePtr cs_;
    int index_;
};

// Used by both kinds of recordset. Items and names run in parallel, so position i must mean the
// same column in both.
class FieldsObject : public Fields, public RefCounted {
public:
    FieldsObject(std::vector<ComPtr<Field>> items, std::vector<std::string> names)
        : items_(std::move(items)), names_(std::move(names)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Fields>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_AdoFields});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Count(LONG* c) override { return *c = static_cast<LONG>(items_.size()), S_OK; }
    HRESULT get_Item(VARIANT index, Field** pp) override {
        *pp = nullptr;
        // A VARIANT passed by reference is unwrapped one level before its type is looked at.
        const VARIANT* v = (index.vt == (VT_VARIANT | VT_BYREF) && index.pvarVal) ? index.pvarVal : &index;
        // A string is always a name, never an index: "1" looks for a field called 1. Case is
        // ignored, and if two columns have the same name the first one wins, so the second can be
        // reached only by its number.
        if (v->vt == VT_BSTR) {
            std::string name = Utf8(v->bstrVal);
            for (size_t i = 0; i < names_.size(); ++i) {
                if (SameName(names_[i], name)) {
                    *pp = items_[i].Get();
                    (*pp)->AddRef();
                    return S_OK;
                }
            }
            return AdoError(adErrItemNotFound);
        }
        VARIANT n;
        VariantInit(&n);
        // Numeric indexes start at 0; with three fields, 0 to 2 are valid and 3 or -1 gives
        // adErrItemNotFound.
        if (FAILED(VariantChangeType(&n, v, 0, VT_I4)) || n.lVal < 0 || static_cast<size_t>(n.lVal) >= items_.size())
            return AdoError(adErrItemNotFound);
        *pp = items_[static_cast<size_t>(n.lVal)].Get();
        (*pp)->AddRef();
        return S_OK;
    }

private:
    std::vector<ComPtr<Field>> items_;
    std::vector<std::string> names_;
};

// ---- Recordset over a cursor ------------------------------------------------

class RecordsetObject : public _Recordset, public RefCounted {
public:
    RecordsetObject() = default;
    ~RecordsetObject() override {
        // Fields that outlive the recordset share this state and must learn that it is gone.
        if (cs_) cs_->open = false;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<_Recordset>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID__Recordset});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING

    void Bind(const StatePtr& state, std::shared_ptr<jet::Cursor> cursor, _Connection* connection,
              const std::string& source) {
        // Every opening gets a new CursorState. Fields kept from an earlier opening stay tied to
        // the old, closed one and do not come back to life when the recordset is opened again.
        cs_ = std::make_shared<CursorState>();
        cs_->cursor = std::move(cursor);
        cs_->state = state;
        connection_ = ComPtr<_Connection>(connection);
        source_ = source;
        std::vector<ComPtr<Field>> items;
        std::vector<std::string> names;
        for (size_t i = 0; i < cs_->cursor->Fields().size(); ++i) {
            // Each field is created once with its position, so repeated lookups of a column return
            // the same object.
            items.push_back(ComPtr<Field>::Adopt(new CursorField(cs_, static_cast<int>(i))));
            names.push_back(cs_->cursor->Fields()[i].name);
        }
        fields_ = ComPtr<Fields>::Adopt(new FieldsObject(std::move(items), std::move(names)));
    }

    HRESULT get_CursorLocation(LONG* p) override { return *p = location_, S_OK; }
    // The location is only stored and reported back; it does not change how the cursor is opened.
    HRESULT put_CursorLocation(LONG l) override { return location_ = l, S_OK; }
    HRESULT get_CacheSize(LONG* p) override { return *p = cacheSize_, S_OK; }
    // Values below 1 are refused; others are remembered without any effect on fetching.
    HRESULT put_CacheSize(LONG l) override { return l < 1 ? AdoError(adErrInvalidArgument) : (cacheSize_ = l, S_OK); }
    HRESULT get_CursorType(LONG* p) override { return *p = adOpenStatic, S_OK; }
    HRESULT get_LockType(LONG* p) override { return *p = adLockOptimistic, S_OK; }
    HRESULT get_State(LONG* p) override { return *p = Open() ? adStateOpen : adStateClosed, S_OK; }

    // Resolves the connection, then the source text, then opens the cursor, and binds only at the
    // end, so any failure leaves the recordset closed and free to be opened again. The three LONG
    // arguments are not read: the cursor is reported as static and optimistic whatever was asked
    // for.
    HRESULT Open(VARIANT source, VARIANT activeConnection, LONG, LONG, LONG) override {
        if (Open()) return AdoError(adErrObjectOpen);
        ComPtr<_Connection> connection;
        // Gives the VARIANT that describes the connection: the argument itself, or the one it
        // points to. Any other by-reference type gives null and ends as adErrInvalidConnection.
        const VARIANT* a = (activeConnection.vt & VT_BYREF) && activeConnection.vt != (VT_VARIANT | VT_BYREF)
                               ? nullptr
                               : (activeConnection.vt == (VT_VARIANT | VT_BYREF) ? activeConnection.pvarVal
                                                                                 : &activeConnection);
        // VT_DISPATCH may be read through punkVal because IDispatch derives from IUnknown and both
        // pointers share the same union.
        if (a && (a->vt == VT_UNKNOWN || a->vt == VT_DISPATCH) && a->punkVal) {
            // The result is not tested here; a failure leaves the pointer null, and the check
            // after this block reports it.
            a->punkVal->QueryInterface(IID__Connection, connection.ReceiveVoid());
        } else if (a && a->vt == VT_BSTR) {
            // A connection string: a connection of the recordset's own.
            ComPtr<_Connection> own = ComPtr<_Connection>::Adopt(new ConnectionObject);
            HRESULT hr = own->Open(a->bstrVal, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            connection = own;
        }
        if (!connection) return AdoError(adErrInvalidConnection);
        ComPtr<IEngineConnection> engine;
        // Only a connection object that offers the engine interface will do, and it must be open.
        // A foreign implementation of _Connection fails the first test, a closed one the second.
        if (FAILED(connection->QueryInterface(IID_IEngineConnection, engine.ReceiveVoid())) || !engine->Engine())
            return AdoError(adErrInvalidConnection);
        // Taking the connection's State rather than a new one is what makes this recordset's
        // errors visible in the connection's Errors.
        StatePtr state = engine->Shared();
        std::string text = TextOf(source);
        if (text.empty()) return AdoError(adErrInvalidArgument);
        std::shared_ptr<jet::Cursor> cursor;
        HRESULT hr = Provider(state, [&] { cursor = engine->Engine()->OpenCursor(text); });
        if (FAILED(hr)) return hr;
        Bind(state, cursor, connection.Get(), text);
        return S_OK;
    }

    HRESULT Close() override {
        if (!Open()) return AdoError(adErrObjectClosed);
        cs_->open = false;
        cs_->cursor->Close();
        return S_OK;
    }
    HRESULT Requery(LONG) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        return Provider(cs_->state, [&] {
            cs_->cursor->Requery();
            // The edit mode is reset only after the cursor has run again. Unlike a move, Requery
            // does not write a pending change first.
            cs_->editMode = 0;
        });
    }
    HRESULT get_ActiveConnection(VARIANT* p) override {
        VariantInit(p);
        // The caller owns the reference added here. A recordset that was never opened gives an
        // empty VARIANT and success.
        if (connection_) {
            p->vt = VT_DISPATCH;
            p->pdispVal = connection_.Get();
            p->pdispVal->AddRef();
        }
        return S_OK;
    }
    HRESULT get_Source(VARIANT* p) override {
        VariantInit(p);
        p->vt = VT_BSTR;
        p->bstrVal = Bstr(source_);
        return S_OK;
    }
    HRESULT get_Fields(Fields** pp) override {
        *pp = fields_.Get();
        // Before the first Open there is no collection, and the caller gets null together with
        // S_OK.
        if (*pp) (*pp)->AddRef();
        return S_OK;
    }
    HRESULT get_BOF(VARIANT_BOOL* p) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        *p = cs_->cursor->Bof() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_EOF(VARIANT_BOOL* p) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        *p = cs_->cursor->Eof() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_RecordCount(LONG* p) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        *p = static_cast<LONG>(cs_->cursor->TotalCount());
        return S_OK;
    }
    HRESULT get_EditMode(LONG* p) override { return *p = cs_ ? cs_->editMode : 0, S_OK; }
    HRESULT get_Bookmark(VARIANT* p) override {
        VariantInit(p);
        if (!Open()) return AdoError(adErrObjectClosed);
        if (cs_->cursor->Bof() || cs_->cursor->Eof()) return AdoError(adErrNoCurrentRecord);
        p->vt = VT_R8;
        // Bookmarks are handed out as doubles counted from 1, while the cursor counts from 0:
        // position 4 is given as 5.0, and put_Bookmark turns 5.0 back into 4.
        p->dblVal = cs_->cursor->Bookmark() + 1.0;
        return S_OK;
    }
    HRESULT put_Bookmark(VARIANT v) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        VARIANT n;
        VariantInit(&n);
        // Anything below 1 must be stopped here, as the subtraction further down would give a
        // negative number that cannot be cast to uint32_t. The upper end is left to the cursor.
        if (FAILED(VariantChangeType(&n, &v, 0, VT_R8)) || n.dblVal < 1) return AdoError(adErrInvalidArgument);
        // The pending change is written before the position moves; if that fails, the recordset
        // stays where it is.
        HRESULT hr = SaveEdit();
        if (FAILED(hr)) return hr;
        return Provider(cs_->state, [&] { cs_->cursor->SetBookmark(static_cast<uint32_t>(n.dblVal - 1)); });
    }
    HRESULT MoveFirst() override { return Move([&] { cs_->cursor->MoveFirst(); }); }
    HRESULT MoveLast() override { return Move([&] { cs_->cursor->MoveLast(); }); }
    HRESULT MoveNext() override {
        // Stepping from the last record to EOF is allowed; only a further step fails. A closed
        // recordset falls through to Move, which reports adErrObjectClosed, and the Open test also
        // keeps cs_ from being used while null.
        if (Open() && cs_->cursor->Eof()) return AdoError(adErrNoCurrentRecord);
        return Move([&] { cs_->cursor->MoveNext(); });
    }
    HRESULT MovePrevious() override {
        if (Open() && cs_->cursor->Bof()) return AdoError(adErrNoCurrentRecord);
        return Move([&] { cs_->cursor->MovePrevious(); });
    }
    HRESULT AddNew(VARIANT, VARIANT) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        HRESULT hr = SaveEdit();  // a pending change is saved first
        if (FAILED(hr)) return hr;
        return Provider(cs_->state, [&] {
            cs_->cursor->AddNew();
            // Mode 2 rather than 1 tells SaveEdit to move to the new record once it has been
            // written.
            cs_->editMode = 2;
        });
    }
    HRESULT Update(VARIANT, VARIANT) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        // With no edit pending this succeeds and does nothing.
        return SaveEdit();
    }
    HRESULT CancelUpdate() override {
        if (!Open()) return AdoError(adErrObjectClosed);
        if (cs_->editMode != 0) cs_->cursor->CancelUpdate();
        cs_->editMode = 0;
        return S_OK;
    }
    HRESULT Delete(LONG affect) override {
        if (!Open()) return AdoError(adErrObjectClosed);
        if (affect != adAffectCurrent) return AdoError(adErrFeatureNotAvailable);
        if (cs_->cursor->Bof() || cs_->cursor->Eof()) return AdoError(adErrNoCurrentRecord);
        return Provider(cs_->state, [&] {
            // A pending edit is dropped first. If it stayed, the next move would try to write it
            // to a record that no longer exists.
            if (cs_->editMode != 0) cs_->cursor->CancelUpdate();
            cs_->editMode = 0;
            cs_->cursor->Delete();
        });
    }

private:
    // cs_ is null until the first Open, so both tests are needed. This overload without arguments
    // is the private test, not the COM method.
    bool Open() const { return cs_ && cs_->open; }

    // Writes a pending change; an added record becomes the current one.
    HRESULT SaveEdit() {
        if (cs_->editMode == 0) return S_OK;
        return Provider(cs_->state, [&] {
            // Read before the mode is reset, as it is needed after the write.
            bool adding = cs_->editMode == 2;
            cs_->cursor->Update();
            // Reached only if Update did not throw. With a duplicate key, engine error 3022, the
            // mode stays set, so each further move fails in the same way until the caller corrects
            // the value or calls CancelUpdate.
            cs_->editMode = 0;
            if (adding) cs_->cursor->SetBookmark(cs_->cursor->LastModified());
        });
    }

    // Common path of the four moves; the caller supplies only the cursor step. An error from
    // saving is returned before the step runs, so the position does not change.
    template <class F>
    HRESULT Move(F move) {
        if (!Open()) return AdoError(adErrObjectClosed);
        HRESULT hr = SaveEdit();  // moving off a changed record saves it
        if (FAILED(hr)) return hr;
        try {
            move();
            return S_OK;
        } catch (const jet::JetError& e) {
            // Having no record to move to is reported with ADO's own number and adds nothing to
            // the error list.
            if (e.Number() == jet::kErrNoCurrentRecord) return AdoError(adErrNoCurrentRecord);
            // The bare throw raises the exception being handled once more, inside Provider, so
            // other engine errors are recorded and mapped as everywhere else.
            return Provider(cs_->state, [&] { throw; });
        }
    }

    CursorStatePtr cs_;
    ComPtr<_Connection> connection_;
    ComPtr<Fields> fields_;
    std::string source_;
    LONG location_ = adUseServer;
    LONG cacheSize_ = 1;
};

// ---- an in-memory rowset (schema rowsets) -----------------------------------

struct RowsetData {
    // One name and one type for each column, and each row has a cell for each column in the same
    // order.
    std::vector<std::string> names;
    std::vector<LONG> types;
    std::vector<std::vector<VARIANT>> rows;
    // The current row, shared by the recordset and its fields. It runs from 0 to rows.size(),
    // where the last value means EOF; there is no value for a place before the first row.
    size_t pos = 0;
    // The rows own their strings, which are freed here. A copy of this struct would free them
    // twice, so it is passed around only by shared pointer.
    ~RowsetData() {
        for (auto& r : rows)
            for (auto& v : r) VariantClear(&v);
    }
};
using RowsetPtr = std::shared_ptr<RowsetData>;

// Reads its column from the row at the shared position, so it follows the recordset's moves. Its
// shared pointer keeps the data alive after the recordset is released.
class RowsetField : public Field, public RefCounted {
public:
    RowsetField(RowsetPtr data, size_t index) : data_(std::move(data)), index_(index) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Field>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_AdoField});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override { return *p = Bstr(data_->names[index_]), S_OK; }
    HRESULT get_Type(LONG* p) override { return *p = data_->types[index_], S_OK; }
    HRESULT get_DefinedSize(LONG* p) override { return *p = 255, S_OK; }
    HRESULT get_Attributes(LONG* p) override { return *p = 0x40, S_OK; }
    HRESULT get_Value(VARIANT* p) override {
        VariantInit(p);
        if (data_->pos >= data_->rows.size()) return AdoError(adErrNoCurrentRecord);
        // VariantCopy duplicates a string, so the caller may clear the result without touching the
        // stored row.
        return VariantCopy(p, &data_->rows[data_->pos][index_]);
    }
    HRESULT put_Value(VARIANT) override { return AdoError(adErrFeatureNotAvailable); }

private:
    RowsetPtr data_;
    size_t index_;
};

// A read-only recordset over rows already in memory. It is open from construction: Open is
// refused, Close succeeds without changing anything, and methods that would write answer
// adErrFeatureNotAvailable.
class RowsetObject : public _Recordset, public RefCounted {
public:
    explicit RowsetObject(RowsetPtr data) : data_(std::move(data)) {
        std::vector<ComPtr<Field>> items;
        for (size_t i = 0; i < data_->names.size(); ++i)
            items.push_back(ComPtr<Field>::Adopt(new RowsetField(data_, i)));
        fields_ = ComPtr<Fields>::Adopt(new FieldsObject(std::move(items), data_->names));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<_Recordset>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID__Recordset});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_CursorLocation(LONG* p) override { return *p = adUseClient, S_OK; }
    HRESULT put_CursorLocation(LONG) override { return AdoError(adErrObjectOpen); }
    HRESULT get_CacheSize(LONG* p) override { return *p = 1, S_OK; }
    HRESULT put_CacheSize(LONG) override { return S_OK; }
    HRESULT get_CursorType(LONG* p) override { return *p = adOpenStatic, S_OK; }
    HRESULT get_LockType(LONG* p) override { return *p = adLockReadOnly, S_OK; }
    HRESULT get_State(LONG* p) override { return *p = adStateOpen, S_OK; }
    HRESULT Open(VARIANT, VARIANT, LONG, LONG, LONG) override { return AdoError(adErrObjectOpen); }
    HRESULT Close() override { return S_OK; }
    HRESULT Requery(LONG) override { return data_->pos = 0, S_OK; }
    HRESULT get_ActiveConnection(VARIANT* p) override { return VariantInit(p), S_OK; }
    HRESULT get_Source(VARIANT* p) override { return VariantInit(p), S_OK; }
    HRESULT get_Fields(Fields** pp) override {
        *pp = fields_.Get();
        (*pp)->AddRef();
        return S_OK;
    }
    HRESULT get_BOF(VARIANT_BOOL* p) override { return *p = data_->rows.empty() ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
    HRESULT get_EOF(VARIANT_BOOL* p) override {
        return *p = data_->pos >= data_->rows.size() ? VARIANT_TRUE : VARIANT_FALSE, S_OK;
    }
    HRESULT get_RecordCount(LONG* p) override { return *p = static_cast<LONG>(data_->rows.size()), S_OK; }
    HRESULT get_EditMode(LONG* p) override { return *p = 0, S_OK; }
    HRESULT get_Bookmark(VARIANT* p) override {
        VariantInit(p);
        p->vt = VT_R8;
        p->dblVal = static_cast<double>(data_->pos + 1);
        return S_OK;
    }
    HRESULT put_Bookmark(VARIANT v) override {
        // Takes only a double, with no conversion, between 1 and the row count: with three rows,
        // 3.0 goes to position 2, while 4.0 and 0.0 are refused. An empty rowset therefore accepts
        // none.
        if (v.vt != VT_R8 || v.dblVal < 1 || v.dblVal > static_cast<double>(data_->rows.size()))
            return AdoError(adErrInvalidArgument);
        data_->pos = static_cast<size_t>(v.dblVal) - 1;
        return S_OK;
    }
    HRESULT MoveFirst() override { return data_->pos = 0, S_OK; }
    // With no rows, size() - 1 would wrap round to the largest size_t. Position 0 then equals the
    // row count, so EOF remains true.
    HRESULT MoveLast() override { return data_->pos = data_->rows.empty() ? 0 : data_->rows.size() - 1, S_OK; }
    HRESULT MoveNext() override {
        // With two rows the position goes 0, 1, 2; at 2 EOF is true and the next call fails
        // without moving.
        if (data_->pos >= data_->rows.size()) return AdoError(adErrNoCurrentRecord);
        ++data_->pos;
        return S_OK;
    }
    HRESULT MovePrevious() override {
        // The position is unsigned, so the step back from 0 has to be refused before the
        // decrement.
        if (data_->pos == 0) return AdoError(adErrNoCurrentRecord);
        --data_->pos;
        return S_OK;
    }
    HRESULT AddNew(VARIANT, VARIANT) override { return AdoError(adErrFeatureNotAvailable); }
    HRESULT Update(VARIANT, VARIANT) override { return AdoError(adErrFeatureNotAvailable); }
    HRESULT CancelUpdate() override { return S_OK; }
    HRESULT Delete(LONG) override { return AdoError(adErrFeatureNotAvailable); }

private:
    RowsetPtr data_;
    ComPtr<Fields> fields_;
};

_Recordset* NewCursorRecordset(const StatePtr& state, std::shared_ptr<jet::Cursor> cursor, _Connection* connection,
                               const std::string& source) {
    // A recordset made here is bound at once and arrives open; one made by the class factory has
    // no cursor until its own Open.
    RecordsetObject* rs = new RecordsetObject;
    rs->Bind(state, std::move(cursor), connection, source);
    return rs;
}

_Recordset* NewRowset(std::vector<std::string> names, std::vector<LONG> types, std::vector<std::vector<VARIANT>> rows) {
    auto data = std::make_shared<RowsetData>();
    data->names = std::move(names);
    data->types = std::move(types);
    // Moving the rows hands over their strings, so each VARIANT has one owner and is cleared once.
    data->rows = std::move(rows);
    return new RowsetObject(std::move(data));
}

}  // namespace

void InstallAdo() {
    // The cast to _Connection picks one of the object's two IUnknown bases; without it the
    // conversion would be ambiguous. With nothrow, failing to get memory for the object gives a
    // null pointer instead of an exception.
    auto connection = []() -> IUnknown* { return static_cast<_Connection*>(new (std::nothrow) ConnectionObject); };
    auto* c = new FunctionClassFactory<decltype(connection)>(connection);
    CoRegisterInprocClass(CLSID_Connection, c);
    // The local reference is given up only after the factory has been registered.
    c->Release();
    auto recordset = []() -> IUnknown* { return static_cast<_Recordset*>(new (std::nothrow) RecordsetObject); };
    auto* r = new FunctionClassFactory<decltype(recordset)>(recordset);
    CoRegisterInprocClass(CLSID_Recordset, r);
    r->Release();
}

void UninstallAdo() {
    CoUnregisterInprocClass(CLSID_Connection);
    CoUnregisterInprocClass(CLSID_Recordset);
}

}  // namespace ado
