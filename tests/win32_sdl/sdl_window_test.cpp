// The SDL main window: SDL events as window messages, full-screen mouse mapping, and the
// demonstration program run headless.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "demo_app.h"
#include "sdl_keys.h"
#include "win32/user_hooks.h"
#include "win32_sdl.h"

namespace {

// Drives a window through both of its faces: tests push SDL events or call Win32 functions, then
// check what the window procedure received and what the user functions report. Pushed events sit
// in SDL's queue until Drain pumps messages, so a test pushes, drains, then reads g_handled.
// MainProc fills that shared log, which SetUp empties and tests empty again before a step whose
// messages they count. The last test runs the demonstration program instead, without the fixture.
std::vector<MSG> g_handled;

LRESULT CALLBACK MainProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Logged before DefWindowProcA runs, so a message that the default handling sends in turn lands
  // after the one that caused it: WM_CLOSE comes before WM_DESTROY.
  g_handled.push_back(MSG{h, msg, wParam, lParam, 0, {}});
  return DefWindowProcA(h, msg, wParam, lParam);
}

class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the class and window are made. TearDown resets again, so keys a test leaves
    // held down are not meant to carry over.
    user_hooks::Reset();
    g_handled.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "D3D Window";
    ASSERT_NE(RegisterClassA(&wc), 0);
    DWORD style = 0x90C20000;
    RECT rc{0, 0, 800, 600};
    // Grows the 800 by 600 client rectangle to the outer size. Left and top may go negative, so
    // the width and height passed below are differences, not rc.right and rc.bottom.
    AdjustWindowRectEx(&rc, style, FALSE, 0);
    main_ = CreateWindowExA(0, "D3D Window", "Main", style, 40, 30, rc.right - rc.left, rc.bottom - rc.top,
                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main_);
    sdl_ = Win32SdlGetWindow(main_);
    ASSERT_NE(sdl_, nullptr) << SDL_GetError();
    Drain();
    // Creating the window already sends messages to MainProc; dropping them lets tests count only
    // what they cause themselves.
    g_handled.clear();
  }
  void TearDown() override { user_hooks::Reset(); }

  void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // SDL_PushEvent returns 1 when the event is queued, 0 when it is filtered out and a negative
  // value on error. A failed assertion here leaves only this helper; the calling test goes on.
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // The modifier field of the event stays zero, so a combination such as Alt+X has to be built by
  // pushing Alt down first and leaving it down.
  void PushKey(SDL_Keycode sym, SDL_Scancode scan, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(sdl_);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    Push(e);
  }
  void PushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sdl_);
    e.window.event = event;
    Push(e);
  }
  void PushMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(sdl_);
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
  }
  // Both ends are included and arrival order is kept. WM_KEYDOWN to WM_KEYUP therefore leaves out
  // the WM_CHAR messages that TranslateMessage adds, while WM_KEYFIRST to WM_KEYLAST takes them
  // in.
  std::vector<MSG> Handled(UINT first, UINT last) {
    std::vector<MSG> r;
    for (auto& m : g_handled)
      if (m.message >= first && m.message <= last) r.push_back(m);
    return r;
  }

  HWND main_ = nullptr;
  // Looked up from main_ and not destroyed by the fixture; it must not be used once main_ is gone.
  SDL_Window* sdl_ = nullptr;
};

TEST_F(SdlWindowTest, TheSdlWindowHasTheClientSizeAndFollowsTheWindow) {
  int w, h;
  SDL_GetWindowSize(sdl_, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl_) & SDL_WINDOW_OPENGL);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl_) & SDL_WINDOW_HIDDEN);
  SetWindowTextA(main_, "New caption");
  EXPECT_STREQ(SDL_GetWindowTitle(sdl_), "New caption");
  // MoveWindow takes the outer size. The frame of this style accounts for 6 by 25 pixels, so 406
  // by 325 leaves a client area of 400 by 300, which the SDL window must follow.
  MoveWindow(main_, 40, 30, 406, 325, TRUE);
  SDL_GetWindowSize(sdl_, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(Win32SdlGetWindow(nullptr), nullptr);
  EXPECT_EQ(Win32SdlGetWindow(GetDesktopWindow()), nullptr);
}

TEST_F(SdlWindowTest, KeysBecomeVirtualKeyCodes) {
  struct Case {
    SDL_Keycode sym;
    SDL_Scancode scan;
    int vk;
  } cases[] = {
      {SDLK_LEFT, SDL_SCANCODE_LEFT, 37},        {SDLK_UP, SDL_SCANCODE_UP, 38},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},      {SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
      {SDLK_a, SDL_SCANCODE_A, 'A'},             {SDLK_z, SDL_SCANCODE_Z, 'Z'},
      {SDLK_0, SDL_SCANCODE_0, '0'},             {SDLK_9, SDL_SCANCODE_9, '9'},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},    {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, 46},    {SDLK_INSERT, SDL_SCANCODE_INSERT, 45},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16},    {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 16},
      {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 17},      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17},
      {SDLK_F1, SDL_SCANCODE_F1, 112},           {SDLK_F12, SDL_SCANCODE_F12, 123},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, 32},      {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
      {SDLK_PERIOD, SDL_SCANCODE_PERIOD, 0xBE},  {SDLK_COMMA, SDL_SCANCODE_COMMA, 0xBC},
      {SDLK_MINUS, SDL_SCANCODE_MINUS, 0xBD},    {SDLK_SLASH, SDL_SCANCODE_SLASH, 0xBF},
      {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0xBA},
      // A layout whose key gives no ASCII code falls back on the key's position.
      {0xE9, SDL_SCANCODE_SEMICOLON, 0xBA},      {0x40000000 | 0x1234, SDL_SCANCODE_Q, 'Q'},
  };
  for (const Case& c : cases) {
    // Without this, the previous key's messages would still be in the log and the count of two
    // would fail.
    g_handled.clear();
    PushKey(c.sym, c.scan, true);
    PushKey(c.sym, c.scan, false);
    Drain();
    auto keys = Handled(WM_KEYDOWN, WM_KEYUP);
    SCOPED_TRACE(testing::Message() << "key " << c.sym << " vk " << c.vk);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(c.vk));
    EXPECT_EQ(keys[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(c.vk));
  }
  // Alt and the keys pressed with it are system keys.
  g_handled.clear();
  // Alt stays down while X is pressed, which is what makes X arrive as WM_SYSKEYDOWN. The Alt
  // press itself is the first of the two expected messages.
  PushKey(SDLK_LALT, SDL_SCANCODE_LALT, true);
  PushKey(SDLK_x, SDL_SCANCODE_X, true);
  Drain();
  auto sys = Handled(WM_SYSKEYDOWN, WM_SYSKEYDOWN);
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[0].wParam, static_cast<WPARAM>(VK_MENU));
  EXPECT_EQ(sys[1].wParam, static_cast<WPARAM>('X'));
}

TEST_F(SdlWindowTest, WindowPixelsMapToTheFrameShownInFullScreen) {
  struct Case {
    int width, height, x, y;
    LONG fx, fy;
  } cases[] = {
      {800, 600, 0, 0, 0, 0},          {800, 600, 799, 599, 799, 599},   {1920, 1080, 240, 0, 0, 0},
      {1920, 1080, 960, 540, 400, 300}, {1920, 1080, 1679, 1079, 799, 599}, {1920, 1080, 100, 500, 0, 278},
      {1920, 1080, 1900, 10, 799, 5},  {1280, 1024, 640, 32, 400, 0},    {1280, 1024, 0, 1000, 0, 599},
      {1600, 1200, 3, 3, 1, 1},
  };
  for (const Case& c : cases) {
    // The expected points fit a centred 800 by 600 picture sampled at pixel centres and rounded
    // down. At 1920x1080 the scale is 1.8 and the side bars are 240 wide: x 960 gives 720.5 / 1.8
    // = 400, and y 500 gives 500.5 / 1.8 = 278, where 500 / 1.8 would give 277. Points in the bars
    // clamp to the nearest edge, so x 100 gives 0 and x 1900 gives 799.
    POINT p = win32::sdl::FrameFromWindow(c.width, c.height, c.x, c.y);
    EXPECT_EQ(p.x, c.fx) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.fy) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
  }
  // Every frame point is reached from the window pixel it maps to.
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 1024}, std::pair{1366, 768}}) {
    for (POINT f : {POINT{0, 0}, POINT{799, 599}, POINT{123, 456}, POINT{400, 300}}) {
      POINT px = win32::sdl::WindowFromFrame(w, h, f);
      POINT back = win32::sdl::FrameFromWindow(w, h, px.x, px.y);
      EXPECT_EQ(back.x, f.x) << w << "x" << h;
      EXPECT_EQ(back.y, f.y) << w << "x" << h;
    }
  }
}

TEST_F(SdlWindowTest, MouseMessagesAndTheCursorAnswerInTheFrameInFullScreen) {
  PushMotion(10, 20);
  Drain();
  POINT p;
  GetCursorPos(&p);
  POINT expected{10, 20};
  // In a window the cursor position is in screen coordinates, so the client point has to be
  // converted before comparing. In full screen, below, it is the frame point itself.
  ClientToScreen(main_, &expected);
  EXPECT_EQ(p.x, expected.x);
  EXPECT_EQ(p.y, expected.y);

  ASSERT_EQ(SDL_SetWindowFullscreen(sdl_, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
  Drain();
  int w, h;
  // The full-screen size depends on the display, so the pixel to push is worked out from the real
  // size instead of being fixed.
  SDL_GetWindowSize(sdl_, &w, &h);
  POINT pixel = win32::sdl::WindowFromFrame(w, h, POINT{321, 123});
  g_handled.clear();
  PushMotion(pixel.x, pixel.y);
  Drain();
  auto moves = Handled(WM_MOUSEMOVE, WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 321);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 123);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 321);
  EXPECT_EQ(p.y, 123);
  SDL_SetWindowFullscreen(sdl_, 0);
}

TEST_F(SdlWindowTest, TheWindowGetsItsClientSizeBackAfterFullScreen) {
  // The framework's round trip: full-screen style, full screen, windowed style, back to
  // a window, SetWindowPos to the rectangle it kept.
  RECT kept;
  GetWindowRect(main_, &kept);
  SetWindowLongA(main_, GWL_STYLE, 0x90080000);
  ASSERT_EQ(SDL_SetWindowFullscreen(sdl_, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
  Drain();
  // The kept rectangle is an outer size, and gives an 800 by 600 client area only with the frame
  // it was measured with. The windowed style therefore returns before SetWindowPos.
  SetWindowLongA(main_, GWL_STYLE, 0x90C20000);
  SDL_SetWindowFullscreen(sdl_, 0);
  Drain();
  SetWindowPos(main_, HWND_NOTOPMOST, kept.left, kept.top, kept.right - kept.left, kept.bottom - kept.top,
               SWP_SHOWWINDOW);
  int w, h;
  SDL_GetWindowSize(sdl_, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

TEST_F(SdlWindowTest, MinimiseRestoreAndCloseFromSdlReachTheWindow) {
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  Drain();
  EXPECT_TRUE(IsIconic(main_));
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  Drain();
  EXPECT_FALSE(IsIconic(main_));
  std::vector<WPARAM> sizes;
  for (auto& m : Handled(WM_SIZE, WM_SIZE)) sizes.push_back(m.wParam);
  // Compares the whole list, so an extra WM_SIZE or a swapped order fails as well.
  EXPECT_EQ(sizes, (std::vector<WPARAM>{SIZE_MINIMIZED, SIZE_RESTORED}));

  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  Drain();
  EXPECT_EQ(Handled(WM_CLOSE, WM_CLOSE).size(), 1u);
  // MainProc does not handle WM_CLOSE itself; DefWindowProcA answers it by destroying the window.
  // After that the old handle must no longer lead to an SDL window.
  EXPECT_EQ(Handled(WM_DESTROY, WM_DESTROY).size(), 1u);
  EXPECT_FALSE(IsWindow(main_));
  EXPECT_EQ(Win32SdlGetWindow(main_), nullptr);
}

TEST_F(SdlWindowTest, KeysLetGoWhileAnotherWindowHadTheFocusAreReleasedOnFocusGain) {
  // Ctrl+F2 opens a dialog: Ctrl goes up while the owner is disabled behind it, so only
  // GetAsyncKeyState's table hears it; Shift goes up in the other window unheard. Caps
  // Lock was toggled on before.
  PushKey(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, true);
  PushKey(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, false);
  PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true);
  PushKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true);
  Drain();
  // A negative result means the high bit is set, that is, the key is down. GetKeyState follows the
  // messages taken from the queue, GetAsyncKeyState the key's present state, so the two can
  // differ.
  ASSERT_LT(GetKeyState(VK_CONTROL), 0);
  ASSERT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EnableWindow(main_, FALSE);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushKey(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
  Drain();
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);  // the stale state the focus gain mends
  EnableWindow(main_, TRUE);
  g_handled.clear();
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Drain();
  for (int vk : {VK_CONTROL, VK_SHIFT}) {
    SCOPED_TRACE(vk);
    EXPECT_EQ(GetAsyncKeyState(vk), 0);
    EXPECT_GE(GetKeyState(vk), 0);
  }
  // Exactly 1 means toggled on but not held: releasing stale keys must not wipe the Caps Lock
  // toggle.
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
  EXPECT_TRUE(Handled(WM_KEYFIRST, WM_KEYLAST).empty());  // no made-up key messages
  EXPECT_EQ(GetActiveWindow(), main_);

  // Alt+X reaches the accelerator as Alt+X again.
  ACCEL close{FVIRTKEY | FALT, 'X', 40001};
  HACCEL table = CreateAcceleratorTableA(&close, 1);
  PushKey(SDLK_LALT, SDL_SCANCODE_LALT, true);
  PushKey(SDLK_x, SDL_SCANCODE_X, true);
  MSG m;
  // A translated key goes to the window as WM_COMMAND, with the identifier in the low word of
  // wParam, and must not be dispatched again as a key.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (!TranslateAcceleratorA(main_, table, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  auto commands = Handled(WM_COMMAND, WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wParam), 40001);
  DestroyAcceleratorTable(table);
}

bool g_demoHadWindow = false;
int g_demoIdles = 0;
// Only the first call acts, so the close is requested once. With an SDL window the request takes
// the SDL event path; without one, WM_CLOSE is posted so that the program can still end and the
// test fails on g_demoHadWindow instead of hanging.
void CloseDemo(HWND h) {
  if (++g_demoIdles != 1) return;
  SDL_Window* w = Win32SdlGetWindow(h);
  g_demoHadWindow = w != nullptr;
  if (!w) {
    PostMessageA(h, WM_CLOSE, 0, 0);
    return;
  }
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(w);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

TEST(DemoWindow, RunsHeadlessAndEndsWhenItsWindowIsClosed) {
  // This test has no fixture to clear the state left by earlier ones.
  user_hooks::Reset();
  EXPECT_EQ(RunDemoWindow(CloseDemo), 0);
  EXPECT_TRUE(g_demoHadWindow);
  EXPECT_EQ(user_hooks::InjectKey('A', true), false);  // no main window is left
}

}  // namespace
