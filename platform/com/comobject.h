// Helpers for implementing COM objects: the reference count and the usual
// QueryInterface table, and a smart pointer that releases what it holds.
#pragma once

#include <initializer_list>
#include <utility>

#include "platform/com/unknwn.h"

// Holds one reference on an interface; Release on destruction.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference that the caller already owns.
    static ComPtr Adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() {
        if (p_) {
            T* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and exposes the slot.
    T** Receive() {
        Reset();
        return &p_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    // Gives up the reference to the caller.
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_ = nullptr;
};

// Releases what p holds, if anything, and leaves it null.
template <class T>
void ReleaseAndNull(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// A QueryInterface body: self (as interface I) with a reference when riid is
// one of iids, else E_NOINTERFACE and a null *ppv.
template <class I>
HRESULT AnswerInterface(I* self, REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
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

// A single-threaded reference count that deletes the object at zero.
class RefCounted {
public:
    virtual ~RefCounted() = default;
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl() {
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

private:
    ULONG refs_ = 1;
};

// The IUnknown members of an object whose primary interface is I, for a
// class that derives from RefCounted. The object starts with one reference.
#define COM_REFCOUNT_MEMBERS                               \
    ULONG AddRef() override { return AddRefImpl(); }       \
    ULONG Release() override { return ReleaseImpl(); }

// IDispatch members for objects that offer vtable access only.
#define COM_NO_LATE_BINDING                                                           \
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {                                \
        if (pctinfo) *pctinfo = 0;                                                    \
        return S_OK;                                                                  \
    }                                                                                 \
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {                   \
        if (ppTInfo) *ppTInfo = nullptr;                                              \
        return E_NOTIMPL;                                                             \
    }                                                                                 \
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {          \
        return DISP_E_UNKNOWNNAME;                                                    \
    }                                                                                 \
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, tagVARIANT*, EXCEPINFO*,  \
                   UINT*) override {                                                  \
        return DISP_E_MEMBERNOTFOUND;                                                 \
    }

// A class object whose CreateInstance makes each object with a creator
// function (which hands over one reference).
template <class Create>
class FunctionClassFactory : public IClassFactory, public RefCounted {
public:
    explicit FunctionClassFactory(Create create) : create_(std::move(create)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    COM_REFCOUNT_MEMBERS
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* object = create_();
        if (object == nullptr) return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Create create_;
};
