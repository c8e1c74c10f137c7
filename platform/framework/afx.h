// The framework stand-in in one include.
#pragma once

#include "platform/framework/afxcoll.h"
#include "platform/framework/afxfile.h"
#include "platform/framework/afxobj.h"
#include "platform/framework/afxole.h"
#include "platform/framework/afxstr.h"
#include "platform/framework/afxwin.h"
