// Windows: creation messages, geometry, styles, text, and the close path.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win32/user_hooks.h"

namespace {

// Creates windows of one class and checks what the Windows calls report about them and which
// messages their procedure receives. The procedure appends each message to one log and the
// arguments of each WM_SIZE to another, then hands on to DefWindowProcA unless creation is told to
// fail. Both logs already fill while CreateWindowExA runs, so the move and size test clears them
// after creating its window. The tests use a single thread, so the logs have no lock.
std::vector<UINT> g_msgs;
// The kind of resize from wParam and the packed client size from lParam, width in the low word.
std::vector<std::pair<UINT, LPARAM>> g_sizes;
bool g_failCreate = false;

LRESULT CALLBACK LogProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_msgs.push_back(msg);
  if (msg == WM_SIZE) g_sizes.emplace_back(static_cast<UINT>(wParam), lParam);
  // -1 from WM_CREATE makes CreateWindowExA give up the window and return null.
  if (msg == WM_CREATE && g_failCreate) return -1;
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(h, msg, wParam, lParam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_hooks::Reset();
    g_msgs.clear();
    g_sizes.clear();
    g_failCreate = false;
    WNDCLASSA wc{};
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = "D3D Window";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override { user_hooks::Reset(); }

  // The main window as the framework makes it: popup, visible, caption, minimise box.
  HWND MakeMain() {
    DWORD style = 0x90C20000;
    RECT rc{0, 0, 800, 600};
    // Grows the rectangle outwards around the 800 by 600 client area, so left and top turn
    // negative and the outer size must be taken as differences.
    AdjustWindowRectEx(&rc, style, FALSE, 0);
    return CreateWindowExA(0, "D3D Window", "Caption", style, CW_USEDEFAULT, CW_USEDEFAULT, rc.right - rc.left,
                           rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(WindowTest, TheMainWindowHasAn800By600ClientAndGetsSizeAndActivationWhileCreated) {
  HWND h = MakeMain();
  ASSERT_TRUE(h);
  RECT client, window;
  ASSERT_TRUE(GetClientRect(h, &client));
  ASSERT_TRUE(GetWindowRect(h, &window));
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  EXPECT_GT(window.right - window.left, 800);
  EXPECT_GT(window.bottom - window.top, 600);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)), 0x90C20000u);

  // The client area sits inside the window rectangle.
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  EXPECT_GE(origin.x, window.left);
  EXPECT_GE(origin.y, window.top);
  // The right frame must be as wide as the left one: with a 3 pixel frame and window.left at 100,
  // origin.x is 103, window.right is 906, and both sides give 903.
  EXPECT_EQ(origin.x + 800, window.right - (origin.x - window.left));

  // Index of the first such message, or -1. WM_NCCREATE is pinned to 0, so a message in the chain
  // of comparisons that did not arrive fails its check.
  auto pos = [&](UINT m) {
    auto it = std::find(g_msgs.begin(), g_msgs.end(), m);
    return it == g_msgs.end() ? -1 : static_cast<int>(it - g_msgs.begin());
  };
  EXPECT_EQ(pos(WM_NCCREATE), 0);
  EXPECT_LT(pos(WM_NCCREATE), pos(WM_CREATE));
  EXPECT_LT(pos(WM_CREATE), pos(WM_SIZE));
  EXPECT_LT(pos(WM_SIZE), pos(WM_ACTIVATE));
  EXPECT_GE(pos(WM_ACTIVATEAPP), 0);
  ASSERT_FALSE(g_sizes.empty());
  EXPECT_EQ(g_sizes[0].first, static_cast<UINT>(SIZE_RESTORED));
  EXPECT_EQ(g_sizes[0].second, MAKELPARAM(800, 600));
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetForegroundWindow(), h);
}

TEST_F(WindowTest, AFailedCreateGivesNoWindow) {
  g_failCreate = true;
  EXPECT_EQ(MakeMain(), nullptr);
  EXPECT_EQ(CreateWindowExA(0, "No Such Class", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, TheFullScreenStyleHasNoFrame) {
  RECT rc{0, 0, 800, 600};
  AdjustWindowRectEx(&rc, 0x90080000, FALSE, 0);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right, 800);
  EXPECT_EQ(rc.bottom, 600);
}

TEST_F(WindowTest, SetWindowPosMovesAndSizesWithMessagesOnlyForRealChanges) {
  HWND h = MakeMain();
  RECT w;
  GetWindowRect(h, &w);
  g_sizes.clear();
  g_msgs.clear();
  // Same place and size: the window may be restacked and shown, but nothing moves or resizes.
  SetWindowPos(h, HWND_NOTOPMOST, w.left, w.top, w.right - w.left, w.bottom - w.top, SWP_SHOWWINDOW);
  EXPECT_TRUE(g_sizes.empty());
  EXPECT_EQ(std::count(g_msgs.begin(), g_msgs.end(), static_cast<UINT>(WM_MOVE)), 0);
  SetWindowPos(h, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT moved;
  GetWindowRect(h, &moved);
  EXPECT_EQ(moved.left, 10);
  EXPECT_EQ(moved.top, 20);
  EXPECT_EQ(moved.right - moved.left, w.right - w.left);
  EXPECT_EQ(std::count(g_msgs.begin(), g_msgs.end(), static_cast<UINT>(WM_MOVE)), 1);
  EXPECT_TRUE(g_sizes.empty());
  // The position is unchanged, so this is a pure resize; the frame takes 6 of the 406 and 25 of
  // the 325 pixels, which leaves 400 by 300.
  MoveWindow(h, 10, 20, 406, 325, TRUE);
  ASSERT_EQ(g_sizes.size(), 1u);
  EXPECT_EQ(g_sizes[0].second, MAKELPARAM(400, 300));
}

TEST_F(WindowTest, WindowTextIsCutToTheCallersBuffer) {
  HWND h = MakeMain();
  char buf[8];
  // Seven characters and the terminator fill the 8 bytes exactly.
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Caption");
  SetWindowTextA(h, "A much longer caption");
  EXPECT_EQ(GetWindowTextLengthA(h), 21);
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "A much ");
  EXPECT_EQ(GetWindowTextA(h, buf, 1), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(WindowTest, WindowDataSlotsKeepPointers) {
  HWND h = MakeMain();
  int object = 0;
  SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object));
  // The class reserves no extra bytes, yet this slot must hold its own value; the + 1 tells it
  // from the user data.
  SetWindowLongPtrA(h, DWLP_USER, reinterpret_cast<LONG_PTR>(&object) + 1);
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&object));
  EXPECT_EQ(GetWindowLongPtrA(h, DWLP_USER), reinterpret_cast<LONG_PTR>(&object) + 1);
  EXPECT_EQ(GetWindowLongPtrA(nullptr, GWL_STYLE), 0);
}

TEST_F(WindowTest, CloseDestroysTheWindowAndEndsTheLoop) {
  HWND h = MakeMain();
  PostMessageA(h, WM_CLOSE, 0, 0);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  EXPECT_FALSE(IsWindow(h));
  auto close = std::find(g_msgs.begin(), g_msgs.end(), static_cast<UINT>(WM_CLOSE));
  auto destroy = std::find(g_msgs.begin(), g_msgs.end(), static_cast<UINT>(WM_DESTROY));
  ASSERT_NE(close, g_msgs.end());
  EXPECT_LT(close, destroy);
  EXPECT_EQ(g_msgs.back(), static_cast<UINT>(WM_NCDESTROY));
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildren) {
  HWND parent = MakeMain();
  HWND child = CreateWindowExA(0, "D3D Window", "", WS_CHILD | WS_VISIBLE, 5, 5, 50, 50, parent, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(child);
  RECT rc;
  GetWindowRect(child, &rc);
  // The child was placed at 5, 5 in the parent's client area, so that point in screen coordinates
  // is its expected corner.
  POINT o{5, 5};
  ClientToScreen(parent, &o);
  EXPECT_EQ(rc.left, o.x);
  EXPECT_EQ(rc.top, o.y);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, TheDesktopIsAsLargeAsTheScreen) {
  RECT rc;
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &rc));
  // The desktop starts at 0, 0, so right and bottom are its width and height.
  EXPECT_EQ(rc.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(rc.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

}  // namespace
