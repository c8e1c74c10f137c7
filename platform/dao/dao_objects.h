// The data access objects over the database engine (internal to this
// folder). There is one DBEngine per version and process, and every object
// it hands out shares its EngineState: the error list that a failing call
// replaces, the databases it opened (which its transactions cover) and the
// transaction levels begun on them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/dao/daoint.h"
#include "platform/jet/seam/engine.h"

namespace dao {

struct ErrorRecord {
    long number;
    std::string description;  // UTF-8
    std::string source;
};

// What distinguishes the objects of the three versions.
struct VersionInfo {
    const IID* dbEngine;
    const IID* database;
    const IID* recordset;
    const char* version;  // DBEngine.Version
};

struct EngineState {
    const VersionInfo* version;
    std::vector<ErrorRecord> errors;
    std::vector<std::weak_ptr<jet::Database>> databases;
    // One entry per BeginTrans not yet ended: the databases it began on.
    std::vector<std::vector<std::weak_ptr<jet::Database>>> levels;
};
using StatePtr = std::shared_ptr<EngineState>;

// Runs body; a JetError replaces the error list and becomes the failing
// HRESULT, anything else E_UNEXPECTED (or E_OUTOFMEMORY).
template <class Body>
HRESULT Guard(const StatePtr& state, const char* source, Body body) {
    try {
        body();
        return S_OK;
    } catch (const jet::JetError& e) {
        state->errors.assign(1, ErrorRecord{e.Number(), e.Description(), source});
        return JetHResult(e.Number());
    } catch (const std::bad_alloc&) {
        state->errors.assign(1, ErrorRecord{3000, "Out of memory.", source});
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        state->errors.assign(1, ErrorRecord{3000, e.what(), source});
        return E_UNEXPECTED;
    }
}

// Text and variants at the boundary.
std::string Utf8(BSTR b);
BSTR Bstr(const std::string& utf8);
// The text of a VT_BSTR argument (also by reference); empty for others.
std::string TextArgument(const VARIANT& v);
// True for an omitted optional argument.
bool IsMissing(const VARIANT& v);
// A collection key: a position (numbers, rounded as OLE rounds) or a name.
struct Key {
    bool byName;
    long position;
    std::string name;
};
Key KeyOf(const VARIANT& v);
bool SameName(const std::string& a, const std::string& b);

// Creates the objects handed out by the DBEngine.
IDispatch* NewErrors(const StatePtr& state);
Database* NewDatabase(const StatePtr& state, std::shared_ptr<jet::Database> db, std::string name,
                      std::string connect);
Recordset* NewRecordset(const StatePtr& state, std::shared_ptr<jet::Database> db, Database* parent,
                        const std::string& source, bool readOnly);

// An object of the TableDef class that has not been appended yet: Append
// takes its definition through this interface.
struct INewTableDef : public IUnknown {
    virtual bool Definition(std::string* name, long* attributes, std::string* connect,
                            std::string* source) = 0;

protected:
    ~INewTableDef() = default;
};
extern const IID IID_INewTableDef;

TableDef* NewTableDef(const StatePtr& state, std::shared_ptr<jet::Database> db, std::string name,
                      long attributes, std::string connect, std::string source, bool appended);

}  // namespace dao
