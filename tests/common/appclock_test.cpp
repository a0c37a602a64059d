// The application clock in both modes, stepped by the virtual clock.
#include <chrono>
#include <cmath>

#include <appclock.h>
#include <gtest/gtest.h>

#include "win32/kernel_hooks.h"

namespace {

using namespace std::chrono_literals;

struct Step {
  std::chrono::microseconds advance;  // the virtual time moves on by this first
  DWORD command;
  double counterResult;
  double millisecondResult;
};

// From 10 s of virtual time. Where the columns differ, the millisecond mode's STOP has
// left the last-elapsed time where it was, or its resolution is a millisecond.
const Step kScript[] = {
    {0us, APPCLOCK_START, 0.0, 0.0},  // base = now: the application time counts from here
    {250ms, APPCLOCK_APPTIME, 0.25, 0.25},
    {0us, APPCLOCK_ELAPSED, 0.25, 0.25},
    {100ms, APPCLOCK_STOP, 0.0, 0.0},
    {500ms, APPCLOCK_APPTIME, 0.35, 0.35},  // frozen
    {0us, APPCLOCK_ELAPSED, 0.0, 0.1},      // up to the stop in millisecond mode
    {0us, APPCLOCK_ELAPSED, 0.0, 0.0},
    {0us, APPCLOCK_ABSOLUTE, 10.85, 10.85},  // live while stopped
    {100ms, APPCLOCK_STOP, 0.0, 0.0},        // a second STOP keeps the first stop time
    {0us, APPCLOCK_APPTIME, 0.35, 0.35},
    {0us, APPCLOCK_ADVANCE, 0.0, 0.0},
    {0us, APPCLOCK_APPTIME, 0.45, 0.45},
    {1000ms, APPCLOCK_START, 0.0, 0.0},  // the stopped span leaves the application time
    {0us, APPCLOCK_APPTIME, 0.45, 0.45},
    {0us, APPCLOCK_ELAPSED, 0.0, 0.0},
    {40ms, APPCLOCK_ELAPSED, 0.04, 0.04},
    {0us, 7, -1.0, -1.0},  // unknown commands change nothing
    {0us, 0xFFFFFFFFu, -1.0, -1.0},
    {0us, APPCLOCK_APPTIME, 0.49, 0.49},
    {400us, APPCLOCK_ELAPSED, 0.0004, 0.0},  // below the millisecond clock's resolution
    {600us, APPCLOCK_ELAPSED, 0.0006, 0.001},
    {0us, APPCLOCK_RESET, 0.0, 0.0},
    {0us, APPCLOCK_APPTIME, 0.0, 0.0},
    {0us, APPCLOCK_START, 0.0, 0.0},  // START while running adds the whole time (11.991 s) to the base
    {0us, APPCLOCK_APPTIME, -11.991, -11.991},
};

class AppClockTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    g_AppClockState = AppClockState{};
    kernel_hooks::UseVirtualClock(true);
    kernel_hooks::SetVirtualTime(10s);
    kernel_hooks::SetPerformanceCounterAvailable(GetParam());
  }
  void TearDown() override {
    kernel_hooks::ResetKernelHooks();
    g_AppClockState = AppClockState{};
  }
};

TEST_P(AppClockTest, CommandScript) {
  const bool counter = GetParam();
  int index = 0;
  for (const Step& step : kScript) {
    SCOPED_TRACE(testing::Message() << "step " << index++ << " command " << step.command);
    kernel_hooks::AdvanceVirtualTime(step.advance);
    const double expected = counter ? step.counterResult : step.millisecondResult;
    EXPECT_NEAR(AppClock(step.command), expected, 1e-9);
  }
  EXPECT_EQ(g_AppClockState.counterAvailable, counter);
}

INSTANTIATE_TEST_SUITE_P(BothModes, AppClockTest, ::testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Counter" : "Milliseconds";
                         });

// A counter that turns up after the first call is not used.
TEST(AppClockMode, StaysOnTheMillisecondClockOnceChosen) {
  g_AppClockState = AppClockState{};
  kernel_hooks::UseVirtualClock(true);
  kernel_hooks::SetPerformanceCounterAvailable(false);
  AppClock(APPCLOCK_START);
  kernel_hooks::SetPerformanceCounterAvailable(true);
  kernel_hooks::AdvanceVirtualTime(1500us);
  EXPECT_NEAR(AppClock(APPCLOCK_APPTIME), 0.001, 1e-9);
  EXPECT_FALSE(g_AppClockState.counterAvailable);
  kernel_hooks::ResetKernelHooks();
  g_AppClockState = AppClockState{};
}

TEST(FrameFactor, StartsAtOne) { EXPECT_EQ(g_fFrameFactor, 1.0f); }

}  // namespace
