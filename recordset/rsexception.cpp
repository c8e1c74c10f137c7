/*
 * Turns an engine's error list into one exception object, and a caught exception into text to
 * show. The constructor runs through the list and settles the code; the text function then looks
 * at the description first and the code second.
 */
#include "recordset/rsexception.h"

#include "recordset/recordset_impl.h"
#include "resources/resource.h"

IMPLEMENT_DYNCREATE(RecordsetException, CException)

RecordsetException::RecordsetException()
    : CException(TRUE), m_lErrorCode(0), m_lHelpContext(0) {}

RecordsetException::RecordsetException(RecordsetImpl* pEngine)
    : CException(TRUE), m_lErrorCode(0), m_lHelpContext(0) {
    if (pEngine != nullptr) {
        // Walk the list backwards, prepending: descriptions end up in list
        // order and the other outputs hold what entry 0 reported.
        int count = pEngine->GetErrorCount();
        for (int i = count - 1; i >= 0; --i) {
            CString description;
            pEngine->GetError(i, &m_lErrorCode, &m_strSource, &description, &m_strHelpFile,
                              &m_lHelpContext);
            // With descriptions "A" and "B", the pass for i = 1 leaves "B" and the pass for i = 0
            // leaves "AB"; no separator goes between them.
            m_strDescription = description + m_strDescription;
        }
    }
    // Also reached with a null engine or an empty list. Any number the entries gave is replaced,
    // while source and help file stay as read.
    if (m_strDescription.IsEmpty()) {
        m_lErrorCode = RSERR_NO_ERROR_TEXT;
        m_lHelpContext = 0;
    }
}

RecordsetException::~RecordsetException() = default;

CString GetRecordsetErrorText(RecordsetException* e) {
    // The code matters only without a description; 1001 has no case of its own and gets the
    // default text.
    if (!e->m_strDescription.IsEmpty()) return e->m_strDescription;
    UINT id;
    switch (e->m_lErrorCode) {
        case RSERR_NO_ENGINE: id = IDS_RS_NO_ENGINE; break;
        case RSERR_NOT_OPEN: id = IDS_RS_NOT_OPEN; break;
        case RSERR_BAD_PARAMETER: id = IDS_RS_BAD_PARAMETER; break;
        case RSERR_CONVERSION: id = IDS_RS_CONVERSION; break;
        case RSERR_BAD_FIELD_NAME: id = IDS_RS_BAD_FIELD_NAME; break;
        case RSERR_NO_ADO_CONNECTION: id = IDS_RS_NO_ADO_CONNECTION; break;
        case RSERR_NO_SCHEMA: id = IDS_RS_NO_SCHEMA; break;
        default: id = IDS_RS_UNEXPECTED; break;
    }
    CString text;
    text.LoadString(id);  // empty when the resource is missing
    return text;
}
