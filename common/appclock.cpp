#include "appclock.h"

#include <mmsystem.h>

AppClockState g_AppClockState;
float g_fFrameFactor = 1.0f;

namespace {

// One command on one mode's times: counter ticks (T = LONGLONG) or seconds (T = double).
// The two modes differ only in their unit, the step of ADVANCE, and in that STOP also
// moves the last-elapsed time in counter mode.
template <class T>
double Apply(DWORD command, T now, T& stop, T& lastElapsed, T& base, T advanceStep, double unitsPerSecond,
             bool stopMovesLastElapsed) {
  switch (command) {
    case APPCLOCK_RESET:
      base = now;
      lastElapsed = now;
      return 0.0;
    case APPCLOCK_START:
      base += now - stop;
      stop = 0;
      lastElapsed = now;
      return 0.0;
    case APPCLOCK_STOP:
      stop = now;
      if (stopMovesLastElapsed) lastElapsed = now;
      return 0.0;
    case APPCLOCK_ADVANCE:
      stop += advanceStep;
      return 0.0;
    case APPCLOCK_ABSOLUTE:
      return static_cast<double>(now) / unitsPerSecond;
    case APPCLOCK_APPTIME:
      return static_cast<double>(now - base) / unitsPerSecond;
    case APPCLOCK_ELAPSED: {
      double elapsed = static_cast<double>(now - lastElapsed) / unitsPerSecond;
      lastElapsed = now;
      return elapsed;
    }
    default:
      return -1.0;
  }
}

}  // namespace

double AppClock(DWORD command) {
  AppClockState& s = g_AppClockState;
  if (!s.initialised) {
    s.initialised = true;
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency)) {
      s.counterAvailable = true;
      s.ticksPerSecond = frequency.QuadPart;
    }
  }
  if (command > APPCLOCK_ELAPSED) return -1.0;
  // While stopped, every command but START and ABSOLUTE sees the stop time as now.
  const bool live = command == APPCLOCK_START || command == APPCLOCK_ABSOLUTE;
  if (s.counterAvailable) {
    LONGLONG now = s.stopTicks;
    if (s.stopTicks == 0 || live) {
      LARGE_INTEGER count;
      QueryPerformanceCounter(&count);
      now = count.QuadPart;
    }
    return Apply<LONGLONG>(command, now, s.stopTicks, s.lastElapsedTicks, s.baseTicks, s.ticksPerSecond / 10,
                           static_cast<double>(s.ticksPerSecond), true);
  }
  double now = s.stopSeconds;
  if (s.stopSeconds == 0.0 || live) now = timeGetTime() * 0.001;
  return Apply<double>(command, now, s.stopSeconds, s.lastElapsedSeconds, s.baseSeconds, 0.1, 1.0, false);
}
