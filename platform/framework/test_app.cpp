// A minimal application for the framework's start-up tests: it prints each
// parameter the command line hands it and shows a message when asked.
#include <cstdio>
#include <cstdlib>

#include "platform/framework/afxwin.h"

namespace {

class EchoCommandLineInfo : public CCommandLineInfo {
public:
    void ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL bLast) override {
        std::printf("[%s] flag=%d last=%d\n", pszParam, bFlag, bLast);
    }
};

class EchoApp : public CWinApp {
public:
    BOOL InitInstance() override {
        EchoCommandLineInfo info;
        ParseCommandLine(info);
        if (const char* text = std::getenv("DEMO_MESSAGE")) AfxMessageBox(text);
        return std::getenv("DEMO_RUN") != nullptr;
    }
    int ExitInstance() override { return std::getenv("DEMO_RUN") ? 3 : 0; }
};

EchoApp theApp;

}  // namespace
