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

// A device on the window (none: on a hidden window of the layer's own) with `pp`.
IDirect3DDevice8* DeviceOnWindow(IDirect3D8* d3d, HWND hwnd, D3DPRESENT_PARAMETERS& pp) {
  pp.hDeviceWindow = hwnd;
  IDirect3DDevice8* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
  return device;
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
  IDirect3DDevice8* device = DeviceOnWindow(d3d, hwnd, windowed);
  ASSERT_NE(device, nullptr);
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

// XYZ | DIFFUSE: a vertex that goes through the transforms.
struct ColourVertex {
  float x, y, z;
  D3DCOLOR colour;
};

// One frame that leans on every convention of rows and facing: a cleared rectangle, a
// viewport off the centre with a transformed triangle of each winding under clockwise
// culling, and a stencil mask that a pre-transformed quad is drawn through.
void DrawRowsAndFacing(IDirect3DDevice8* device) {
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.f, 0),
            D3D_OK);
  const D3DRECT band{50, 20, 300, 90};
  EXPECT_EQ(device->Clear(1, &band, D3DCLEAR_TARGET, 0xFFC0C000, 1.f, 0), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3D_OK);

  const D3DVIEWPORT8 view{100, 150, 500, 400, 0.f, 1.f};
  EXPECT_EQ(device->SetViewport(&view), D3D_OK);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  // Left: clockwise on screen (culled); right: counter-clockwise (drawn); both lopsided in y.
  const ColourVertex triangles[] = {
      {-0.9f, 0.9f, 0.5f, 0xFFFF0000}, {-0.1f, 0.2f, 0.5f, 0xFFFF0000}, {-0.8f, -0.7f, 0.5f, 0xFFFF0000},
      {0.1f, 0.9f, 0.5f, 0xFF00FF00},  {0.2f, -0.6f, 0.5f, 0xFF00FF00}, {0.9f, 0.3f, 0.5f, 0xFF00FF00}};
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(ColourVertex)), D3D_OK);

  // Pre-transformed: a stencil mark in the viewport's upper left, then a quad over all of
  // the viewport that shows only where the mark is.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_STENCILREF, 1);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  device->SetVertexShader(kScreenFVF);
  auto quad = DeviceTest::Quad(110, 160, 230, 210, 0xFFFFFFFF);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ScreenVertex)), D3D_OK);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  quad = DeviceTest::Quad(100, 150, 600, 550, 0xFF0000FF);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ScreenVertex)), D3D_OK);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  EXPECT_EQ(device->EndScene(), D3D_OK);
}

// Presents the frame and reads it back three times: as presented, after a repaint (a
// present with nothing drawn), and from the copy kept once the next frame has begun.
std::vector<uint8_t> PresentAndReadKept(IDirect3DDevice8* device) {
  std::vector<uint8_t> presented, again;
  UINT w = 0, h = 0;
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_TRUE(D3D8Hook_ReadPresentedFrame(device, presented, &w, &h));
  EXPECT_EQ(w, 800u);
  EXPECT_EQ(h, 600u);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_TRUE(D3D8Hook_ReadPresentedFrame(device, again, &w, &h));
  EXPECT_TRUE(again == presented) << "repainted";
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0), D3D_OK);
  EXPECT_TRUE(D3D8Hook_ReadPresentedFrame(device, again, &w, &h));
  EXPECT_TRUE(again == presented) << "kept while the next frame is drawn";
  return presented;
}

// A frame drawn straight into a window of the back buffer's size is the frame drawn into
// the device's own target, pixel for pixel, and so are its repaint and its kept copy.
TEST(WindowDevice, AFrameDrawnIntoTheWindowIsTheFrameDrawnIntoTheTarget) {
  D3D8Hook_ResetAll();
  HWND hwnd = MakeMainWindow();
  ASSERT_TRUE(hwnd);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  std::vector<uint8_t> frames[2];
  for (int onWindow = 0; onWindow < 2; ++onWindow) {
    D3DPRESENT_PARAMETERS pp = DeviceTest::WindowedParameters();
    IDirect3DDevice8* device = DeviceOnWindow(d3d, onWindow ? hwnd : nullptr, pp);
    ASSERT_NE(device, nullptr);
    if (onWindow && !D3D8Hook_DrawsIntoWindow(device)) {
      EXPECT_EQ(device->Release(), 0u);
      GTEST_SKIP() << "the window's framebuffer does not take the frame here";
    }
    EXPECT_FALSE(!onWindow && D3D8Hook_DrawsIntoWindow(device));
    DrawRowsAndFacing(device);
    frames[onWindow] = PresentAndReadKept(device);
    EXPECT_EQ(device->Release(), 0u);
  }
  ASSERT_EQ(frames[0].size(), frames[1].size());
  size_t differing = 0;
  for (size_t i = 0; i < frames[0].size(); ++i) differing += frames[0][i] != frames[1][i];
  EXPECT_EQ(differing, 0u);
  // The frame is not blank: the band, the drawn triangle and the masked quad are in it.
  auto at = [&](int x, int y) { return &frames[1][((size_t)y * 800 + x) * 4]; };
  EXPECT_EQ(at(60, 30)[0], 0xC0);   // band
  EXPECT_EQ(at(100 + 250 + 150, 150 + 200)[1], 0xFF);  // counter-clockwise triangle
  EXPECT_EQ(at(100 + 60, 150 + 200)[0], 0x10);  // clockwise triangle culled
  EXPECT_EQ(at(120, 170)[2], 0xFF);  // quad through the mark
  EXPECT_EQ(at(300, 400)[2], 0x30);  // quad outside the mark
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(hwnd);
}

// Only a back buffer the window's framebuffer can stand for is drawn into it.
TEST(WindowDevice, TheWindowTakesTheFrameOnlyAtItsOwnSizeAndFormats) {
  D3D8Hook_ResetAll();
  HWND hwnd = MakeMainWindow();
  ASSERT_TRUE(hwnd);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS windowed = DeviceTest::WindowedParameters();
  IDirect3DDevice8* device = DeviceOnWindow(d3d, hwnd, windowed);
  ASSERT_NE(device, nullptr);
  if (!D3D8Hook_DrawsIntoWindow(device)) {
    EXPECT_EQ(device->Release(), 0u);
    d3d->Release();
    DestroyWindow(hwnd);
    GTEST_SKIP() << "the window's framebuffer does not take the frame here";
  }
  struct Case {
    const char* name;
    UINT width, height;
    D3DFORMAT format, depth;
    bool intoWindow;
  };
  const Case cases[] = {
      {"window's size", 800, 600, D3DFMT_X8R8G8B8, D3DFMT_D24S8, true},
      {"smaller than the window", 640, 480, D3DFMT_X8R8G8B8, D3DFMT_D24S8, false},
      {"alpha the window has not", 800, 600, D3DFMT_A8R8G8B8, D3DFMT_D24S8, false},
      {"16-bit depth", 800, 600, D3DFMT_X8R8G8B8, D3DFMT_D16, false},
      {"24-bit depth, no stencil", 800, 600, D3DFMT_X8R8G8B8, D3DFMT_D24X8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DPRESENT_PARAMETERS pp = windowed;
    pp.BackBufferWidth = c.width;
    pp.BackBufferHeight = c.height;
    pp.BackBufferFormat = c.format;
    pp.AutoDepthStencilFormat = c.depth;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(D3D8Hook_DrawsIntoWindow(device), c.intoWindow);
    // A frame presents and reads back the same either way.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint8_t> rgba;
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device, rgba, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(rgba[((size_t)h - 1) * w * 4 + 2], 0x99);
  }
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(hwnd);
}

}  // namespace
