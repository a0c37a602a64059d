// A device on the SDL main window: presentation in a window and in full screen, switched
// by Reset.
#include <windows.h>

#include "d3d8_fixture.h"
#include "win32_sdl.h"

namespace {

// Takes one device from a window to full screen and back on the same window, through Reset and
// without creating the device again. After creation and after each switch the frame lambda clears,
// presents and reads back, so presentation that stopped working shows as a wrong pixel. The
// parameters that CreateDevice fills in are the basis for both resets.
TEST(WindowDevice, ResetSwitchesTheMainWindowToFullScreenAndBack) {
  D3D8Hook_ResetAll();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "D3D Window";
  RegisterClassA(&wc);
  const DWORD style = 0x90C20000;
  RECT rc{0, 0, 800, 600};
  // Grows the rectangle by the window frame, so that the client area, and not the whole window, is
  // 800 x 600.
  AdjustWindowRectEx(&rc, style, FALSE, 0);
  HWND hwnd = CreateWindowExA(0, "D3D Window", "Device", style, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                              nullptr, nullptr, nullptr, nullptr);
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
    // Only the first byte, red, is compared: 0xFF804020 must read back as 0x80.
    EXPECT_EQ(rgba[0], (colour >> 16) & 0xFF);
  };
  frame(0xFF804020);
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);

  // By now pp holds 800 x 600 in place of the zeros, so the full-screen mode gets an explicit
  // size.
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

}  // namespace
