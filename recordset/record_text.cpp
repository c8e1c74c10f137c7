// Records as text: fixed-width and delimited lines, header lines, and the
// tab-separated transfer format.
//
// The transfer format gives back what it wrote: a value is quoted when it
// holds a TAB, LF or CR or begins with a double quote; a CR ends a line (with
// a following LF, the pair does); a quoted field without its closing quote
// is an error rather than the silent end of the text.
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "recordset/recordset_impl.h"

namespace {

const char* Safe(LPCTSTR s) { return s ? s : ""; }

inline size_t CharLength(const char* p, const char* end) { return AnsiCharLength(p, end); }

// The first TAB, CR or LF from p on, or end; dbcs when the code page has
// double-byte characters, whose second byte is never taken for one.
inline const char* FindDelimiter(const char* p, const char* end, bool dbcs) {
    if (!dbcs) {
        while (p < end && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        return p;
    }
    while (p < end && *p != '\t' && *p != '\r' && *p != '\n') p += CharLength(p, end);
    return p;
}

// A value longer than this is let go as soon as it is stored.
constexpr size_t kLongValue = 1 << 16;

// True when the value must be quoted in the transfer format. TAB, CR, LF
// and the quote lie below 0x40, where no trail byte of a double-byte
// character lies, so a byte search finds exactly what a walk by characters
// finds.
bool NeedsQuotes(const CString& value) {
    const char* p = value.GetString();
    size_t n = static_cast<size_t>(value.GetLength());
    if (n > 0 && *p == '"') return true;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\n' || c == '\t' || c == '\r') return true;
    }
    return false;
}

// Collects output and hands it to the file in large pieces.
class FileWriter {
public:
    explicit FileWriter(CFile* file) : file_(file) { buffer_.reserve(kChunk + 4096); }
    void Append(const char* p, size_t n) {
        buffer_.append(p, n);
        if (buffer_.size() >= kChunk) Flush();
    }
    void Append(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= kChunk) Flush();
    }
    // The buffer is emptied before the write, which may throw, and keeps
    // its room for the next piece.
    void Flush() {
        if (buffer_.empty()) return;
        size_t n = buffer_.size();
        writing_.swap(buffer_);
        buffer_.clear();
        file_->Write(writing_.data(), static_cast<UINT>(n));
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    CFile* file_;
    std::string buffer_;
    std::string writing_;
};

}  // namespace

// The range of GetRecordText and GetHeaderText: -1 means the first or last
// field; both ends must then lie inside the catalogue.
static bool ResolveRange(int count, bool firstMayDefault, int* first, int* last) {
    if (*first == -1) {
        if (!firstMayDefault) return false;
        *first = 0;
    }
    if (*last == -1) *last = count - 1;
    return *first >= 0 && *first < count && *last >= 0 && *last < count;
}

CString& RecordsetImpl::GetRecordText(CString& strOut, LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                                      LPCTSTR lpszTerminator, int nFirst, int nLast,
                                      BOOL bTrimmed) {
    RequireOpen();
    if (!ResolveRange(GetFieldCount(), true, &nFirst, &nLast)) ThrowCode(RSERR_BAD_PARAMETER);
    CString result(Safe(lpszPrefix));
    for (int i = nFirst; i <= nLast; ++i) {
        CString value;
        GetFieldValue(i, value);
        if (bTrimmed) {
            result += value.Left(TrimmedLength(value, value.GetLength()));
        } else {
            LONG size = GetFieldSize(i);
            if (size < 0) size = 0;
            std::string field(static_cast<size_t>(size), ' ');
            size_t n = std::min(static_cast<size_t>(value.GetLength()), field.size());
            std::memcpy(field.data(), value.GetString(), n);
            result.Str() += field;
        }
        if (i != nLast) result += Safe(lpszSeparator);
    }
    result += Safe(lpszTerminator);
    strOut = result;
    return strOut;
}

void RecordsetImpl::GetHeaderText(CString& strOut, LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                                  LPCTSTR lpszTerminator, int nFirst, int nLast, BOOL bTrimmed) {
    RequireOpen();
    if (!ResolveRange(static_cast<int>(m_arrFieldNames.GetSize()), true, &nFirst, &nLast))
        ThrowCode(RSERR_BAD_PARAMETER);
    CString result(Safe(lpszPrefix));
    for (int i = nFirst; i <= nLast; ++i) {
        const CString& name = m_arrFieldNames[i];
        if (bTrimmed) {
            result += name;
        } else {
            LONG size = static_cast<LONG>(m_arrFieldSizes[i]);
            if (size < 0) size = 0;
            std::string field(static_cast<size_t>(size), ' ');
            size_t n = std::min(static_cast<size_t>(name.GetLength()), field.size());
            std::memcpy(field.data(), name.GetString(), n);
            result.Str() += field;
        }
        if (i != nLast) result += Safe(lpszSeparator);
    }
    result += Safe(lpszTerminator);
    strOut = result;
}

void RecordsetImpl::SetRecordText(LPCTSTR lpszText, LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                                  LPCTSTR lpszTerminator, int nFirst, int nLast) {
    RequireOpen();
    if (!ResolveRange(GetFieldCount(), false, &nFirst, &nLast)) ThrowCode(RSERR_BAD_PARAMETER);
    const std::string text = Safe(lpszText);
    const std::string prefix = Safe(lpszPrefix);
    const std::string separator = Safe(lpszSeparator);
    const std::string terminator = Safe(lpszTerminator);
    if (text.compare(0, prefix.size(), prefix) != 0) ThrowCode(RSERR_BAD_PARAMETER);
    size_t pos = prefix.size();
    for (int i = nFirst; i <= nLast; ++i) {
        std::string piece;
        bool lastPiece = false;
        if (separator.empty()) {
            LONG size = GetFieldSize(i);
            size_t width = size > 0 ? static_cast<size_t>(size) : 0;
            // A text shorter than the widths gives what it holds.
            piece = pos < text.size() ? text.substr(pos, width) : std::string();
            pos = std::min(text.size(), pos + width);
        } else {
            size_t found = text.find(separator, pos);
            if (found != std::string::npos) {
                piece = text.substr(pos, found - pos);
                pos = found + separator.size();
            } else if (terminator.empty()) {
                piece = text.substr(pos);
                pos = text.size();
                lastPiece = true;
            } else {
                size_t term = text.find(terminator, pos);
                if (term == std::string::npos) break;  // this and later fields stay unchanged
                piece = text.substr(pos, term - pos);
                pos = term;
                lastPiece = true;
            }
        }
        int len = TrimmedLength(piece.c_str(), static_cast<int>(piece.size()));
        if (len > 0) SetFieldValue(i, CString(piece.substr(0, static_cast<size_t>(len))).GetString());
        if (lastPiece) break;
    }
    if (!terminator.empty() && text.compare(pos, terminator.size(), terminator) != 0)
        ThrowCode(RSERR_BAD_PARAMETER);
}

void RecordsetImpl::FixedToDelimitedText(LPCTSTR lpszFixedRecord, CString& strOut,
                                         LPCTSTR lpszPrefix, LPCTSTR lpszSeparator,
                                         LPCTSTR lpszTerminator, LPCTSTR lpszQuote, int nFirst,
                                         int nLast) {
    RequireOpen();
    const int count = static_cast<int>(m_arrFieldNames.GetSize());
    if (!ResolveRange(count, false, &nFirst, &nLast)) ThrowCode(RSERR_BAD_PARAMETER);
    const std::string fixed = Safe(lpszFixedRecord);
    const char q = Safe(lpszQuote)[0];
    std::string result = Safe(lpszPrefix);
    size_t offset = 0;
    for (int i = nFirst; i <= nLast; ++i) {
        LONG size = static_cast<LONG>(m_arrFieldSizes[i]);
        size_t width = size > 0 ? static_cast<size_t>(size) : 0;
        std::string piece = offset < fixed.size() ? fixed.substr(offset, width) : std::string();
        offset += width;
        if (q != 0) {
            for (size_t p = 0; p < piece.size();) {
                if (piece[p] == q) {
                    piece.insert(p + 1, 1, q);
                    p += 2;
                } else if (AnsiCharLength(piece.data() + p, piece.data() + piece.size()) == 2) {
                    p += 2;
                } else {
                    p += 1;
                }
            }
        }
        result += piece;
        if (i != count - 1) result += Safe(lpszSeparator);
    }
    result += Safe(lpszTerminator);
    strOut = CString(std::move(result));
}

void RecordsetImpl::WriteDelimitedText(CFile* pFile) {
    RequireOpen();
    try {
        MoveFirst();
    } catch (RecordsetException* e) {
        e->Delete();  // an empty record source simply yields no lines
    }
    FileWriter out(pFile);
    try {
        CString value;  // one buffer for every value
        while (!IsEOF()) {
            int n = GetFieldCount();
            for (int i = 0; i < n; ++i) {
                GetFieldValue(i, value);
                if (NeedsQuotes(value)) {
                    out.Append('"');
                    const char* p = value.GetString();
                    const char* end = p + value.GetLength();
                    while (p < end) {
                        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
                        if (q == nullptr) {
                            out.Append(p, static_cast<size_t>(end - p));
                            break;
                        }
                        out.Append(p, static_cast<size_t>(q - p + 1));
                        out.Append('"');  // every quote doubled
                        p = q + 1;
                    }
                    out.Append('"');
                } else {
                    out.Append(value.GetString(), static_cast<size_t>(value.GetLength()));
                }
                if (i < n - 1) out.Append('\t');
            }
            MoveNext();
            if (IsEOF()) break;
            out.Append("\r\n", 2);
        }
    } catch (RecordsetException*) {
        out.Flush();  // what was produced before the failure stays in the file
        throw;
    }
    out.Flush();
}

void RecordsetImpl::AppendDelimitedText(LPCTSTR lpszText) {
    RequireOpen();
    const char* text = Safe(lpszText);
    const char* end = text + std::strlen(text);
    if (text == end) return;
    BeginBulkAdd();
    try {
        AddDelimitedRecords(text, end);
    } catch (RecordsetException* e) {
        // The records added before the failure are kept; when even that
        // fails, that is the failure to report.
        try {
            EndBulkAdd();
        } catch (RecordsetException* kept) {
            e->Delete();
            throw kept;
        }
        throw;
    } catch (...) {
        try {
            EndBulkAdd();
        } catch (RecordsetException* kept) {
            kept->Delete();
        }
        throw;
    }
    EndBulkAdd();
}

void RecordsetImpl::AddDelimitedRecords(const char* text, const char* end) {
    const bool dbcs = ResolveCodePage(CP_ACP) != CP_UTF8;
    const int n = GetFieldCount();
    int col = 0;
    AddNew();
    const char* p = text;
    std::string value;  // one buffer for every value
    for (;;) {
        value.clear();
        const char* delim;
        if (*p == '"') {
            // Find the closing quote; a doubled quote is part of the value.
            const char* q = p + 1;
            const char* closing = nullptr;
            while (q < end) {
                if (*q == '"') {
                    if (q + 1 < end && q[1] == '"') {
                        q += 2;
                        continue;
                    }
                    closing = q;
                    break;
                }
                q += dbcs ? CharLength(q, end) : 1;
            }
            if (closing == nullptr) ThrowCode(RSERR_BAD_PARAMETER);
            delim = FindDelimiter(closing, end, dbcs);
            // The byte before the delimiter is taken to be the closing quote.
            value.reserve(static_cast<size_t>(delim - p));
            for (const char* r = p + 1; r < delim - 1; ++r) {
                value.push_back(*r);
                if (*r == '"' && r + 1 < delim - 1 && r[1] == '"') ++r;
            }
        } else {
            delim = FindDelimiter(p, end, dbcs);
            value.assign(p, static_cast<size_t>(delim - p));
        }
        if (!value.empty() && col < n) SetFieldValue(col, value.c_str());
        if (value.capacity() > kLongValue) std::string().swap(value);  // not held through Update
        if (delim >= end) {
            Update();
            BulkRecordAdded();
            return;
        }
        if (*delim == '\t') {
            ++col;
            p = delim + 1;
            continue;
        }
        Update();
        BulkRecordAdded();
        col = 0;
        p = delim + 1;
        if (*delim == '\r' && p < end && *p == '\n') ++p;
        if (p >= end) return;
        AddNew();
    }
}
