// SAFEARRAY: a descriptor with its bounds, followed in memory by nothing
// else; the element type is kept in a hidden word just before it.
#include <cstdlib>
#include <cstring>

#include "platform/oleaut/oleauto.h"

namespace {

// Sixteen bytes in front of the descriptor, 2 for the type and 14 of padding. The descriptor and
// this header form one allocation.
struct Header {
    VARTYPE vt;
    USHORT pad[7];  // keeps the descriptor 16-byte aligned
};

// Steps back one Header. Valid only for arrays from SafeArrayCreate, as other descriptors have no
// such word before them.
Header* HeaderOf(SAFEARRAY* psa) { return reinterpret_cast<Header*>(psa) - 1; }

// Bytes per element; 0 marks a type that cannot be stored, which SafeArrayCreate turns into a null
// result.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
        case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
        case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
        case VT_VARIANT: return sizeof(VARIANT);
        case VT_DECIMAL: return sizeof(DECIMAL);
        default: return 0;
    }
}

USHORT FeaturesFor(VARTYPE vt) {
    USHORT f = FADF_HAVEVARTYPE;
    if (vt == VT_BSTR) f |= FADF_BSTR;
    if (vt == VT_UNKNOWN) f |= FADF_UNKNOWN;
    if (vt == VT_DISPATCH) f |= FADF_DISPATCH;
    if (vt == VT_VARIANT) f |= FADF_VARIANT;
    return f;
}

// Product of the dimension sizes, so one empty dimension makes the whole array empty.
size_t ElementCount(const SAFEARRAY* psa) {
    size_t n = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
    return n;
}

// Frees what the elements own, leaving the storage itself.
void ClearElements(SAFEARRAY* psa) {
    // Plain element types match none of the branches below and need no work.
    if (psa->pvData == nullptr) return;
    size_t n = ElementCount(psa);
    if (psa->fFeatures & FADF_BSTR) {
        BSTR* p = static_cast<BSTR*>(psa->pvData);
        for (size_t i = 0; i < n; ++i) SysFreeString(p[i]);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown** p = static_cast<IUnknown**>(psa->pvData);
        for (size_t i = 0; i < n; ++i)
            if (p[i]) p[i]->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* p = static_cast<VARIANT*>(psa->pvData);
        for (size_t i = 0; i < n; ++i) VariantClear(&p[i]);
    }
}

// Copies one element with ownership (string copy, new reference, deep copy).
HRESULT CopyElement(USHORT features, ULONG size, void* dst, const void* src) {
    // Treats dst as raw storage: what it held is overwritten, not released. Callers pass a fresh
    // slot or an output variable that owns nothing.
    if (features & FADF_BSTR) {
        BSTR s = *static_cast<BSTR const*>(src);
        // Copies by stored length rather than to the first zero, and keeps null as null.
        BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
        if (s && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(dst) = copy;
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p = *static_cast<IUnknown* const*>(src);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(dst) = p;
    } else if (features & FADF_VARIANT) {
        VARIANT* d = static_cast<VARIANT*>(dst);
        // VariantCopy frees its destination first, so dst must not hold leftover bytes by then.
        VariantInit(d);
        return VariantCopy(d, static_cast<const VARIANT*>(src));
    } else {
        std::memcpy(dst, src, size);
    }
    return S_OK;
}

// The element's address for the given indexes; indexes run in the order
// of the stored bounds.
HRESULT ElementAddress(SAFEARRAY* psa, const LONG* idx, void** out) {
    // The first stored dimension varies fastest. With stored counts 3 and 2 and indexes 1 and 1
    // above the lower bounds, the offset is 1 + 1 * 3 = 4 elements.
    size_t offset = 0, stride = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& b = psa->rgsabound[d];
        LONG rel = idx[d] - b.lLbound;
        // The lower bound is tested separately because a negative distance would turn into a large
        // unsigned number.
        if (idx[d] < b.lLbound || static_cast<ULONG>(rel) >= b.cElements) return DISP_E_BADINDEX;
        offset += static_cast<size_t>(rel) * stride;
        stride *= b.cElements;
    }
    *out = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

}  // namespace

// Makes two allocations: header with descriptor, and element storage. Returns null for no
// dimensions, no bounds, an unsupported type or lack of memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    ULONG size = ElementSize(vt);
    if (cDims == 0 || rgsabound == nullptr || size == 0) return nullptr;
    // SAFEARRAY already contains one bound, so only cDims - 1 more are added.
    size_t descSize = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    char* block = static_cast<char*>(std::calloc(1, sizeof(Header) + descSize));
    if (block == nullptr) return nullptr;
    reinterpret_cast<Header*>(block)->vt = vt;
    SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + sizeof(Header));
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FeaturesFor(vt);
    psa->cbElements = size;
    // Bounds are stored last dimension first, as OLE Automation stores them.
    for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = rgsabound[cDims - 1 - d];
    size_t count = ElementCount(psa);
    // Zeroed storage makes elements start as null strings, null pointers or VT_EMPTY variants, so
    // a partly filled array can be destroyed. An empty array still gets one element's space, which
    // keeps null as the sign of failure.
    psa->pvData = std::calloc(count ? count : 1, size);
    if (psa->pvData == nullptr) {
        // The allocation starts at block, not at psa, which lies 16 bytes inside it.
        std::free(block);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound = {cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

// Elements are released first, as that needs both the descriptor and the data; then the storage
// goes, and the descriptor last because it holds the pointer to it. A locked array is left
// unchanged.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    ClearElements(psa);
    std::free(psa->pvData);
    std::free(HeaderOf(psa));
    return S_OK;
}

// A null source is a success with a null result. The copy starts with no locks, whatever the
// source's count.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr) return S_OK;
    SAFEARRAYBOUND bounds[64] = {};
    // Keeps the loop below within the fixed bounds array.
    if (psa->cDims > 64) return E_INVALIDARG;
    // Turns the stored order back to the caller's order, since SafeArrayCreate reverses it again.
    // Without this the copy's dimensions would be swapped.
    for (USHORT d = 0; d < psa->cDims; ++d) bounds[d] = psa->rgsabound[psa->cDims - 1 - d];
    SAFEARRAY* copy = SafeArrayCreate(HeaderOf(psa)->vt, psa->cDims, bounds);
    if (copy == nullptr) return E_OUTOFMEMORY;
    size_t n = ElementCount(psa);
    // Both arrays share one layout, so elements can be copied in memory order without computing
    // indexes.
    for (size_t i = 0; i < n; ++i) {
        HRESULT hr = CopyElement(psa->fFeatures, psa->cbElements,
                                 static_cast<char*>(copy->pvData) + i * psa->cbElements,
                                 static_cast<char*>(psa->pvData) + i * psa->cbElements);
        if (FAILED(hr)) {
            // Elements not yet reached are still zero, so destroying the partial copy frees just
            // what was made.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
    *pvt = HeaderOf(psa)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
    // Dimensions count from 1 in the caller's order. With cDims 2, dimension 1 is stored at index
    // 1 and dimension 2 at index 0.
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // The sum below uses 64 bits so that a large count cannot overflow midway; an empty dimension
    // gives the lower bound minus 1.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(b.lLbound + static_cast<LONGLONG>(b.cElements) - 1);
    return S_OK;
}

// Locks are a plain count and nest; each needs its own unlock.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    // Refusing here stops the unsigned count from wrapping to a huge value that would block
    // destruction.
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
    // The lock keeps the returned pointer valid, since SafeArrayDestroy fails while it is held.
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
    void* addr;
    HRESULT hr = ElementAddress(psa, rgIndices, &addr);
    if (FAILED(hr)) return hr;
    // pv gets its own string, reference or variant copy, so it stays valid after the array is
    // destroyed.
    return CopyElement(psa->fFeatures, psa->cbElements, pv, addr);
}

// Stores a copy and releases what the slot held; the caller keeps ownership of pv.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
    void* addr;
    HRESULT hr = ElementAddress(psa, rgIndices, &addr);
    if (FAILED(hr)) return hr;
    if (psa->fFeatures & FADF_BSTR) {
        BSTR src = static_cast<BSTR>(pv);  // the BSTR itself is passed
        // Copied before the old string is freed, so running out of memory leaves the element as it
        // was, and storing an element's own string back works.
        BSTR copy = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
        if (src && !copy) return E_OUTOFMEMORY;
        SysFreeString(*static_cast<BSTR*>(addr));
        *static_cast<BSTR*>(addr) = copy;
        return S_OK;
    }
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* src = static_cast<IUnknown*>(pv);  // the pointer itself is passed
        // The new reference is taken before the old one is dropped; if both are the same object,
        // its count cannot reach zero in between.
        if (src) src->AddRef();
        IUnknown*& slot = *static_cast<IUnknown**>(addr);
        if (slot) slot->Release();
        slot = src;
        return S_OK;
    }
    if (psa->fFeatures & FADF_VARIANT) {
        // The slot is a valid variant from creation on, so VariantCopy can free its old content.
        return VariantCopy(static_cast<VARIANT*>(addr), static_cast<const VARIANT*>(pv));
    }
    std::memcpy(addr, pv, psa->cbElements);
    return S_OK;
}
