// RecordsetException: the one exception type of the recordset library.
//
// It is built from an engine's error list (the engine's error numbers and
// texts pass through unchanged); library checks then set their own code.
// It is always allocated on the heap and thrown by pointer; whoever catches
// it for good disposes of it with Delete().
#pragma once

#include "platform/framework/afxobj.h"
#include "platform/framework/afxstr.h"

// The library's own error codes.
#define RSERR_NO_ERROR_TEXT 1001      // the engine supplied no description
#define RSERR_NO_ENGINE 1002          // the DAO DBEngine cannot be created
#define RSERR_NOT_OPEN 1003           // no database or record source is open
#define RSERR_BAD_PARAMETER 1004      // missing or unfit argument
#define RSERR_CONVERSION 1005         // a field value cannot be converted
#define RSERR_BAD_FIELD_NAME 1006     // a field name not in the catalogue
#define RSERR_NO_ADO_CONNECTION 1011  // ADO's objects cannot be created
#define RSERR_NO_SCHEMA 1012          // the ADO provider has no schema rowset

class RecordsetImpl;

class RecordsetException : public CException {
    DECLARE_DYNCREATE(RecordsetException)
public:
    // Empty texts; for creation by class name.
    RecordsetException();
    // Gathers the engine's current error list (engine may be null): the
    // descriptions of all entries in list order, the other fields from
    // entry 0. No description at all gives code 1001.
    explicit RecordsetException(RecordsetImpl* pEngine);
    ~RecordsetException() override;

    LONG m_lErrorCode;
    CString m_strSource;
    CString m_strDescription;
    CString m_strHelpFile;
    LONG m_lHelpContext;
};

// The text to show for a caught exception: its description when it has
// one, else the string resource of its code.
CString GetRecordsetErrorText(RecordsetException* pException);
