// Clocks, Sleep, calendar times and the conversions between them, with the virtual clock
// that tests switch on.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "win32/kernel.h"
#include "win32/kernel_hooks.h"

namespace {

using namespace std::chrono;

// Clock readings all come from NowNs, which picks the virtual count or the steady clock, so
// timeGetTime, GetTickCount and the performance counter stay in step, and under the virtual clock
// Sleep advances that count instead of waiting. Calendar times take a separate path: they read the
// real-time clock as a 100-nanosecond count and split it into fields, so the virtual clock does
// not move them. The atomics below are the only shared state, and the hooks at the end write them.
constexpr int64_t kCounterFrequency = 1'000'000'000;  // the counter counts nanoseconds
constexpr int64_t kVirtualStart = 1'000'000'000;
// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116'444'736'000'000'000LL;

std::atomic<bool> g_virtualClock{false};
// Keeps its value while the virtual clock is off; ResetKernelHooks puts it back to this same one
// second.
std::atomic<int64_t> g_virtualNs{kVirtualStart};
std::atomic<bool> g_counterAvailable{true};

int64_t NowNs() {
  if (g_virtualClock.load()) return g_virtualNs.load();
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the low 32 bits, so the result wraps to 0 after about 49.7 days; elapsed time must be
// taken by unsigned subtraction.
DWORD NowMs() { return static_cast<DWORD>(static_cast<uint64_t>(NowNs() / 1'000'000)); }

uint64_t FileTimeValue(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME MakeFileTime(uint64_t v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Calendar fields of a count of days since 1601-01-01 (a Monday), proleptic Gregorian.
void CivilFromDays(int64_t days, SYSTEMTIME* st) {
  // Shift to days since 0000-03-01 so that leap days fall at the end of each year.
  int64_t z = days + 584694;  // 1601-01-01 is day 584694 counted from 0000-03-01
  // An era is 400 years, or 146097 days. Day 0 gives z = 584694, era 4 and doe 306, which ends as
  // 1 January 1601.
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing, so the last day of an era (146096) gives year 399,
  // not 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0; each run of five from there has 153 days.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  st->wYear = static_cast<WORD>(year);
  st->wMonth = static_cast<WORD>(month);
  st->wDay = static_cast<WORD>(day);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 0 = Sunday
}

uint64_t WallClockAsFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 10'000'000u + static_cast<uint64_t>(ts.tv_nsec / 100) +
         kUnixEpochAsFileTime;
}

// Offset of local time from UTC, in seconds, at the given UTC time.
int64_t LocalOffsetSeconds(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  // On failure local time equals UTC.
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  if (!g_counterAvailable.load()) {
    lpFrequency->QuadPart = 0;
    return FALSE;
  }
  lpFrequency->QuadPart = kCounterFrequency;
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  if (!g_counterAvailable.load()) {
    lpPerformanceCount->QuadPart = 0;
    return FALSE;
  }
  lpPerformanceCount->QuadPart = NowNs();
  return TRUE;
}

DWORD WINAPI timeGetTime(void) { return NowMs(); }
DWORD WINAPI GetTickCount(void) { return NowMs(); }

void WINAPI Sleep(DWORD dwMilliseconds) {
  // Must come before the virtual branch, which would otherwise add INFINITE as a finite delay and
  // return.
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(hours(24));
  }
  if (g_virtualClock.load()) {
    // An atomic add, so sleeps on several threads add up; Sleep(5) adds 5,000,000.
    g_virtualNs.fetch_add(static_cast<int64_t>(dwMilliseconds) * 1'000'000);
    std::this_thread::yield();
    return;
  }
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(milliseconds(dwMilliseconds));
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t v = FileTimeValue(*lpFileTime);
  // Values with the top bit set are refused; the largest one left falls in year 30828, which fits
  // a WORD.
  if (v > 0x7FFFFFFFFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t ms = v / 10'000;
  int64_t days = static_cast<int64_t>(ms / 86'400'000);
  uint64_t msOfDay = ms % 86'400'000;
  CivilFromDays(days, lpSystemTime);
  lpSystemTime->wHour = static_cast<WORD>(msOfDay / 3'600'000);
  lpSystemTime->wMinute = static_cast<WORD>(msOfDay / 60'000 % 60);
  lpSystemTime->wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
  lpSystemTime->wMilliseconds = static_cast<WORD>(msOfDay % 1000);
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t v = FileTimeValue(*lpFileTime);
  // Negative for dates before 1970. The offset is looked up for this moment, not for today, so
  // daylight saving follows the date being converted.
  int64_t unixSeconds = static_cast<int64_t>(v / 10'000'000) - kUnixEpochAsFileTime / 10'000'000;
  int64_t shifted = static_cast<int64_t>(v) + LocalOffsetSeconds(unixSeconds) * 10'000'000;
  // West of UTC, the first hours of 1601 would shift below zero.
  if (v > 0x7FFFFFFFFFFFFFFFull || shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpLocalFileTime = MakeFileTime(static_cast<uint64_t>(shifted));
  return TRUE;
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  FILETIME ft = MakeFileTime(WallClockAsFileTime());
  FileTimeToSystemTime(&ft, lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  FILETIME utc = MakeFileTime(WallClockAsFileTime());
  FILETIME local{};
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, lpSystemTime);
}

namespace kernel_hooks {

// Switching does not carry the time over, so readings may jump either way.
void UseVirtualClock(bool enabled) { g_virtualClock.store(enabled); }
bool VirtualClockEnabled() { return g_virtualClock.load(); }
void SetVirtualTime(std::chrono::nanoseconds time) { g_virtualNs.store(time.count()); }
void AdvanceVirtualTime(std::chrono::nanoseconds delta) { g_virtualNs.fetch_add(delta.count()); }
std::chrono::nanoseconds VirtualTime() { return std::chrono::nanoseconds(g_virtualNs.load()); }
void SetPerformanceCounterAvailable(bool available) { g_counterAvailable.store(available); }

}  // namespace kernel_hooks
