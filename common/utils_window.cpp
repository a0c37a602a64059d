// Window and cursor centring, on the USER stand-in.
#include "utils.h"

void CenterWindow(HWND window, HWND parent) {
  RECT r, p;
  GetWindowRect(window, &r);
  GetWindowRect(parent, &p);
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  const LONG parentWidth = p.right - p.left, parentHeight = p.bottom - p.top;
  // A window larger than its parent in either direction stays where it is.
  if (parentWidth < width || parentHeight < height) return;
  // A 400-wide window over an 800-wide parent at x = 100 goes to 100 + 200 = 300. The zero sizes
  // are ignored because of SWP_NOSIZE.
  SetWindowPos(window, nullptr, p.left + (parentWidth - width) / 2, p.top + (parentHeight - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
}

void CenterCursorInWindow(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  SetCursorPos(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
}
