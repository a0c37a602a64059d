// The framework: construction, start-up, the message loop, the frame step, the window
// messages and the pause counter.
#include "d3dapp.h"

#include <cstdio>

#include "app/gameapp.h"
#include "appclock.h"
#include "audio/sound.h"
#include "frontend/frontend.h"
#include "match/match.h"
#include "scene/scene.h"
#include "ui/screens.h"
#include "utils.h"

// Brings up Direct3D and the main window, then runs a loop that handles waiting messages first and
// steps a frame when there are none. StartUp must succeed before RunMessageLoop, whose
// first-screen work needs the device. The message handler steers the frame step through shared
// flags: m_bAppActive and m_bRenderReady decide whether frames run at all, m_bTimeRunning and
// m_bStepPending whether a frame also updates. The pause count and the clock commands keep stopped
// spans out of the application time.
CD3DAppFramework* g_pFramework = nullptr;
BYTE g_bDebugMarker = 0;
// Set by dat\dev.dat at start-up; it turns on the statistics line in StepFrame.
BYTE g_bDevMarker = 0;
// The number of pauses in force; SetPaused allows frames only at 0.
int g_nPauseCount = 0;
float g_fFpsTime = 0.0f;
UINT g_nFpsFrames = 0;

// g_pFramework must be set before a window is created, because StaticWndProc uses it without a
// test.
CD3DAppFramework::CD3DAppFramework() {
  g_pFramework = this;
  m_nAdapterCount = 0;
  m_nCurrentAdapter = 0;
  m_hMainWnd = nullptr;
  m_hFocusWnd = nullptr;
  m_pDirect3D = nullptr;
  m_pDevice = nullptr;
  m_bAppActive = FALSE;
  m_bRenderReady = FALSE;
  m_bTimeRunning = TRUE;
  m_bStepPending = FALSE;
  m_fFramesPerSecond = 0.0f;
  m_szStatsLine[0] = '\0';
  m_pszWindowCaption = "D3D8 Application";
  m_nClientWidth = 800;
  m_nClientHeight = 600;
  m_bWantDepthBuffer = FALSE;
  m_nDepthBitsWanted = 16;
  m_nStencilBitsWanted = 0;
  m_bDeviceCursorFullscreen = FALSE;
}

// These defaults do nothing and succeed, so start-up and the frame step, which stop on a failed
// result, carry on past them.
HRESULT CD3DAppFramework::CheckDeviceCaps(const D3DCAPS8*, DWORD, D3DFORMAT) { return S_OK; }
HRESULT CD3DAppFramework::InitOnce() { return S_OK; }
HRESULT CD3DAppFramework::CreateDeviceResources() { return S_OK; }
HRESULT CD3DAppFramework::ResetDeviceResources() { return S_OK; }
HRESULT CD3DAppFramework::Update() { return S_OK; }
HRESULT CD3DAppFramework::DrawFrame() { return S_OK; }
HRESULT CD3DAppFramework::LoseDeviceResources() { return S_OK; }
HRESULT CD3DAppFramework::FreeDeviceResources() { return S_OK; }
HRESULT CD3DAppFramework::Shutdown() { return S_OK; }

// Windows calls a plain function with no object, so the messages reach the framework through the
// global pointer. The first ones arrive during CreateWindowExA, before m_hMainWnd is set.
LRESULT CALLBACK CD3DAppFramework::StaticWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return g_pFramework->HandleWindowMessage(hWnd, msg, wParam, lParam);
}

HRESULT CD3DAppFramework::StartUp(HINSTANCE instance) {
  m_pDirect3D = Direct3DCreate8(D3D_SDK_VERSION);
  if (!m_pDirect3D) return ShowErrorBox(APPERR_DIRECT3D_UNAVAILABLE, ERRBOX_FATAL);

  // A failure after the Direct3D object exists releases it before the box.
  auto fail = [this](HRESULT hr) {
    m_pDirect3D->Release();
    m_pDirect3D = nullptr;
    return ShowErrorBox(hr, ERRBOX_FATAL);
  };

  HRESULT hr = EnumerateDevices();
  if (FAILED(hr)) return fail(hr);

  // A window handle that is already set is kept, and no class is registered.
  if (!m_hMainWnd) {
    WNDCLASSA wc{};
    wc.style = 0;
    wc.lpfnWndProc = StaticWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN_ICON));
    wc.hCursor = nullptr;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "D3D Window";
    RegisterClassA(&wc);

    // Popup, visible, caption and minimise box: no system menu, so no caption buttons.
    m_dwSavedWindowStyle = 0x90C20000u;
    // The 800 x 600 is the wanted client area. AdjustWindowRectEx adds the caption and borders
    // around it, which can make left and top negative, so the window size is taken as differences.
    RECT rc = {0, 0, static_cast<LONG>(m_nClientWidth), static_cast<LONG>(m_nClientHeight)};
    AdjustWindowRectEx(&rc, m_dwSavedWindowStyle, FALSE, 0);
    m_hMainWnd = CreateWindowExA(0, "D3D Window", m_pszWindowCaption, m_dwSavedWindowStyle, CW_USEDEFAULT,
                                 CW_USEDEFAULT, rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr,
                                 instance, nullptr);
    CenterWindow(m_hMainWnd, GetDesktopWindow());
    m_hInstance = instance;
  }
  if (!m_hFocusWnd) m_hFocusWnd = m_hMainWnd;

  // Read after the window is centred. The client rectangle is the size that WM_EXITSIZEMOVE later
  // compares with to see whether the back buffer must change.
  m_dwSavedWindowStyle = static_cast<DWORD>(GetWindowLongA(m_hMainWnd, GWL_STYLE));
  GetWindowRect(m_hMainWnd, &m_rcWindowArea);
  GetClientRect(m_hMainWnd, &m_rcClientArea);
  CenterCursorInWindow(m_hMainWnd);

  // InitOnce comes before the device is opened, so it has to do without one.
  hr = InitOnce();
  if (FAILED(hr)) return fail(hr);
  hr = OpenDevice();
  if (FAILED(hr)) return fail(hr);

  // The result is not looked at: the program goes on in whatever mode it was left in.
  if (!FileExists("dat\\window.dat")) SwitchWindowedFullscreen();

  g_bDebugMarker = FileExists("dat\\debug.dat") ? 1 : 0;
  g_bDevMarker = 0;
  if (FileExists("dat\\dev.dat")) g_bDevMarker = 1;

  // On a clock still in its zero state START adds now - 0 to a base of 0, so the application time
  // counts from here.
  AppClock(APPCLOCK_START);

  CGameApp& game = g_GameApp;
  game.m_bMultiTextureCard = m_DeviceCaps.MaxTextureBlendStages > 1 ? 1 : 0;
  if (FileExists("dat\\wincurs.dat")) {
    game.m_hPointerCursor = LoadCursorA(m_hInstance, MAKEINTRESOURCEA(IDC_POINTER_CURSOR));
    game.m_hArrowCursor = LoadCursorA(nullptr, IDC_ARROW);
  }
  DisableLoaderThread();
  SetArrowCursor();
  m_bRenderReady = TRUE;
  SetDefaultOptions();
  return S_OK;
}

HRESULT CD3DAppFramework::PrepareFirstScreen() {
  SetBlendMode(m_pDevice, &m_DeviceCaps, BLEND_OFF);
  g_GameApp.LoadCursors();
  SetScreen(SCREEN_INTRO);
  return S_OK;
}

int CD3DAppFramework::RunMessageLoop() {
  PrepareFirstScreen();
  HACCEL accelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_ACCEL));

  MSG msg{};
  // The message stays in the queue; this only fills msg for the loop's first test, which sees the
  // zeroed msg when nothing is waiting.
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  while (msg.message != WM_QUIT) {
    // Sound and match idle work run on every pass, between messages as well as between frames.
    // While minimised they run only as often as messages arrive.
    PollSound();
    MatchIdle();
    // While minimised the loop waits for the next message; otherwise it never waits.
    BOOL got = m_bAppActive ? PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)
                            : (GetMessageA(&msg, nullptr, 0, 0) != -1);
    // GetMessageA returns 0 for WM_QUIT, which still counts as got, so the loop condition sees it
    // and ends. A translated accelerator has already been sent as a command and must not be
    // dispatched again.
    if (got) {
      if (!TranslateAcceleratorA(msg.hwnd, accelerators, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else if (m_bAppActive && m_bRenderReady) {
      // WM_CLOSE is handled inside this call and posts the WM_QUIT that ends the loop on a later
      // pass.
      if (FAILED(StepFrame())) SendMessageA(m_hMainWnd, WM_CLOSE, 0, 0);
    }
  }
  return static_cast<int>(msg.wParam);
}

HRESULT CD3DAppFramework::StepFrame() {
  HRESULT hr = m_pDevice->TestCooperativeLevel();
  if (FAILED(hr)) {
    if (hr == D3DERR_DEVICELOST) return S_OK;  // polled again on the next idle pass
    if (hr == D3DERR_DEVICENOTRESET) {
      // In a window the back buffer format has to match the desktop, whose mode may have changed
      // while the device was lost, so it is read again before the reset.
      if (m_bWindowedMode) {
        AdapterRecord& adapter = m_aAdapters[m_nCurrentAdapter];
        m_pDirect3D->GetAdapterDisplayMode(m_nCurrentAdapter, &adapter.m_DesktopMode);
        m_PresentParams.BackBufferFormat = adapter.m_DesktopMode.Format;
      }
      return ResetDevice();
    }
    return hr;
  }

  const float appTime = static_cast<float>(AppClock(APPCLOCK_APPTIME));
  // ELAPSED moves its own mark to now, so it must be read just once a frame; a second read would
  // return almost nothing.
  const float elapsed = static_cast<float>(AppClock(APPCLOCK_ELAPSED));
  // Two passes within one clock tick give no time to step. A stopped clock also gives 0, but then
  // the frame must still be drawn, hence the second test.
  if (elapsed == 0.0f && m_bTimeRunning) return S_OK;

  if (m_bTimeRunning || m_bStepPending) {
    m_fAppTime = appTime;
    m_fFrameDelta = elapsed;
    hr = Update();
    if (FAILED(hr)) return hr;
    m_bStepPending = FALSE;
    // The step can end the program: a screen entered from it may run dialogs during which
    // the main window was closed, and the device went with it.
    if (!m_pDevice) return S_OK;
  }
  hr = DrawFrame();
  if (FAILED(hr)) return hr;

  // Read live, so the frame rate is still measured while the clock is stopped. For example, 51
  // frames in 1.02 s give 50.
  const float now = static_cast<float>(AppClock(APPCLOCK_ABSOLUTE));
  ++g_nFpsFrames;
  if (now - g_fFpsTime > 1.0f) {
    m_fFramesPerSecond = static_cast<float>(g_nFpsFrames) / (now - g_fFpsTime);
    g_nFpsFrames = 0;
    g_fFpsTime = now;
    if (g_bDevMarker)
      std::snprintf(m_szStatsLine, sizeof m_szStatsLine, "%.02f fps %d %d am %.02f, Objects:%d Polys:%d T:%f",
                    m_fFramesPerSecond, g_nMouseX, g_nMouseY, g_fFrameFactor, g_GameApp.m_nDrawCalls,
                    g_GameApp.m_nTrianglesDrawn, g_fMatchTime);
  }
  // The result can be ignored because a lost device shows up in TestCooperativeLevel on the next
  // step.
  m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
  return S_OK;
}

// Pauses nest, so each TRUE needs its FALSE: two pauses and two resumes count 1, 2, 1, 0, stopping
// the clock at the first 1 and restarting it at 0. A count below 0 also holds the frames back. A
// clock stopped by command (m_bTimeRunning FALSE) is left stopped.
void CD3DAppFramework::SetPaused(BOOL pause) {
  g_nPauseCount += pause ? 1 : -1;
  m_bRenderReady = g_nPauseCount == 0;
  if (pause && g_nPauseCount == 1 && m_bTimeRunning) AppClock(APPCLOCK_STOP);
  if (g_nPauseCount == 0 && m_bTimeRunning) AppClock(APPCLOCK_START);
}

LRESULT CD3DAppFramework::HandleWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      // Shows the last frame while no frames are drawn.
      if (m_pDevice && !m_bRenderReady && m_bWindowedMode) m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
      break;

    case WM_SIZE:
      // The constructor leaves this FALSE, and the message loop blocks until a size message for a
      // shown window sets it.
      m_bAppActive = !(wParam == SIZE_MINIMIZED || wParam == SIZE_MAXHIDE);
      break;

    case WM_SETCURSOR:
      // In full screen the Windows cursor is removed, and TRUE keeps DefWindowProcA from putting
      // another one back.
      if (m_bAppActive && m_bRenderReady && !m_bWindowedMode) {
        SetCursor(nullptr);
        if (m_bDeviceCursorFullscreen) m_pDevice->ShowCursor(TRUE);
        return TRUE;
      }
      break;

    // Meshes and keyframes go before the device, and the device before its window. Returning 0
    // skips DefWindowProcA, which would destroy the window itself.
    case WM_CLOSE:
      g_bScreenReady = 0;
      g_GameApp.FreeAllMeshes();
      FreeAllKeyframes();
      CloseDevice();
      if (HMENU menu = GetMenu(hWnd)) DestroyMenu(menu);
      DestroyWindow(hWnd);
      PostQuitMessage(0);
      return 0;

    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = 100;
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.y = 100;
      break;

    case WM_NCHITTEST:
      // Calling every point client area leaves no caption or border to drag in full screen.
      if (!m_bWindowedMode) return HTCLIENT;
      break;

    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_CHANGEDEVICE:
          if (m_bAppActive && m_bRenderReady) {
            SetPaused(TRUE);
            if (FAILED(ChangeDevice())) return 0;  // the pause stays
            SetPaused(FALSE);
          }
          return 0;
        case IDM_TOGGLEFULLSCREEN:
          if (m_bAppActive && m_bRenderReady && FAILED(SwitchWindowedFullscreen()))
            ShowErrorBox(APPERR_DEVICE_RESET_FAILED, ERRBOX_FATAL);
          return 0;
        case IDM_TOGGLESTART:
          m_bTimeRunning = !m_bTimeRunning;
          AppClock(m_bTimeRunning ? APPCLOCK_START : APPCLOCK_STOP);
          break;
        case IDM_SINGLESTEP:
          // From running time the first step only stops the clock. Each later one moves the frozen
          // time on by 0.1 s, so the next frame's delta is 0.1. m_bStepPending lets that one frame
          // update although time is stopped.
          AppClock(m_bTimeRunning ? APPCLOCK_STOP : APPCLOCK_ADVANCE);
          m_bTimeRunning = FALSE;
          m_bStepPending = TRUE;
          break;
        case IDM_EXIT:
          g_bScreenReady = 0;
          SendMessageA(hWnd, WM_CLOSE, 0, 0);
          return 0;
      }
      break;

    case WM_SYSCOMMAND:
      // Returning 1 swallows these commands in full screen, so DefWindowProcA cannot size or move
      // the window, open its menu or switch off the monitor.
      if (!m_bWindowedMode && (wParam == SC_SIZE || wParam == SC_MOVE || wParam == SC_MAXIMIZE ||
                               wParam == SC_KEYMENU || wParam == SC_MONITORPOWER))
        return 1;
      break;

    case WM_MOUSEMOVE:
      if (m_bAppActive && m_bRenderReady && m_pDevice) g_GameApp.UpdateMousePosition();
      break;

    // An open menu runs its own message loop inside Windows, so RunMessageLoop gets no turn; the
    // pause keeps that time out of the application time.
    case WM_ENTERMENULOOP:
      SetPaused(TRUE);
      break;

    case WM_EXITMENULOOP:
      SetPaused(FALSE);
      break;

    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND) return TRUE;
      break;

    case WM_ENTERSIZEMOVE:
      if (m_bTimeRunning) AppClock(APPCLOCK_STOP);
      break;

    case WM_EXITSIZEMOVE:
      // With base 100, a stop at 110 and a start at 115, the base becomes 105 and the application
      // time goes on from 10.
      if (m_bTimeRunning) AppClock(APPCLOCK_START);
      if (m_bAppActive && m_bWindowedMode) {
        const RECT old = m_rcClientArea;
        GetWindowRect(m_hMainWnd, &m_rcWindowArea);
        GetClientRect(m_hMainWnd, &m_rcClientArea);
        // A plain move keeps the size and needs no reset.
        if (old.right - old.left != m_rcClientArea.right - m_rcClientArea.left ||
            old.bottom - old.top != m_rcClientArea.bottom - m_rcClientArea.top) {
          // Held FALSE during the reset so that messages handled meanwhile leave the device alone.
          // After a failure it stays FALSE and no more frames are stepped.
          m_bRenderReady = FALSE;
          m_PresentParams.BackBufferWidth = static_cast<UINT>(m_rcClientArea.right - m_rcClientArea.left);
          m_PresentParams.BackBufferHeight = static_cast<UINT>(m_rcClientArea.bottom - m_rcClientArea.top);
          if (FAILED(ResetDevice())) {
            ShowErrorBox(APPERR_DEVICE_RESET_FAILED, ERRBOX_FATAL);
            return 0;
          }
          m_bRenderReady = TRUE;
        }
      }
      break;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}
