// The Win32 stand-in, as the game includes it.
#pragma once

#include <cstring>

#include "win32/types.h"
#include "win32/kernel.h"
#if __has_include("win32/user.h")
#include "win32/user.h"
#endif
#if __has_include("win32/gdi.h")
#include "win32/gdi.h"
#endif
#if __has_include("win32/registry.h")
#include "win32/registry.h"
#endif
#if __has_include("win32/dialog.h")
#include "win32/dialog.h"
#endif
