/*
 * Runs a program around its one application object. The CWinApp constructor registers the object
 * in g_app, so a global one is in place before main calls AfxWinMain. That function stores the
 * arguments, fills in the names and then calls InitInstance and Run. ParseCommandLine reads the
 * stored arguments, so it passes on nothing before AfxWinMain has begun.
 */
#include "platform/framework/afxwin.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/framework/message_dialog.h"

namespace {

CWinApp* g_app = nullptr;
int g_argc = 0;
char** g_argv = nullptr;

// The file name of a path without its directory and extension.
std::string BaseName(const char* path) {
    std::string s = path ? path : "";
    size_t slash = s.find_last_of('/');
    // The directory goes first, so that a dot in it, as in "/opt/v1.2/tool", is not taken for the
    // start of an extension.
    if (slash != std::string::npos) s.erase(0, slash + 1);
    size_t dot = s.find_last_of('.');
    // A dot in first place belongs to the name: ".tool" stays whole, while "a.tar.gz" loses only
    // ".gz".
    if (dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

}  // namespace

// The first non-empty plain argument becomes the file to open and later ones are ignored, as are
// flags not listed here.
void CCommandLineInfo::ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL) {
    if (bFlag) {
        if (std::strcmp(pszParam, "Embedding") == 0) m_bRunEmbedded = TRUE;
        else if (std::strcmp(pszParam, "Automation") == 0) m_bRunAutomated = TRUE;
        else if (std::strcmp(pszParam, "nologo") == 0) m_bShowSplash = FALSE;
    } else if (m_strFileName.IsEmpty()) {
        m_strFileName = pszParam;
        m_nShellCommand = FileOpen;
    }
}

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(nullptr), m_pszExeName(nullptr) {
    if (lpszAppName) {
        // m_pszAppName points into this member's buffer, so the member is filled first and must
        // not change afterwards without the pointer being set again.
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName;
    }
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::Run() { return ExitInstance(); }
int CWinApp::ExitInstance() { return 0; }

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    for (int i = 1; i < g_argc; ++i) {
        const char* param = g_argv[i];
        // "/" begins absolute paths here, so only "-" marks a flag.
        BOOL bFlag = param[0] == '-';
        if (bFlag) ++param;
        rCmdInfo.ParseParam(param, bFlag, i == g_argc - 1);
    }
}

CWinApp* AfxGetApp() { return g_app; }

void AfxEnableControlContainer(void*) {}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT) {
    std::string caption;
    if (g_app && g_app->m_pszAppName) caption = g_app->m_pszAppName;
    else caption = BaseName(program_invocation_name);
    const char* text = lpszText ? lpszText : "";
    // A box that asks for no icon gets the framework's own: the warning
    // sign for an OK box, the question mark for a yes/no box.
    if ((nType & MB_ICONMASK) == 0) {
        const UINT type = nType & MB_TYPEMASK;
        nType |= (type == MB_YESNO || type == MB_YESNOCANCEL) ? MB_ICONQUESTION : MB_ICONEXCLAMATION;
    }
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text);
    std::fflush(stderr);
    // The dialog takes UTF-8, so both strings go there from the ANSI code page by way of UTF-16.
    // Standard error above gets the unconverted bytes.
    ShowMessageDialog(WideToAnsi(AnsiToWide(caption), CP_UTF8), WideToAnsi(AnsiToWide(text), CP_UTF8),
                      nType);
    return IDOK;
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType, nIDHelp);
}

int AfxWinMain(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        std::fprintf(stderr, "no application object\n");
        return 1;
    }
    app->m_strExeName = CString(BaseName(argc > 0 ? argv[0] : ""));
    app->m_pszExeName = app->m_strExeName;
    // A name given to the constructor wins over the executable's. Both names are set before
    // InitInstance, which may already use them.
    if (app->m_pszAppName == nullptr) {
        app->m_strAppName = app->m_strExeName;
        app->m_pszAppName = app->m_strAppName;
    }
    if (!app->InitInstance()) {
        // Run is skipped on this path, so ExitInstance is called here and its result dropped;
        // otherwise the default Run calls it.
        app->ExitInstance();
        return 0;
    }
    return app->Run();
}
