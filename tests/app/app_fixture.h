// Shared pieces of the shell's tests: a private run directory with its dat\ folder, the
// layers' hooks (recorded message boxes, the virtual clock, the virtual adapters), and a
// freshly constructed application object for every test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "app/gameapp.h"
#include "appclock.h"
#include "d3d8_hooks.h"
#include "ui/screens.h"
#include "win32/kernel_hooks.h"
#include "win32/user_hooks.h"

namespace app_test {

using namespace std::chrono_literals;

const std::string kFatal = "\n\nThis sample will now exit.";
const std::string kToRef =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";
const std::string kCaption = "Vosterbrandle: Brisk Harbor Evening";

// The framework's per-process state back to what a new process has.
inline void ResetFrameworkGlobals() {
  g_nPauseCount = 0;
  g_fFpsTime = 0.0f;
  g_nFpsFrames = 0;
  g_bDebugMarker = 0;
  g_bDevMarker = 0;
  g_AppClockState = AppClockState{};
  g_fFrameFactor = 1.0f;
  g_bScreenReady = 0;
  g_pfnFrameHook = DefaultFrameHook;
  g_pfnMessageHook = DefaultMessageHook;
  g_pfnRenderHook = DefaultRenderHook;
}

// Ends whatever the previous test left of g_GameApp and builds it again in zeroed storage,
// as static initialisation does.
inline void FreshGameApp() {
  if (g_pFramework == &g_GameApp && g_GameApp.m_hMainWnd && IsWindow(g_GameApp.m_hMainWnd)) {
    SendMessageA(g_GameApp.m_hMainWnd, WM_CLOSE, 0, 0);  // the whole shutdown
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  if (g_GameApp.m_apFonts[0]) g_GameApp.Shutdown();
  if (g_GameApp.m_pDevice) g_GameApp.m_pDevice->Release();
  if (g_GameApp.m_pDirect3D) g_GameApp.m_pDirect3D->Release();
  std::memset(static_cast<void*>(&g_GameApp), 0, sizeof g_GameApp);
  new (&g_GameApp) CGameApp;
}

// One 800 x 600 mode of a format.
inline D3DDISPLAYMODE Mode800(D3DFORMAT f, UINT refresh = 60) { return {800, 600, refresh, f}; }

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");  // dialogs on the model alone, message boxes recorded
    unsetenv("WAYLAND_DISPLAY");
    home_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/app_test_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    std::filesystem::create_directory(dir_ / "dat");
    std::filesystem::current_path(dir_);
    user_hooks::Reset();
    user_hooks::RecordMessageBoxes(true);
    kernel_hooks::ResetKernelHooks();
    kernel_hooks::UseVirtualClock(true);
    D3D8Hook_ResetAll();
    RegisterProgramResources();
    ResetFrameworkGlobals();
    FreshGameApp();
  }

  void TearDown() override {
    FreshGameApp();
    user_hooks::Reset();
    D3D8Hook_ResetAll();
    kernel_hooks::ResetKernelHooks();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

  void Marker(const char* name) {
    if (std::FILE* f = std::fopen((dir_ / "dat" / name).c_str(), "w")) std::fclose(f);
  }

  std::vector<user_hooks::MessageBoxCall> Boxes() { return user_hooks::MessageBoxCalls(); }

  // A started program in a window (dat\window.dat), as far as StartUp takes it.
  void StartWindowed() {
    Marker("window.dat");
    ASSERT_EQ(g_GameApp.StartUp(GetModuleHandleA(nullptr)), S_OK);
  }

  // Whether a WM_QUIT with the code is waiting in the queue (it is taken out).
  static bool QuitPosted(WPARAM code = 0) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == WM_QUIT) return m.wParam == code;
    return false;
  }

  std::filesystem::path home_, dir_;
};

// A framework without the game class: records its device-resource steps and shutdowns,
// and can be told to fail its one-time initialisation, a frame or a vertex-processing
// check. It becomes the window procedure's object while it lives.
struct TraceApp : CD3DAppFramework {
  std::vector<std::string> steps;
  int shutdowns = 0;
  HRESULT initResult = S_OK;
  HRESULT drawResult = S_OK;
  std::function<bool(const D3DCAPS8&, DWORD, D3DFORMAT)> accept;

  HRESULT CheckDeviceCaps(const D3DCAPS8* caps, DWORD behavior, D3DFORMAT format) override {
    return !accept || accept(*caps, behavior, format) ? S_OK : E_FAIL;
  }
  HRESULT InitOnce() override { return initResult; }
  HRESULT CreateDeviceResources() override { return Step("create"); }
  HRESULT ResetDeviceResources() override { return Step("reset"); }
  HRESULT LoseDeviceResources() override { return Step("lose"); }
  HRESULT FreeDeviceResources() override { return Step("free"); }
  HRESULT DrawFrame() override { return drawResult; }
  HRESULT Shutdown() override {
    ++shutdowns;
    return Step("shutdown");
  }
  HRESULT Step(const char* name) {
    steps.push_back(name);
    return S_OK;
  }
  std::vector<std::string> TakeSteps() { return std::exchange(steps, {}); }

  ~TraceApp() {
    if (m_hMainWnd && IsWindow(m_hMainWnd)) SendMessageA(m_hMainWnd, WM_CLOSE, 0, 0);
    if (m_pDevice) m_pDevice->Release();
    if (m_pDirect3D) m_pDirect3D->Release();
    g_pFramework = &g_GameApp;
  }
};

}  // namespace app_test
