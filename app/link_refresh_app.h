// The link refresh tool: opens the database named by parameter 1 and
// re-points six fixed linked tables to the back-end database named by
// parameter 2. The first failure is shown in a message box; the run always
// ends with exit code 0.
#pragma once

#include "platform/framework/afxwin.h"

class LinkRefreshApp : public CWinApp {
public:
    LinkRefreshApp();
    BOOL InitInstance() override;
};

// The linked tables, in the order in which they are refreshed (UTF-8 here;
// the tool hands them to the library in the ANSI code page).
extern const char* const kLinkedTables[6];
