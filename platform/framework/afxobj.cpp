/*
 * Implements the run-time class registry and the exception classes built on it. Each class record
 * is pushed onto a linked list during static initialisation, and lookup by name walks that list,
 * while type tests walk the separate chain of base-class pointers. Exceptions are allocated with
 * new and thrown as pointers, so a handler can test their type through the same records and must
 * then release them.
 */
#include "platform/framework/afxobj.h"

#include <cerrno>
#include <cstring>

#include "platform/framework/afxwin.h"

namespace {

// The head is a function-local static, so it is ready whichever translation unit registers first.
CRuntimeClass*& FirstClass() {
    static CRuntimeClass* first = nullptr;
    return first;
}

// Truncates to fit and terminates the result: with size 5, "Out of memory." becomes "Out " plus
// the NUL. A null or zero-sized buffer is left alone.
void CopyText(const CString& text, LPTSTR buffer, UINT size) {
    if (buffer == nullptr || size == 0) return;
    size_t n = static_cast<size_t>(text.GetLength());
    if (n >= size) n = size - 1;
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = 0;
}

}  // namespace

// The null base pointer ends every IsDerivedFrom walk that finds no match.
CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr};
static AFX_CLASSINIT _init_CObject(&CObject::classCObject);

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass) {
    // New classes go to the front, so if two share a name, FromName finds the one registered last.
    pNewClass->m_pNextClass = FirstClass();
    FirstClass() = pNewClass;
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    // Starts at this class itself, so a class counts as derived from itself.
    for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
        if (p == pBaseClass) return TRUE;
    return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
    if (lpszClassName == nullptr) return nullptr;
    for (CRuntimeClass* p = FirstClass(); p; p = p->m_pNextClass)
        if (std::strcmp(p->m_lpszClassName, lpszClassName) == 0) return p;
    return nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCSTR lpszClassName) {
    const CRuntimeClass* p = FromName(lpszClassName);
    return p ? p->CreateObject() : nullptr;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    // GetRuntimeClass is virtual, so the test uses the object's actual class, not the pointer's
    // static type.
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

// These records have no creator function, so the classes can be found by name but CreateObject
// returns null for them.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

void CException::Delete() {
    // The object may be gone after this call. One that was not made with new must have
    // m_bAutoDelete set to FALSE beforehand.
    if (m_bAutoDelete > 0) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext) *pnHelpContext = 0;
    if (lpszError && nMaxError) *lpszError = 0;
    return FALSE;
}

int CException::ReportError(UINT nType, UINT nMessageID) {
    char text[512];
    CString message;
    // The exception's own text wins; the string resource is loaded only when there is none, and
    // the fixed sentence is the last resort.
    if (GetErrorMessage(text, sizeof text)) message = text;
    else if (nMessageID == 0 || !message.LoadString(nMessageID)) message = "No error message is available.";
    return AfxMessageBox(message, nType);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext) *pnHelpContext = 0;
    CopyText("Out of memory.", lpszError, nMaxError);
    return TRUE;
}

// Several errno values share one cause, so the exact error survives only in m_lOsError. Unlisted
// values, including the default -1, become genericException.
int CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
        case 0: return none;
        case ENOENT: return fileNotFound;
        case ENOTDIR: case ENAMETOOLONG: case ELOOP: return badPath;
        case EMFILE: case ENFILE: return tooManyOpenFiles;
        case EACCES: case EPERM: case EROFS: case EISDIR: return accessDenied;
        case EBADF: return invalidFile;
        case ESPIPE: return badSeek;
        case EIO: return hardIO;
        case EBUSY: case ETXTBSY: return sharingViolation;
        case EAGAIN: return lockViolation;
        case ENOSPC: case EDQUOT: case EFBIG: return diskFull;
        default: return genericException;
    }
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext) *pnHelpContext = 0;
    CString text;
    // Only positive values are errno codes; the default -1 gives "file error" instead of a system
    // text.
    const char* reason = m_lOsError > 0 ? std::strerror(m_lOsError) : "file error";
    if (m_strFileName.IsEmpty()) text = reason;
    else text.Format("%s: %s", m_strFileName.GetString(), reason);
    CopyText(text, lpszError, nMaxError);
    return TRUE;
}

void AfxThrowMemoryException() { throw new CMemoryException; }

void AfxThrowFileException(int cause, LONG lOsError, LPCSTR lpszFileName) {
    throw new CFileException(cause, lOsError, lpszFileName);
}
