// Test hooks of the kernel stand-in. Only tests include this header; game code never does.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "win32/types.h"

namespace kernel_hooks {

// The virtual clock. While it is on, QueryPerformanceCounter, timeGetTime and GetTickCount
// answer from a virtual time that moves only through SetVirtualTime, AdvanceVirtualTime and
// Sleep: Sleep(n) advances the virtual time by n milliseconds and yields the thread instead
// of sleeping (Sleep(INFINITE) still blocks for good). Waits on events keep real time-outs,
// since they wait for other threads. The virtual time starts at one second, so that a clock
// read at the very start is never zero. QueryPerformanceFrequency is the same in both modes.
void UseVirtualClock(bool enabled);
bool VirtualClockEnabled();
void SetVirtualTime(std::chrono::nanoseconds time);
void AdvanceVirtualTime(std::chrono::nanoseconds delta);
std::chrono::nanoseconds VirtualTime();

// With the counter unavailable, QueryPerformanceFrequency and QueryPerformanceCounter fail
// (FALSE, value 0), as on a machine without a high-resolution counter.
void SetPerformanceCounterAvailable(bool available);

// Injected failures of CreateFileA: a name for which the predicate answers true, or a name
// on the list, fails to open with ERROR_ACCESS_DENIED. Names are compared after '\' became
// '/', so "saves\tolvane.opt" and "saves/tolvane.opt" name the same file. An empty
// predicate removes it; the list is cleared only by ResetKernelHooks.
void SetFileOpenFailure(std::function<bool(const std::string& path)> predicate);
void FailFileOpenNamed(const std::string& name);

// Injected failures of WriteFile: a write to a file whose name (as opened, after '\' became
// '/') the predicate answers true for stores only the first `bytes` bytes it is given and
// fails with ERROR_DISK_FULL, as on a full disk. An empty predicate removes it.
void SetFileWriteFailure(std::function<bool(const std::string& path)> predicate, DWORD bytes = 0);

// Back to the real clock, an available counter and no injected failures (of opens or writes).
void ResetKernelHooks();

}  // namespace kernel_hooks
