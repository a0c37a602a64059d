// The application object reads the language file and the sounds while the program's
// static objects are being built. Linked first, this file refers to the kernel's file and
// memory calls, so that the kernel's own tables are built before the application object.
#include <windows.h>

extern void* const g_apE2eKernelFirst[];
void* const g_apE2eKernelFirst[] = {reinterpret_cast<void*>(&CreateFileA), reinterpret_cast<void*>(&GlobalAlloc)};
