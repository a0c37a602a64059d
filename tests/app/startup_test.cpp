// Start-up: the failure paths with their boxes and exit code, the window, the marker
// files, and the presentation parameters of the windowed and the full-screen start.
#include "app_fixture.h"

namespace app_test {
namespace {

using StartUp = AppTest;

// An adapter of the default configuration with its modes and display formats replaced.
D3D8HookAdapter AdapterWith(std::vector<D3DDISPLAYMODE> modes, std::vector<D3DFORMAT> displayFormats) {
  D3D8HookAdapter a = D3D8Hook_DefaultAdapter();
  a.desktopMode = Mode800(D3DFMT_X8R8G8B8);
  a.modes = std::move(modes);
  a.displayFormats = std::move(displayFormats);
  return a;
}

TEST_F(StartUp, EveryFailureShowsItsFatalBoxAndWinMainReturnsZero) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> texts;  // every box shown, in order
    bool windowMade;
  };
  const std::string generic = "Generic application error. Enable\ndebug output for detailed information.";
  const Case cases[] = {
      {"no Direct3D", [] { D3D8Hook_FailDirect3DCreate(true); },
       {"Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
        "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files that match\n"
        "the installed DirectX DLLs." + kFatal},
       false},
      {"no 800 x 600 mode",
       [] { D3D8Hook_SetAdapters({AdapterWith({{640, 480, 60, D3DFMT_X8R8G8B8}}, {D3DFMT_X8R8G8B8})}); },
       {"Could not find any compatible Direct3D\ndevices." + kFatal}, false},
      // Full-screen modes exist, but nothing renders on the desktop's format.
      {"no windowed device",
       [] { D3D8Hook_SetAdapters({AdapterWith({Mode800(D3DFMT_R5G6B5)}, {D3DFMT_R5G6B5})}); },
       {"This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
        "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample." + kFatal},
       false},
      // The hardware device fails, the warning names it, and the reference device fails too.
      {"no device can be created",
       [] {
         D3D8Hook_FailCreateDevice(D3DDEVTYPE_HAL, E_FAIL);
         D3D8Hook_FailCreateDevice(D3DDEVTYPE_REF, D3DERR_OUTOFVIDEOMEMORY);
       },
       {generic + kToRef, "Not enough video memory." + kFatal}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D3D8Hook_ResetAll();
    user_hooks::Reset();
    user_hooks::RecordMessageBoxes(true);
    RegisterProgramResources();
    ResetFrameworkGlobals();
    FreshGameApp();
    c.arrange();

    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL), 0);
    std::vector<std::string> texts;
    for (const auto& box : Boxes()) {
      texts.push_back(box.text);
      EXPECT_EQ(box.caption, kCaption);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(g_GameApp.m_pDirect3D, nullptr);
    if (c.windowMade) {
      // The fatal box closed the window, which ran the whole shutdown.
      EXPECT_FALSE(IsWindow(g_GameApp.m_hMainWnd));
      EXPECT_EQ(g_GameApp.m_apFonts[0], nullptr);
      EXPECT_TRUE(QuitPosted(0));
    } else {
      EXPECT_EQ(g_GameApp.m_hMainWnd, nullptr);
    }
  }
}

TEST_F(StartUp, FailedInitOnceClosesTheWindowAndRunsShutdownOnce) {
  TraceApp app;
  app.initResult = E_OUTOFMEMORY;
  EXPECT_EQ(app.StartUp(GetModuleHandleA(nullptr)), E_OUTOFMEMORY);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Not enough memory." + kFatal);
  EXPECT_EQ(Boxes()[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_EQ(app.shutdowns, 1);
  EXPECT_EQ(app.TakeSteps(), (std::vector<std::string>{"shutdown"}));  // no device was made
  EXPECT_FALSE(IsWindow(app.m_hMainWnd));
  EXPECT_EQ(app.m_pDirect3D, nullptr);
  EXPECT_TRUE(QuitPosted(0));
}

TEST_F(StartUp, WindowClassStyleAndMarkers) {
  Marker("debug.dat");
  StartWindowed();
  HWND w = g_GameApp.m_hMainWnd;
  char caption[100] = {};
  GetWindowTextA(w, caption, sizeof caption);
  EXPECT_STREQ(caption, kCaption.c_str());
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), 0x90C20000u);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right - client.left, 800);
  EXPECT_EQ(client.bottom - client.top, 600);
  EXPECT_EQ(g_GameApp.m_hFocusWnd, w);
  EXPECT_TRUE(g_GameApp.m_bWindowedMode);
  EXPECT_TRUE(g_GameApp.m_bAppActive);
  EXPECT_TRUE(g_GameApp.m_bRenderReady);
  EXPECT_EQ(g_bDebugMarker, 1);
  EXPECT_EQ(g_bDevMarker, 0);
  // Without dat\wincurs.dat no cursor is loaded.
  EXPECT_EQ(g_GameApp.m_hPointerCursor, nullptr);
  EXPECT_EQ(g_GameApp.m_hArrowCursor, nullptr);
  EXPECT_EQ(g_GameApp.m_bMultiTextureCard, g_GameApp.m_DeviceCaps.MaxTextureBlendStages > 1 ? 1 : 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(StartUp, WindowsCursorsAreLoadedOnlyWithTheirMarker) {
  Marker("wincurs.dat");
  StartWindowed();
  EXPECT_NE(g_GameApp.m_hPointerCursor, nullptr);
  EXPECT_NE(g_GameApp.m_hArrowCursor, nullptr);
  EXPECT_NE(g_GameApp.m_hPointerCursor, g_GameApp.m_hArrowCursor);
}

TEST_F(StartUp, SingleTextureStageLeavesTheMultiTextureFlagClear) {
  D3D8HookAdapter a = D3D8Hook_DefaultAdapter();
  for (auto& d : a.devices) d.caps.MaxTextureBlendStages = 1;
  D3D8Hook_SetAdapters({a});
  StartWindowed();
  EXPECT_EQ(g_GameApp.m_bMultiTextureCard, 0);
}

// Opened windowed: two back buffers, DISCARD and the default interval. Switched to full
// screen: only the size, format and windowed flag change.
TEST_F(StartUp, PresentationParametersOfTheWindowedStartAndTheSwitch) {
  StartWindowed();
  const D3DPRESENT_PARAMETERS& pp = g_GameApp.m_PresentParams;
  EXPECT_TRUE(pp.Windowed);
  EXPECT_EQ(pp.BackBufferWidth, 800u);
  EXPECT_EQ(pp.BackBufferHeight, 600u);
  EXPECT_EQ(pp.BackBufferFormat, g_GameApp.m_aAdapters[0].m_DesktopMode.Format);
  EXPECT_EQ(pp.BackBufferCount, 2u);
  EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(pp.FullScreen_PresentationInterval, 0u);
  EXPECT_EQ(pp.hDeviceWindow, g_GameApp.m_hMainWnd);
  EXPECT_TRUE(pp.EnableAutoDepthStencil);
  EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D24S8);

  ASSERT_EQ(g_GameApp.SwitchWindowedFullscreen(), S_OK);
  EXPECT_FALSE(g_GameApp.m_bWindowedMode);
  EXPECT_FALSE(pp.Windowed);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_R5G6B5);  // the first, 16-bit mode
  EXPECT_EQ(pp.BackBufferCount, 2u);
  EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(pp.FullScreen_PresentationInterval, 0u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(g_GameApp.m_hMainWnd, GWL_STYLE)), 0x90080000u);
  EXPECT_TRUE(g_GameApp.m_bRenderReady);

  ASSERT_EQ(g_GameApp.SwitchWindowedFullscreen(), S_OK);
  EXPECT_TRUE(pp.Windowed);
  EXPECT_EQ(pp.BackBufferFormat, g_GameApp.m_aAdapters[0].m_DesktopMode.Format);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(g_GameApp.m_hMainWnd, GWL_STYLE)), 0x90C20000u);
}

TEST_F(StartUp, WithoutTheWindowMarkerTheProgramEndsInFullScreen) {
  ASSERT_EQ(g_GameApp.StartUp(GetModuleHandleA(nullptr)), S_OK);
  EXPECT_FALSE(g_GameApp.m_bWindowedMode);
  EXPECT_FALSE(g_GameApp.m_PresentParams.Windowed);
  EXPECT_EQ(g_GameApp.m_PresentParams.BackBufferCount, 2u);  // kept from the windowed open
  EXPECT_TRUE(g_GameApp.m_bRenderReady);
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The whole program in a process of its own: WinMain starts, Alt+X arrives from a timer,
// and the process exits with WinMain's result; a sanitizer build's leak check runs at
// that exit and would change the code.
void CALLBACK PressAltX(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  user_hooks::InjectKey(VK_MENU, true);
  user_hooks::InjectKey('X', true);
}

TEST_F(StartUp, ProgramExitsCleanlyWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Marker("window.dat");
  EXPECT_EXIT(
      {
        kernel_hooks::UseVirtualClock(false);
        SetTimer(nullptr, 0, 50, PressAltX);
        std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL));
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app_test
