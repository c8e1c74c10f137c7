// Database, TableDefs, TableDef, QueryDefs and QueryDef.
#include "platform/dao/dao_objects.h"
#include "platform/jet/seam/engine_values.h"

namespace dao {
namespace {

// Shared QueryInterface body. The caller names Interface explicitly, so self is already converted
// to that base before it is stored as void*. The same pointer answers every id in the list, which
// may therefore hold only the ids of Interface and of interfaces it derives from.
template <class Interface>
HRESULT Answer(Interface* self, REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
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

// ---- Fields of a table definition (names, types, sizes, defaults) --------

class DefFieldObject : public Field, public RefCounted {
public:
    // Holds its own copy of the field description, so a later change to the table does not show in
    // an object already handed out.
    DefFieldObject(StatePtr state, jet::FieldInfo info) : state_(std::move(state)), info_(std::move(info)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Field>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoField});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override { return *p = Bstr(info_.name), S_OK; }
    // The comma expression stores the value and then yields S_OK, a pattern the simple getters
    // here share; p must point to valid storage.
    HRESULT get_Type(short* p) override { return *p = info_.type, S_OK; }
    HRESULT get_Size(LONG* p) override { return *p = static_cast<LONG>(info_.size), S_OK; }
    HRESULT get_Attributes(LONG* p) override { return *p = static_cast<LONG>(info_.attributes), S_OK; }
    // A field of a definition belongs to no row, so reading or writing a value fails with
    // kErrInvalidOperation.
    HRESULT get_Value(VARIANT*) override {
        return Guard(state_, "DAO.Field", [] { jet::Fail(jet::kErrInvalidOperation); });
    }
    HRESULT put_Value(VARIANT) override {
        return Guard(state_, "DAO.Field", [] { jet::Fail(jet::kErrInvalidOperation); });
    }
    // The variant holds text whatever the field's own type is: the same string that
    // get_DefaultValue30 returns as a bare BSTR.
    HRESULT get_DefaultValue(VARIANT* p) override {
        VariantInit(p);
        p->vt = VT_BSTR;
        p->bstrVal = Bstr(info_.defaultValue);
        return S_OK;
    }
    HRESULT get_DefaultValue30(BSTR* p) override { return *p = Bstr(info_.defaultValue), S_OK; }
    // VARIANT_TRUE is -1, so the flag is mapped explicitly; converting a C++ true would give 1.
    HRESULT get_Required(VARIANT_BOOL* p) override { return *p = info_.required ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }

private:
    StatePtr state_;
    jet::FieldInfo info_;
};

// Fixed list of field descriptions, used both for the fields of a table and for those of an index.
// items_ and names_ run in parallel: position i in both is the same field, and a change to one
// must be made to the other.
class DefFieldsObject : public Fields, public RefCounted {
public:
    DefFieldsObject(StatePtr state, std::vector<jet::FieldInfo> fields) : state_(std::move(state)) {
        // Each object gets a copy of its description, so this loop has to run before fields is
        // moved into names_.
        for (auto& f : fields) items_.push_back(ComPtr<Field>::Adopt(new DefFieldObject(state_, f)));
        names_ = std::move(fields);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Fields>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoFields});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Count(short* c) override { return *c = static_cast<short>(items_.size()), S_OK; }
    // Returns the stored object with one more reference for the caller, so asking twice for the
    // same field gives the same object.
    HRESULT get_Item(VARIANT item, Field** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Fields", [&] {
            Key key = KeyOf(item);
            for (size_t i = 0; i < items_.size(); ++i) {
                // Positions count from 0. With two fields, position 1 gives the second, while 2 or
                // -1 matches nothing and ends in kErrItemNotFound. By name, the first match wins.
                if (key.byName ? SameName(names_[i].name, key.name) : static_cast<long>(i) == key.position) {
                    *pp = items_[i].Get();
                    (*pp)->AddRef();
                    return;
                }
            }
            jet::Fail(jet::kErrItemNotFound);
        });
    }

private:
    StatePtr state_;
    std::vector<ComPtr<Field>> items_;
    std::vector<jet::FieldInfo> names_;
};

// ---- Indexes of a table definition ---------------------------------------

class IndexObject : public Index, public RefCounted {
public:
    IndexObject(StatePtr state, jet::IndexInfo info) : state_(std::move(state)), info_(std::move(info)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Index>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoIndex});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override { return *p = Bstr(info_.name), S_OK; }
    HRESULT get_Primary(VARIANT_BOOL* p) override { return *p = info_.primary ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
    HRESULT get_Unique(VARIANT_BOOL* p) override { return *p = info_.unique ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
    // Builds a new collection on every call. Its fields carry only a name and the sort direction;
    // the rest of FieldInfo keeps its default values, so type and size say nothing about the
    // table's column.
    HRESULT get_Fields(Fields** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Index", [&] {
            std::vector<jet::FieldInfo> fields;
            for (size_t i = 0; i < info_.fields.size(); ++i) {
                jet::FieldInfo f;
                f.name = info_.fields[i];
                // descending runs parallel to fields and needs an entry for every i. Fields A and
                // B with descending false and true get attributes 0 and dbDescending.
                f.attributes = info_.descending[i] ? dbDescending : 0;
                fields.push_back(f);
            }
            *pp = new DefFieldsObject(state_, fields);
        });
    }

private:
    StatePtr state_;
    jet::IndexInfo info_;
};

// Built like DefFieldsObject: items_ holds the objects, infos_ the names to search, and both share
// one order that stays fixed for the life of the collection.
class IndexesObject : public Indexes, public RefCounted {
public:
    IndexesObject(StatePtr state, std::vector<jet::IndexInfo> indexes) : state_(std::move(state)) {
        // Copies each description, so it must come before infos_ takes over the vector.
        for (auto& i : indexes) items_.push_back(ComPtr<Index>::Adopt(new IndexObject(state_, i)));
        infos_ = std::move(indexes);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<Indexes>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoIndexes});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Count(short* c) override { return *c = static_cast<short>(items_.size()), S_OK; }
    HRESULT get_Item(VARIANT item, Index** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Indexes", [&] {
            Key key = KeyOf(item);
            for (size_t i = 0; i < items_.size(); ++i) {
                // The same zero-based position or name rule as for fields; running off the end of
                // the loop is what reports a missing index.
                if (key.byName ? SameName(infos_[i].name, key.name) : static_cast<long>(i) == key.position) {
                    *pp = items_[i].Get();
                    (*pp)->AddRef();
                    return;
                }
            }
            jet::Fail(jet::kErrItemNotFound);
        });
    }

private:
    StatePtr state_;
    std::vector<ComPtr<Index>> items_;
    std::vector<jet::IndexInfo> infos_;
};

// ---- TableDef ------------------------------------------------------------

class TableDefObject : public TableDef, public INewTableDef, public RefCounted {
public:
    // With appended true the object stands for a table that is in the database, and name_ is the
    // key for engine calls. With appended false it is only a draft from CreateTableDef, and its
    // properties live in this object alone.
    TableDefObject(StatePtr state, std::shared_ptr<jet::Database> db, std::string name, long attributes,
                   std::string connect, std::string source, bool appended)
        : state_(std::move(state)),
          db_(std::move(db)),
          name_(std::move(name)),
          attributes_(attributes),
          connect_(std::move(connect)),
          source_(std::move(source)),
          appended_(appended) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Only a draft admits to INewTableDef. TableDefs::Append asks for this interface, so a
        // TableDef fetched from the collection is refused there.
        if (riid == IID_INewTableDef && !appended_) {
            *ppv = static_cast<INewTableDef*>(this);
            AddRef();
            return S_OK;
        }
        return Answer<TableDef>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoTableDef});
    }
    // TableDef and INewTableDef are separate bases; these overrides serve calls through either, so
    // both kinds of pointer share one count.
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }
    COM_NO_LATE_BINDING

    bool Definition(std::string* name, long* attributes, std::string* connect, std::string* source) override {
        *name = name_;
        *attributes = attributes_;
        *connect = connect_;
        *source = source_;
        // Append does not look at this result, because QueryInterface has already withheld the
        // interface from an appended table.
        return !appended_;
    }

    HRESULT get_Name(BSTR* p) override { return *p = Bstr(name_), S_OK; }
    HRESULT put_Name(BSTR b) override {
        return Guard(state_, "DAO.TableDef", [&] {
            std::string name = Utf8(b);
            // The engine renames first, using the old name. If that fails, name_ must still be the
            // name the table has, since later calls find the table by it.
            if (appended_) db_->RenameTable(name_, name);
            name_ = name;
        });
    }
    HRESULT get_Attributes(LONG* p) override { return *p = static_cast<LONG>(attributes_), S_OK; }
    HRESULT put_Attributes(LONG l) override {
        return Guard(state_, "DAO.TableDef", [&] {
            // Attributes can be chosen only on a draft; for a table in the database this relies on
            // jet::Fail not returning, so attributes_ keeps its value.
            if (appended_) jet::Fail(jet::kErrInvalidOperation);
            attributes_ = l;
        });
    }
    // Connect and SourceTableName of an appended link change in memory only;
    // RefreshLink checks and stores them.
    HRESULT get_Connect(BSTR* p) override { return *p = Bstr(connect_), S_OK; }
    HRESULT put_Connect(BSTR b) override { return connect_ = Utf8(b), S_OK; }
    HRESULT get_SourceTableName(BSTR* p) override { return *p = Bstr(source_), S_OK; }
    HRESULT put_SourceTableName(BSTR b) override { return source_ = Utf8(b), S_OK; }
    // Presetting -1 makes it the answer for a draft, which has no rows to count, and also what the
    // caller finds in *p when counting fails.
    HRESULT get_RecordCount(LONG* p) override {
        *p = -1;
        return Guard(state_, "DAO.TableDef", [&] {
            if (appended_) *p = static_cast<LONG>(db_->RowCount(name_));
        });
    }
    // Read from the engine by name at each call, so a new collection shows the table's present
    // fields. A draft gives an empty collection, not an error.
    HRESULT get_Fields(Fields** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.TableDef", [&] {
            std::vector<jet::FieldInfo> fields;
            if (appended_) fields = db_->FieldsOf(name_);
            *pp = new DefFieldsObject(state_, fields);
        });
    }
    HRESULT RefreshLink() override {
        return Guard(state_, "DAO.TableDef", [&] {
            // A draft has no stored link to refresh. For an appended one, the values last set
            // through put_Connect and put_SourceTableName are passed on together, so set both
            // before calling this.
            if (!appended_) jet::Fail(jet::kErrInvalidOperation);
            db_->RefreshLink(name_, connect_, source_);
        });
    }
    // Follows get_Fields: a new collection per call, empty for a draft.
    HRESULT get_Indexes(Indexes** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.TableDef", [&] {
            std::vector<jet::IndexInfo> indexes;
            if (appended_) indexes = db_->IndexesOf(name_);
            *pp = new IndexesObject(state_, indexes);
        });
    }

private:
    StatePtr state_;
    // Shared ownership keeps the engine object alive while this TableDef exists, even after the
    // Database object that led to it is released. It may still have been closed meanwhile.
    std::shared_ptr<jet::Database> db_;
    std::string name_;
    long attributes_;
    std::string connect_;
    std::string source_;
    // Set at construction and not changed afterwards.
    bool appended_;
};

// Works on a cached table list. Count and Item read the cache, while Append, Delete and Refresh
// reload it. A table added, renamed or deleted by another route shows up only after one of those
// three.
class TableDefsObject : public TableDefs, public RefCounted {
public:
    TableDefsObject(StatePtr state, std::shared_ptr<jet::Database> db) : state_(std::move(state)), db_(std::move(db)) {
        // Can fail in the engine; get_TableDefs constructs this object inside its Guard body, and
        // any other creator should do likewise.
        Load();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<TableDefs>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoTableDefs});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING

    HRESULT get_Count(short* c) override { return *c = static_cast<short>(tables_.size()), S_OK; }
    // Makes a new TableDef for each call, unlike the field and index collections. Two fetches of
    // one table are separate objects, so a Connect string set on one is not seen through the
    // other.
    HRESULT get_Item(VARIANT item, TableDef** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.TableDefs", [&] {
            Key key = KeyOf(item);
            for (size_t i = 0; i < tables_.size(); ++i) {
                const jet::ObjectInfo& t = tables_[i];
                if (key.byName ? SameName(t.name, key.name) : static_cast<long>(i) == key.position) {
                    *pp = NewTableDef(state_, db_, t.name, t.attributes, t.connect, t.foreignName, true);
                    return;
                }
            }
            jet::Fail(jet::kErrItemNotFound);
        });
    }
    HRESULT Append(IDispatch* object) override {
        return Guard(state_, "DAO.TableDefs", [&] {
            ComPtr<INewTableDef> def;
            // The null test must come first, since the second operand calls through object. Any
            // object that does not offer INewTableDef is refused in the same way.
            if (object == nullptr || FAILED(object->QueryInterface(IID_INewTableDef, def.ReceiveVoid())))
                jet::Fail(jet::kErrInvalidOperation);
            std::string name, connect, source;
            long attributes = 0;
            def->Definition(&name, &attributes, &connect, &source);
            if (connect.empty()) jet::Fail(3264, "");  // a local table needs fields
            db_->AppendLink(name, attributes, connect, source);
            // Brings the new link into the cache, so Count and Item include it at once. Positions
            // obtained earlier may no longer fit.
            Load();
        });
    }
    HRESULT Delete(BSTR name) override {
        return Guard(state_, "DAO.TableDefs", [&] {
            db_->DeleteTable(Utf8(name));
            // Reached only if the engine deleted the table; otherwise the cached list stays as it
            // was.
            Load();
        });
    }
    HRESULT Refresh() override {
        return Guard(state_, "DAO.TableDefs", [&] { Load(); });
    }

private:
    void Load() { tables_ = db_->Tables(); }

    StatePtr state_;
    std::shared_ptr<jet::Database> db_;
    std::vector<jet::ObjectInfo> tables_;
};

// ---- QueryDef ------------------------------------------------------------

class QueryDefObject : public QueryDef, public RefCounted {
public:
    // info is a private copy. Its name is the key for engine calls, so it has to follow each
    // rename made through this object.
    QueryDefObject(StatePtr state, std::shared_ptr<jet::Database> db, jet::ObjectInfo info)
        : state_(std::move(state)), db_(std::move(db)), info_(std::move(info)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<QueryDef>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoQueryDef});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override { return *p = Bstr(info_.name), S_OK; }
    HRESULT put_Name(BSTR b) override {
        return Guard(state_, "DAO.QueryDef", [&] {
            std::string name = Utf8(b);
            // Engine first, copy second, as in TableDefObject::put_Name: a failed rename leaves
            // the old name in use.
            db_->RenameQuery(info_.name, name);
            info_.name = name;
        });
    }
    // put_SQL replaces the text but not the type in info_, so the type is looked up anew in the
    // database. When the database is closed or no longer has the query, the copied type is
    // returned. IsClosed is tested first so that FindQuery is not called on a closed database.
    HRESULT get_Type(short* p) override {
        jet::ObjectInfo now;
        *p = db_->IsClosed() || !db_->FindQuery(info_.name, &now) ? info_.queryType : now.queryType;
        return S_OK;
    }
    HRESULT get_SQL(BSTR* p) override { return *p = Bstr(info_.sql), S_OK; }
    HRESULT put_SQL(BSTR b) override {
        return Guard(state_, "DAO.QueryDef", [&] {
            std::string sql = Utf8(b);
            // The local text changes only after the engine has accepted the new SQL, so get_SQL
            // does not report a rejected statement.
            db_->SetQuerySQL(info_.name, sql);
            info_.sql = sql;
        });
    }

private:
    StatePtr state_;
    std::shared_ptr<jet::Database> db_;
    jet::ObjectInfo info_;
};

// Caches the query list like TableDefsObject, except that reading Count also reloads it. Item
// still uses the cache.
class QueryDefsObject : public QueryDefs, public RefCounted {
public:
    QueryDefsObject(StatePtr state, std::shared_ptr<jet::Database> db) : state_(std::move(state)), db_(std::move(db)) {
        queries_ = db_->Queries();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer<QueryDefs>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, &IID_DaoQueryDefs});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Count(short* c) override {
        return Guard(state_, "DAO.QueryDefs", [&] {
            // Reloading here means that a loop which reads Count and then fetches by position
            // works on the very list that was counted.
            queries_ = db_->Queries();  // the count follows at once
            *c = static_cast<short>(queries_.size());
        });
    }
    // Each call makes a new QueryDef from the cached entry, so its name and SQL are as of the last
    // reload, not necessarily as of now.
    HRESULT get_Item(VARIANT item, QueryDef** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.QueryDefs", [&] {
            Key key = KeyOf(item);
            for (size_t i = 0; i < queries_.size(); ++i) {
                if (key.byName ? SameName(queries_[i].name, key.name) : static_cast<long>(i) == key.position) {
                    *pp = new QueryDefObject(state_, db_, queries_[i]);
                    return;
                }
            }
            jet::Fail(jet::kErrItemNotFound);
        });
    }
    HRESULT Delete(BSTR name) override {
        return Guard(state_, "DAO.QueryDefs", [&] {
            db_->DeleteQuery(Utf8(name));
            // Later entries move up after a deletion: removing position 0 of three leaves
            // positions 0 and 1. Code deleting by position should go from the end.
            queries_ = db_->Queries();
        });
    }
    HRESULT Refresh() override {
        return Guard(state_, "DAO.QueryDefs", [&] { queries_ = db_->Queries(); });
    }

private:
    StatePtr state_;
    std::shared_ptr<jet::Database> db_;
    std::vector<jet::ObjectInfo> queries_;
};

// ---- Database ------------------------------------------------------------

class DatabaseObject : public Database, public RefCounted {
public:
    DatabaseObject(StatePtr state, std::shared_ptr<jet::Database> db, std::string name, std::string connect)
        : state_(std::move(state)), db_(std::move(db)), name_(std::move(name)), connect_(std::move(connect)) {}
    ~DatabaseObject() override = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The id of the Database interface comes from the version record in state_, so which id is
        // accepted depends on the version this state was set up for.
        return Answer<Database>(this, riid, ppv, {&IID_IUnknown, &IID_IDispatch, state_->version->database});
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING

    HRESULT get_Name(BSTR* p) override { return *p = Bstr(name_), S_OK; }
    HRESULT get_Connect(BSTR* p) override { return *p = Bstr(connect_), S_OK; }
    HRESULT get_Updatable(VARIANT_BOOL* p) override { return *p = db_->ReadOnly() ? VARIANT_FALSE : VARIANT_TRUE, S_OK; }
    HRESULT get_TableDefs(TableDefs** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Database", [&] {
            // Checked before the collection is built, so a closed database gives kErrObjectInvalid
            // here rather than an error from the first listing.
            Open();
            *pp = new TableDefsObject(state_, db_);
        });
    }
    HRESULT get_QueryDefs(QueryDefs** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Database", [&] {
            Open();
            *pp = new QueryDefsObject(state_, db_);
        });
    }
    // Reports the last Execute that succeeded, or 0 before the first. A failed Execute does not
    // reach the assignment and leaves the earlier figure.
    HRESULT get_RecordsAffected(LONG* p) override { return *p = affected_, S_OK; }
    // Closes the engine database shared by the collections, TableDefs and QueryDefs made from this
    // object, not just this wrapper. The wrapper itself lives on until released, with Name and
    // Connect still readable.
    HRESULT Close() override {
        return Guard(state_, "DAO.Database", [&] { db_->Close(); });
    }
    HRESULT Execute(BSTR query, VARIANT options) override {
        return Guard(state_, "DAO.Database", [&] {
            Open();
            long flags = 0;
            VARIANT v;
            VariantInit(&v);
            // An omitted option, or one that cannot be converted to a 32-bit integer, counts as 0
            // instead of failing the call. Only the dbFailOnError bit is used.
            if (!IsMissing(options) && SUCCEEDED(VariantChangeType(&v, &options, 0, VT_I4))) flags = v.lVal;
            affected_ = db_->Execute(Utf8(query), (flags & dbFailOnError) != 0);
        });
    }
    // The fourth variant is accepted but not used; the rest is handled by the shorter form.
    HRESULT OpenRecordset(BSTR name, VARIANT type, VARIANT options, VARIANT, Recordset** pp) override {
        return OpenRecordset30(name, type, options, pp);
    }
    HRESULT OpenRecordset30(BSTR name, VARIANT type, VARIANT options, Recordset** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Database", [&] {
            Open();
            // A missing or unconvertible type means a dynaset, and missing options mean no flags.
            long t = dbOpenDynaset, o = 0;
            VARIANT v;
            VariantInit(&v);
            if (!IsMissing(type) && SUCCEEDED(VariantChangeType(&v, &type, 0, VT_I4))) t = v.lVal;
            // v can be reused without clearing, because a successful conversion leaves a VT_I4,
            // which owns no memory.
            if (!IsMissing(options) && SUCCEEDED(VariantChangeType(&v, &options, 0, VT_I4))) o = v.lVal;
            if (t != dbOpenTable && t != dbOpenDynaset && t != dbOpenSnapshot && t != dbOpenForwardOnly)
                jet::Fail(jet::kErrInvalidArgument);
            // Beyond this line the type matters only through this flag. A snapshot with options 0
            // is read-only, a dynaset with options 0 is not, and a dynaset with dbReadOnly is.
            bool readOnly = t == dbOpenSnapshot || t == dbOpenForwardOnly || (o & dbReadOnly) != 0;
            *pp = NewRecordset(state_, db_, this, Utf8(name), readOnly);
        });
    }
    // Creates a draft only; the database changes when it is passed to TableDefs::Append. Note the
    // order: source precedes connect here, while NewTableDef takes connect first.
    HRESULT CreateTableDef(VARIANT name, VARIANT attributes, VARIANT source, VARIANT connect,
                           TableDef** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Database", [&] {
            Open();
            long attr = 0;
            VARIANT v;
            VariantInit(&v);
            if (!IsMissing(attributes) && SUCCEEDED(VariantChangeType(&v, &attributes, 0, VT_I4))) attr = v.lVal;
            std::string n = TextArgument(name);
            size_t chars = 0;
            // Counts characters, not bytes, in UTF-8 text by skipping continuation bytes, whose
            // top two bits are 10. For é, stored as C3 A9, C3 counts and A9 does not, giving 1. So
            // 64 accented letters pass although they take 128 bytes.
            for (unsigned char c : n) chars += (c & 0xC0) != 0x80;
            if (chars > 64) jet::Fail(jet::kErrInvalidArgument);  // names hold 64 characters at most
            *pp = NewTableDef(state_, db_, n, attr, TextArgument(connect), TextArgument(source), false);
        });
    }
    HRESULT CreateQueryDef(VARIANT name, VARIANT sql, QueryDef** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Database", [&] {
            Open();
            std::string n = TextArgument(name), text = TextArgument(sql);
            jet::ObjectInfo info;
            info.name = n;
            info.sql = text;
            info.kind = jet::ObjectKind::kQuery;
            // A named query is stored at once and then read back, so info picks up what the engine
            // recorded, such as the query type. Without a name nothing is stored, and the object
            // carries just the text given.
            if (!n.empty()) {
                db_->CreateQuery(n, text);
                db_->FindQuery(n, &info);
            } else {
                info.name = "#Temporary QueryDef#";
            }
            *pp = new QueryDefObject(state_, db_, info);
        });
    }

private:
    // Opens nothing: it is the check that the shared database has not been closed, and belongs at
    // the start of a Guard body that goes on to use db_.
    void Open() {
        if (db_->IsClosed()) jet::Fail(jet::kErrObjectInvalid);
    }

    StatePtr state_;
    std::shared_ptr<jet::Database> db_;
    std::string name_;
    std::string connect_;
    LONG affected_ = 0;
};

}  // namespace

// The caller owns the reference the new object starts with and must release it; no further AddRef
// is made here.
Database* NewDatabase(const StatePtr& state, std::shared_ptr<jet::Database> db, std::string name,
                      std::string connect) {
    return new DatabaseObject(state, std::move(db), std::move(name), std::move(connect));
}

// Serves both origins of a TableDef: get_Item passes appended as true, CreateTableDef as false. As
// with NewDatabase, the first reference belongs to the caller, which is why both store the result
// directly in *pp.
TableDef* NewTableDef(const StatePtr& state, std::shared_ptr<jet::Database> db, std::string name, long attributes,
                      std::string connect, std::string source, bool appended) {
    return new TableDefObject(state, std::move(db), std::move(name), attributes, std::move(connect),
                              std::move(source), appended);
}

}  // namespace dao
