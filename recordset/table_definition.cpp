/*
 * Reads a table's definition out of a DAO database and adds linked tables to one. Both entry
 * points borrow the database object from the engine, ask it for the DAO interface that fits the
 * engine's version and stop when it has none. From there they walk or extend the TableDefs
 * collection, and failed collection calls are raised through the engine so that its own error
 * texts reach the caller.
 */
#include "recordset/table_definition.h"

#include "platform/com/comobject.h"
#include "platform/dao/daoint.h"
#include "recordset/engine_com.h"

namespace {

// Built without an engine, so the error list is not read and the code given here stands. With an
// empty text, GetRecordsetErrorText falls back on the string resource of the code.
[[noreturn]] void Throw(LONG code, const char* text) {
    RecordsetException* e = new RecordsetException();
    e->m_lErrorCode = code;
    e->m_strDescription = text;
    throw e;
}

void Check(RecordsetImpl* engine, HRESULT hr) {
    if (FAILED(hr)) engine->ThrowError();
}

// Serves both a table's fields and an index's key fields. Only the count and the item lookups are
// checked; results of the property reads are ignored, so a property that one kind of field refuses
// does not end the load.
void ReadFields(RecordsetImpl* engine, dao::Fields* fields, std::vector<RecordsetFieldDefinition>* out) {
    short count = 0;
    Check(engine, fields->get_Count(&count));
    for (short i = 0; i < count; ++i) {
        ComPtr<dao::Field> field;
        Check(engine, fields->get_Item(LongArgument(i), field.Receive()));
        RecordsetFieldDefinition f;
        ScopedBstr name, defaultValue;
        field->get_Name(name.Receive());
        f.name = name.Text();
        short type = 0;
        field->get_Type(&type);
        f.type = type;
        field->get_Size(&f.size);
        field->get_Attributes(&f.attributes);
        VARIANT_BOOL required = VARIANT_FALSE;
        field->get_Required(&required);
        f.required = required != VARIANT_FALSE;
        field->get_DefaultValue30(defaultValue.Receive());
        f.defaultValue = defaultValue.Text();
        out->push_back(f);
    }
}

}  // namespace

// The result is emptied first and then filled step by step, so an exception partway leaves the
// parts read until then.
void GetTableDefinition(RecordsetImpl* engine, LPCTSTR lpszTable, RecordsetTableDefinition& out) {
    out = RecordsetTableDefinition();
    LPDISPATCH dispatch = engine->GetDatabaseDispatch();
    if (dispatch == nullptr) Throw(RSERR_NOT_OPEN, "");
    ComPtr<dao::Database> db;
    dispatch->QueryInterface(engine->GetEngineVersion() == "3.0" ? dao::IID_Database30 : dao::IID_Database35,
                             db.ReceiveVoid());
    // The pointer stands in for the result of QueryInterface: an object without the DAO interface,
    // such as an ADO connection, leaves it null.
    if (!db) Throw(RSERR_BAD_PARAMETER, "Table definitions are read through DAO only.");
    ComPtr<dao::TableDefs> defs;
    Check(engine, db->get_TableDefs(defs.Receive()));
    ScopedBstr name(lpszTable);
    ComPtr<dao::TableDef> def;
    Check(engine, defs->get_Item(BstrArgument(name), def.Receive()));
    // The name is read back because the lookup ignores case: out.name gets the catalogue's
    // spelling, not the caller's.
    ScopedBstr spelled;
    def->get_Name(spelled.Receive());
    out.name = spelled.Text();
    def->get_Attributes(&out.attributes);
    ComPtr<dao::Fields> fields;
    Check(engine, def->get_Fields(fields.Receive()));
    ReadFields(engine, fields.Get(), &out.fields);
    ComPtr<dao::Indexes> indexes;
    Check(engine, def->get_Indexes(indexes.Receive()));
    short count = 0;
    Check(engine, indexes->get_Count(&count));
    for (short i = 0; i < count; ++i) {
        ComPtr<dao::Index> index;
        Check(engine, indexes->get_Item(LongArgument(i), index.Receive()));
        RecordsetIndexDefinition x;
        ScopedBstr indexName;
        index->get_Name(indexName.Receive());
        x.name = indexName.Text();
        VARIANT_BOOL flag = VARIANT_FALSE;
        index->get_Primary(&flag);
        x.primary = flag != VARIANT_FALSE;
        index->get_Unique(&flag);
        x.unique = flag != VARIANT_FALSE;
        ComPtr<dao::Fields> keyFields;
        Check(engine, index->get_Fields(keyFields.Receive()));
        std::vector<RecordsetFieldDefinition> keys;
        ReadFields(engine, keyFields.Get(), &keys);
        // Of each key field only the name and the descending bit are kept, in the order of the
        // index's Fields collection, which is the key order.
        for (const auto& k : keys) x.fields.push_back({k.name, (k.attributes & dao::dbDescending) != 0});
        out.indexes.push_back(x);
    }
}

void CreateLinkedTable(RecordsetImpl* engine, LPCTSTR lpszName, LPCTSTR lpszSourceTable, LPCTSTR lpszConnect) {
    LPDISPATCH dispatch = engine->GetDatabaseDispatch();
    if (dispatch == nullptr) Throw(RSERR_NOT_OPEN, "");
    ComPtr<dao::Database> db;
    dispatch->QueryInterface(engine->GetEngineVersion() == "3.0" ? dao::IID_Database30 : dao::IID_Database35,
                             db.ReceiveVoid());
    if (!db) Throw(RSERR_BAD_PARAMETER, "Links are made through DAO only.");
    ScopedBstr name(lpszName), source(lpszSourceTable), connect(lpszConnect);
    ComPtr<dao::TableDef> def;
    Check(engine, db->CreateTableDef(BstrArgument(name), LongArgument(0), BstrArgument(source),
                                     BstrArgument(connect), def.Receive()));
    // The new definition belongs to no collection yet; the link exists in the database only once
    // Append has succeeded.
    ComPtr<dao::TableDefs> defs;
    Check(engine, db->get_TableDefs(defs.Receive()));
    ComPtr<IDispatch> disp;
    def->QueryInterface(IID_IDispatch, disp.ReceiveVoid());
    Check(engine, defs->Append(disp.Get()));
}
