// Clocks, Sleep, debugger output and text conversion of the kernel stand-in.
#include <chrono>
#include <string>
#include <thread>

#include <windows.h>
#include <mmsystem.h>
#include <gtest/gtest.h>

#include "win32/kernel_hooks.h"

namespace {

using namespace std::chrono_literals;

class KernelClock : public ::testing::Test {
 protected:
  // The hooks outlive a single test, so a virtual clock or a disabled counter left behind would
  // reach the next one.
  void TearDown() override { kernel_hooks::ResetKernelHooks(); }
};

TEST_F(KernelClock, VirtualClockDrivesAllThreeClocksAndSleep) {
  kernel_hooks::UseVirtualClock(true);
  kernel_hooks::SetVirtualTime(5s);
  LARGE_INTEGER freq{}, count{};
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  ASSERT_GT(freq.QuadPart, 0);
  ASSERT_TRUE(QueryPerformanceCounter(&count));
  EXPECT_EQ(count.QuadPart, 5 * freq.QuadPart);
  EXPECT_EQ(timeGetTime(), 5000u);
  EXPECT_EQ(GetTickCount(), 5000u);

  kernel_hooks::AdvanceVirtualTime(1500us);
  QueryPerformanceCounter(&count);
  // 1500 microseconds are 15/10000 of a second. Multiplying before dividing keeps the integer
  // result from being cut to 0.
  EXPECT_EQ(count.QuadPart, 5 * freq.QuadPart + freq.QuadPart * 15 / 10000);
  EXPECT_EQ(timeGetTime(), 5001u);  // milliseconds, truncated

  // steady_clock still runs in real time here, so it can show that the 2-second Sleep returned
  // without waiting.
  auto start = std::chrono::steady_clock::now();
  Sleep(2000);  // moves the virtual time instead of sleeping
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(timeGetTime(), 7001u);
  // 5 s + 1.5 ms + 2 s. The half millisecond that timeGetTime cuts off is kept in the virtual time
  // itself.
  EXPECT_EQ(kernel_hooks::VirtualTime(), 7001500us);

  // Frozen until moved.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(timeGetTime(), 7001u);
}

TEST_F(KernelClock, RealClockMovesAndCounterCanBeMadeUnavailable) {
  LARGE_INTEGER a{}, b{}, freq{};
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  DWORD t0 = timeGetTime();
  Sleep(20);
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  // A fiftieth of the frequency is the number of ticks in 20 ms, the time slept.
  EXPECT_GE(b.QuadPart - a.QuadPart, freq.QuadPart / 50);
  // One millisecond of slack for the coarser clock. The unsigned subtraction stays right even if
  // the clock wraps between the two readings.
  EXPECT_GE(timeGetTime() - t0, 19u);

  kernel_hooks::SetPerformanceCounterAvailable(false);
  EXPECT_FALSE(QueryPerformanceFrequency(&freq));
  // The failing call also clears its output: freq held a real frequency before it.
  EXPECT_EQ(freq.QuadPart, 0);
  EXPECT_FALSE(QueryPerformanceCounter(&a));
  kernel_hooks::ResetKernelHooks();
  EXPECT_TRUE(QueryPerformanceFrequency(&freq));
}

TEST(KernelDebugOutput, OneLinePerCall) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"Could not find Shader", "Could not find Shader\n"},
      {"already ends\n", "already ends\n"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    OutputDebugStringA(c.text);
    // Only a text without a line feed at its end gets one added. Empty and null texts write
    // nothing, not even an empty line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written);
  }
}

TEST(KernelText, AnsiAndWideConversion) {
  // The ANSI code page maps each byte to the character of the same number.
  const char ansi[] = "P\xE9le";
  WCHAR wide[8] = {};
  // A size of 0 asks for the length needed without writing. The length -1 takes the text up to its
  // terminator and counts it: four characters and the zero make 5.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0), 5);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 8), 5);
  EXPECT_EQ(std::wstring(wide), std::wstring(L"P\u00E9le"));

  // Too small: as much as fits, and a failure.
  WCHAR small[3] = {L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], L'P');
  // The third element lies beyond the stated size of 2 and must keep its marker, even though the
  // array has room for it.
  EXPECT_EQ(small[2], L'x');

  const WCHAR widen[] = L"A\u00FC\u4E2D";
  char back[8] = {};
  BOOL usedDefault = FALSE;
  // The first two characters fit in a byte each. The third, U+4E2D, does not, so it becomes '?'
  // and sets usedDefault. With the terminator that makes 4.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, widen, -1, back, 8, nullptr, &usedDefault), 4);
  EXPECT_EQ(std::string(back), "A\xFC?");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, widen, 2, back, 8, nullptr, nullptr), 2);  // counted: no terminator
}

}  // namespace
