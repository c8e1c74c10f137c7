/*
 * Lets callers with ANSI texts list, check and create database files, and read or hide parts of
 * connect strings. Arguments mostly go to the jet and ado helpers as UTF-8, and the results return
 * to the ANSI code page. Listing and checking turn a jet::JetError into a RecordsetException,
 * while creation borrows the DAO engine of a temporary Recordset.
 */
#include "recordset/database_files.h"

#include <string>
#include <vector>

#include "platform/ado/connection_string.h"
#include "platform/codepage/codepage.h"
#include "platform/jet/seam/engine.h"
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/recordset.h"
#include "recordset/text_forms.h"

namespace {

// The engine's error as the library's exception: its number and texts.
[[noreturn]] void ThrowEngineError(const jet::JetError& e) {
    // Thrown as a heap pointer, the form in which the library's handlers catch it; the handler
    // that ends the exception releases it with Delete().
    auto* error = new RecordsetException;
    error->m_lErrorCode = e.Number();
    error->m_strSource = Utf8ToAnsi(e.Source()).c_str();
    error->m_strDescription = Utf8ToAnsi(e.Description()).c_str();
    throw error;
}

void AppendAnsi(const std::vector<std::string>& utf8, CStringArray& out) {
    for (const std::string& text : utf8) out.Add(CString(Utf8ToAnsi(text).c_str()));
}

std::string Utf8OrEmpty(LPCTSTR text) { return text ? ConvertAnsiToUtf8(text) : std::string(); }

}  // namespace

void GetDatabaseFiles(LPCTSTR lpszDatabase, CStringArray& arrFiles, LPCTSTR lpszPassword) {
    // Filled inside the try and appended only after it, so an engine error leaves arrFiles as the
    // caller passed it.
    std::vector<std::string> files;
    try {
        files = jet::Database::FilesOf(Utf8OrEmpty(lpszDatabase), Utf8OrEmpty(lpszPassword));
    } catch (const jet::JetError& e) {
        ThrowEngineError(e);
    }
    AppendAnsi(files, arrFiles);
}

void GetDatabaseLockFiles(LPCTSTR lpszDatabase, CStringArray& arrFiles) {
    AppendAnsi(jet::Database::LockFilesOf(Utf8OrEmpty(lpszDatabase)), arrFiles);
}

void CheckDatabaseFile(LPCTSTR lpszDatabase, CStringArray& arrProblems, LPCTSTR lpszPassword) {
    std::vector<std::string> problems;
    try {
        problems = jet::Database::CheckFile(Utf8OrEmpty(lpszDatabase), Utf8OrEmpty(lpszPassword));
    } catch (const jet::JetError& e) {
        ThrowEngineError(e);
    }
    AppendAnsi(problems, arrProblems);
}

void CreateDatabaseFile(LPCTSTR lpszPath, int nEngineType) {
    // The local owner deletes the engine on return and on a throw alike. An ADO or unknown type
    // builds the ADO engine, which the cast below turns into null.
    Recordset owner(nEngineType);
    auto* dao = dynamic_cast<DaoRecordsetImpl*>(owner.m_pEngine);
    if (dao == nullptr) {
        auto* error = new RecordsetException;
        error->m_lErrorCode = RSERR_BAD_PARAMETER;
        error->m_strDescription = "New database files are made through DAO only.";
        throw error;
    }
    dao->CreateDatabase(lpszPath);
}

CString GetConnectDatabase(LPCTSTR lpszConnect) {
    std::string connect = Utf8OrEmpty(lpszConnect);
    std::string database = jet::ParseConnect(connect).database;
    if (database.empty()) {
        ado::ConnectionString parsed;
        std::string error;
        // A text that does not parse leaves database empty and its error text is dropped, so the
        // caller gets the same empty result as for a string that names no database.
        if (parsed.Parse(connect, &error)) database = parsed.Get("Data Source");
    }
    return CString(Utf8ToAnsi(database).c_str());
}

CString GetConnectPassword(LPCTSTR lpszConnect, int nEngineType) {
    std::string connect = Utf8OrEmpty(lpszConnect);
    std::string password;
    // The type alone picks the syntax, whereas GetConnectDatabase tries both. Any value but the
    // three DAO types is read as ADO, matching the default case of Recordset's constructor.
    if (nEngineType == RS_ENGINE_DAO35 || nEngineType == RS_ENGINE_DAO30 || nEngineType == RS_ENGINE_DAO36) {
        password = jet::ParseConnect(connect).password;
    } else {
        ado::ConnectionString parsed;
        std::string error;
        if (parsed.Parse(connect, &error)) password = parsed.Get("Jet OLEDB:Database Password");
    }
    return CString(Utf8ToAnsi(password).c_str());
}

// The items' separators, "=" and the quotes are ASCII characters that no
// character of the ANSI code pages holds as its second byte, so the text
// is read as it is, bytes that are not valid characters included.
CString HideConnectPasswords(LPCTSTR lpszText) {
    return CString(jet::HidePasswords(lpszText ? lpszText : "").c_str());
}
