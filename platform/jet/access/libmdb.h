// Debian's libmdb, for C++: glib is included first, outside the library's
// extern "C" block, which glib's C++ parts cannot sit in.
#pragma once

#include <glib.h>
#include <iconv.h>

#include <mdbtools.h>
