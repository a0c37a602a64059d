// Keyboard and mouse: the layer's key table, input messages from the backend, WM_CHAR
// translation, accelerators, cursors and the test hooks that inject input.
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "user_internal.h"
#include "win32/kernel.h"
#include "win32/resources.h"
#include "win32/user_hooks.h"

namespace win32::user {
namespace {

// Bit 0x80: held; bit 0x01: toggled by each press. g_keys follows the keyboard as input
// arrives, g_taken the key and button messages taken off the queue.
std::array<std::atomic<uint8_t>, 256> g_keys{};
std::array<std::atomic<uint8_t>, 256> g_taken{};

// One mutex guards the whole struct. `pos` is in screen coordinates, while `lastDownPos` keeps the
// client point of the last press, so the two can't be compared directly.
struct PointerState {
  std::mutex m;
  POINT pos{0, 0};
  HCURSOR cursor = nullptr;
  // The pointer shows while this is 0 or more and a cursor is set, so from the initial 0 a single
  // ShowCursor(FALSE) hides it.
  int showCount = 0;
  HWND capture = nullptr;
  // -1 means that no earlier press can pair with the next one into a double click; the time and
  // position below then don't matter.
  int lastButton = -1;
  DWORD lastDownTime = 0;
  POINT lastDownPos{0, 0};
};
// Allocated on first use and never freed, so it stays usable while other static objects are being
// destroyed at exit.
PointerState& P() {
  static PointerState* p = new PointerState;
  return *p;
}

bool Held(int vk) { return (g_keys[vk & 0xFF].load() & 0x80) != 0; }
bool HeldTaken(int vk) { return (g_taken[vk & 0xFF].load() & 0x80) != 0; }

// Held and toggle bits change independently. A key at 0x00 goes to 0x81 on its first press, 0x01
// on release, 0x80 on the second press and 0x00 on release. Callers must pass toggle only for a
// fresh press, or auto-repeat would flip the bit again and again.
void Press(std::atomic<uint8_t>& key, bool down, bool toggle) {
  uint8_t k = key.load();
  k = down ? static_cast<uint8_t>(k | 0x80) : static_cast<uint8_t>(k & ~0x80);
  if (toggle) k ^= 0x01;
  key.store(k);
}

bool Enabled(HWND h) { return IsWindow(h) && !(GetWindowLongA(h, GWL_STYLE) & WS_DISABLED); }

// Reads g_keys, so the flags describe the keyboard and buttons when the input arrives, not when
// the message is taken off the queue.
WPARAM MouseKeyFlags() {
  WPARAM f = 0;
  if (Held(VK_LBUTTON)) f |= MK_LBUTTON;
  if (Held(VK_RBUTTON)) f |= MK_RBUTTON;
  if (Held(VK_MBUTTON)) f |= MK_MBUTTON;
  if (Held(VK_SHIFT)) f |= MK_SHIFT;
  if (Held(VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

// Records the pointer at a client point of hWnd; in full screen the client space is
// the 800 x 600 frame and it is also the screen.
void NotePointer(HWND h, POINT client) {
  POINT screen = client;
  Backend* b = GetBackend();
  if (!(b && b->IsFullscreen(h))) ClientToScreen(h, &screen);
  std::lock_guard lock(P().m);
  P().pos = screen;
}

// Copies the state under the lock and calls the backend after releasing it, since the backend must
// not be called with a lock of the layer held. A null cursor hides the pointer here, whatever the
// show count.
void ApplyPointer() {
  bool visible;
  HCURSOR cursor;
  {
    std::lock_guard lock(P().m);
    visible = P().showCount >= 0 && P().cursor;
    cursor = P().cursor;
  }
  if (Backend* b = GetBackend()) b->SetPointer(visible, cursor);
}

// The character a key gives on a US keyboard, 0 for none.
int CharFromKey(int vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives a control code: Ctrl+C is 67 - 65 + 1 = 3.
    if (ctrl) return vk - 'A' + 1;
    // Shift and Caps Lock cancel each other, so both together give a lower-case letter.
    return (shift != caps) ? vk : vk - 'A' + 'a';
  }
  switch (vk) {
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_RETURN:
      return 13;
    case VK_ESCAPE:
      return 27;
  }
  // Must follow the switch above: Backspace, Tab, Enter and Escape keep their characters with Ctrl
  // held, while the remaining keys give none.
  if (ctrl) return 0;
  if (vk == VK_SPACE) return ' ';
  // The string is indexed by the digit, so Shift+2 picks entry 2, '@'. Caps Lock has no effect on
  // digits.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
  struct Pair {
    int vk;
    char plain, shifted;
  };
  static constexpr Pair kPunct[] = {
      {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},        {VK_SUBTRACT, '-', '-'},  {VK_DECIMAL, '.', '.'},
      {VK_DIVIDE, '/', '/'},    {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'},  {VK_OEM_COMMA, ',', '<'},
      {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},     {VK_OEM_3, '`', '~'},
      {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},
  };
  for (const Pair& p : kPunct)
    if (p.vk == vk) return shift ? p.shifted : p.plain;
  return 0;
}

// `byResource` remembers which handle a resource id received, so loading it again gives the same
// handle. `next` only grows, so the handle of a destroyed table isn't given out again.
struct AccelTables {
  std::mutex m;
  std::map<uintptr_t, std::vector<ACCEL>> tables;
  std::map<WORD, uintptr_t> byResource;
  uintptr_t next = 0x50000;
};
AccelTables& A() {
  static AccelTables* a = new AccelTables;
  return *a;
}

// Resource handles are a base plus a 16-bit id: cursors fill 0x30000 to 0x3FFFF, icons 0x40000 to
// 0x4FFFF, and accelerator handles start at 0x50000, so the ranges don't meet.
constexpr uintptr_t kCursorBase = 0x30000;
constexpr uintptr_t kIconBase = 0x40000;
constexpr uintptr_t kSystemArrow = 0x2F000;
constexpr uintptr_t kSystemIcon = 0x2F100;

}  // namespace

void InputKey(HWND h, int vk, bool down, bool repeat, int scanCode) {
  if (vk <= 0 || vk > 255) return;
  bool wasDown = Held(vk);
  // The table changes before the window is checked, so GetAsyncKeyState follows the keyboard even
  // while the window is disabled. `wasDown` has to be read first, because this call overwrites it.
  Press(g_keys[vk], down, down && !wasDown && !repeat);
  if (!Enabled(h)) return;
  bool alt = Held(VK_MENU), ctrl = Held(VK_CONTROL);
  // Alt without Ctrl makes a system key, and F10 is one by itself. The release of Alt needs its
  // own clause: Press has already cleared VK_MENU, so `alt` is false by then.
  bool sys = (alt && !ctrl) || vk == VK_F10 || (!down && vk == VK_MENU && !ctrl);
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Bits 0-15 hold a repeat count of 1 and bits 16-23 the scan code; bit 29 is Alt, bit 30 the
  // previous state and bit 31 the release. Without Alt, scan code 0x1E gives 0x001E0001 on the
  // first press, 0x401E0001 on a repeat and 0xC01E0001 on release. NoteMessageTaken relies on bit
  // 30.
  DWORD lp = 1u | (static_cast<DWORD>(scanCode & 0xFF) << 16);
  if (alt) lp |= 1u << 29;
  if (wasDown || !down) lp |= 1u << 30;
  if (!down) lp |= 1u << 31;
  PostMessageA(h, msg, static_cast<WPARAM>(vk), static_cast<LPARAM>(lp));
}

void InputChar(HWND h, char c) {
  // The cast keeps characters above 127 from being sign-extended: 0xE9 arrives as 0xE9, not as a
  // huge WPARAM.
  if (Enabled(h)) PostMessageA(h, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void InputMouseMove(HWND h, POINT client) {
  if (!IsWindow(h)) return;
  NotePointer(h, client);
  if (!Enabled(h)) return;
  // Sent rather than posted, so the window has had its chance to choose a cursor before the move
  // is queued.
  SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  PostMessageA(h, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(client.x, client.y));
}

void InputMouseButton(HWND h, int button, bool down, POINT client) {
  static constexpr int kVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static constexpr UINT kDouble[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  if (button < 0 || button > 2 || !IsWindow(h)) return;
  NotePointer(h, client);
  // Comes before MouseKeyFlags below, so a press message includes its own button in the flags and
  // a release message doesn't.
  Press(g_keys[kVk[button]], down, false);
  if (!Enabled(h)) return;
  UINT msg = down ? kDown[button] : kUp[button];
  if (down) {
    DWORD now = timeGetTime();
    std::lock_guard lock(P().m);
    // A double click needs a class with CS_DBLCLKS, the same button, at most 500 ms and at most 2
    // pixels on each axis. The unsigned subtraction survives a wrap of the timer: a press at
    // 0xFFFFFFF0 and one at 0x10 are 32 ms apart.
    bool dbl = (ClassStyle(h) & CS_DBLCLKS) && P().lastButton == button && now - P().lastDownTime <= 500 &&
               std::abs(client.x - P().lastDownPos.x) <= 2 && std::abs(client.y - P().lastDownPos.y) <= 2;
    if (dbl) {
      msg = kDouble[button];
      // Forgets the pair, so a third quick click is a plain press again: presses at 0, 200 and 400
      // ms give down, double click, down.
      P().lastButton = -1;
    } else {
      P().lastButton = button;
      P().lastDownTime = now;
      P().lastDownPos = client;
    }
  }
  PostMessageA(h, msg, MouseKeyFlags(), MAKELPARAM(client.x, client.y));
}

void NoteMessageTaken(const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
      // The previous state comes from the message, not from g_taken, so auto-repeat messages still
      // in the queue don't flip the toggle.
      bool wasDown = (static_cast<DWORD>(msg.lParam) & (1u << 30)) != 0;
      Press(g_taken[msg.wParam & 0xFF], down, down && !wasDown);
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      // A double click replaces the second down message, so it counts as a press too.
      Press(g_taken[VK_LBUTTON], msg.message != WM_LBUTTONUP, false);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      Press(g_taken[VK_RBUTTON], msg.message != WM_RBUTTONUP, false);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      Press(g_taken[VK_MBUTTON], msg.message != WM_MBUTTONUP, false);
      break;
  }
}

// A window of the layer took the keyboard focus back: a key let go while another window
// had the focus never reached the tables. Every key the keyboard no longer holds is let
// go in both, toggles kept and no message posted (as the platform brings a thread's key
// state in line on activation). Mouse buttons are left as they are.
void ReleaseKeysNotHeld(const std::array<bool, 256>& held) {
  for (int vk = 0; vk < 256; ++vk) {
    if (held[vk] || vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) continue;
    // Clears only the held bit in one atomic step: 0x81 becomes 0x01, so Caps Lock stays on.
    g_keys[vk].fetch_and(0x7F);
    g_taken[vk].fetch_and(0x7F);
  }
}

void ResetInputState() {
  for (auto& k : g_keys) k.store(0);
  for (auto& k : g_taken) k.store(0);
  {
    std::lock_guard lock(P().m);
    P().pos = POINT{0, 0};
    P().cursor = nullptr;
    P().showCount = 0;
    P().capture = nullptr;
    P().lastButton = -1;
  }
  user_hooks::RecordMessageBoxes(false);
}

}  // namespace win32::user

using namespace win32::user;

// ---- Keyboard -----------------------------------------------------------------------------

SHORT WINAPI GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  // Only the high bit is reported; the toggle state is available through GetKeyState alone.
  return Held(vk) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  uint8_t k = g_taken[vk].load();
  // A held key sets 0xFF80, which makes the result negative, and bit 0 carries the toggle: 0x81
  // gives 0xFF81, and Caps Lock on but released gives 1.
  return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Modifiers come from the messages already taken, so text typed ahead keeps its case even if
  // Shift has since been let go. Ctrl together with Alt doesn't count as Ctrl, so that combination
  // gives an ordinary character.
  int ch = CharFromKey(static_cast<int>(msg->wParam), HeldTaken(VK_SHIFT), (GetKeyState(VK_CAPITAL) & 1) != 0,
                       HeldTaken(VK_CONTROL) && !HeldTaken(VK_MENU));
  if (!ch) return FALSE;
  UINT out = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  PostMessageFront(msg->hwnd, out, static_cast<WPARAM>(ch), msg->lParam);
  return TRUE;
}

// ---- Accelerators -------------------------------------------------------------------------

HACCEL WINAPI CreateAcceleratorTableA(LPACCEL entries, int count) {
  if (!entries || count <= 0) return nullptr;
  std::lock_guard lock(A().m);
  uintptr_t h = A().next++;
  // Copies the entries, so the caller may free its array afterwards.
  A().tables[h] = std::vector<ACCEL>(entries, entries + count);
  return reinterpret_cast<HACCEL>(h);
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL h) {
  std::lock_guard lock(A().m);
  uintptr_t key = reinterpret_cast<uintptr_t>(h);
  for (auto& [id, table] : A().byResource)
    if (table == key) return TRUE;  // tables of resources live as long as the program
  return A().tables.erase(key) > 0;
}

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  std::vector<ACCEL> table;
  if (!FindAccelerators(id, &table) || table.empty()) return nullptr;
  std::lock_guard lock(A().m);
  auto it = A().byResource.find(id);
  // Loading the same id again refills the table under its existing handle, so handles held by
  // earlier callers stay valid.
  uintptr_t h = it != A().byResource.end() ? it->second : A().next++;
  A().tables[h] = table;
  A().byResource[id] = h;
  return reinterpret_cast<HACCEL>(h);
}

int WINAPI TranslateAcceleratorA(HWND h, HACCEL accel, LPMSG msg) {
  if (!h || !msg || !IsWindow(h)) return 0;
  bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool charMsg = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDown && !charMsg) return 0;
  std::vector<ACCEL> table;
  {
    std::lock_guard lock(A().m);
    auto it = A().tables.find(reinterpret_cast<uintptr_t>(accel));
    if (it == A().tables.end()) return 0;
    // Works on a copy so the lock is free when WM_COMMAND is sent; a handler that loads or
    // destroys a table would otherwise deadlock on this mutex.
    table = it->second;
  }
  bool shift = HeldTaken(VK_SHIFT), ctrl = HeldTaken(VK_CONTROL), alt = HeldTaken(VK_MENU);
  for (const ACCEL& a : table) {
    bool match;
    if (a.fVirt & FVIRTKEY) {
      // Modifiers must match exactly: an entry for Ctrl+S doesn't fire on Ctrl+Shift+S.
      match = keyDown && a.key == msg->wParam && ((a.fVirt & FSHIFT) != 0) == shift &&
              ((a.fVirt & FCONTROL) != 0) == ctrl && ((a.fVirt & FALT) != 0) == alt;
    } else {
      // Character entries match only after TranslateMessage has made the character, and Shift is
      // already part of it, so only Alt is compared.
      match = charMsg && a.key == msg->wParam && ((a.fVirt & FALT) != 0) == (msg->message == WM_SYSCHAR);
    }
    if (match) {
      // The high word 1 marks the command as coming from an accelerator: command 40 gives 0x10028.
      // The first matching entry wins, so table order matters.
      SendMessageA(h, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
      return 1;
    }
  }
  return 0;
}

// ---- Cursors and icons ---------------------------------------------------------------------

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (!instance) return id == reinterpret_cast<uintptr_t>(IDC_ARROW) ? reinterpret_cast<HCURSOR>(kSystemArrow) : nullptr;
  HCURSOR h = reinterpret_cast<HCURSOR>(kCursorBase + id);
  return Win32CursorOf(h) ? h : nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // System icons are numbered from 32512: that id gives 0x2F100 and 32513 gives 0x2F101.
  // Win32IconOf finds no image for them, as they lie below kIconBase.
  if (!instance) return id >= 32512 ? reinterpret_cast<HICON>(kSystemIcon + (id - 32512)) : nullptr;
  HICON h = reinterpret_cast<HICON>(kIconBase + id);
  return Win32IconOf(h) ? h : nullptr;
}

const Win32CursorResource* Win32CursorOf(HCURSOR cursor) {
  uintptr_t v = reinterpret_cast<uintptr_t>(cursor);
  // Turns a handle back into its resource id, 0x30005 into 5. Null and the system arrow fall
  // outside the range and give nullptr.
  if (v < kCursorBase || v > kCursorBase + 0xFFFF) return nullptr;
  return FindCursorResource(static_cast<WORD>(v - kCursorBase));
}

const Win32Image* Win32IconOf(HICON icon) {
  uintptr_t v = reinterpret_cast<uintptr_t>(icon);
  if (v < kIconBase || v > kIconBase + 0xFFFF) return nullptr;
  return FindIconResource(static_cast<WORD>(v - kIconBase));
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    std::lock_guard lock(P().m);
    old = P().cursor;
    P().cursor = cursor;
  }
  if (old != cursor) ApplyPointer();
  return old;
}

HCURSOR WINAPI GetCursor(void) {
  std::lock_guard lock(P().m);
  return P().cursor;
}

int WINAPI ShowCursor(BOOL show) {
  int count;
  {
    std::lock_guard lock(P().m);
    // Calls add up: after two hides the count is -2, and one show brings it only to -1, still
    // hidden.
    count = P().showCount += show ? 1 : -1;
  }
  ApplyPointer();
  return count;
}

BOOL WINAPI GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  std::lock_guard lock(P().m);
  *p = P().pos;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  {
    std::lock_guard lock(P().m);
    P().pos = POINT{x, y};
  }
  HWND main = MainWindow();
  Backend* b = GetBackend();
  if (main && b) {
    POINT client{x, y};
    // In full screen the client space is also the screen, so the point goes to the backend
    // unchanged.
    if (!b->IsFullscreen(main)) ScreenToClient(main, &client);
    b->WarpMouse(main, client);
  }
  return TRUE;
}

BOOL WINAPI ClipCursor(const RECT*) { return TRUE; }

HWND WINAPI SetCapture(HWND h) {
  std::lock_guard lock(P().m);
  HWND old = P().capture;
  P().capture = h;
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  std::lock_guard lock(P().m);
  P().capture = nullptr;
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  std::lock_guard lock(P().m);
  return P().capture;
}

// ---- Test input -----------------------------------------------------------------------------

namespace user_hooks {

// Takes the same path as real input. True means only that a main window existed: a disabled window
// or a key code outside 1 to 255 still gives true with no message posted.
bool InjectKey(int vk, bool down) {
  HWND h = MainWindow();
  if (h) InputKey(h, vk, down, false);
  return h != nullptr;
}

bool InjectChar(char c) {
  HWND h = MainWindow();
  if (h) InputChar(h, c);
  return h != nullptr;
}

bool InjectMouseMove(int x, int y) {
  HWND h = MainWindow();
  if (h) InputMouseMove(h, POINT{x, y});
  return h != nullptr;
}

// x and y are client coordinates, and the button is 0 to 2; another number is ignored but still
// returns true.
bool InjectMouseButton(int button, bool down, int x, int y) {
  HWND h = MainWindow();
  if (h) InputMouseButton(h, button, down, POINT{x, y});
  return h != nullptr;
}

bool InjectClose() {
  HWND h = MainWindow();
  if (h) InputClose(h);
  // Compares the saved handle value only, so the result holds even if closing destroyed the
  // window.
  return h != nullptr;
}

bool InjectMinimize() {
  HWND h = MainWindow();
  if (h) InputMinimize(h);
  return h != nullptr;
}

bool InjectRestore() {
  HWND h = MainWindow();
  if (h) InputRestore(h);
  return h != nullptr;
}

bool InjectFocus(bool gained) {
  HWND h = MainWindow();
  if (h) InputFocus(h, gained);
  return h != nullptr;
}

}  // namespace user_hooks
