// Internal interface of the USER layer, for its backends and extensions (the SDL main
// window, dialogs, the GTK message box). Game code never includes it.
#pragma once

#include <array>

#include <string>
#include <vector>

#include "win32/types.h"
#include "win32/resources.h"
#include "win32/user.h"

namespace win32::user {

// ---- Windows -------------------------------------------------------------------------

// A window object made without a registered class, e.g. a dialog with its own procedure
// wrapper. CreateWindowObject sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE exactly
// as CreateWindowExA does; rect is in screen coordinates for a top-level window and in
// the parent's client coordinates for a child. A native (backend) window is made only
// when nativeWindow is set and the window is top-level.
struct WindowSpec {
  DWORD exStyle = 0;
  std::string className;
  std::string title;
  DWORD style = 0;
  RECT rect{};
  HWND parent = nullptr;
  HMENU menu = nullptr;  // a child's control id
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  LPVOID createParam = nullptr;
  bool nativeWindow = false;
};
HWND CreateWindowObject(const WindowSpec& spec);

// Windows owned by a thread, in creation order (children included).
std::vector<HWND> ThreadWindows(DWORD threadId);
// Direct children of a window, in creation order.
std::vector<HWND> ChildWindows(HWND parent);
// The class style of a window's class (CS_*), 0 for a window without a class.
UINT ClassStyle(HWND hWnd);
// The first top-level window made by CreateWindowExA that still exists (the main window).
HWND MainWindow();

// An extension's own data for a window (a dialog model, say); the layer never reads it.
void SetWindowExtension(HWND hWnd, void* data);
void* GetWindowExtension(HWND hWnd);

// ---- Message waits --------------------------------------------------------------------

// Adds a pump called by the calling thread inside every PeekMessage, GetMessage and
// WaitMessage, and about every 5 ms while such a call waits: it lets another toolkit
// run and turn its events into messages. Pumps are per thread; adding one twice is a
// no-op.
using MessagePump = void (*)();
void AddMessagePump(MessagePump pump);
void RemoveMessagePump(MessagePump pump);

// ---- Native window backend ------------------------------------------------------------

// The backend behind top-level windows (SDL2). It is called on the thread that owns the
// window, never with a lock of the layer held, and reports user input through the
// functions below.
class Backend {
 public:
  virtual ~Backend() = default;
  // Makes the native window for hWnd from its current rectangles, text and style.
  virtual void CreateNative(HWND hWnd) = 0;
  virtual void DestroyNative(HWND hWnd) = 0;
  // The window's rectangles, visibility, minimised state or text changed.
  virtual void UpdateNative(HWND hWnd) = 0;
  // True while the native window shows the 800 x 600 frame in full screen.
  virtual bool IsFullscreen(HWND hWnd) = 0;
  // Moves the pointer to a client point of hWnd (the 800 x 600 space in full screen).
  virtual void WarpMouse(HWND hWnd, POINT client) = 0;
  // Shows or hides the pointer and gives it an image (nullptr: the system arrow).
  virtual void SetPointer(bool visible, HCURSOR cursor) = 0;
  // Size of the desktop in pixels.
  virtual SIZE DesktopSize() = 0;
};
void SetBackend(Backend* backend);
Backend* GetBackend();

// Input as the backend (or a test) delivers it to a window. Key and mouse messages are
// posted to the window's thread; window-state messages are sent.
void InputKey(HWND hWnd, int vk, bool down, bool repeat, int scanCode = 0);
void InputChar(HWND hWnd, char c);
void InputMouseMove(HWND hWnd, POINT client);
// button: 0 left, 1 right, 2 middle.
void InputMouseButton(HWND hWnd, int button, bool down, POINT client);
void InputClose(HWND hWnd);
void InputMinimize(HWND hWnd);
void InputRestore(HWND hWnd);
void InputFocus(HWND hWnd, bool gained);
// The native window was moved by the user; clientOrigin in screen coordinates.
void InputMoved(HWND hWnd, POINT clientOrigin);
void InputExposed(HWND hWnd);

// ---- Message boxes ---------------------------------------------------------------------

// Shows a message box and returns the pressed button; installed by the GTK backend.
// Without one, MessageBoxA writes to standard error and returns the default button.
using MessageBoxHandler = int (*)(HWND owner, const char* text, const char* caption, UINT type);
void SetMessageBoxHandler(MessageBoxHandler handler);
// The button a box of this type returns when nobody presses one.
int DefaultMessageBoxResult(UINT type);

// ---- Resources -------------------------------------------------------------------------

bool FindAccelerators(WORD id, std::vector<ACCEL>* out);
const Win32CursorResource* FindCursorResource(WORD id);
const Win32Image* FindIconResource(WORD id);

// ---- Shared helpers --------------------------------------------------------------------

// Posts a message ahead of everything in the window's queue (TranslateMessage's WM_CHAR
// is the next message taken, as on Windows).
BOOL PostMessageFront(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Called for every key or mouse message a thread takes off its queue: GetKeyState follows
// the messages taken, GetAsyncKeyState the keyboard itself.
void NoteMessageTaken(const MSG& msg);
// Resets the keyboard table, the pointer state and the message-box record (tests).
void ResetInputState();
// Lets go, in GetAsyncKeyState's and GetKeyState's tables, every key that `held` does not
// hold; posts nothing (used when the window gets the keyboard back).
void ReleaseKeysNotHeld(const std::array<bool, 256>& held);
// Frame sizes that AdjustWindowRectEx adds for a style: left, top, right, bottom.
RECT FrameInsets(DWORD style, DWORD exStyle);

}  // namespace win32::user
