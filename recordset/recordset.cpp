#include "recordset/recordset.h"

#include "platform/codepage/codepage.h"
#include "platform/jet/seam/engine.h"

#include "recordset/ado/ado_recordset_impl.h"
#include "recordset/dao/dao_recordset_impl.h"
#include "recordset/installed_engines.h"

Recordset::Recordset(int nEngineType) : m_pEngine(nullptr) {
    InstallEnginesOnce();
    RecordsetImpl* engine;
    switch (nEngineType) {
        case RS_ENGINE_DAO35:
            if (Dao35RecordsetImpl::IsAvailable()) engine = new Dao35RecordsetImpl;
            else engine = new Dao30RecordsetImpl;
            break;
        case RS_ENGINE_DAO30:
            if (Dao30RecordsetImpl::IsAvailable()) engine = new Dao30RecordsetImpl;
            else engine = new Dao35RecordsetImpl;
            break;
        case RS_ENGINE_DAO36:
            if (Dao36RecordsetImpl::IsAvailable()) engine = new Dao36RecordsetImpl;
            else if (Dao35RecordsetImpl::IsAvailable()) engine = new Dao35RecordsetImpl;
            else engine = new Dao30RecordsetImpl;
            break;
        default:
            engine = new AdoRecordsetImpl;
            break;
    }
    m_pEngine = engine;
}

Recordset::~Recordset() { delete m_pEngine; }

void GetDatabaseFiles(LPCTSTR lpszDatabase, CStringArray& arrFiles, LPCTSTR lpszPassword) {
    std::vector<std::string> files;
    try {
        files = jet::Database::FilesOf(WideToAnsi(AnsiToWide(lpszDatabase), CP_UTF8),
                                       lpszPassword ? WideToAnsi(AnsiToWide(lpszPassword), CP_UTF8) : std::string());
    } catch (const jet::JetError& e) {
        auto* error = new RecordsetException;
        error->m_lErrorCode = e.Number();
        error->m_strSource = Utf8ToAnsi(e.Source()).c_str();
        error->m_strDescription = Utf8ToAnsi(e.Description()).c_str();
        throw error;
    }
    for (const std::string& f : files) arrFiles.Add(CString(Utf8ToAnsi(f).c_str()));
}
