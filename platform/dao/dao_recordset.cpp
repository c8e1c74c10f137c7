// Recordset, its Fields collection and Field objects, over a cursor.
#include <cstring>

#include "platform/dao/dao_objects.h"
#include "platform/jet/seam/engine_values.h"

namespace dao {
namespace {

using CursorPtr = std::shared_ptr<jet::Cursor>;

// Holds only the shared cursor and a field index. Nothing is cached, so each call asks the cursor
// afresh, and the object stays usable as memory after its recordset is released.
class FieldObject : public Field, public RefCounted {
public:
    FieldObject(StatePtr state, CursorPtr cursor, int index)
        : state_(std::move(state)), cursor_(std::move(cursor)), index_(index) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_DaoField) {
            *ppv = static_cast<Field*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Name(BSTR* p) override { return *p = Bstr(Info().name), S_OK; }
    HRESULT get_Type(short* p) override { return *p = Info().type, S_OK; }
    HRESULT get_Size(LONG* p) override { return *p = static_cast<LONG>(Info().size), S_OK; }
    // Adds bit 32 to what the cursor reports: dbVariableField (2) comes out as 34.
    HRESULT get_Attributes(LONG* p) override {
        *p = static_cast<LONG>(Info().attributes) | 32;  // updatable
        return S_OK;
    }
    // VariantInit overwrites without freeing, so the caller must pass a variant that owns nothing.
    // It also gives the variant a defined state before a read that may fail.
    HRESULT get_Value(VARIANT* p) override {
        VariantInit(p);
        return Guard(state_, "DAO.Field", [&] { cursor_->GetValue(index_, p); });
    }
    // No check of its own for edit mode or read-only; whatever SetValue throws becomes the result
    // through Guard.
    HRESULT put_Value(VARIANT v) override {
        return Guard(state_, "DAO.Field", [&] { cursor_->SetValue(index_, v); });
    }
    HRESULT get_DefaultValue(VARIANT* p) override {
        VariantInit(p);
        p->vt = VT_BSTR;
        p->bstrVal = Bstr(Info().defaultValue);
        return S_OK;
    }
    HRESULT get_DefaultValue30(BSTR* p) override { return *p = Bstr(Info().defaultValue), S_OK; }
    // Converted by hand because VARIANT_TRUE is -1, not 1.
    HRESULT get_Required(VARIANT_BOOL* p) override { return *p = Info().required ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }

private:
    // The cast relies on index_ being in range, which holds because FieldsObject numbers its
    // fields from 0 to the count less one.
    const jet::FieldInfo& Info() const { return cursor_->Fields()[static_cast<size_t>(index_)]; }

    StatePtr state_;
    CursorPtr cursor_;
    int index_;
};

// Keeps its Field objects for its own life, so that pointers to them stay
// valid while the collection is held.
class FieldsObject : public Fields, public RefCounted {
public:
    // Creates one object per cursor field in cursor order, so a place in items_ equals the field's
    // index. get_Item depends on that match.
    FieldsObject(StatePtr state, CursorPtr cursor) : state_(std::move(state)), cursor_(std::move(cursor)) {
        for (size_t i = 0; i < cursor_->Fields().size(); ++i)
            items_.push_back(ComPtr<Field>::Adopt(new FieldObject(state_, cursor_, static_cast<int>(i))));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_DaoFields) {
            *ppv = static_cast<Fields*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING
    HRESULT get_Count(short* c) override { return *c = static_cast<short>(items_.size()), S_OK; }
    HRESULT get_Item(VARIANT item, Field** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Fields", [&] {
            Key key = KeyOf(item);
            const auto& fields = cursor_->Fields();
            for (size_t i = 0; i < items_.size(); ++i) {
                // Positions start at 0: key 1 gives the second field, and 1.5 is rounded to 2 and
                // gives the third. For names the first match wins.
                if (key.byName ? SameName(fields[i].name, key.name) : static_cast<long>(i) == key.position) {
                    *pp = items_[i].Get();
                    (*pp)->AddRef();
                    // Leaves only the lambda, and Guard then returns S_OK. Running off the end of
                    // the loop means no field matched.
                    return;
                }
            }
            jet::Fail(jet::kErrItemNotFound);
        });
    }

private:
    StatePtr state_;
    CursorPtr cursor_;
    std::vector<ComPtr<Field>> items_;
};

// Wraps one cursor for COM callers. Moves and edits go through Do, and BOF and EOF through Read;
// both refuse a closed recordset and turn exceptions into HRESULTs. Fields objects share the
// cursor but don't point back here, so no reference cycle arises.
class RecordsetObject : public Recordset, public RefCounted {
public:
    RecordsetObject(StatePtr state, CursorPtr cursor, Database* parent, bool readOnly)
        : state_(std::move(state)), cursor_(std::move(cursor)), parent_(parent), readOnly_(readOnly) {}
    ~RecordsetObject() override = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == *state_->version->recordset) {
            *ppv = static_cast<Recordset*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    COM_NO_LATE_BINDING

    HRESULT get_Name(BSTR* p) override { return *p = Bstr(cursor_->Name()), S_OK; }
    HRESULT get_Fields(Fields** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Recordset", [&] {
            if (closed_) jet::Fail(jet::kErrObjectInvalid);
            // Made at the first request and then kept, so repeated calls return the same
            // collection and the Field pointers in it stay valid while the recordset lives.
            if (!fields_) fields_ = ComPtr<Fields>::Adopt(new FieldsObject(state_, cursor_));
            *pp = fields_.Get();
            (*pp)->AddRef();
        });
    }
    // Works after Close as well, and a recordset without a parent gives null with S_OK.
    HRESULT get_Parent(Database** pp) override {
        *pp = parent_.Get();
        if (*pp) (*pp)->AddRef();
        return S_OK;
    }
    HRESULT get_BOF(VARIANT_BOOL* p) override { return Read(p, [&] { return cursor_->Bof(); }); }
    HRESULT get_EOF(VARIANT_BOOL* p) override { return Read(p, [&] { return cursor_->Eof(); }); }
    HRESULT get_RecordCount(LONG* p) override {
        *p = 0;
        return Guard(state_, "DAO.Recordset", [&] {
            Open();
            *p = static_cast<LONG>(cursor_->RecordCount());
        });
    }
    HRESULT get_EditMode(short* p) override { return *p = static_cast<short>(cursor_->EditMode()), S_OK; }
    HRESULT get_Bookmark(SAFEARRAY** pp) override {
        *pp = nullptr;
        return Guard(state_, "DAO.Recordset", [&] {
            Open();
            *pp = BookmarkArray(cursor_->Bookmark());
        });
    }
    HRESULT put_Bookmark(SAFEARRAY** pp) override {
        return Guard(state_, "DAO.Recordset", [&] {
            Open();
            SAFEARRAY* psa = pp ? *pp : nullptr;
            // A missing array is a conversion error, while an array of the wrong shape is an
            // invalid bookmark.
            if (psa == nullptr) jet::Fail(jet::kErrConversion);
            // Accepts just the shape BookmarkArray makes: one dimension of four one-byte elements.
            // This must come before the copy, which reads four bytes unconditionally.
            if (psa->cDims != 1 || psa->cbElements != 1 || psa->rgsabound[0].cElements != 4)
                jet::Fail(jet::kErrInvalidBookmark);
            uint32_t mark;
            // Copies the bytes in the machine's own order, the reverse of BookmarkArray, without
            // assuming that the data is aligned for a 32-bit read.
            std::memcpy(&mark, psa->pvData, 4);
            cursor_->SetBookmark(mark);
        });
    }
    // A null array with S_OK means that the cursor has no last modified record.
    HRESULT get_LastModified(SAFEARRAY** pp) override {
        *pp = cursor_->HasLastModified() ? BookmarkArray(cursor_->LastModified()) : nullptr;
        return S_OK;
    }
    HRESULT MoveFirst() override { return Do([&] { cursor_->MoveFirst(); }); }
    HRESULT MoveLast() override { return Do([&] { cursor_->MoveLast(); }); }
    HRESULT MoveNext() override { return Do([&] { cursor_->MoveNext(); }); }
    HRESULT MovePrevious() override { return Do([&] { cursor_->MovePrevious(); }); }
    HRESULT AddNew() override {
        return Do([&] {
            // A read-only recordset is refused where an edit starts, here and in Edit; Update has
            // no such check.
            if (readOnly_) jet::Fail(jet::kErrReadOnly);
            cursor_->AddNew();
        });
    }
    HRESULT Edit() override {
        return Do([&] {
            if (readOnly_) jet::Fail(jet::kErrReadOnly);
            cursor_->Edit();
        });
    }
    HRESULT Update() override { return Do([&] { cursor_->Update(); }); }
    HRESULT CancelUpdate() override { return Do([&] { cursor_->CancelUpdate(); }); }
    HRESULT Delete() override {
        return Do([&] {
            // Needs its own check, because deleting doesn't pass through Edit.
            if (readOnly_) jet::Fail(jet::kErrReadOnly);
            cursor_->Delete();
        });
    }
    // The replacement query argument is ignored; the cursor runs its existing source again.
    HRESULT Requery(VARIANT) override { return Do([&] { cursor_->Requery(); }); }
    HRESULT Close() override {
        return Guard(state_, "DAO.Recordset", [&] {
            Open();
            // Set before the cursor closes, so the recordset counts as closed even if that step
            // throws. A second Close fails with kErrObjectInvalid.
            closed_ = true;
            cursor_->Close();
        });
    }

private:
    // Opens nothing: it throws if the recordset was closed. Call it only inside Guard, or the
    // exception would cross the COM boundary.
    void Open() {
        if (closed_) jet::Fail(jet::kErrObjectInvalid);
    }
    // Checks and acts within one Guard, so a closed recordset never reaches the cursor through
    // here.
    template <class F>
    HRESULT Do(F f) {
        return Guard(state_, "DAO.Recordset", [&] {
            Open();
            f();
        });
    }
    // Presets the result to false. Callers must look at the HRESULT, since false is also what a
    // failed call leaves.
    template <class F>
    HRESULT Read(VARIANT_BOOL* p, F f) {
        *p = VARIANT_FALSE;
        return Guard(state_, "DAO.Recordset", [&] {
            Open();
            *p = f() ? VARIANT_TRUE : VARIANT_FALSE;
        });
    }
    // Packs the 32-bit mark into a new four-byte array that the caller must destroy. Inside Guard,
    // the bad_alloc becomes E_OUTOFMEMORY.
    static SAFEARRAY* BookmarkArray(uint32_t mark) {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
        if (psa == nullptr) throw std::bad_alloc();
        std::memcpy(psa->pvData, &mark, 4);
        return psa;
    }

    StatePtr state_;
    CursorPtr cursor_;
    ComPtr<Database> parent_;
    ComPtr<Fields> fields_;
    bool readOnly_;
    bool closed_ = false;
};

}  // namespace

// Runs outside Guard, so errors from OpenCursor leave as exceptions and the caller must supply the
// Guard. The result carries one reference for the caller.
Recordset* NewRecordset(const StatePtr& state, std::shared_ptr<jet::Database> db, Database* parent,
                        const std::string& source, bool readOnly) {
    auto cursor = db->OpenCursor(source);
    return new RecordsetObject(state, std::move(cursor), parent, readOnly);
}

}  // namespace dao
