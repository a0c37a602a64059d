/*
 * Opens one window and drives it with Win32 messages until WM_QUIT. RunDemoWindow registers the
 * class with DemoProc, creates the window and polls the queue; dispatched messages arrive in
 * DemoProc, which rewrites the caption. Escape posts WM_CLOSE, whose default handling destroys the
 * window, and WM_DESTROY then posts the WM_QUIT that ends the loop.
 */
#include "demo_app.h"

#include <cstdio>

namespace {

LRESULT CALLBACK DemoProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  char caption[96];
  switch (msg) {
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        PostMessageA(h, WM_CLOSE, 0, 0);
        return 0;
      }
      std::snprintf(caption, sizeof caption, "Window demo - key %u", static_cast<unsigned>(wParam));
      SetWindowTextA(h, caption);
      return 0;
    case WM_MOUSEMOVE:
      std::snprintf(caption, sizeof caption, "Window demo - mouse %d, %d", GET_X_LPARAM(lParam),
                    GET_Y_LPARAM(lParam));
      SetWindowTextA(h, caption);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(h, msg, wParam, lParam);
  }
}

}  // namespace

int RunDemoWindow(void (*onIdle)(HWND)) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DemoProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "Window Demo";
  RegisterClassA(&wc);
  DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_MINIMIZEBOX;
  RECT rc{0, 0, 800, 600};
  // Grows the rectangle from client size to window size. Left and top may become negative, so the
  // width below is right minus left.
  AdjustWindowRectEx(&rc, style, FALSE, 0);
  HWND h = CreateWindowExA(0, "Window Demo", "Window demo", style, 64, 64, rc.right - rc.left, rc.bottom - rc.top,
                           nullptr, nullptr, instance, nullptr);
  if (!h) return 1;
  MSG m{};
  for (;;) {
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) break;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    } else if (onIdle) {
      onIdle(h);
    } else {
      WaitMessage();
    }
  }
  UnregisterClassA("Window Demo", instance);
  return static_cast<int>(m.wParam);
}
