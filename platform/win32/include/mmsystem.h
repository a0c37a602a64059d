// The multimedia timer of the Win32 stand-in: timeGetTime, declared with the kernel.
#pragma once

#include "windows.h"
