// The main window on a real X display: its native client area is 800 x 600 in full
// screen (where the desktop does not take the window whole, as on an X server without a
// window manager) and in a window after Alt+Enter, the frame is drawn into it 1:1, and a
// click at a native client pixel reaches the game at that same pixel: on the options
// screen the volume bar's x 480 sets the volume to 50, and x 440 to 25.
#include "program_run.h"

#include <cstdlib>

#include <SDL.h>
#include <win32_sdl.h>

#include "frontend/options.h"

using namespace e2e;

namespace {

constexpr const char* kPhaseVariable = "GAME_E2E_WINDOW_PHASE";

SDL_Window* MainWindow() { return Win32SdlGetWindow(g_GameApp.m_hMainWnd); }

// Whether the native window has come to 800 x 600: the X server answers a resize in its
// own time, so a step waits for it, up to 100 ticks, before it looks.
bool NativeIs800x600() {
  SDL_Window* w = MainWindow();
  int width = 0, height = 0;
  if (w) SDL_GetWindowSize(w, &width, &height);
  return width == 800 && height == 600;
}

// The native window's size, and its drawable size, must be the 800 x 600 of the frame.
void ExpectNativeClient800x600(const char* where) {
  SDL_Window* w = MainWindow();
  ASSERT_NE(w, nullptr) << where;
  int width = 0, height = 0, drawW = 0, drawH = 0;
  SDL_GetWindowSize(w, &width, &height);
  SDL_GL_GetDrawableSize(w, &drawW, &drawH);
  EXPECT_EQ(width, 800) << where;
  EXPECT_EQ(height, 600) << where;
  EXPECT_EQ(drawW, 800) << where;
  EXPECT_EQ(drawH, 600) << where;
  RECT client{};
  GetClientRect(g_GameApp.m_hMainWnd, &client);
  EXPECT_EQ(client.right - client.left, 800) << where;
  EXPECT_EQ(client.bottom - client.top, 600) << where;
}

// The X server's own pointer is put on the pixel first: the display reports where it is
// whenever the window moves or appears under it (late, on a busy machine), and that report
// must not take a click somewhere else.
void PointerTo(int x, int y) {
  if (SDL_Window* w = MainWindow()) SDL_WarpMouseInWindow(w, x, y);
}

// A click on an element, with the display's pointer on it too.
void ClickOn(int id) {
  const POINT c = Centre(id);
  PointerTo(c.x, c.y);
  ClickAt(c);
}

// A press and release of the left button at a pixel of the native window, as SDL gives it.
void NativeClick(int x, int y) {
  PointerTo(x, y);
  SDL_Window* w = MainWindow();
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(w);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (bool down : {true, false}) {
    e = SDL_Event{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(w);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void Script() {
  g_script = {
      {"logo", 5, [] { return OnScreen(SCREEN_INTRO); }, [] { ReleaseKey(VK_SPACE); }},
      {"title", 3, [] { return g_nIntroPhase == 1; }, [] { ReleaseKey(VK_SPACE); }},
      {"start menu", 3, [] { return OnScreen(SCREEN_STARTMENU); }, [] { ClickOn(72); }},
      {"options in full screen", 5,
       [] {
         static int waited = 0;
         return OnScreen(SCREEN_OPTIONS) && (NativeIs800x600() || ++waited > 100);
       },
       [] {
         EXPECT_FALSE(g_GameApp.m_bWindowedMode);
         ExpectNativeClient800x600("full screen");
         NativeClick(480, 209);
       }},
      {"volume from full screen", 3, nullptr,
       [] {
         EXPECT_EQ(g_nMouseX, 480);
         EXPECT_EQ(g_nMouseY, 209);
         EXPECT_EQ(g_Options.m_nVolume, 50);
         PressAltEnter();
       }},
      {"options in a window", 5,
       [] {
         static int waited = 0;
         return g_GameApp.m_bWindowedMode != 0 && (NativeIs800x600() || ++waited > 100);
       },
       [] {
         ExpectNativeClient800x600("window");
         NativeClick(440, 209);
       }},
      {"volume from the window", 3, nullptr,
       [] {
         EXPECT_EQ(g_nMouseX, 440);
         EXPECT_EQ(g_nMouseY, 209);
         EXPECT_EQ(g_Options.m_nVolume, 25);
         ClickOn(220);
       }},
      {"quit", 3, [] { return OnScreen(SCREEN_STARTMENU); }, [] { ClickOn(74); }},
      {"quit popup", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; },
       [] {
         ClickOn(1962);
         Finish();
       }},
  };
}

}  // namespace

// One run of the program on the X display; only a process started by the test below runs it.
TEST(WindowSizeRun, Phase) {
  if (!std::getenv(kPhaseVariable)) GTEST_SKIP() << "started by WindowSize.NativeClientAreaIs800x600";
  Script();
  RunProgram();
}

TEST(WindowSize, NativeClientAreaIs800x600AndAClickLandsOnItsPixel) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const std::string runDir = MakeRunDirectory();
  ASSERT_FALSE(runDir.empty());
  fs::remove(fs::path(runDir) / "dat" / "window.dat");  // starts in full screen
  EXPECT_EQ(WaitChild(StartChild(runDir, "WindowSizeRun.Phase", {{kPhaseVariable, "1"}, {"SDL_VIDEODRIVER", "x11"}})),
            0);
  fs::remove_all(runDir);
}
