// The device list, the depth/stencil choice, "Select Device", the lost device and the
// order of the device-resource steps through the device's life.
#include "app_fixture.h"

namespace app_test {
namespace {

using Devices = AppTest;

// Describes virtual graphics cards, installs them through the Direct3D hooks and checks what the
// framework makes of them, from enumeration to shutdown. Adapters have to be set before Enumerate
// creates the Direct3D object and builds the device list. Tests of a running device start the real
// game object in a window, or a TraceApp where the order of resource steps matters. Dialog tests
// arm DialogScript first, because the call that opens the dialog returns only once it has closed.
D3D8HookAdapter Adapter(std::vector<D3DDISPLAYMODE> modes, std::vector<D3DFORMAT> displayFormats,
                        std::vector<D3DDEVTYPE> types = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
  D3D8HookAdapter a = D3D8Hook_DefaultAdapter();
  a.desktopMode = Mode800(D3DFMT_X8R8G8B8);
  a.modes = std::move(modes);
  a.displayFormats = std::move(displayFormats);
  // The stock devices are dropped so that the list holds just the requested types in the given
  // order. With the default argument index 0 is the hardware device and index 1 the reference
  // device, which the tests rely on when they index.
  a.devices.clear();
  for (D3DDEVTYPE t : types) a.devices.push_back({t, D3D8Hook_DefaultCaps(t)});
  return a;
}

// Runs the enumeration of an object over the configured adapters.
HRESULT Enumerate(CD3DAppFramework& app) {
  // The object is stored in the application, whose cleanup releases it: the TraceApp destructor,
  // or FreshGameApp for the global one.
  app.m_pDirect3D = Direct3DCreate8(D3D_SDK_VERSION);
  if (!app.m_pDirect3D) return E_FAIL;
  return app.EnumerateDevices();
}

TEST_F(Devices, FallingBackToTheReferenceDeviceNamesTheReason) {
  const std::vector<D3DDISPLAYMODE> both = {Mode800(D3DFMT_X8R8G8B8), Mode800(D3DFMT_R5G6B5)};
  const std::vector<D3DFORMAT> formats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  struct Case {
    const char* what;
    std::vector<D3D8HookAdapter> adapters;
    std::function<bool(const D3DCAPS8&, DWORD, D3DFORMAT)> accept;
    std::string text;
  };
  D3D8HookAdapter halNotWindowed = Adapter(both, formats);
  // Only the hardware device loses the flag. The reference device at index 1 keeps its stock caps
  // and can take over in the window.
  halNotWindowed.devices[0].caps.Caps2 &= ~static_cast<DWORD>(D3DCAPS2_CANRENDERWINDOWED);
  // Adapter 0's hardware device renders only the 16-bit full-screen format; adapter 1 has
  // only the reference device.
  D3D8HookAdapter halOffDesktop = Adapter({Mode800(D3DFMT_R5G6B5)}, {D3DFMT_R5G6B5});
  // Refuses the hardware device in both formats, so it is present but left without a usable mode.
  const auto halRejected = [](const D3DCAPS8& caps, DWORD, D3DFORMAT) { return caps.DeviceType != D3DDEVTYPE_HAL; };
  // Refuses the hardware device only in the desktop's X8R8G8B8. It keeps its R5G6B5 mode, which
  // separates this case from the one above and leads to a different message.
  const auto halRejectsDesktop = [](const D3DCAPS8& caps, DWORD, D3DFORMAT f) {
    return caps.DeviceType != D3DDEVTYPE_HAL || f != D3DFMT_X8R8G8B8;
  };
  const Case cases[] = {
      {"no hardware device", {Adapter(both, formats, {D3DDEVTYPE_REF})}, nullptr,
       "No hardware-accelerated Direct3D devices\nwere found."},
      {"hardware device without a mode", {Adapter(both, formats)}, halRejected,
       "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator."},
      {"hardware device not windowed", {halNotWindowed}, nullptr,
       "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running to "
       "see a\nlist of available devices and modes."},
      {"hardware device off the desktop format",
       {halOffDesktop, Adapter(both, formats, {D3DDEVTYPE_REF})}, nullptr,
       "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
       "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes."},
      {"hardware device refuses the desktop mode", {Adapter(both, formats)}, halRejectsDesktop,
       "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with "
       "the current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of available "
       "devices and modes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record starts empty for each case, so the count of exactly one box below belongs to this
    // case alone.
    user_hooks::Reset();
    user_hooks::RecordMessageBoxes(true);
    D3D8Hook_SetAdapters(c.adapters);
    TraceApp app;
    app.m_pszWindowCaption = kCaption.c_str();
    app.m_bWantDepthBuffer = TRUE;
    app.accept = c.accept;
    ASSERT_EQ(Enumerate(app), S_OK);
    // The lookup goes through the current adapter because it need not be 0: in the off-desktop
    // case adapter 0 has nothing in the desktop format, and only adapter 1 can supply a windowed
    // device.
    const AdapterRecord& adapter = app.m_aAdapters[app.m_nCurrentAdapter];
    EXPECT_EQ(adapter.m_aDevices[adapter.m_nCurrentDevice].m_DeviceType, D3DDEVTYPE_REF);
    EXPECT_TRUE(app.m_bWindowedMode);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, c.text + kToRef);
    EXPECT_EQ(Boxes()[0].type, static_cast<UINT>(MB_ICONWARNING));
  }
}

TEST_F(Devices, ModesAreThe800x600OnesOncePerFormatSixteenBitFirst) {
  // Of these six modes 1024 x 768 and 800 x 480 fall out by size. The remaining four are two
  // formats at two refresh rates each, and they collapse to two entries, one per format.
  D3D8Hook_SetAdapters({Adapter({Mode800(D3DFMT_X8R8G8B8, 60), {1024, 768, 60, D3DFMT_R5G6B5},
                                 Mode800(D3DFMT_R5G6B5, 60), Mode800(D3DFMT_X8R8G8B8, 75), Mode800(D3DFMT_R5G6B5, 85),
                                 {800, 480, 60, D3DFMT_R5G6B5}},
                                {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})});
  ASSERT_EQ(Enumerate(g_GameApp), S_OK);
  ASSERT_EQ(g_GameApp.m_nAdapterCount, 1u);
  const AdapterRecord& adapter = g_GameApp.m_aAdapters[0];
  ASSERT_EQ(adapter.m_nDeviceCount, 2u);
  for (UINT d = 0; d < 2; ++d) {
    const DeviceRecord& dev = adapter.m_aDevices[d];
    ASSERT_EQ(dev.m_nModeCount, 2u);
    EXPECT_EQ(dev.m_aModes[0].m_Format, D3DFMT_R5G6B5);
    EXPECT_EQ(dev.m_aModes[1].m_Format, D3DFMT_X8R8G8B8);
    // The first entry is the current one even though the desktop format X8R8G8B8 sits at index 1.
    EXPECT_EQ(dev.m_nCurrentMode, 0u);
    EXPECT_EQ(dev.m_aModes[0].m_DepthFormat, D3DFMT_D24S8);
  }
  EXPECT_STREQ(adapter.m_aDevices[0].m_pszName, "HAL");
  EXPECT_STREQ(adapter.m_aDevices[1].m_pszName, "REF");
  EXPECT_EQ(adapter.m_nCurrentDevice, 0u);

  // The sort itself: format code descending, then width and height ascending.
  D3DDISPLAYMODE modes[] = {{800, 600, 0, D3DFMT_X8R8G8B8}, {1024, 768, 0, D3DFMT_A1R5G5B5},
                            {640, 480, 0, D3DFMT_A1R5G5B5}, {800, 600, 0, D3DFMT_R8G8B8},
                            {800, 600, 0, D3DFMT_X1R5G5B5}, {800, 480, 0, D3DFMT_R8G8B8}};
  // D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, so descending codes put the 16-bit format first
  // in the list above. Here A1R5G5B5 (25) leads, with 640 before 1024 by width, and R8G8B8 (20)
  // ends the list, with 480 before 600 by height since both widths are 800.
  std::qsort(modes, 6, sizeof modes[0], CompareDisplayModes);
  const UINT widths[] = {640, 1024, 800, 800, 800, 800};
  const UINT heights[] = {480, 768, 600, 600, 480, 600};
  const D3DFORMAT order[] = {D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                             D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,   D3DFMT_R8G8B8};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(modes[i].Format, order[i]) << i;
    EXPECT_EQ(modes[i].Width, widths[i]) << i;
    EXPECT_EQ(modes[i].Height, heights[i]) << i;
  }
}

TEST_F(Devices, VertexProcessingFollowsTheVertexShaderVersion) {
  struct Case {
    DWORD devCaps;
    DWORD shaderVersion;
    DWORD behavior;
  };
  // Hardware transform counts only together with a vertex shader version of at least 1.0: version
  // 0.0 gives 0x20 despite both caps, the same as version 1.1 without caps. The pure-device cap
  // adds 0x10 to 0x40, as the first two rows show.
  const Case cases[] = {
      {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, D3DVS_VERSION(1, 1), 0x50},
      {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(1, 0), 0x40},
      {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, D3DVS_VERSION(0, 0), 0x20},
      {0, D3DVS_VERSION(1, 1), 0x20},
  };
  for (const Case& c : cases) {
    // The same global object is enumerated in every round, so the Direct3D object and device list
    // of the previous case have to go first.
    FreshGameApp();
    D3D8HookAdapter a = Adapter({Mode800(D3DFMT_X8R8G8B8)}, {D3DFMT_X8R8G8B8}, {D3DDEVTYPE_HAL});
    a.devices[0].caps.DevCaps = c.devCaps;
    a.devices[0].caps.VertexShaderVersion = c.shaderVersion;
    D3D8Hook_SetAdapters({a});
    ASSERT_EQ(Enumerate(g_GameApp), S_OK);
    EXPECT_EQ(g_GameApp.m_aAdapters[0].m_aDevices[0].m_aModes[0].m_dwBehavior, c.behavior)
        << std::hex << c.devCaps << " " << c.shaderVersion;
  }
}

TEST_F(Devices, DepthStencilChoice) {
  struct Case {
    const char* what;
    // Formats in the second list are reported as existing but fail the depth/stencil match, so a
    // format has to pass both checks to be chosen.
    std::vector<D3DFORMAT> formats, unmatched;
    UINT stencil;
    BOOL found;
    // The first is what the caller receives, the second what the member holds afterwards. They
    // differ when the choice comes from the stock list: with only D32 offered the caller gets D32
    // while the member stays D3DFMT_UNKNOWN.
    D3DFORMAT out, recorded;
    BYTE stencilAvailable;
    // The wanted stencil bits are changed by the call as well as read. A wish for 1 bit stays 1
    // with D24S8 but drops to 0 when only D16 is offered, and the depth format is still found.
    UINT stencilAfter;
  };
  const Case cases[] = {
      {"D24S8 offered", {D3DFMT_D16, D3DFMT_D24S8}, {}, 0, TRUE, D3DFMT_D24S8, D3DFMT_D24S8, 0, 0},
      {"only D16", {D3DFMT_D16}, {}, 0, TRUE, D3DFMT_D16, D3DFMT_D16, 0, 0},
      // D24S8 passes the format check but not the match: the stock list, D16 not tried.
      {"D24S8 unmatched", {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8}, {D3DFMT_D24S8}, 0, TRUE, D3DFMT_D24X8,
       D3DFMT_UNKNOWN, 0, 0},
      {"only D32", {D3DFMT_D32}, {}, 0, TRUE, D3DFMT_D32, D3DFMT_UNKNOWN, 0, 0},
      {"none", {}, {}, 0, FALSE, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0, 0},
      {"stencil with D24S8", {D3DFMT_D16, D3DFMT_D24S8}, {}, 1, TRUE, D3DFMT_D24S8, D3DFMT_D24S8, 1, 1},
      {"stencil with D16 only", {D3DFMT_D16}, {}, 1, TRUE, D3DFMT_D16, D3DFMT_D16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshGameApp();
    D3D8HookAdapter a = D3D8Hook_DefaultAdapter();
    a.depthFormats = c.formats;
    a.unmatchedDepthFormats = c.unmatched;
    D3D8Hook_SetAdapters({a});
    g_GameApp.m_pDirect3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_TRUE(g_GameApp.m_pDirect3D);
    // Set after FreshGameApp, which rebuilds the whole object and would wipe the value.
    g_GameApp.m_nStencilBitsWanted = c.stencil;
    D3DFORMAT out = D3DFMT_UNKNOWN;
    EXPECT_EQ(g_GameApp.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &out), c.found);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(g_GameApp.m_DepthStencilFormat, c.recorded);
    EXPECT_EQ(g_GameApp.m_bStencilAvailable, c.stencilAvailable);
    EXPECT_EQ(g_GameApp.m_nStencilBitsWanted, c.stencilAfter);
  }
}

// "Select Device" is driven from a thread timer that fires inside the dialog's loop.
struct DialogScript {
  // Static because a timer procedure gets no user data, so Tick can reach the script only this
  // way. One script can be armed at a time.
  static inline std::function<void(HWND)> act;
  static inline int misses = 0;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    // The dialog is the window that holds the keyboard focus (or is the focus).
    HWND dlg = GetFocus();
    // Focus usually rests on a control inside the dialog, so a child window is exchanged for its
    // parent.
    if (dlg && (GetWindowLongA(dlg, GWL_STYLE) & WS_CHILD)) dlg = GetParent(dlg);
    if (!dlg || dlg == g_GameApp.m_hMainWnd) dlg = GetActiveWindow();
    // The main window does not count as the dialog, so early ticks just wait for the next one. The
    // 101st miss, about a second at 10 ms per tick, stops the timer.
    if (!dlg || dlg == g_GameApp.m_hMainWnd) {
      if (++misses > 100) KillTimer(nullptr, id);  // the test then fails by its checks
      return;
    }
    // Stopped before the script runs, so that a later tick cannot run it a second time on a dialog
    // that is closing.
    KillTimer(nullptr, id);
    act(dlg);
  }
  // Timers run on the real clock here: the virtual one stands still inside the dialog.
  static void Run(std::function<void(HWND)> action) {
    // The real clock stays on for the rest of the test; the next SetUp brings the virtual one
    // back.
    kernel_hooks::UseVirtualClock(false);
    act = std::move(action);
    misses = 0;
    // Without a window the id argument is ignored and a new id is made up. Tick receives that id
    // and uses it to stop the timer.
    SetTimer(nullptr, 0, 10, Tick);
  }
  // Sends only the notification a control would send and does not change the control. Scripts
  // therefore set the check mark or the selection first and then call this to make the dialog
  // react.
  static void Command(HWND dlg, int id, int code = BN_CLICKED) {
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
  }
};

TEST_F(Devices, SelectDeviceOkWithoutChangeKeepsTheDevice) {
  StartWindowed();
  IDirect3DDevice8* before = g_GameApp.m_pDevice;
  before->SetRenderState(D3DRS_DITHERENABLE, FALSE);  // a reset step would set it again
  // Taken while the dialog is up, because its controls no longer exist when the checks below run.
  static int s_modes, s_windowEnabled;
  DialogScript::Run([](HWND dlg) {
    s_modes = static_cast<int>(SendDlgItemMessageA(dlg, IDC_FULLSCREENMODES_COMBO, CB_GETCOUNT, 0, 0));
    s_windowEnabled = IsWindowEnabled(GetDlgItem(dlg, IDC_WINDOW)) && IsDlgButtonChecked(dlg, IDC_WINDOW) &&
                      !IsWindowEnabled(GetDlgItem(dlg, IDC_FULLSCREENMODES_COMBO));
    DialogScript::Command(dlg, IDOK);
  });
  // Ctrl+F2's command: paused while the dialog is up, running again afterwards.
  EXPECT_EQ(SendMessageA(g_GameApp.m_hMainWnd, WM_COMMAND, MAKEWPARAM(IDM_CHANGEDEVICE, 1), 0), 0);
  EXPECT_EQ(g_GameApp.m_pDevice, before);
  EXPECT_TRUE(g_GameApp.m_bRenderReady);
  DWORD dither = TRUE;
  before->GetRenderState(D3DRS_DITHERENABLE, &dither);
  EXPECT_EQ(dither, static_cast<DWORD>(FALSE));
  EXPECT_EQ(g_nPauseCount, 0);
  EXPECT_EQ(s_modes, 2);
  EXPECT_TRUE(s_windowEnabled);
}

TEST_F(Devices, SelectDeviceChoiceRebuildsTheDevice) {
  StartWindowed();
  IDirect3DDevice8* before = g_GameApp.m_pDevice;
  DialogScript::Run([](HWND dlg) {
    // Entry 1 is the reference device. Setting the selection by message sends no notification to
    // the dialog, hence the explicit one that follows.
    SendDlgItemMessageA(dlg, IDC_DEVICE_COMBO, CB_SETCURSEL, 1, 0);
    DialogScript::Command(dlg, IDC_DEVICE_COMBO, CBN_SELENDOK);
    DialogScript::Command(dlg, IDOK);
  });
  EXPECT_EQ(g_GameApp.ChangeDevice(), S_OK);
  EXPECT_NE(g_GameApp.m_pDevice, nullptr);
  EXPECT_EQ(g_GameApp.m_DeviceCaps.DeviceType, D3DDEVTYPE_REF);
  EXPECT_EQ(g_GameApp.m_aAdapters[0].m_nCurrentDevice, 1u);
  EXPECT_TRUE(g_GameApp.m_bWindowedMode);
  (void)before;

  // A full-screen choice opens the device in full screen: one back buffer, FLIP, ONE.
  DialogScript::Run([](HWND dlg) {
    // CheckDlgButton changes only the button it names, so both radio buttons are set by hand
    // before the command is sent.
    CheckDlgButton(dlg, IDC_WINDOW, BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_FULLSCREEN, BST_CHECKED);
    DialogScript::Command(dlg, IDC_FULLSCREEN);
    DialogScript::Command(dlg, IDOK);
  });
  EXPECT_EQ(g_GameApp.ChangeDevice(), S_OK);
  const D3DPRESENT_PARAMETERS& pp = g_GameApp.m_PresentParams;
  EXPECT_FALSE(g_GameApp.m_bWindowedMode);
  EXPECT_FALSE(pp.Windowed);
  EXPECT_EQ(pp.BackBufferCount, 1u);
  EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_FLIP);
  EXPECT_EQ(pp.FullScreen_PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
  // The script picks no mode, so this is the one that was already selected when full screen was
  // chosen.
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_R5G6B5);

  // From full screen the dialog first switches to the window; Cancel leaves it there.
  DialogScript::Run([](HWND dlg) { DialogScript::Command(dlg, IDCANCEL); });
  // Cancelling is a normal outcome and returns S_OK, not an error.
  EXPECT_EQ(g_GameApp.ChangeDevice(), S_OK);
  EXPECT_TRUE(g_GameApp.m_bWindowedMode);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Devices, LostDeviceSkipsFramesUntilItCanBeReset) {
  StartWindowed();
  IDirect3DDevice8* dev = g_GameApp.m_pDevice;
  kernel_hooks::AdvanceVirtualTime(10ms);
  ASSERT_EQ(g_GameApp.StepFrame(), S_OK);
  // The frame counter tells whether StepFrame drew anything, since it returns S_OK for skipped
  // frames too.
  const UINT frames = g_nFpsFrames;
  // Serves as a marker: the state stays off until the game's reset step turns it on again, which
  // is checked after the recovery.
  dev->SetRenderState(D3DRS_DITHERENABLE, FALSE);

  D3D8Hook_ForceDeviceLost(dev, true);
  for (int i = 0; i < 3; ++i) {
    kernel_hooks::AdvanceVirtualTime(10ms);
    EXPECT_EQ(g_GameApp.StepFrame(), S_OK);
  }
  EXPECT_EQ(g_nFpsFrames, frames);

  D3D8Hook_ForceDeviceLost(dev, false);
  // The end of the loss does not make the device usable by itself. It has to be reset first, and
  // that takes up one whole StepFrame call.
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(g_GameApp.StepFrame(), S_OK);  // the reset, no frame
  EXPECT_EQ(g_nFpsFrames, frames);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  DWORD dither = 0;
  dev->GetRenderState(D3DRS_DITHERENABLE, &dither);
  EXPECT_EQ(dither, static_cast<DWORD>(TRUE));  // the game's reset step ran again
  EXPECT_EQ(g_GameApp.m_PresentParams.BackBufferFormat, g_GameApp.m_aAdapters[0].m_DesktopMode.Format);

  kernel_hooks::AdvanceVirtualTime(10ms);
  EXPECT_EQ(g_GameApp.StepFrame(), S_OK);
  EXPECT_EQ(g_nFpsFrames, frames + 1);

  // A reset that fails is the frame's failure.
  D3D8Hook_FailReset(D3DERR_OUTOFVIDEOMEMORY);
  // Losing the device and giving it back at once leaves it waiting for a reset, so the next
  // StepFrame goes straight to the reset that was told to fail.
  D3D8Hook_ForceDeviceLost(dev, true);
  D3D8Hook_ForceDeviceLost(dev, false);
  EXPECT_EQ(g_GameApp.StepFrame(), D3DERR_OUTOFVIDEOMEMORY);
}

TEST_F(Devices, DeviceResourceStepsFollowTheDevice) {
  Marker("window.dat");
  TraceApp app;
  ASSERT_EQ(app.StartUp(GetModuleHandleA(nullptr)), S_OK);
  EXPECT_EQ(app.TakeSteps(), (std::vector<std::string>{"create", "reset"}));

  // The program started in a window, so this goes to full screen. What the create step made
  // survives a reset: neither free nor create appears.
  ASSERT_EQ(app.SwitchWindowedFullscreen(), S_OK);  // a reset
  EXPECT_EQ(app.TakeSteps(), (std::vector<std::string>{"lose", "reset"}));

  // Alt+Enter on a device that cannot render windowed rebuilds it on one that can.
  app.m_aAdapters[0].m_aDevices[0].m_bCanRenderWindowed = FALSE;
  // This switch asks for the window again, which device 0 has just been barred from. The choice
  // moves to device 1, and a change of device needs the full cycle, with lose and free on the old
  // one before create and reset on the new one.
  ASSERT_EQ(app.SwitchWindowedFullscreen(), S_OK);
  EXPECT_EQ(app.TakeSteps(), (std::vector<std::string>{"lose", "free", "create", "reset"}));
  EXPECT_TRUE(app.m_bWindowedMode);
  EXPECT_EQ(app.m_aAdapters[0].m_nCurrentDevice, 1u);

  // SendMessageA returns after the whole shutdown has run, so steps and pointers can be checked
  // right away. The cleared pointers also keep the TraceApp destructor from releasing anything
  // again.
  SendMessageA(app.m_hMainWnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(app.TakeSteps(), (std::vector<std::string>{"lose", "free", "shutdown"}));
  EXPECT_EQ(app.m_pDevice, nullptr);
  EXPECT_EQ(app.m_pDirect3D, nullptr);
  EXPECT_FALSE(IsWindow(app.m_hMainWnd));
  // Checked last because it empties the queue up to the quit message.
  EXPECT_TRUE(QuitPosted(0));
}

// A device that someone else still holds stops the rebuild with the fatal box; the
// shutdown that follows does not release it a second time.
TEST_F(Devices, DeviceStillReferencedClosesWithoutReleasingItTwice) {
  StartWindowed();
  // Goes to full screen first, so that the next switch is the one back to the window that device 0
  // will refuse.
  ASSERT_EQ(g_GameApp.SwitchWindowedFullscreen(), S_OK);
  IDirect3DDevice8* dev = g_GameApp.m_pDevice;
  // The extra reference keeps the count above zero when the rebuild releases the device, which is
  // what it reports as an error.
  dev->AddRef();
  g_GameApp.m_aAdapters[0].m_aDevices[0].m_bCanRenderWindowed = FALSE;
  EXPECT_EQ(g_GameApp.SwitchWindowedFullscreen(), APPERR_DEVICE_STILL_REFERENCED);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)." + kFatal);
  EXPECT_FALSE(IsWindow(g_GameApp.m_hMainWnd));
  // With the member cleared, the FreshGameApp call in TearDown skips its own Release.
  EXPECT_EQ(g_GameApp.m_pDevice, nullptr);
  // Ours is the one reference left. The device is kept rather than destroyed here: the
  // Direct3D layer cannot tear down a device after its window is gone (no GL context).
  EXPECT_EQ(dev->AddRef(), 2u);
  EXPECT_EQ(dev->Release(), 1u);
  // Static, so that the device stays reachable after the test has returned.
  [[maybe_unused]] static IDirect3DDevice8* s_kept;
  s_kept = dev;
}

TEST_F(Devices, GameResetStepFillsTheDarkeningQuadAndSetsItsStates) {
  StartWindowed();
  ASSERT_TRUE(g_GameApp.m_pShadowQuadVB);
  BYTE* data = nullptr;
  ASSERT_EQ(g_GameApp.m_pShadowQuadVB->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
  // Copied over raw, so it must match the buffer's vertices byte for byte: five 4-byte members
  // make 20 bytes, 80 for the four corners. With rhw present the positions are already in screen
  // pixels.
  struct V {
    float x, y, z, rhw;
    DWORD colour;
  } v[4];
  std::memcpy(v, data, sizeof v);
  g_GameApp.m_pShadowQuadVB->Unlock();
  // The left edge from bottom to top, then the right edge likewise; y grows downwards, so 600 is
  // the bottom of the 800 x 600 picture.
  const float expected[4][2] = {{0, 600}, {0, 0}, {800, 600}, {800, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]) << i;
    EXPECT_EQ(v[i].y, expected[i][1]) << i;
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].colour, 0x7F000000u);
  }
  IDirect3DDevice8* dev = g_GameApp.m_pDevice;
  const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
      {D3DRS_SPECULARENABLE, FALSE}, {D3DRS_ZENABLE, TRUE}, {D3DRS_DITHERENABLE, TRUE}};
  for (auto [state, value] : states) {
    // A start value that matches no expected state, so a getter that writes nothing fails the
    // check instead of passing as FALSE.
    DWORD got = 0xDEAD;
    dev->GetRenderState(state, &got);
    EXPECT_EQ(got, value) << state;
  }
  const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stages[] = {
      {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}, {D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
      {D3DTSS_MINFILTER, D3DTEXF_LINEAR},  {D3DTSS_MIPFILTER, D3DTEXF_LINEAR}};
  for (auto [stage, value] : stages) {
    DWORD got = 0xDEAD;
    dev->GetTextureStageState(0, stage, &got);
    EXPECT_EQ(got, value) << stage;
  }
  // The free step releases the quad.
  SendMessageA(g_GameApp.m_hMainWnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(g_GameApp.m_pShadowQuadVB, nullptr);
  EXPECT_EQ(g_GameApp.m_pShadowBuffer, nullptr);
}

}  // namespace
}  // namespace app_test
