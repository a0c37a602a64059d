// The application clock: the one time source of the frame loop, in seconds.
#pragma once

#include <windows.h>

#define APPCLOCK_RESET 0u     // base and last-elapsed time = now; 0.0
#define APPCLOCK_START 1u     // resume: the stopped span is left out of the application time; 0.0
#define APPCLOCK_STOP 2u      // freeze the clock at now; 0.0
#define APPCLOCK_ADVANCE 3u   // move the frozen time on by 0.1 s; 0.0
#define APPCLOCK_ABSOLUTE 4u  // now, read live even while stopped
#define APPCLOCK_APPTIME 5u   // now - base time
#define APPCLOCK_ELAPSED 6u   // now - the previous ELAPSED (or RESET, START, counter-mode STOP)

// Runs one command; an unknown command returns -1.0 and changes nothing. The first call
// chooses the performance counter when QueryPerformanceFrequency succeeds, else the
// millisecond clock (timeGetTime), for the rest of the run. Main thread only.
double AppClock(DWORD command);

// The clock's process-wide state, all zero at start. A stop time of zero means running.
struct AppClockState {
  bool initialised;
  bool counterAvailable;
  LONGLONG ticksPerSecond;
  // Counter mode, in ticks.
  LONGLONG stopTicks, lastElapsedTicks, baseTicks;
  // Millisecond mode, in seconds.
  double lastElapsedSeconds, baseSeconds, stopSeconds;
};
extern AppClockState g_AppClockState;

// The last frame delta divided by 0.04: 1.0 at 25 frames per second. Written by the frame
// step before the frame hook runs.
extern float g_fFrameFactor;
