// Message queues: sending across threads, posting order, WM_QUIT, timers, WM_PAINT.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win32/kernel_hooks.h"
#include "win32/user_hooks.h"

namespace {

// One message at or above WM_USER as RecordingProc received it; thread is the thread the procedure
// ran on, so a test can tell whether a send was handled by the window's owner.
struct Seen {
  UINT msg;
  WPARAM wParam;
  DWORD thread;
};
std::vector<Seen> g_seen;
// Windows of two threads share RecordingProc, so entries can be added from both at once. SetUp
// clears the list without the lock because no worker runs yet.
std::mutex g_seenLock;

// Returns twice wParam for messages at or above WM_USER, so a sender can check that the result is
// for its own call: 21 comes back as 42. Everything else gets default handling, in which WM_CLOSE
// destroys the window.
LRESULT CALLBACK RecordingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_USER) {
    std::lock_guard lock(g_seenLock);
    g_seen.push_back({msg, wParam, GetCurrentThreadId()});
    return static_cast<LRESULT>(wParam * 2);
  }
  // The quit goes to the queue of the thread destroying the window, so a worker that destroys its
  // own window does not end the main thread's loop.
  if (msg == WM_DESTROY) PostQuitMessage(3);
  return DefWindowProcA(h, msg, wParam, lParam);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_hooks::Reset();
    g_seen.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "QueueTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override {
    user_hooks::Reset();
    // The timer tests turn the virtual clock on and never off, leaving that to this call, which
    // also runs after a failed assertion.
    kernel_hooks::ResetKernelHooks();
  }
  // The window belongs to the calling thread, whose queue gets its messages. Without WS_VISIBLE it
  // asks for no painting, so only the paint test passes a style.
  HWND MakeWindow(DWORD style = 0) {
    return CreateWindowExA(0, "QueueTest", "q", style, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(QueueTest, SendFromAnotherThreadRunsOnTheOwnerInsideItsLoopAndReturnsTheResult) {
  HWND h = MakeWindow();
  ASSERT_TRUE(h);
  LRESULT result = 0;
  std::thread worker([&] {
    // Blocks until the main thread's loop has run the procedure, so the WM_CLOSE below cannot
    // destroy the window before this message is handled.
    result = SendMessageA(h, WM_USER + 1, 21, 0);
    PostMessageA(h, WM_CLOSE, 0, 0);
  });
  // The loop ends through a chain: WM_CLOSE destroys the window, WM_DESTROY posts quit code 3, and
  // GetMessageA returns 0 with that code in wParam.
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  // result is a plain variable written by the worker, so it may be read only after the join.
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].thread, GetCurrentThreadId());
}

TEST_F(QueueTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  HWND mine = MakeWindow();
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<bool> answered{false};
  std::thread worker([&] {
    HWND w = CreateWindowExA(0, "QueueTest", "w", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    theirs = w;
    // While the main thread waits for its send to this thread, this thread sends back.
    EXPECT_EQ(SendMessageA(mine, WM_USER + 2, 5, 0), 10);
    answered = true;
    MSG m;
    // Keeps the worker looking at its queue, so the main thread's send is answered even if it
    // arrives after the worker's own send has returned.
    while (!stop) {
      if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      std::this_thread::yield();
    }
    // A window can be destroyed only by the thread that created it.
    DestroyWindow(w);
  });
  while (!theirs) std::this_thread::yield();
  EXPECT_EQ(SendMessageA(theirs, WM_USER + 3, 7, 0), 14);
  // The reply can come before this thread has handled the worker's send (the worker
  // answers first and sends after); a thread that stops looking at its queue would leave
  // that send waiting for ever, so this one looks until the worker has its answer.
  MSG m;
  while (!answered) {
    // Peeking also runs the procedure for sends waiting from other threads, without returning them
    // as messages, so the result is not needed.
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    std::this_thread::yield();
  }
  stop = true;
  worker.join();
  std::lock_guard lock(g_seenLock);
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(QueueTest, SendToAThreadThatEndsWithoutLookingReturnsZero) {
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> go{false};
  std::thread worker([&] {
    theirs = CreateWindowExA(0, "QueueTest", "w", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    while (!go) std::this_thread::yield();
    // Gives the main thread time to be waiting in its send when this thread ends. If the send
    // starts later, the window is already gone and the result is still 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  while (!theirs) std::this_thread::yield();
  go = true;
  EXPECT_EQ(SendMessageA(theirs, WM_USER + 4, 1, 0), 0);
  worker.join();
  EXPECT_FALSE(IsWindow(theirs));
}

TEST_F(QueueTest, PostedMessagesKeepTheirOrderAcrossThreadsAndThreadMessages) {
  HWND h = MakeWindow();
  DWORD me = GetCurrentThreadId();
  std::thread worker([&] {
    for (WPARAM i = 0; i < 200; ++i) {
      // 0, 3, 6 and so on go to the thread with no window, the rest to the window, so the order
      // holds only if both kinds share one sequence.
      if (i % 3 == 0)
        PostThreadMessageA(me, WM_USER + 10, i, 0);
      else
        PostMessageA(h, WM_USER + 10, i, 0);
    }
  });
  // PeekMessageA does not wait, so all 200 messages must be queued before the loop starts.
  worker.join();
  MSG m;
  WPARAM expected = 0;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message != WM_USER + 10) continue;
    EXPECT_EQ(m.wParam, expected);
    EXPECT_EQ(m.hwnd, expected % 3 == 0 ? nullptr : h);
    ++expected;
  }
  EXPECT_EQ(expected, 200u);
}

TEST_F(QueueTest, QuitComesAfterWhatWasPostedBeforeItAndNoRemoveKeepsIt) {
  HWND h = MakeWindow();
  PostMessageA(h, WM_USER + 1, 1, 0);
  PostQuitMessage(9);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  // Returning 0 also takes the WM_QUIT off the queue, which is why the last peek finds nothing.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, AWindowFilterLeavesOtherMessagesQueued) {
  HWND a = MakeWindow(), b = MakeWindow();
  PostMessageA(a, WM_USER + 1, 1, 0);
  PostMessageA(b, WM_USER + 1, 2, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_FALSE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  // The message for a is older than the one for b, yet the filtered peeks passed over it without
  // removing it.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
}

TEST_F(QueueTest, MessagesPostedToADestroyedWindowAreDropped) {
  HWND h = MakeWindow();
  PostMessageA(h, WM_USER + 1, 1, 0);
  // This also posts a WM_QUIT through RecordingProc, so the loop below checks only that the
  // WM_USER + 1 message is gone, not that the queue is empty.
  DestroyWindow(h);
  EXPECT_FALSE(PostMessageA(h, WM_USER + 1, 2, 0));
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) EXPECT_NE(m.message, static_cast<UINT>(WM_USER + 1));
}

std::vector<UINT_PTR> g_timerProcCalls;
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) { g_timerProcCalls.push_back(id); }

TEST_F(QueueTest, TimersFollowTheVirtualClockAndDoNotPileUp) {
  kernel_hooks::UseVirtualClock(true);
  HWND h = MakeWindow();
  ASSERT_EQ(SetTimer(h, 5, 100, nullptr), 5u);
  MSG m;
  // Empties the queue and counts the WM_TIMER messages in it, so each call reports only what came
  // due since the last one.
  auto timers = [&] {
    int n = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message != WM_TIMER) continue;
      EXPECT_EQ(m.hwnd, h);
      EXPECT_EQ(m.wParam, 5u);
      ++n;
    }
    return n;
  };
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(99));
  EXPECT_EQ(timers(), 0);
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(1));
  EXPECT_EQ(timers(), 1);
  // Three periods pass unobserved: one WM_TIMER, not three.
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(350));
  EXPECT_EQ(timers(), 1);
  // The late tick was taken at 450 ms, and the next is due a full period after that, at 550. At
  // 549 there is none, though a fixed 100 ms grid would have given one at 500.
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(99));
  EXPECT_EQ(timers(), 0);
  EXPECT_TRUE(KillTimer(h, 5));
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(1000));
  EXPECT_EQ(timers(), 0);
  EXPECT_FALSE(KillTimer(h, 5));
}

TEST_F(QueueTest, ThreadTimersGetTheirOwnIdsAndDispatchCallsTheirProcedure) {
  kernel_hooks::UseVirtualClock(true);
  g_timerProcCalls.clear();
  // With no window the id passed in is ignored and a new one is returned, so two calls with 0 must
  // give different ids.
  UINT_PTR a = SetTimer(nullptr, 0, 50, TimerProc);
  UINT_PTR b = SetTimer(nullptr, 0, 50, TimerProc);
  ASSERT_NE(a, 0u);
  ASSERT_NE(a, b);
  kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(50));
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(g_timerProcCalls, (std::vector<UINT_PTR>{a, b}));
  KillTimer(nullptr, a);
  KillTimer(nullptr, b);
}

TEST_F(QueueTest, GetMessageWakesForATimerWhenAnotherThreadAdvancesTheClock) {
  kernel_hooks::UseVirtualClock(true);
  HWND h = MakeWindow();
  SetTimer(h, 1, 1000, nullptr);
  std::thread clock([] {
    // Lets the main thread block in GetMessageA first, so that the clock's advance has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kernel_hooks::AdvanceVirtualTime(std::chrono::milliseconds(1000));
  });
  MSG m;
  ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
  clock.join();
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
}

TEST_F(QueueTest, PaintComesOnlyWhenNothingIsPostedAndStopsOnceValidated) {
  HWND h = MakeWindow(WS_VISIBLE);
  MSG m{};
  // Drops whatever window creation queued, up to the first WM_PAINT. That one is not dispatched,
  // so the window stays invalid.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_PAINT) {
  }
  ASSERT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  InvalidateRect(h, nullptr, FALSE);
  // Posted after the invalidation, yet it must be returned before the WM_PAINT.
  PostMessageA(h, WM_USER + 1, 0, 0);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  // Still invalid until someone validates: the same WM_PAINT again.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageA(&m);  // DefWindowProc validates
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
