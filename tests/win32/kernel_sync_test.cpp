// Events, waits, critical sections, interlocked operations and global memory.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <windows.h>
#include <gtest/gtest.h>

#include "win32/kernel_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

// A wait of zero milliseconds tests the event without blocking. The second wait in a row shows
// whether the first one took the signal.
TEST(KernelEvents, AutoResetAndManualResetWithZeroWaits) {
  struct Case {
    BOOL manual, initial;
    DWORD first, second;
  } cases[] = {
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // a wait takes the signal of an auto-reset event
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // a manual one stays signalled
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    HANDLE e = CreateEventA(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    // Resetting succeeds as well on an event that is already clear, as it is in three of the four
    // cases by now.
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
    // A closed handle must be recognised as stale and reported, not waited on.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  }
}

TEST(KernelEvents, FiniteWaitTimesOutInRealTimeEvenUnderTheVirtualClock) {
  // Nothing in this test advances the virtual clock, so a wait that measured its timeout on it
  // would not see the 60 ms go by.
  kernel_hooks::UseVirtualClock(true);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Measured on the steady clock, which changes of the system time do not affect. Just the lower
  // bound is checked, as a busy machine may wake the thread late.
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 60), WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
  CloseHandle(e);
  kernel_hooks::ResetKernelHooks();
}

// Two threads hand a token back and forth through two auto-reset events; a lost or a
// doubled wake-up breaks the strict alternation or hangs the exchange.
TEST(KernelEvents, PingPongAcrossThreads) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  constexpr int kRounds = 2000;
  int turn = 0;  // written alternately, ordered by the events
  // In round i the main thread raises turn from 2i to 2i + 1 and signals ping; this thread then
  // raises it to 2i + 2 and signals pong. Round 0 goes 0, 1, 2, and after 2000 rounds turn is
  // 4000.
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The limit of five seconds turns a lost wake-up into a failed test instead of a hang. When
      // one side gives up, the other runs into its own limit, and turn stops short of the expected
      // total.
      if (WaitForSingleObject(ping, 5000) != WAIT_OBJECT_0) return;
      if (turn != 2 * i + 1) return;
      ++turn;
      SetEvent(pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    if (turn != 2 * i) break;
    ++turn;
    SetEvent(ping);
    if (WaitForSingleObject(pong, 5000) != WAIT_OBJECT_0) break;
  }
  // Must come before turn is read, since the other thread may still be running when the loop above
  // was left early.
  other.join();
  EXPECT_EQ(turn, 2 * kRounds);
  CloseHandle(ping);
  CloseHandle(pong);
}

TEST(KernelEvents, WaitForSeveral) {
  HANDLE autoEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manualEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {autoEvent, manualEvent};

  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(manualEvent);
  // The result carries the index of the signalled handle: manualEvent is at position 1 of the
  // array.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);  // all: the first is still clear

  std::thread setter([&] {
    // The delay makes it likely that the main thread is already blocked when the signal comes. The
    // result is the same if it is not, because the event keeps its signal until a wait takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(autoEvent);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  // The wait for all took the auto-reset signal and left the manual one.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);

  // One valid handle does not make up for an invalid one; the whole wait fails instead of timing
  // out. So does a wait on zero handles.
  HANDLE bad[2] = {autoEvent, reinterpret_cast<HANDLE>(0x12345)};
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  CloseHandle(autoEvent);
  CloseHandle(manualEvent);
}

TEST(KernelCriticalSection, RecursiveAndExclusiveAcrossThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the owner enters again
  // Starts as TRUE so that the refused attempt has to overwrite it. The attempts run on other
  // threads because the owning thread would simply be let in again.
  BOOL otherGot = TRUE;
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot);
  LeaveCriticalSection(&cs);
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot);  // still held once
  LeaveCriticalSection(&cs);
  // The section belongs to the thread that entered it, so this thread must leave it before it
  // ends. Otherwise the workers below would block for good.
  std::thread([&] {
    otherGot = TryEnterCriticalSection(&cs);
    if (otherGot) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherGot);

  // An ordinary variable protected by the section alone, so broken exclusion shows as lost
  // increments. The other counter is raised outside the section and depends on the interlocked
  // operation. Both should reach 4 × 20000 = 80000.
  long plain = 0;
  LONG volatile counted = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        ++plain;
        LeaveCriticalSection(&cs);
        InterlockedIncrement(&counted);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(plain, 80000);
  EXPECT_EQ(counted, 80000);
  DeleteCriticalSection(&cs);
}

// Increment and decrement return the new value, the exchange functions the old one. The variable
// goes 5, 6, 5, 15, 3, stays 3 when the comparison with 4 fails, and becomes 9 when the comparison
// with 3 succeeds.
TEST(KernelInterlocked, ResultsAreThoseOfWindows) {
  LONG volatile v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 5);  // the old value
  EXPECT_EQ(InterlockedExchange(&v, 3), 15);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 3);  // no match: unchanged
  EXPECT_EQ(v, 3);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 3), 3);
  EXPECT_EQ(v, 9);
}

TEST(KernelMemory, GlobalBlocksAreZeroFilledAndStaleHandlesRefused) {
  for (UINT flags : {GMEM_FIXED, GPTR}) {
    // Dirty a block of the same size first, so that reused memory would show.
    HGLOBAL dirty = GlobalAlloc(flags, 4096);
    ASSERT_NE(dirty, nullptr);
    std::memset(GlobalLock(dirty), 0xAB, 4096);
    GlobalUnlock(dirty);
    EXPECT_EQ(GlobalFree(dirty), nullptr);

    HGLOBAL h = GlobalAlloc(flags, 4096);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 4096u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // ASSERT stops at the first dirty byte, where EXPECT could report thousands of them.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
  // The address of a local variable was not handed out by GlobalAlloc, so it has to be recognised
  // as foreign without being used as a block.
  int notABlock = 0;
  EXPECT_EQ(GlobalLock(&notABlock), nullptr);
  EXPECT_EQ(GlobalSize(&notABlock), 0u);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(&notABlock), &notABlock);

  void* heap = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 100);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(heap)[99], 0);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, heap));
}

}  // namespace
