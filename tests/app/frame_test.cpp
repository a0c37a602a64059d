// The frame step and the message loop: skipped frames, the reference device's fixed step,
// minimising, the statistics line, the accelerators and every way out of the program.
#include <thread>

#include "app_fixture.h"
#include "match/match.h"

namespace app_test {
namespace {

using Frames = AppTest;

// Frame hook that records every delta it is handed.
std::vector<float> s_deltas;
void RecordingFrameHook(float dt) { s_deltas.push_back(dt); }

TEST_F(Frames, ZeroDeltaSkipsTheFrameAndTheReferenceDeviceStepsFixed) {
  StartWindowed();
  s_deltas.clear();
  g_pfnFrameHook = RecordingFrameHook;
  // No time since the clock started: nothing runs, nothing is presented.
  EXPECT_EQ(g_GameApp.StepFrame(), S_OK);
  EXPECT_TRUE(s_deltas.empty());
  EXPECT_EQ(g_nFpsFrames, 0u);
  kernel_hooks::AdvanceVirtualTime(20ms);
  EXPECT_EQ(g_GameApp.StepFrame(), S_OK);
  ASSERT_EQ(s_deltas.size(), 1u);
  EXPECT_NEAR(s_deltas[0], 0.02f, 1e-6);
  EXPECT_NEAR(g_fFrameFactor, 0.5f, 1e-5);
  EXPECT_EQ(g_nFpsFrames, 0u);  // the first frame already counts a rate over the whole clock
  EXPECT_GT(g_GameApp.m_fFramesPerSecond, 0.0f);
  EXPECT_STREQ(g_GameApp.m_szStatsLine, "");  // composed only with dat\dev.dat

  // On the reference device every frame advances the game by 0.05 s.
  FreshGameApp();
  ResetFrameworkGlobals();
  D3D8HookAdapter a = D3D8Hook_DefaultAdapter();
  a.devices.erase(a.devices.begin());
  D3D8Hook_SetAdapters({a});
  ASSERT_EQ(g_GameApp.StartUp(GetModuleHandleA(nullptr)), S_OK);
  EXPECT_EQ(g_GameApp.m_DeviceCaps.DeviceType, D3DDEVTYPE_REF);
  s_deltas.clear();
  g_pfnFrameHook = RecordingFrameHook;
  for (auto step : {200ms, 7ms}) {
    kernel_hooks::AdvanceVirtualTime(step);
    EXPECT_EQ(g_GameApp.StepFrame(), S_OK);
  }
  EXPECT_EQ(s_deltas, (std::vector<float>{0.05f, 0.05f}));
  EXPECT_FLOAT_EQ(g_fFrameFactor, 1.25f);
  EXPECT_NEAR(g_GameApp.m_fFrameDelta, 0.007f, 1e-5);
}

TEST_F(Frames, StatisticsLineWithTheDevMarkerOnceASecond) {
  Marker("dev.dat");
  StartWindowed();
  EXPECT_EQ(g_bDevMarker, 1);
  EXPECT_EQ(g_bDebugMarker, 0);
  g_nMouseX = 12;
  g_nMouseY = 34;
  kernel_hooks::AdvanceVirtualTime(10ms);
  ASSERT_EQ(g_GameApp.StepFrame(), S_OK);
  // The first frame: the virtual clock started at one second, so the rate is over 1.01 s.
  EXPECT_STREQ(g_GameApp.m_szStatsLine, "0.99 fps 12 34 am 0.25, Objects:0 Polys:0 T:0.000000");

  g_fMatchTime = 2.5f;
  for (int i = 0; i < 10; ++i) {
    kernel_hooks::AdvanceVirtualTime(40ms);
    ASSERT_EQ(g_GameApp.StepFrame(), S_OK);
  }
  EXPECT_STREQ(g_GameApp.m_szStatsLine, "0.99 fps 12 34 am 0.25, Objects:0 Polys:0 T:0.000000");
  for (int i = 0; i < 20; ++i) {
    kernel_hooks::AdvanceVirtualTime(40ms);
    ASSERT_EQ(g_GameApp.StepFrame(), S_OK);
  }
  // 26 frames in the 1.04 s since the first.
  EXPECT_STREQ(g_GameApp.m_szStatsLine, "25.00 fps 12 34 am 1.00, Objects:0 Polys:0 T:2.500000");

  // Figures too wide for the 90-character line are cut, not written past it.
  g_fMatchTime = 3e38f;
  kernel_hooks::AdvanceVirtualTime(1100ms);
  ASSERT_EQ(g_GameApp.StepFrame(), S_OK);
  EXPECT_EQ(std::strlen(g_GameApp.m_szStatsLine), sizeof g_GameApp.m_szStatsLine - 1);
  EXPECT_EQ(std::string(g_GameApp.m_szStatsLine).substr(4), " fps 12 34 am 27.50, Objects:0 Polys:0 T:3000000005"
                                                           "49775575777803994281145270272.0000");
  g_fMatchTime = 0.0f;
  g_nMouseX = g_nMouseY = 0;
}

// The loop itself, scripted from a frame hook that a thread timer installs once the
// first screen is up; the virtual clock moves 20 ms per frame.
struct LoopScript {
  static inline std::vector<float> deltas;
  static inline std::function<void(size_t)> onFrame;
  static void Frame(float dt) {
    deltas.push_back(dt);
    kernel_hooks::AdvanceVirtualTime(20ms);
    if (onFrame) onFrame(deltas.size());
  }
  static void CALLBACK Install(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_pfnFrameHook = Frame;
  }
  static void Start(std::function<void(size_t)> script) {
    deltas.clear();
    onFrame = std::move(script);
    SetTimer(nullptr, 0, 10, Install);
    kernel_hooks::AdvanceVirtualTime(20ms);
  }
};

TEST_F(Frames, MinimisedWindowWaitsAndTheNextFrameCoversTheWholeTime) {
  StartWindowed();
  std::thread restorer;
  LoopScript::Start([&](size_t frame) {
    if (frame == 3) {
      user_hooks::InjectMinimize();
      // While the loop waits, five seconds pass and the window comes back.
      restorer = std::thread([hwnd = g_GameApp.m_hMainWnd] {
        std::this_thread::sleep_for(50ms);
        kernel_hooks::AdvanceVirtualTime(5s);
        PostMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
      });
    }
    if (frame == 5) {
      user_hooks::InjectKey(VK_MENU, true);
      user_hooks::InjectKey('X', true);
    }
  });
  EXPECT_EQ(g_GameApp.RunMessageLoop(), 0);
  restorer.join();
  ASSERT_GE(LoopScript::deltas.size(), 5u);
  for (size_t i : {1, 2, 4}) EXPECT_NEAR(LoopScript::deltas[i], 0.02f, 1e-5) << i;
  EXPECT_NEAR(LoopScript::deltas[3], 5.02f, 1e-3);
  // Alt+X ended it at once: everything is shut down.
  EXPECT_FALSE(IsWindow(g_GameApp.m_hMainWnd));
  EXPECT_EQ(g_GameApp.m_pDevice, nullptr);
  EXPECT_EQ(g_GameApp.m_apMeshes[0], nullptr);
  EXPECT_EQ(g_bScreenReady, 0);
}

TEST_F(Frames, AcceleratorTableHoldsExactlyThreeKeys) {
  StartWindowed();
  HACCEL table = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_ACCEL));
  ASSERT_TRUE(table);
  // A window of its own that records the commands.
  static std::vector<WORD> s_commands;
  s_commands.clear();
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_COMMAND) s_commands.push_back(LOWORD(w));
    return DefWindowProcA(h, msg, w, l);
  };
  wc.lpszClassName = "AcceleratorProbe";
  RegisterClassA(&wc);
  HWND probe = CreateWindowExA(0, "AcceleratorProbe", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    std::vector<int> held;
    int key;
    std::vector<WORD> commands;
  };
  const Case cases[] = {
      {{VK_CONTROL}, VK_F2, {IDM_CHANGEDEVICE}}, {{VK_MENU}, VK_RETURN, {IDM_TOGGLEFULLSCREEN}},
      {{VK_MENU}, 'X', {IDM_EXIT}},              {{}, VK_F2, {}},
      {{}, 'X', {}},                             {{VK_CONTROL}, 'X', {}},
      {{VK_MENU}, VK_F2, {}},                    {{VK_CONTROL, VK_MENU}, 'X', {}},
  };
  for (const Case& c : cases) {
    s_commands.clear();
    for (int k : c.held) user_hooks::InjectKey(k, true);
    user_hooks::InjectKey(c.key, true);
    user_hooks::InjectKey(c.key, false);
    for (int k : c.held) user_hooks::InjectKey(k, false);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      MSG copy = m;
      if (!TranslateAcceleratorA(probe, table, &copy)) DispatchMessageA(&m);
    }
    EXPECT_EQ(s_commands, c.commands) << "key " << c.key;
  }
  DestroyWindow(probe);
}

// Ctrl+F2 through the loop opens "Select Device" paused; after Cancel the keys reach the
// program again and Alt+X ends it. Real time here: the dialog's loop runs no frames.
struct KeyScript {
  static inline bool sawDialog = false, rescued = false;
  static void Keys(std::initializer_list<int> held, int key) {
    for (int k : held) user_hooks::InjectKey(k, true);
    user_hooks::InjectKey(key, true);
    user_hooks::InjectKey(key, false);
    for (int k : held) user_hooks::InjectKey(k, false);
  }
  static void CALLBACK OpenDialog(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SetTimer(nullptr, 0, 30, CancelDialog);
    Keys({VK_CONTROL}, VK_F2);
  }
  static void CALLBACK CancelDialog(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND focus = GetFocus();
    HWND dlg = focus && (GetWindowLongA(focus, GWL_STYLE) & WS_CHILD) ? GetParent(focus) : focus;
    sawDialog = dlg && dlg != g_GameApp.m_hMainWnd && !g_GameApp.m_bRenderReady;
    if (dlg && dlg != g_GameApp.m_hMainWnd)
      SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    SetTimer(nullptr, 0, 30, PressAltX);
  }
  static void CALLBACK PressAltX(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SetTimer(nullptr, 0, 2000, Rescue);
    user_hooks::InjectKey(VK_MENU, true);
    user_hooks::InjectKey('X', true);
  }
  static void CALLBACK Rescue(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    rescued = true;
    PostMessageA(g_GameApp.m_hMainWnd, WM_CLOSE, 0, 0);
  }
};

TEST_F(Frames, ChangeDeviceKeyOpensTheDialogAndKeysWorkAfterIt) {
  StartWindowed();
  kernel_hooks::UseVirtualClock(false);
  KeyScript::sawDialog = KeyScript::rescued = false;
  SetTimer(nullptr, 0, 30, KeyScript::OpenDialog);
  EXPECT_EQ(g_GameApp.RunMessageLoop(), 0);
  EXPECT_TRUE(KeyScript::sawDialog);
  EXPECT_FALSE(KeyScript::rescued);
  EXPECT_FALSE(IsWindow(g_GameApp.m_hMainWnd));
}

// Each way out runs the shutdown sequence once: the window, the device and the pools are
// gone, and no second WM_QUIT follows the one that ended the loop.
TEST_F(Frames, ShutdownRunsOnceOnEveryWayOut) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"Alt+X",
       [] {
         user_hooks::InjectKey(VK_MENU, true);
         user_hooks::InjectKey('X', true);
       },
       {}},
      {"the window's close", [] { user_hooks::InjectClose(); }, {}},
      // The device comes back but cannot be reset: the frame fails.
      {"a failed frame",
       [] {
         D3D8Hook_FailReset(D3DERR_OUTOFVIDEOMEMORY);
         D3D8Hook_ForceDeviceLost(g_GameApp.m_pDevice, true);
         D3D8Hook_ForceDeviceLost(g_GameApp.m_pDevice, false);
       },
       {}},
      {"a fatal box",
       [] {
         D3D8Hook_FailReset(E_FAIL);
         PostMessageA(g_GameApp.m_hMainWnd, WM_COMMAND, MAKEWPARAM(IDM_TOGGLEFULLSCREEN, 1), 0);
       },
       {"Could not reset the Direct3D device." + kFatal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    user_hooks::Reset();
    user_hooks::RecordMessageBoxes(true);
    D3D8Hook_ResetAll();
    RegisterProgramResources();
    ResetFrameworkGlobals();
    FreshGameApp();
    StartWindowed();
    c.arrange();
    kernel_hooks::AdvanceVirtualTime(10ms);
    EXPECT_EQ(g_GameApp.RunMessageLoop(), 0);
    EXPECT_FALSE(IsWindow(g_GameApp.m_hMainWnd));
    EXPECT_EQ(g_GameApp.m_pDevice, nullptr);
    EXPECT_EQ(g_GameApp.m_pDirect3D, nullptr);
    EXPECT_EQ(g_GameApp.m_apFonts[0], nullptr);
    EXPECT_FALSE(QuitPosted(0));
    std::vector<std::string> texts;
    for (const auto& box : Boxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.boxes);
  }
}

}  // namespace
}  // namespace app_test
