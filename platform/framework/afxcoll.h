// The framework's growable arrays: CStringArray, CWordArray, CDWordArray
// and CPtrArray (which holds pointers at their full width).
#pragma once

#include <vector>

#include "platform/framework/afxobj.h"
#include "platform/framework/afxstr.h"

// Puts a signed-index array interface over a single std::vector that owns the elements. ARG_TYPE
// sets how a value is passed in, so the word and pointer arrays take it directly and the string
// array takes a reference. Indexes reach the vector unchecked, so callers must stay within 0 to
// GetUpperBound(). CObject deletes copying, which leaves Copy and Append to duplicate contents.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    BOOL IsEmpty() const { return m_data.empty(); }
    // Shrinking drops the tail; growing adds value-initialised elements, such as 0 for WORD or
    // null for void*.
    void SetSize(INT_PTR nNewSize) { m_data.resize(static_cast<size_t>(nNewSize)); }
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR i) const { return m_data[static_cast<size_t>(i)]; }
    TYPE& ElementAt(INT_PTR i) { return m_data[static_cast<size_t>(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE v) { m_data[static_cast<size_t>(i)] = v; }
    const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
    TYPE& operator[](INT_PTR i) { return ElementAt(i); }
    const TYPE* GetData() const { return m_data.data(); }
    TYPE* GetData() { return m_data.data(); }

    // Appends and returns the new element's index.
    INT_PTR Add(ARG_TYPE v) {
        m_data.push_back(v);
        return GetSize() - 1;
    }
    // Returns the index of the first appended element, 3 for an array that held three. src must be
    // another array, because insert may not read from the vector it grows.
    INT_PTR Append(const CArray& src) {
        INT_PTR old = GetSize();
        m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end());
        return old;
    }
    void Copy(const CArray& src) { m_data = src.m_data; }
    // i may equal GetSize(), which appends, but may not lie beyond it.
    void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR nCount = 1) {
        m_data.insert(m_data.begin() + i, static_cast<size_t>(nCount), v);
    }
    void RemoveAt(INT_PTR i, INT_PTR nCount = 1) {
        m_data.erase(m_data.begin() + i, m_data.begin() + i + nCount);
    }
    void Reserve(INT_PTR n) { m_data.reserve(static_cast<size_t>(n)); }

private:
    std::vector<TYPE> m_data;
};

class CStringArray : public CArray<CString, const CString&> {};
class CWordArray : public CArray<WORD, WORD> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CPtrArray : public CArray<void*, void*> {};
