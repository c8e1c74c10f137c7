/*
 * Maps file operations onto POSIX calls on one descriptor, with m_bCloseOnDelete recording whether
 * this object must close it. Open sets both fields, reads and writes then share the kernel's file
 * position, and Close or Abort resets both. System failures are turned into exceptions through
 * errno, except that Open reports through its return value and Abort ignores them.
 */
#include "platform/framework/afxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(int hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {
    CFileException error;
    // A throw here skips the destructor, which loses nothing because a failed Open leaves no
    // descriptor behind.
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
    if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // An owned descriptor is closed before it is replaced; a wrapped one is merely forgotten once
    // the new open succeeds.
    if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
    m_strFileName = lpszFileName;
    int flags = O_CLOEXEC;
    // The low two bits choose the access mode: modeCreate | modeWrite is 0x1001, which gives 1 and
    // so O_WRONLY, then gains O_CREAT and O_TRUNC below. The share flags have no effect here.
    switch (nOpenFlags & 3) {
        case modeRead: flags |= O_RDONLY; break;
        case modeWrite: flags |= O_WRONLY; break;
        default: flags |= O_RDWR; break;
    }
    if (nOpenFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(nOpenFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    int fd;
    do {
        fd = ::open(lpszFileName ? lpszFileName : "", flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (pError) {
            pError->m_lOsError = errno;
            pError->m_cause = CFileException::OsErrorToException(errno);
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    m_hFile = fd;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

void CFile::ThrowLastError() const {
    // Saved first, since later calls may change errno.
    int err = errno;
    AfxThrowFileException(CFileException::OsErrorToException(err), err, m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (nCount == 0) return 0;
    ssize_t n;
    do {
        n = ::read(m_hFile, lpBuf, nCount);
    } while (n < 0 && errno == EINTR);
    if (n < 0) ThrowLastError();
    return static_cast<UINT>(n);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    const char* p = static_cast<const char*>(lpBuf);
    while (nCount > 0) {
        // The kernel may accept only part of the data: if 4 of 10 bytes go out, p moves on 4 and
        // the loop retries the other 6.
        ssize_t n = ::write(m_hFile, p, nCount);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowLastError();
        }
        // Without this, a write that makes no progress would loop forever.
        if (n == 0) AfxThrowFileException(CFileException::diskFull, ENOSPC, m_strFileName);
        p += n;
        nCount -= static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(m_hFile, static_cast<off_t>(lOff), whence);
    if (pos < 0) ThrowLastError();
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    struct stat st;
    if (::fstat(m_hFile, &st) != 0) ThrowLastError();
    return static_cast<ULONGLONG>(st.st_size);
}

ULONGLONG CFile::GetPosition() const {
    off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0) ThrowLastError();
    return static_cast<ULONGLONG>(pos);
}

void CFile::Flush() {
    // EINVAL comes from descriptors that cannot be synced, such as pipes, and is not treated as a
    // failure.
    if (m_hFile != hFileNull && ::fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS)
        ThrowLastError();
}

void CFile::Close() {
    int fd = m_hFile;
    bool owned = m_bCloseOnDelete;
    // Cleared before closing, so that if the close fails and throws, the destructor does not close
    // the same number again.
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    if (fd != hFileNull && owned && ::close(fd) != 0 && errno != EINTR) {
        int err = errno;
        AfxThrowFileException(CFileException::OsErrorToException(err), err, m_strFileName);
    }
}

void CFile::Abort() {
    if (m_hFile != hFileNull && m_bCloseOnDelete) ::close(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}
