// The application object reads the language files while the program's static objects are
// being built. This file is linked first and refers to the kernel's file and memory calls,
// so that the kernel's own tables are built before the application object is.
#include <windows.h>

extern void* const g_apKernelCallsFirst[];
void* const g_apKernelCallsFirst[] = {reinterpret_cast<void*>(&CreateFileA), reinterpret_cast<void*>(&GlobalAlloc)};
