/*
 * The base ParseParam is not called, so flags get no framework handling.
 */
#include "app/param_command_line_info.h"

void ParamCommandLineInfo::ParseParam(LPCTSTR pszParam, BOOL, BOOL) { m_arrParams.Add(pszParam); }
