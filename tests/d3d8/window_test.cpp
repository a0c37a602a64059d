// A device on the SDL main window: presentation in a window and in full screen, switched
// by Reset.
#include <windows.h>

#include <chrono>

#include "d3d8_fixture.h"
#include "win32/kernel_hooks.h"
#include "win32_sdl.h"

namespace {

// The game's main window: 800 x 600 client pixels.
HWND MakeMainWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "D3D Window";
  RegisterClassA(&wc);
  const DWORD style = 0x90C20000;
  RECT rc{0, 0, 800, 600};
  AdjustWindowRectEx(&rc, style, FALSE, 0);
  return CreateWindowExA(0, "D3D Window", "Device", style, 0, 0, rc.right - rc.left, rc.bottom - rc.top, nullptr,
                         nullptr, nullptr, nullptr);
}

TEST(WindowDevice, ResetSwitchesTheMainWindowToFullScreenAndBack) {
  D3D8Hook_ResetAll();
  HWND hwnd = MakeMainWindow();
  ASSERT_TRUE(hwnd);
  SDL_Window* window = Win32SdlGetWindow(hwnd);
  ASSERT_NE(window, nullptr);

  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp = DeviceTest::WindowedParameters();
  pp.BackBufferWidth = pp.BackBufferHeight = 0;  // the client size
  pp.hDeviceWindow = hwnd;
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 800u);
  EXPECT_EQ(pp.BackBufferHeight, 600u);
  auto frame = [&](D3DCOLOR colour) {
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint8_t> rgba;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device, rgba, &w, &h));
    EXPECT_EQ(rgba[0], (colour >> 16) & 0xFF);
  };
  frame(0xFF804020);
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);

  D3DPRESENT_PARAMETERS full = pp;
  full.Windowed = FALSE;
  full.BackBufferFormat = D3DFMT_R5G6B5;
  full.SwapEffect = D3DSWAPEFFECT_FLIP;
  full.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  ASSERT_EQ(device->Reset(&full), D3D_OK);
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(mode.Width, 800u);
  frame(0xFF10E030);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
  frame(0xFF2040F0);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(hwnd);
}

// Presents follow the display's refresh (60 Hz where it cannot be read): in a window one
// per refresh, in full screen as the presentation interval asks; on the virtual clock of
// the tests they never wait.
TEST(WindowDevice, PresentsArePacedToTheRefreshAsThePresentationIntervalAsks) {
  using Clock = std::chrono::steady_clock;
  D3D8Hook_ResetAll();
  HWND hwnd = MakeMainWindow();
  ASSERT_TRUE(hwnd);
  SDL_Window* window = Win32SdlGetWindow(hwnd);
  ASSERT_NE(window, nullptr);
  SDL_DisplayMode mode{};
  int hz = 60;
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0 && mode.refresh_rate > 0)
    hz = mode.refresh_rate;
  const double period = 1.0 / hz;

  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS windowed = DeviceTest::WindowedParameters();
  windowed.hDeviceWindow = hwnd;
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &windowed, &device),
            D3D_OK);
  // The seconds `count` presents take after one that sets the pace.
  auto presents = [&](int count) {
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u + (DWORD)i, 1.f, 0);
      EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  struct Case {
    const char* name;
    BOOL windowed;
    UINT interval;
    int refreshes;  // per present; 0: not paced
  };
  const Case cases[] = {{"window", TRUE, D3DPRESENT_INTERVAL_DEFAULT, 1},
                        {"full screen, default", FALSE, D3DPRESENT_INTERVAL_DEFAULT, 1},
                        {"full screen, every second refresh", FALSE, D3DPRESENT_INTERVAL_TWO, 2},
                        {"full screen, immediate", FALSE, D3DPRESENT_INTERVAL_IMMEDIATE, 0}};
  const int count = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DPRESENT_PARAMETERS pp = windowed;
    pp.Windowed = c.windowed;
    if (!c.windowed) {
      pp.BackBufferFormat = D3DFMT_R5G6B5;
      pp.SwapEffect = D3DSWAPEFFECT_FLIP;
      pp.FullScreen_PresentationInterval = c.interval;
    }
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    const double seconds = presents(count);
    if (c.refreshes > 0) EXPECT_GE(seconds, 0.9 * count * c.refreshes * period);
    else EXPECT_LT(seconds, count * 2 * period) << "well below what two refreshes a present would take";
  }

  // On the virtual clock nothing waits.
  ASSERT_EQ(device->Reset(&windowed), D3D_OK);
  kernel_hooks::UseVirtualClock(true);
  EXPECT_LT(presents(2 * count), 0.75 * 2 * count * period);
  kernel_hooks::UseVirtualClock(false);

  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(hwnd);
}

}  // namespace
