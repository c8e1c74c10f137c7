// The application object, the command line and the message box.
//
// A program defines exactly one global object derived from CWinApp and
// links the framework's main (tw_appmain). The framework names the
// application after the executable's file name without extension, calls
// InitInstance and, as there is no message loop on this platform, ends the
// process when InitInstance returns: with exit code 0 when it returned
// FALSE, and with ExitInstance's result after Run otherwise.
#pragma once

#include "platform/framework/afxobj.h"
#include "platform/framework/afxstr.h"

class CCommandLineInfo : public CObject {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };

    CCommandLineInfo() = default;
    ~CCommandLineInfo() override = default;

    // Called for each argument after the program name. bFlag is TRUE when the
    // argument began with "-", which is then removed; bLast marks the last.
    virtual void ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    CString m_strFileName;
};

class CWinApp : public CObject {
public:
    // lpszAppName null: the application takes the executable's name.
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    // Hands every argument after the program name to rCmdInfo.ParseParam.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);

    LPCSTR m_pszAppName;
    LPCSTR m_pszExeName;

protected:
    // The window look of the original platform; nothing to do here.
    BOOL Enable3dControlsStatic() { return TRUE; }

private:
    CString m_strAppName;
    CString m_strExeName;
    friend int AfxWinMain(int argc, char** argv);
};

// The one application object, or nullptr when the program has none.
CWinApp* AfxGetApp();

// Containers for embedded controls do not exist here; a no-op.
void AfxEnableControlContainer(void* pOccManager = nullptr);

// Writes the caption (the application's name) and the text to standard
// error; on a graphical display (DISPLAY or WAYLAND_DISPLAY) it also shows
// them in a modal dialog with an OK button and returns when OK is pressed
// (message_dialog.h). Returns IDOK. Without a display nothing waits.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = UINT(-1));

// The framework's entry point, called by the main of tw_appmain.
int AfxWinMain(int argc, char** argv);
