// The command line of the link refresh tool: every parameter, in order.
#pragma once

#include "platform/framework/afxcoll.h"
#include "platform/framework/afxwin.h"

class ParamCommandLineInfo : public CCommandLineInfo {
public:
    // Appends the parameter, flag or not, last or not.
    void ParseParam(LPCTSTR pszParam, BOOL bFlag, BOOL bLast) override;

    CStringArray m_arrParams;
};
