// Window classes, window objects and the per-thread message queues with their timers.
//
// Every thread that calls into the layer gets a queue. Posted messages go into the queue
// of the window's thread; a message sent to a window of another thread waits in that
// thread's list of sent messages until the thread looks at its queue (PeekMessage,
// GetMessage, WaitMessage, or while it waits for a SendMessage of its own), and the
// sender blocks until then. Window procedures are never called with a lock held.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "user_internal.h"
#include "win32/kernel.h"
#include "win32/user_hooks.h"

namespace win32::user {
namespace {

// CreateWindowExA copies the procedure, style and cursor into each window, so windows go on
// working after their class is unregistered.
struct ClassInfo {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  HINSTANCE instance = nullptr;
};

struct ThreadQueue;

// Shared between S().windows and whoever called Find, so the object outlives its removal from the
// map while a caller still holds it. After creation its fields are changed with S().m held.
struct Window {
  HWND hwnd = nullptr;
  DWORD thread = 0;
  // Weak, so a window does not keep the queue of an ended thread alive; lock() then gives null and
  // callers have to allow for that.
  std::weak_ptr<ThreadQueue> queue;
  // Creation number. The window map is sorted by handle, so code that needs the oldest window or
  // creation order goes by this.
  uint64_t order = 0;
  std::string className;
  UINT classStyle = 0;
  HCURSOR classCursor = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // the parent of a child, the owner of a top-level window
  HINSTANCE instance = nullptr;
  LONG_PTR id = 0;
  std::string text;
  RECT rect{};  // screen coordinates, or the parent's client coordinates for a child
  // Values stored under non-negative indexes by SetWindowLongPtrA; an index that was never written
  // reads as 0.
  std::map<int, LONG_PTR> slots;
  LONG_PTR userData = 0;
  // Covers the whole window, as no update region is kept. TryGet goes on producing WM_PAINT until
  // ValidateRect clears it.
  bool invalid = false;
  bool iconic = false;
  bool native = false;
  bool mainCandidate = false;
  // Set once by DestroyWindow before WM_DESTROY. While the window is still in the map, it stops a
  // second destruction, new posted messages and WM_PAINT.
  bool destroying = false;
  void* extension = nullptr;
};

// Held by both the waiting sender and the receiving thread through a shared_ptr, so neither has to
// outlive the other's use of it.
struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;  // guarded by the sender's queue mutex
  // The queue whose mutex and condition variable the sender sleeps on; Complete reports the result
  // there and not on the receiver's queue.
  std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  // A timeGetTime value in milliseconds. It wraps around, so it may only be compared through a
  // signed difference, as TryGet does.
  DWORD due;
  TIMERPROC proc;
};

// The mutex guards the message lists, the timers and the flags. Other threads reach a queue
// through S().queues or through a window's weak pointer.
struct ThreadQueue {
  DWORD thread = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  // Says that something may have arrived since the last look. TryGet clears it before scanning,
  // and Wait sleeps until it is set again.
  bool signal = false;
  // A flag and not an entry in posted, so that WM_QUIT comes out after the posted messages that
  // match the caller's filter.
  bool quit = false;
  int quitCode = 0;
  // Set by Retire. PostTo and SendMessageA test it under the mutex and refuse, since nobody would
  // read the message.
  bool dead = false;
  // Touched by the owning thread only.
  std::vector<MessagePump> pumps;
  // A count and not a flag, because a procedure handling a sent message can send one itself and so
  // nest ProcessSent.
  int handlingSent = 0;
};

struct State {
  // Recursive, because functions such as IsChildOf hold it while calling Find, which locks it
  // again. Where a queue mutex is needed too, that one is taken first, as in SetTimer; the reverse
  // order could deadlock two threads.
  std::recursive_mutex m;
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::map<std::string, ClassInfo> classes;  // by lower-case name
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  // Starts above the value of kDesktop and grows by 4 for each window, so a new window does not
  // get the desktop's handle.
  uintptr_t nextHandle = 0x10000;
  uint64_t nextOrder = 1;
  ATOM nextAtom = 0xC000;
  UINT_PTR nextTimerId = 0x7F00;
  // One value for all threads; GetActiveWindow shows it only to the thread that owns the window.
  HWND active = nullptr;
  HWND foreground = nullptr;
};

// Never destroyed, so that windows and queues stay valid while threads and static
// objects are torn down in any order.
State& S() {
  static State* state = new State;
  return *state;
}

// May be null: windows then exist without a native counterpart, and GetSystemMetrics falls back to
// a 1024 x 768 screen.
Backend* g_backend = nullptr;
// Has no entry in the window map, so Find returns null for it. Functions that accept the desktop
// test for this handle themselves.
HWND const kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
constexpr int kCaptionHeight = 19;
constexpr UINT kMinTimerInterval = 10;

void Retire(const std::shared_ptr<ThreadQueue>& q);

struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  // Runs when the thread ends and releases senders that still wait for this thread.
  ~QueueHolder() {
    if (q) Retire(q);
  }
};
thread_local QueueHolder t_queue;

// Creates the calling thread's queue on first use and registers it, so that PostThreadMessageA can
// find it by thread id. Later calls need no lock, since t_queue belongs to the thread.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread = GetCurrentThreadId();
    std::lock_guard lock(S().m);
    S().queues[q->thread] = q;
    t_queue.q = q;
  }
  return t_queue.q;
}

std::string Lower(const char* s) {
  std::string r = s ? s : "";
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // char above 127 can have.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The result stays usable after the lock is released, even if the window is destroyed meanwhile.
// Code that has sent messages must therefore ask IsWindow again to learn whether the window still
// exists.
std::shared_ptr<Window> Find(HWND h) {
  if (!h) return nullptr;
  std::lock_guard lock(S().m);
  auto it = S().windows.find(h);
  if (it == S().windows.end()) return nullptr;
  return it->second;
}

void Signal(const std::shared_ptr<ThreadQueue>& q) {
  if (!q) return;
  {
    // The flag has to change under the mutex; otherwise a thread in Wait could test it, miss the
    // change and fall asleep after the notification has gone by.
    std::lock_guard lock(q->m);
    q->signal = true;
  }
  q->cv.notify_all();
}

void Complete(const std::shared_ptr<SentMessage>& sm, LRESULT result) {
  {
    // Result and done flag are written under the sender's mutex, so a sender that sees done also
    // sees the result.
    std::lock_guard lock(sm->sender->m);
    sm->result = result;
    sm->done = true;
  }
  sm->sender->cv.notify_all();
}

// Copies the procedure under the lock and calls it after the lock is released, so it may create,
// destroy or subclass windows. A handle without a window gives 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    auto w = Find(hwnd);
    if (!w) return 0;
    std::lock_guard lock(S().m);
    proc = w->proc;
  }
  if (!proc) return DefWindowProcA(hwnd, msg, wParam, lParam);
  return proc(hwnd, msg, wParam, lParam);
}

// Handles every message that other threads sent to this thread's windows.
void ProcessSent(const std::shared_ptr<ThreadQueue>& q) {
  // The mutex is released around each call, so the procedure can post or send to this same queue.
  // The list is tested afresh on every round for messages that arrived during the call.
  for (;;) {
    std::shared_ptr<SentMessage> sm;
    {
      std::lock_guard lock(q->m);
      if (q->sent.empty()) return;
      sm = q->sent.front();
      q->sent.pop_front();
    }
    ++q->handlingSent;
    // The window may have been destroyed since the message was queued. The message is still
    // completed, with 0, or its sender would wait forever.
    LRESULT r = Find(sm->hwnd) ? CallProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam) : 0;
    --q->handlingSent;
    Complete(sm, r);
  }
}

void Retire(const std::shared_ptr<ThreadQueue>& q) {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lock(q->m);
    // The flag is set and the list taken under one lock, so each sent message is either refused by
    // SendMessageA or completed below.
    q->dead = true;
    pending.swap(q->sent);
  }
  for (auto& sm : pending) Complete(sm, 0);
  std::vector<HWND> natives;
  {
    std::lock_guard lock(S().m);
    for (auto it = S().windows.begin(); it != S().windows.end();) {
      // Windows of an ended thread are dropped without WM_DESTROY, as the thread that would run
      // their procedures is gone.
      if (it->second->thread == q->thread) {
        if (it->second->native) natives.push_back(it->first);
        if (S().active == it->first) S().active = nullptr;
        if (S().foreground == it->first) S().foreground = nullptr;
        it = S().windows.erase(it);
      } else {
        ++it;
      }
    }
    auto qi = S().queues.find(q->thread);
    // Thread ids can be reused, so the entry is removed only if it still belongs to this queue and
    // not to that of a newer thread.
    if (qi != S().queues.end() && qi->second == q) S().queues.erase(qi);
  }
  // Done after the state lock is released, so the backend is not called with it held.
  if (g_backend)
    for (HWND h : natives) g_backend->DestroyNative(h);
}

// Follows the parent links upwards, so grandchildren count too. The walk ends at the first window
// without WS_CHILD, because there the parent field names an owner.
bool IsChildOf(HWND parent, HWND h) {
  std::lock_guard lock(S().m);
  for (auto w = Find(h); w && (w->style & WS_CHILD);) {
    if (w->parent == parent) return true;
    w = Find(w->parent);
  }
  return false;
}

bool Matches(HWND msgWnd, UINT message, HWND filter, UINT min, UINT max) {
  // Min and max both 0 mean no limit. With min 0 and max 5, only messages 0 to 5 pass.
  if ((min || max) && (message < min || message > max)) return false;
  if (!filter) return true;
  // The filter value -1 asks for messages that belong to no window, such as those from
  // PostThreadMessageA.
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return msgWnd == nullptr;
  return msgWnd == filter || IsChildOf(filter, msgWnd);
}

// Looks at the window's own state only; IsWindowVisible also checks the parents.
bool Visible(const Window& w) { return (w.style & WS_VISIBLE) && !w.iconic; }

// Looks for one message in a fixed order: posted messages, quit, paint, timers. Pumps and sent
// messages run first, since they can post, invalidate or quit. WM_PAINT and WM_TIMER are not
// stored anywhere but made here from the window and timer state.
bool TryGet(const std::shared_ptr<ThreadQueue>& q, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  // Works on a copy, because a pump may add or remove pumps while the loop runs.
  for (auto pump : std::vector<MessagePump>(q->pumps)) pump();
  ProcessSent(q);
  POINT pt{};
  {
    std::lock_guard lock(q->m);
    // Cleared before the scan: whatever arrives later sets it again, and the next Wait returns at
    // once. Clearing it after the scan could lose that arrival.
    q->signal = false;
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!Matches(it->hwnd, it->message, filter, min, max)) continue;
      *out = *it;
      if (remove) {
        q->posted.erase(it);
        // Called only for messages that leave the queue, so one that is peeked several times is
        // noted once.
        NoteMessageTaken(*out);
      }
      return true;
    }
    // A caller that filters by a particular window does not get WM_QUIT; the flag stays set for a
    // later call without that filter.
    bool threadFilter = !filter || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
    if (q->quit && threadFilter && Matches(nullptr, WM_QUIT, nullptr, min, max)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, timeGetTime(), pt};
      if (remove) q->quit = false;
      return true;
    }
  }
  HWND paint = nullptr;
  {
    std::lock_guard lock(S().m);
    uint64_t order = 0;
    for (auto& [h, w] : S().windows) {
      if (w->thread != q->thread || !w->invalid || !Visible(*w) || w->destroying) continue;
      if (!Matches(h, WM_PAINT, filter, min, max)) continue;
      // Among the windows that need painting, the one created first wins. Its invalid flag is left
      // alone even when remove is set, so the same WM_PAINT returns until the window is validated.
      if (!paint || w->order < order) {
        paint = h;
        order = w->order;
      }
    }
  }
  if (paint) {
    GetCursorPos(&pt);
    *out = MSG{paint, WM_PAINT, 0, 0, timeGetTime(), pt};
    return true;
  }
  std::lock_guard lock(q->m);
  DWORD now = timeGetTime();
  for (auto& t : q->timers) {
    // The signed difference survives the wrap of the clock: with now 0xFFFFFFFE and due 5 it is
    // -7, so the timer has 7 ms left.
    if (static_cast<int32_t>(now - t.due) < 0) continue;
    if (!Matches(t.hwnd, WM_TIMER, filter, min, max)) continue;
    *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, pt};
    // Counted from now and not from the old due time, so missed ticks merge. A 10 ms timer due at
    // 100 and seen at 135 gives one message and is next due at 145.
    if (remove) t.due = now + t.interval;
    return true;
  }
  return false;
}

// Waits until something may have arrived: a posted or sent message, a quit, an
// invalidation; with pumps or timers it wakes every 5 ms to look again.
void Wait(const std::shared_ptr<ThreadQueue>& q) {
  std::unique_lock lock(q->m);
  // Only what arrived since the last look counts: messages already queued did not
  // match the caller's filter.
  auto ready = [&] { return q->signal || !q->sent.empty(); };
  // A timer coming due sets no signal, and pumps run only inside TryGet, so an unlimited sleep
  // would miss both.
  if (!q->pumps.empty() || !q->timers.empty())
    q->cv.wait_for(lock, std::chrono::milliseconds(5), ready);
  else
    q->cv.wait(lock, ready);
}

// Drops the window's timers as well as its posted messages. Messages sent by other threads stay in
// the list, and ProcessSent answers them with 0.
void RemovePostedFor(HWND h, const std::shared_ptr<ThreadQueue>& q) {
  if (!q) return;
  std::lock_guard lock(q->m);
  std::erase_if(q->posted, [h](const MSG& m) { return m.hwnd == h; });
  std::erase_if(q->timers, [h](const Timer& t) { return t.hwnd == h; });
}

// Takes the frame off the window size. A 640 x 480 window with WS_OVERLAPPEDWINDOW has insets 4,
// 23, 4, 4, which leaves 632 x 453. A window smaller than its frame gets size 0 and not a negative
// one.
RECT ClientRectOf(const Window& w) {
  RECT in = FrameInsets(w.style, w.exStyle);
  LONG cw = std::max<LONG>(0, (w.rect.right - w.rect.left) - in.left - in.right);
  LONG ch = std::max<LONG>(0, (w.rect.bottom - w.rect.top) - in.top - in.bottom);
  return RECT{0, 0, cw, ch};
}

// Screen position of the client area's top-left corner.
POINT ClientOrigin(HWND h) {
  POINT p{0, 0};
  std::lock_guard lock(S().m);
  // Adds up positions and insets until a window without WS_CHILD is reached, whose rect is already
  // in screen coordinates. A borderless child at 10,10 in a window at 100,100 with insets 4 and 23
  // starts at 114,133.
  for (auto w = Find(h); w;) {
    RECT in = FrameInsets(w->style, w->exStyle);
    p.x += w->rect.left + in.left;
    p.y += w->rect.top + in.top;
    if (!(w->style & WS_CHILD)) break;
    w = Find(w->parent);
  }
  return p;
}

void UpdateNative(HWND h) {
  auto w = Find(h);
  if (g_backend && w && w->native) g_backend->UpdateNative(h);
}

// The state changes before any message goes out, so handlers already see the new active window,
// and a handler that activates the same window again stops at the early return.
void Activate(HWND h) {
  HWND old;
  {
    std::lock_guard lock(S().m);
    old = S().active;
    if (old == h) return;
    S().active = h;
    S().foreground = h;
  }
  if (old) SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
  // Sent only if no window was active before; moving between two windows of the program is no
  // change of application.
  if (!old) SendMessageA(h, WM_ACTIVATEAPP, TRUE, 0);
  SendMessageA(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

void Deactivate(HWND h) {
  {
    std::lock_guard lock(S().m);
    // Ignores a loss of focus reported for a window that is no longer the active one, so a late
    // report does not undo a newer activation.
    if (S().active != h) return;
    S().active = nullptr;
    S().foreground = nullptr;
  }
  SendMessageA(h, WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessageA(h, WM_ACTIVATEAPP, FALSE, 0);
}

void SetIconic(HWND h, bool iconic) {
  auto w = Find(h);
  if (!w) return;
  {
    std::lock_guard lock(S().m);
    // Without a change no WM_SIZE is sent, so both ShowWindow and the backend may report the same
    // state.
    if (w->iconic == iconic) return;
    w->iconic = iconic;
    if (iconic)
      w->style |= WS_MINIMIZE;
    else
      w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    if (!iconic) w->invalid = true;
  }
  RECT rc = ClientRectOf(*w);
  if (iconic)
    SendMessageA(h, WM_SIZE, SIZE_MINIMIZED, 0);
  else
    SendMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  // Restoring marks the window invalid, and its thread may be asleep in Wait; the signal makes it
  // look for the paint.
  Signal(w->queue.lock());
}

// Accepts a name in any case or a class atom. The pointer leads into the class map and is good
// only until that class is erased, so CreateWindowExA copies the entry before it runs any window
// procedure.
const ClassInfo* FindClass(LPCSTR name) {
  std::lock_guard lock(S().m);
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& [k, c] : S().classes)
      if (c.atom == atom) return &c;
    return nullptr;
  }
  auto it = S().classes.find(Lower(name));
  return it == S().classes.end() ? nullptr : &it->second;
}

// Puts the window in the map before sending the first message, because CallProc finds the
// procedure through the handle.
HWND CreateWindowImpl(const WindowSpec& spec, const ClassInfo* cls, bool mainCandidate) {
  auto q = CurrentQueue();
  auto w = std::make_shared<Window>();
  bool messageOnly = spec.parent == HWND_MESSAGE;
  {
    std::lock_guard lock(S().m);
    w->hwnd = reinterpret_cast<HWND>(S().nextHandle);
    S().nextHandle += 4;
    w->order = S().nextOrder++;
    w->thread = q->thread;
    w->queue = q;
    w->className = spec.className;
    if (cls) {
      w->classStyle = cls->style;
      w->classCursor = cls->cursor;
    }
    w->proc = spec.proc;
    // WS_VISIBLE is held back until ShowWindow at the end. Otherwise ShowWindow would take the
    // window for visible already and skip WM_SHOWWINDOW.
    w->style = spec.style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = spec.exStyle;
    w->parent = messageOnly ? nullptr : spec.parent;
    w->instance = spec.instance;
    w->id = reinterpret_cast<LONG_PTR>(spec.menu);
    w->text = spec.title;
    w->rect = spec.rect;
    bool topLevel = !(spec.style & WS_CHILD) && !messageOnly;
    // Children and message-only windows exist in this layer alone, and so does every window when
    // there is no backend.
    w->native = spec.nativeWindow && topLevel && g_backend;
    w->mainCandidate = mainCandidate && topLevel;
    S().windows[w->hwnd] = w;
  }
  HWND h = w->hwnd;
  if (w->native) g_backend->CreateNative(h);
  // The members run height, width, top, left. The strings point into spec, so a procedure must
  // copy what it wants to keep after creation.
  CREATESTRUCTA cs{spec.createParam,
                   spec.instance,
                   spec.menu,
                   spec.parent,
                   static_cast<int>(spec.rect.bottom - spec.rect.top),
                   static_cast<int>(spec.rect.right - spec.rect.left),
                   static_cast<int>(spec.rect.top),
                   static_cast<int>(spec.rect.left),
                   static_cast<LONG>(spec.style),
                   spec.title.c_str(),
                   spec.className.c_str(),
                   spec.exStyle};
  // WM_NCCREATE refuses with 0, WM_CREATE with -1. The procedure may also have destroyed the
  // window in between, hence the IsWindow test; DestroyWindow then finds nothing and returns
  // FALSE.
  if (!CallProc(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !IsWindow(h) ||
      CallProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  RECT rc = ClientRectOf(*w);
  SendMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  RECT wr = w->rect;
  RECT in = FrameInsets(w->style, w->exStyle);
  SendMessageA(h, WM_MOVE, 0, MAKELPARAM(wr.left + in.left, wr.top + in.top));
  if (spec.style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  // Any handler called above may have destroyed the window, and its handle must not be returned
  // then.
  return IsWindow(h) ? h : nullptr;
}

}  // namespace

// ---- Internal interface ------------------------------------------------------------------

HWND CreateWindowObject(const WindowSpec& spec) { return CreateWindowImpl(spec, nullptr, false); }

std::vector<HWND> ThreadWindows(DWORD threadId) {
  std::vector<std::pair<uint64_t, HWND>> found;
  {
    std::lock_guard lock(S().m);
    for (auto& [h, w] : S().windows)
      if (w->thread == threadId) found.emplace_back(w->order, h);
  }
  // Pairs compare by their first member, so this gives creation order. The result is a snapshot,
  // which lets callers destroy windows while they go through it.
  std::sort(found.begin(), found.end());
  std::vector<HWND> r;
  for (auto& f : found) r.push_back(f.second);
  return r;
}

// Lists direct children only; deeper levels are reached when DestroyWindow calls itself for each
// child.
std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<std::pair<uint64_t, HWND>> found;
  {
    std::lock_guard lock(S().m);
    for (auto& [h, w] : S().windows)
      if ((w->style & WS_CHILD) && w->parent == parent) found.emplace_back(w->order, h);
  }
  std::sort(found.begin(), found.end());
  std::vector<HWND> r;
  for (auto& f : found) r.push_back(f.second);
  return r;
}

UINT ClassStyle(HWND hWnd) {
  auto w = Find(hWnd);
  return w ? w->classStyle : 0;
}

// The oldest top-level window made through CreateWindowExA that is not being destroyed. Windows
// from CreateWindowObject do not count.
HWND MainWindow() {
  std::lock_guard lock(S().m);
  HWND best = nullptr;
  uint64_t order = 0;
  for (auto& [h, w] : S().windows)
    if (w->mainCandidate && !w->destroying && (!best || w->order < order)) {
      best = h;
      order = w->order;
    }
  return best;
}

void SetWindowExtension(HWND hWnd, void* data) {
  auto w = Find(hWnd);
  std::lock_guard lock(S().m);
  if (w) w->extension = data;
}

void* GetWindowExtension(HWND hWnd) {
  auto w = Find(hWnd);
  std::lock_guard lock(S().m);
  return w ? w->extension : nullptr;
}

// Applies to the calling thread only, which is why the list needs no lock. Adding the same pump
// twice has no effect.
void AddMessagePump(MessagePump pump) {
  auto q = CurrentQueue();
  if (std::find(q->pumps.begin(), q->pumps.end(), pump) == q->pumps.end()) q->pumps.push_back(pump);
}

void RemoveMessagePump(MessagePump pump) {
  auto q = CurrentQueue();
  std::erase(q->pumps, pump);
}

void SetBackend(Backend* backend) { g_backend = backend; }
Backend* GetBackend() { return g_backend; }

// The one place where frame widths are set, shared by the client size, the client origin and
// AdjustWindowRectEx, so these agree with each other. WS_CAPTION contains the WS_DLGFRAME bit, so
// a plain captioned window gets 3, 22, 3, 3.
RECT FrameInsets(DWORD style, DWORD exStyle) {
  LONG b = 0;
  if (style & WS_THICKFRAME)
    b = 4;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    b = 3;
  else if (style & WS_BORDER)
    b = 1;
  if (exStyle & WS_EX_CLIENTEDGE) b += 2;
  // Both bits of WS_CAPTION must be present; WS_BORDER alone is one of them and gives no caption.
  LONG caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
  return RECT{b, b + caption, b, b};
}

// Window-state input from the backend.
void InputClose(HWND hWnd) { PostMessageA(hWnd, WM_CLOSE, 0, 0); }
void InputMinimize(HWND hWnd) { SetIconic(hWnd, true); }
void InputRestore(HWND hWnd) { SetIconic(hWnd, false); }
void InputFocus(HWND hWnd, bool gained) {
  if (!IsWindow(hWnd)) return;
  if (gained)
    Activate(hWnd);
  else
    Deactivate(hWnd);
}
void InputExposed(HWND hWnd) { InvalidateRect(hWnd, nullptr, FALSE); }
void InputMoved(HWND hWnd, POINT clientOrigin) {
  auto w = Find(hWnd);
  if (!w) return;
  {
    std::lock_guard lock(S().m);
    RECT in = FrameInsets(w->style, w->exStyle);
    // The backend reports the client corner, so the insets come off to find the window corner:
    // 104,123 with insets 4 and 23 puts the window at 100,100. UpdateNative is not called, as the
    // native window has already moved.
    LONG dx = clientOrigin.x - in.left - w->rect.left, dy = clientOrigin.y - in.top - w->rect.top;
    if (!dx && !dy) return;
    w->rect.left += dx;
    w->rect.right += dx;
    w->rect.top += dy;
    w->rect.bottom += dy;
  }
  SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(clientOrigin.x, clientOrigin.y));
}

}  // namespace win32::user

using namespace win32::user;

// ---- Classes ------------------------------------------------------------------------------

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  // The name must be a string; an atom in its place is refused, as it has no text to serve as key.
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(S().m);
  std::string key = Lower(wc->lpszClassName);
  if (S().classes.count(key)) {
    SetLastError(1410);  // the class already exists
    return 0;
  }
  ClassInfo c;
  c.name = wc->lpszClassName;
  c.atom = S().nextAtom++;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.icon = wc->hIcon;
  c.cursor = wc->hCursor;
  c.background = wc->hbrBackground;
  c.instance = wc->hInstance;
  S().classes[key] = c;
  return c.atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
  const ClassInfo* c = FindClass(name);
  if (!c) return FALSE;
  std::lock_guard lock(S().m);
  S().classes.erase(Lower(c->name.c_str()));
  return TRUE;
}

// ---- Windows ------------------------------------------------------------------------------

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  const ClassInfo* found = FindClass(className);
  if (!found) {
    SetLastError(1407);  // no such class
    return nullptr;
  }
  // Copied because the pointer leads into the class map, and the window procedure may unregister
  // the class during creation.
  ClassInfo cls = *found;
  // The default in x replaces y as well, and the default in width replaces height, whatever the
  // caller passed there.
  if (x == CW_USEDEFAULT) {
    x = 32;
    y = 32;
  }
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  WindowSpec spec;
  spec.exStyle = exStyle;
  spec.className = cls.name;
  spec.title = windowName ? windowName : "";
  spec.style = style;
  spec.rect = RECT{x, y, x + width, y + height};
  spec.parent = parent;
  spec.menu = menu;
  spec.instance = instance;
  spec.proc = cls.proc;
  spec.createParam = param;
  spec.nativeWindow = true;
  return CreateWindowImpl(spec, &cls, true);
}

// Works only on the thread that owns the window. The order is WM_DESTROY, then children, owned
// windows and the native window, then WM_NCDESTROY, so a parent hears of its end while its
// children still exist.
BOOL WINAPI DestroyWindow(HWND h) {
  auto w = Find(h);
  if (!w) return FALSE;
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard lock(S().m);
    // A handler that calls DestroyWindow again during WM_DESTROY gets TRUE, and the first call
    // carries on with the work.
    if (w->destroying) return TRUE;
    w->destroying = true;
    if (S().active == h) S().active = nullptr;
    if (S().foreground == h) S().foreground = nullptr;
  }
  CallProc(h, WM_DESTROY, 0, 0);
  for (HWND child : ChildWindows(h)) DestroyWindow(child);
  // Owned top-level windows go with their owner.
  std::vector<HWND> owned;
  {
    std::lock_guard lock(S().m);
    for (auto& [oh, ow] : S().windows)
      if (!(ow->style & WS_CHILD) && ow->parent == h) owned.push_back(oh);
  }
  // Done after the lock is released, since each call runs window procedures and changes the map
  // that was just searched.
  for (HWND o : owned) DestroyWindow(o);
  if (w->native && g_backend) g_backend->DestroyNative(h);
  // The window must still be in the map here, or CallProc would not find the procedure. Its posted
  // messages and timers go afterwards, so those added by this last handler are dropped too.
  CallProc(h, WM_NCDESTROY, 0, 0);
  RemovePostedFor(h, w->queue.lock());
  std::lock_guard lock(S().m);
  S().windows.erase(h);
  return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_PAINT:
      // Without this a window that ignores WM_PAINT would get it again on every look at the queue.
      ValidateRect(h, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_MOUSEACTIVATE:
      return 1;
    case WM_SETCURSOR: {
      auto w = Find(h);
      if (w && LOWORD(lParam) == HTCLIENT && w->classCursor) {
        SetCursor(w->classCursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off before
      // the comparison.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(h, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(h, SW_MINIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(h, SW_RESTORE);
          break;
      }
      return 0;
    case WM_SETTEXT: {
      auto w = Find(h);
      if (!w) return FALSE;
      {
        std::lock_guard lock(S().m);
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      }
      UpdateNative(h);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto w = Find(h);
      char* buf = reinterpret_cast<char*>(lParam);
      if (!w || !buf || wParam == 0) return 0;
      std::lock_guard lock(S().m);
      // The size in wParam includes the closing zero: with size 5, "Window" is copied as "Wind"
      // and 4 is returned. Size 0 was turned away above, where wParam - 1 would have wrapped.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      auto w = Find(h);
      std::lock_guard lock(S().m);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    default:
      return 0;
  }
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(h, msg, wParam, lParam) : DefWindowProcA(h, msg, wParam, lParam);
}

// A result of 0 may be a real value or a failure; the last error is set only for an unknown window
// or an unknown negative index.
LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int index) {
  auto w = Find(h);
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard lock(S().m);
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      if (index < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      auto it = w->slots.find(index);
      return it == w->slots.end() ? 0 : it->second;
  }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int index, LONG_PTR value) {
  auto w = Find(h);
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Read before the change, as the caller gets the old value. For an unknown negative index this
  // call also sets the last error, and the switch below then returns 0.
  LONG_PTR old = GetWindowLongPtrA(h, index);
  bool geometry = false, shown = false, hidden = false;
  {
    std::lock_guard lock(S().m);
    switch (index) {
      case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWLP_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
      case GWLP_HWNDPARENT:
        w->parent = reinterpret_cast<HWND>(value);
        break;
      case GWLP_ID:
        w->id = value;
        break;
      case GWL_STYLE: {
        DWORD style = static_cast<DWORD>(value);
        // Changing WS_VISIBLE through the style shows or hides the window without WM_SHOWWINDOW or
        // activation, which only ShowWindow brings.
        shown = (style & WS_VISIBLE) && !(w->style & WS_VISIBLE);
        hidden = !(style & WS_VISIBLE) && (w->style & WS_VISIBLE);
        w->style = style;
        geometry = true;
        break;
      }
      case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        geometry = true;
        break;
      case GWLP_USERDATA:
        w->userData = value;
        break;
      default:
        if (index < 0) return 0;
        w->slots[index] = value;
    }
    if (shown) w->invalid = true;
  }
  if (geometry || shown || hidden) UpdateNative(h);
  return old;
}

LONG WINAPI GetWindowLongA(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrA(h, index)); }
LONG WINAPI SetWindowLongA(HWND h, int index, LONG value) {
  LONG_PTR v = value;
  // WS_POPUP is the top bit, so such a style is a negative LONG. Going through DWORD keeps a
  // 64-bit value at 0x80000000 and prevents sign extension.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) v = static_cast<LONG_PTR>(static_cast<DWORD>(value));
  return static_cast<LONG>(SetWindowLongPtrA(h, index, v));
}

// Goes from a client rectangle to the window around it: 0,0,640,480 with WS_OVERLAPPEDWINDOW and
// no menu becomes -4,-23,644,484. A menu adds one more caption height on top.
BOOL WINAPI AdjustWindowRectEx(LPRECT rc, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rc) return FALSE;
  RECT in = FrameInsets(style, exStyle);
  rc->left -= in.left;
  rc->top -= in.top + (menu ? kCaptionHeight : 0);
  rc->right += in.right;
  rc->bottom += in.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rc, DWORD style, BOOL menu) { return AdjustWindowRectEx(rc, style, menu, 0); }

BOOL WINAPI GetWindowRect(HWND h, LPRECT rc) {
  if (!rc) return FALSE;
  if (h == kDesktop) {
    *rc = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(S().m);
  *rc = w->rect;
  if (w->style & WS_CHILD) {
    // A child's rect is relative to its parent's client area, so the parent's client origin turns
    // it into screen coordinates.
    POINT o = ClientOrigin(w->parent);
    rc->left += o.x;
    rc->right += o.x;
    rc->top += o.y;
    rc->bottom += o.y;
  }
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND h, LPRECT rc) {
  if (!rc) return FALSE;
  if (h == kDesktop) return GetWindowRect(h, rc);
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(S().m);
  *rc = ClientRectOf(*w);
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND h, LPPOINT p) {
  if (!p || (h != kDesktop && !IsWindow(h))) return FALSE;
  if (h == kDesktop) return TRUE;
  POINT o = ClientOrigin(h);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND h, LPPOINT p) {
  if (!p || (h != kDesktop && !IsWindow(h))) return FALSE;
  if (h == kDesktop) return TRUE;
  POINT o = ClientOrigin(h);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

// Changes the rect under the lock, then updates the native window, then sends WM_SIZE and WM_MOVE,
// so handlers find the new geometry in place. The window order argument is ignored.
BOOL WINAPI SetWindowPos(HWND h, HWND, int x, int y, int cx, int cy, UINT flags) {
  auto w = Find(h);
  if (!w) return FALSE;
  bool moved = false, sized = false;
  {
    std::lock_guard lock(S().m);
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      moved = r.left != x || r.top != y;
      // The right and bottom edges must shift before left and top are overwritten: moving left
      // from 10 to 50 takes right from 110 to 150 and keeps the width at 100.
      r.right += x - r.left;
      r.bottom += y - r.top;
      r.left = x;
      r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      sized = (r.right - r.left) != cx || (r.bottom - r.top) != cy;
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    w->rect = r;
    if (sized) w->invalid = true;
  }
  // Also when nothing changed here: the native window may have been moved or sized
  // behind the layer's back (leaving full screen).
  UpdateNative(h);
  if (sized) {
    RECT rc;
    GetClientRect(h, &rc);
    SendMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  }
  if (moved) {
    POINT o{0, 0};
    ClientToScreen(h, &o);
    SendMessageA(h, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  Signal(w->queue.lock());
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns whether the window was visible before, not whether the call worked.
BOOL WINAPI ShowWindow(HWND h, int cmd) {
  auto w = Find(h);
  if (!w) return FALSE;
  bool wasVisible;
  {
    std::lock_guard lock(S().m);
    wasVisible = (w->style & WS_VISIBLE) != 0;
  }
  switch (cmd) {
    case SW_HIDE:
      if (!wasVisible) return FALSE;
      {
        std::lock_guard lock(S().m);
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      }
      SendMessageA(h, WM_SHOWWINDOW, FALSE, 0);
      UpdateNative(h);
      return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      {
        std::lock_guard lock(S().m);
        w->style |= WS_VISIBLE;
      }
      if (!wasVisible) SendMessageA(h, WM_SHOWWINDOW, TRUE, 0);
      SetIconic(h, true);
      UpdateNative(h);
      return wasVisible;
    default:
      {
        std::lock_guard lock(S().m);
        w->style |= WS_VISIBLE;
        w->invalid = true;
      }
      if (!wasVisible) SendMessageA(h, WM_SHOWWINDOW, TRUE, 0);
      // SW_SHOW is not in this list, so it leaves a minimized window minimized.
      if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWDEFAULT) SetIconic(h, false);
      UpdateNative(h);
      // Children do not become active, and the two no-activate commands leave the active window as
      // it is.
      if (!(w->style & WS_CHILD) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) Activate(h);
      Signal(w->queue.lock());
      return wasVisible;
  }
}

BOOL WINAPI UpdateWindow(HWND h) {
  auto w = Find(h);
  if (!w) return FALSE;
  bool paint;
  {
    std::lock_guard lock(S().m);
    paint = w->invalid && Visible(*w);
  }
  // Goes straight to the procedure without waiting for the queue to run dry, which is when TryGet
  // would produce WM_PAINT.
  if (paint) SendMessageA(h, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND h) { return h == kDesktop || Find(h) != nullptr; }

BOOL WINAPI IsWindowVisible(HWND h) {
  std::lock_guard lock(S().m);
  // Each window up to the top-level one must have WS_VISIBLE; a child whose parent no longer
  // exists counts as hidden. Minimizing does not matter here.
  for (auto w = Find(h); w;) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

BOOL WINAPI IsIconic(HWND h) {
  auto w = Find(h);
  std::lock_guard lock(S().m);
  return w && w->iconic;
}

HWND WINAPI GetDesktopWindow(void) { return kDesktop; }

HWND WINAPI GetParent(HWND h) {
  auto w = Find(h);
  std::lock_guard lock(S().m);
  // For a top-level window this is its owner, as both share one field.
  return w ? w->parent : nullptr;
}

BOOL WINAPI SetWindowTextA(HWND h, LPCSTR text) {
  if (!IsWindow(h)) return FALSE;
  return static_cast<BOOL>(SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int WINAPI GetWindowTextA(HWND h, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  auto w = Find(h);
  if (!w) return 0;
  if (w->thread == GetCurrentThreadId())
    return static_cast<int>(SendMessageA(h, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buf)));
  // For a window of another thread the stored text is read directly, so the call does not block
  // until that thread looks at its queue. A procedure that answers WM_GETTEXT itself is bypassed.
  return static_cast<int>(DefWindowProcA(h, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buf)));
}

int WINAPI GetWindowTextLengthA(HWND h) {
  if (!IsWindow(h)) return 0;
  return static_cast<int>(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0));
}

int WINAPI GetSystemMetrics(int index) {
  SIZE screen{1024, 768};
  if (g_backend) screen = g_backend->DesktopSize();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return screen.cx;
    case SM_CYSCREEN:
      return screen.cy;
    case SM_CYFULLSCREEN:
      return screen.cy - kCaptionHeight;
    case SM_CYCAPTION:
    case SM_CYMENU:
      return kCaptionHeight;
    // The border, dialog and sizing frame values 1, 3 and 4 must match those in FrameInsets, as
    // programs work out window sizes from them.
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 16;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CMOUSEBUTTONS:
      return 3;
    default:
      return 0;
  }
}

// A null handle marks every window. The rectangle is ignored, and the whole window becomes
// invalid.
BOOL WINAPI InvalidateRect(HWND h, const RECT*, BOOL) {
  std::vector<std::shared_ptr<ThreadQueue>> wake;
  {
    std::lock_guard lock(S().m);
    for (auto& [wh, w] : S().windows) {
      if (h && wh != h) continue;
      w->invalid = true;
      wake.push_back(w->queue.lock());
    }
    if (h && wake.empty()) return FALSE;
  }
  // Signalled after S().m is released, because Signal takes a queue mutex and that must not happen
  // under the state lock.
  for (auto& q : wake) Signal(q);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND h, const RECT*) {
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(S().m);
  w->invalid = false;
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard lock(S().m);
  return S().foreground;
}

BOOL WINAPI SetForegroundWindow(HWND h) {
  if (!Find(h)) return FALSE;
  Activate(h);
  return TRUE;
}

HWND WINAPI GetActiveWindow(void) {
  std::lock_guard lock(S().m);
  auto w = Find(S().active);
  return w && w->thread == GetCurrentThreadId() ? S().active : nullptr;
}

HWND WINAPI SetActiveWindow(HWND h) {
  // Read before Activate changes it. Null also comes back when the active window belongs to
  // another thread.
  HWND old = GetActiveWindow();
  if (!Find(h)) return nullptr;
  Activate(h);
  return old;
}

BOOL WINAPI DestroyMenu(HMENU menu) { return menu != nullptr; }
HMENU WINAPI GetMenu(HWND) { return nullptr; }

DWORD WINAPI GetWindowThreadProcessId(HWND h, LPDWORD pid) {
  auto w = Find(h);
  if (pid) *pid = w ? static_cast<DWORD>(getpid()) : 0;
  return w ? w->thread : 0;
}

// ---- Message queues -----------------------------------------------------------------------

namespace {
// Message time and cursor position are those of posting, not of retrieval. Returns FALSE for a
// missing queue or a thread that has ended.
BOOL PostTo(const std::shared_ptr<ThreadQueue>& q, HWND h, UINT msg, WPARAM wParam, LPARAM lParam,
            bool front = false) {
  if (!q) return FALSE;
  MSG m{h, msg, wParam, lParam, timeGetTime(), {}};
  GetCursorPos(&m.pt);
  {
    std::lock_guard lock(q->m);
    if (q->dead) return FALSE;
    if (front)
      q->posted.push_front(m);
    else
      q->posted.push_back(m);
    q->signal = true;
  }
  q->cv.notify_all();
  return TRUE;
}
}  // namespace

BOOL WINAPI PostMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!h) return PostTo(CurrentQueue(), nullptr, msg, wParam, lParam);
  auto w = Find(h);
  // Once destruction has begun nothing more can be posted, though sent messages still reach the
  // procedure until the window leaves the map.
  if (!w || w->destroying) {
    SetLastError(1400);  // invalid window handle
    return FALSE;
  }
  return PostTo(w->queue.lock(), h, msg, wParam, lParam);
}

BOOL win32::user::PostMessageFront(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Find(h);
  if (!w || w->destroying) return FALSE;
  return PostTo(w->queue.lock(), h, msg, wParam, lParam, true);
}

BOOL WINAPI PostThreadMessageA(DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard lock(S().m);
    auto it = S().queues.find(thread);
    if (it != S().queues.end()) q = it->second;
  }
  // A thread has a queue only after its first call into the layer that needs one; until then
  // posting to it fails.
  if (!q) {
    SetLastError(1444);  // invalid thread id
    return FALSE;
  }
  return PostTo(q, nullptr, msg, wParam, lParam);
}

// On the window's own thread this is a plain call. Otherwise the message joins the target's sent
// list and the caller sleeps on its own queue until Complete sets done. A missing window or an
// ended thread gives 0.
LRESULT WINAPI SendMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Find(h);
  if (!w) return 0;
  if (w->thread == GetCurrentThreadId()) return CallProc(h, msg, wParam, lParam);
  auto target = w->queue.lock();
  if (!target) return 0;
  auto me = CurrentQueue();
  auto sm = std::make_shared<SentMessage>();
  *sm = SentMessage{h, msg, wParam, lParam, 0, false, me};
  {
    std::lock_guard lock(target->m);
    if (target->dead) return 0;
    target->sent.push_back(sm);
    target->signal = true;
  }
  target->cv.notify_all();
  for (;;) {
    // Messages sent to this thread meanwhile are handled, so that two threads sending
    // to each other do not deadlock.
    ProcessSent(me);
    std::unique_lock lock(me->m);
    // Wakes for an answer or for incoming sent messages; posted messages stay queued until the
    // caller looks for them.
    me->cv.wait(lock, [&] { return sm->done || !me->sent.empty(); });
    if (sm->done) return sm->result;
  }
}

// True only while a message from another thread is handled, since sends within one thread bypass
// ProcessSent.
BOOL WINAPI InSendMessage(void) { return CurrentQueue()->handlingSent > 0; }

BOOL WINAPI PeekMessageA(LPMSG msg, HWND h, UINT min, UINT max, UINT remove) {
  if (!msg) return FALSE;
  return TryGet(CurrentQueue(), msg, h, min, max, (remove & PM_REMOVE) != 0);
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND h, UINT min, UINT max) {
  // The result has three values: -1 for an error, 0 for WM_QUIT, otherwise nonzero. A loop that
  // tests only for nonzero would run on after an error.
  if (!msg) return -1;
  if (h && h != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !IsWindow(h)) {
    SetLastError(1400);
    return -1;
  }
  auto q = CurrentQueue();
  for (;;) {
    if (TryGet(q, msg, h, min, max, true)) return msg->message != WM_QUIT;
    // Wait may return with nothing that fits the filter, for instance after its 5 ms limit, so the
    // search is repeated.
    Wait(q);
  }
}

BOOL WINAPI WaitMessage(void) {
  auto q = CurrentQueue();
  MSG m;
  for (;;) {
    // Does not remove the message, so the PeekMessageA or GetMessageA that follows can still fetch
    // it.
    if (TryGet(q, &m, nullptr, 0, 0, false)) return TRUE;
    Wait(q);
  }
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // A timer with its own callback carries it in lParam and goes there instead of to the window
  // procedure, which also serves timers without a window.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, timeGetTime());
    return 0;
  }
  auto w = Find(msg->hwnd);
  if (!w || w->thread != GetCurrentThreadId()) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int code) {
  auto q = CurrentQueue();
  {
    std::lock_guard lock(q->m);
    // A second call before WM_QUIT is fetched replaces the exit code; the program still sees one
    // WM_QUIT.
    q->quit = true;
    q->quitCode = code;
    q->signal = true;
  }
  q->cv.notify_all();
}

// ---- Timers -------------------------------------------------------------------------------

UINT_PTR WINAPI SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> q;
  if (h) {
    auto w = Find(h);
    if (!w) return 0;
    q = w->queue.lock();
  } else {
    q = CurrentQueue();
  }
  if (!q) return 0;
  // An elapse of 0 becomes 10 ms. The upper limit keeps the distance to the due time within a
  // signed 32-bit value, which the test in TryGet relies on.
  elapse = std::clamp<UINT>(elapse, kMinTimerInterval, 0x7FFFFFFF);
  {
    std::lock_guard lock(q->m);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == h && t.id == id; });
    // Without a window, an id that matches no running timer is replaced by a fresh one, which the
    // caller must keep for KillTimer. A matching window and id restart the existing timer with the
    // new values.
    if (!h && it == q->timers.end()) {
      std::lock_guard slock(S().m);
      id = S().nextTimerId++;
    }
    Timer t{h, id, elapse, timeGetTime() + elapse, proc};
    if (it != q->timers.end())
      *it = t;
    else
      q->timers.push_back(t);
    q->signal = true;
  }
  q->cv.notify_all();
  // A window timer with id 0 is reported as 1, since a return value of 0 means failure.
  return h ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND h, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> q;
  if (h) {
    auto w = Find(h);
    if (!w) return FALSE;
    q = w->queue.lock();
  } else {
    q = CurrentQueue();
  }
  if (!q) return FALSE;
  std::lock_guard lock(q->m);
  // TryGet makes WM_TIMER on the spot, so none it made is left waiting in the queue once the timer
  // is gone.
  return std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == h && t.id == id; }) > 0;
}

// ---- Test reset ---------------------------------------------------------------------------

void user_hooks::Reset() {
  for (HWND h : ThreadWindows(GetCurrentThreadId()))
    if (IsWindow(h) && !(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) DestroyWindow(h);
  for (HWND h : ThreadWindows(GetCurrentThreadId())) DestroyWindow(h);
  auto q = CurrentQueue();
  {
    // Cleared after the windows are destroyed, because their handlers may have posted messages or
    // called PostQuitMessage.
    std::lock_guard lock(q->m);
    q->posted.clear();
    q->timers.clear();
    q->quit = false;
    q->signal = false;
  }
  {
    std::lock_guard lock(S().m);
    S().classes.clear();
    S().active = nullptr;
    S().foreground = nullptr;
  }
  ResetInputState();
}
