// <windows.h> without its min/max macros and rarely used parts, for the
// Windows platform files and the Windows tests.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
