/*
 * The work is done in InitInstance: the parsed parameters give the database to open and the
 * Connect text, and one Recordset engine re-points the tables in turn until the first exception.
 */
#include "app/link_refresh_app.h"

#include "app/param_command_line_info.h"
#include "platform/codepage/codepage.h"
#include "platform/com/objbase.h"
#include "recordset/recordset.h"

const char* const kLinkedTables[6] = {
    "社員",      // employees
    "受注",      // orders received
    "受注明細",  // order lines
    "商品",      // products
    "商品区分",  // product classes
    "得意先",    // customers
};

LinkRefreshApp::LinkRefreshApp() : CWinApp(nullptr) {}

BOOL LinkRefreshApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    OleInitialize(nullptr);

    ParamCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (cmdInfo.m_arrParams.GetSize() < 2) {
        AfxMessageBox("Parameter Error !!", MB_OK, 0);
        return FALSE;
    }

    Recordset recordset(RS_ENGINE_DAO36);
    try {
        recordset.m_pEngine->Open(cmdInfo.m_arrParams[0], "");
        // A second parameter of back.mdb gives the Connect text ;Database=back.mdb.
        CString connect = CString(";Database=") + cmdInfo.m_arrParams[1];
        for (const char* table : kLinkedTables)
            recordset.m_pEngine->RefreshLink(CString(Utf8ToAnsi(table)), connect, "");
    } catch (RecordsetException* e) {
        AfxMessageBox(GetRecordsetErrorText(e), MB_OK, 0);
        e->Delete();
    }
    // FALSE keeps CWinApp from entering its message loop, so the process ends after success as
    // after failure.
    return FALSE;
}

LinkRefreshApp theApp;
