// The frame's drawing as far as the shell owns it: the clear, the viewport and aspect, a
// frame left untouched while no screen is ready; and the dormant device cursor's copy of
// a cursor's bitmaps through the little GDI.
#include "app_fixture.h"
#include "scene/camera.h"
#include "win32/gdi.h"
#include "win32/resources.h"

namespace app_test {
namespace {

using Drawing = AppTest;

std::vector<uint8_t> Presented(UINT* w, UINT* h) {
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(D3D8Hook_ReadPresentedFrame(g_GameApp.m_pDevice, rgba, w, h));
  return rgba;
}

TEST_F(Drawing, FrameClearsToTheCameraColourOnlyWhileAScreenIsReady) {
  StartWindowed();
  g_bScreenReady = 1;
  g_dwClearColor = 0x00336699;
  kernel_hooks::AdvanceVirtualTime(10ms);
  ASSERT_EQ(g_GameApp.StepFrame(), S_OK);
  UINT w = 0, h = 0;
  std::vector<uint8_t> rgba = Presented(&w, &h);
  ASSERT_EQ(w, 800u);
  ASSERT_EQ(h, 600u);
  for (size_t at : {size_t{0}, (size_t{300} * 800 + 400) * 4, rgba.size() - 4}) {
    EXPECT_EQ(rgba[at], 0x33);
    EXPECT_EQ(rgba[at + 1], 0x66);
    EXPECT_EQ(rgba[at + 2], 0x99);
  }
  EXPECT_EQ(g_Viewport.Width, 800u);
  EXPECT_EQ(g_Viewport.Height, 600u);
  EXPECT_FLOAT_EQ(g_fAspect, 800.0f / 600.0f);

  // A switch under way: the frame is presented but nothing clears it.
  g_bScreenReady = 0;
  g_dwClearColor = 0x00FF0000;
  kernel_hooks::AdvanceVirtualTime(10ms);
  ASSERT_EQ(g_GameApp.StepFrame(), S_OK);
  rgba = Presented(&w, &h);
  EXPECT_NE(rgba[0], 0xFF);

  g_GameApp.SetSceneViewport(1);
  EXPECT_EQ(g_Viewport.Width, 608u);
  EXPECT_FLOAT_EQ(g_fAspect, 608.0f / 600.0f);
  g_dwClearColor = 0;
}

TEST_F(Drawing, CursorBitmapsCopiedOntoTheDevice) {
  // A 2 x 3 cursor: opaque red, opaque green, transparent, then white, clear, blue.
  Win32CursorResource c;
  c.image = {2, 3, {0xFFFF0000u, 0xFF00FF00u, 0x00000000u, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFF0000FFu}};
  c.hotX = 1;
  c.hotY = 2;
  Win32RegisterCursor(900, c);
  HCURSOR cursor = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(900));
  ASSERT_TRUE(cursor);

  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 2u);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(info.hbmColor, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmHeight, 3);
  // Bottom-up 32-bit rows of the colour bitmap and of the mask (white where transparent).
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  DWORD colour[6] = {}, mask[6] = {};
  EXPECT_EQ(GetDIBits(memory, info.hbmColor, 0, 3, colour, &bmi, DIB_RGB_COLORS), 3);
  EXPECT_EQ(GetDIBits(memory, info.hbmMask, 0, 3, mask, &bmi, DIB_RGB_COLORS), 3);
  const DWORD colourRows[6] = {0, 0x0000FF, 0, 0xFFFFFF, 0xFF0000, 0x00FF00};
  const DWORD maskRows[6] = {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(colour[i], colourRows[i]) << i;
    EXPECT_EQ(mask[i], maskRows[i]) << i;
  }
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_TRUE(DeleteObject(info.hbmColor));
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  EXPECT_FALSE(DeleteObject(info.hbmMask));  // already gone

  StartWindowed();
  EXPECT_EQ(CopyCursorToDevice(g_GameApp.m_pDevice, cursor), S_OK);
  EXPECT_EQ(CopyCursorToDevice(g_GameApp.m_pDevice, LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDC_POINTER_CURSOR))), S_OK);
  // The system arrow and a null handle have no bitmaps to copy.
  EXPECT_EQ(CopyCursorToDevice(g_GameApp.m_pDevice, LoadCursorA(nullptr, IDC_ARROW)), E_FAIL);
  EXPECT_EQ(CopyCursorToDevice(g_GameApp.m_pDevice, nullptr), E_FAIL);
  EXPECT_NE(GetStockObject(GRAY_BRUSH), nullptr);
}

}  // namespace
}  // namespace app_test
