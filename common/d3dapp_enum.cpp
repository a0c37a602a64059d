// The device list: adapters, device types and 800 x 600 modes, the depth/stencil choice,
// and the "Select Device" dialog that picks from the list.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/gameapp.h"
#include "d3dapp.h"

namespace {

// Behaviour flags tried in order for a device with hardware transform and lighting.
constexpr DWORD kPureHardware = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;

// Ignores the refresh rate, so 800 x 600 at 60 Hz and at 75 Hz in the same format count as one
// mode.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

}  // namespace

// The order decides the default mode, since m_nCurrentMode starts at 0. D3DFMT_R5G6B5 is 23 and
// D3DFMT_X8R8G8B8 is 22, so when both are usable the 16-bit mode comes first.
int CompareDisplayModes(const void* a, const void* b) {
  const auto* x = static_cast<const D3DDISPLAYMODE*>(a);
  const auto* y = static_cast<const D3DDISPLAYMODE*>(b);
  if (x->Format != y->Format) return x->Format > y->Format ? -1 : 1;
  if (x->Width != y->Width) return x->Width < y->Width ? -1 : 1;
  if (x->Height != y->Height) return x->Height < y->Height ? -1 : 1;
  return 0;
}

// Fills the adapter records, then selects the first device that can start in a window. It appends
// at m_nAdapterCount without clearing it, and it reads the wanted depth and stencil bits, so the
// Direct3D object and those settings must be in place beforehand.
HRESULT CD3DAppFramework::EnumerateDevices() {
  static const D3DDEVTYPE kTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
  static const char* const kTypeNames[] = {"HAL", "REF"};
  bool halExists = false, halWindowed = false, halDesktop = false, halHasMode = false;

  const UINT adapterCount = m_pDirect3D->GetAdapterCount();
  // The record arrays are fixed; adapters beyond them are not looked at.
  for (UINT a = 0; a < adapterCount && m_nAdapterCount < MAX_ADAPTERS; ++a) {
    // The record is filled in place but counted only at the end of the loop body, if a device
    // proved usable; otherwise the next adapter overwrites it.
    AdapterRecord& rec = m_aAdapters[m_nAdapterCount];
    m_pDirect3D->GetAdapterIdentifier(a, 0, &rec.m_Identifier);
    m_pDirect3D->GetAdapterDisplayMode(a, &rec.m_DesktopMode);
    rec.m_nDeviceCount = 0;
    rec.m_nCurrentDevice = 0;

    D3DFORMAT formats[MAX_FORMATS_PER_ADAPTER];
    UINT formatCount = 0;
    // The desktop format always takes index 0. The later tests f == 0 and confirmed[0] rely on
    // this to mean "works with the current desktop".
    formats[formatCount++] = rec.m_DesktopMode.Format;
    D3DDISPLAYMODE modes[MAX_MODES_PER_DEVICE];
    UINT modeCount = 0;
    const UINT adapterModes = m_pDirect3D->GetAdapterModeCount(a);
    for (UINT m = 0; m < adapterModes; ++m) {
      D3DDISPLAYMODE mode{};
      m_pDirect3D->EnumAdapterModes(a, m, &mode);
      if (mode.Width != 800 || mode.Height != 600) continue;
      bool known = false;
      for (UINT i = 0; i < modeCount && !known; ++i) known = SameMode(modes[i], mode);
      if (known || modeCount == MAX_MODES_PER_DEVICE) continue;
      // The kept entry stands for all refresh rates of its size and format, so it carries none of
      // its own.
      mode.RefreshRate = 0;
      modes[modeCount++] = mode;
      bool listed = false;
      for (UINT f = 0; f < formatCount && !listed; ++f) listed = formats[f] == mode.Format;
      if (!listed && formatCount < MAX_FORMATS_PER_ADAPTER) formats[formatCount++] = mode.Format;
    }
    std::qsort(modes, modeCount, sizeof(D3DDISPLAYMODE), CompareDisplayModes);

    // HAL is tried before REF, so within an adapter the hardware device gets the lower index and
    // is preferred by the selection below. Two types at most fit easily into the five device
    // slots.
    for (int t = 0; t < 2; ++t) {
      const D3DDEVTYPE type = kTypes[t];
      DeviceRecord& dev = rec.m_aDevices[rec.m_nDeviceCount];
      dev.m_DeviceType = type;
      std::memset(&dev.m_Caps, 0, sizeof dev.m_Caps);
      m_pDirect3D->GetDeviceCaps(a, type, &dev.m_Caps);
      dev.m_pszName = kTypeNames[t];
      dev.m_nModeCount = 0;
      dev.m_nCurrentMode = 0;
      dev.m_bCanRenderWindowed = FALSE;
      dev.m_bWindowed = FALSE;
      dev.m_MultiSampleType = D3DMULTISAMPLE_NONE;
      const bool canWindow = (dev.m_Caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) != 0;

      bool confirmed[MAX_FORMATS_PER_ADAPTER] = {};
      DWORD behavior[MAX_FORMATS_PER_ADAPTER] = {};
      D3DFORMAT depth[MAX_FORMATS_PER_ADAPTER] = {};
      for (UINT f = 0; f < formatCount; ++f) {
        // The same format is used for display and back buffer. The test is for full screen;
        // windowed use is judged separately from the caps bit.
        if (FAILED(m_pDirect3D->CheckDeviceType(a, type, formats[f], formats[f], FALSE))) continue;
        if (type == D3DDEVTYPE_HAL) {
          halExists = true;
          if (canWindow) {
            halWindowed = true;
            if (f == 0) halDesktop = true;
          }
        }
        // Asks the virtual CheckDeviceCaps about one set of behaviour flags and records the set if
        // it is accepted. With the default body, which returns S_OK, the first set tried wins.
        auto accepts = [&](DWORD flags) {
          if (SUCCEEDED(CheckDeviceCaps(&dev.m_Caps, flags, formats[f]))) {
            behavior[f] = flags;
            confirmed[f] = true;
          }
          return confirmed[f];
        };
        // Candidates run from most to least hardware work: pure, hardware, mixed, software. Each
        // is tried only while none has been accepted, and without hardware transform and lighting
        // only software remains.
        if (dev.m_Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
          if (dev.m_Caps.DevCaps & D3DDEVCAPS_PUREDEVICE) accepts(kPureHardware);
          if (!confirmed[f]) accepts(D3DCREATE_HARDWARE_VERTEXPROCESSING);
          if (!confirmed[f]) accepts(D3DCREATE_MIXED_VERTEXPROCESSING);
        }
        if (!confirmed[f]) accepts(D3DCREATE_SOFTWARE_VERTEXPROCESSING);
        // When a depth buffer is wanted, a format with no usable depth/stencil partner is dropped,
        // although its behaviour flags were accepted.
        if (confirmed[f] && m_bWantDepthBuffer && !ChooseDepthStencilFormat(a, type, formats[f], &depth[f]))
          confirmed[f] = false;
      }

      for (UINT m = 0; m < modeCount; ++m)
        for (UINT f = 0; f < formatCount; ++f) {
          // Walking the sorted modes on the outside keeps the device's list in sorted order.
          // Formats are unique in their array, so a mode is added at most once.
          if (modes[m].Format != formats[f] || !confirmed[f] || dev.m_nModeCount == MAX_MODES_PER_DEVICE) continue;
          dev.m_aModes[dev.m_nModeCount++] = {800, 600, formats[f], behavior[f], depth[f]};
          if (type == D3DDEVTYPE_HAL) halHasMode = true;
        }

      // Starting in a window needs both the caps bit and a confirmed desktop format; one usable
      // full-screen format alone is not enough.
      if (confirmed[0] && canWindow) {
        dev.m_bCanRenderWindowed = TRUE;
        dev.m_bWindowed = TRUE;
      }
      // A device without a mode is not counted, so the next type reuses its slot.
      if (dev.m_nModeCount > 0) ++rec.m_nDeviceCount;
    }
    if (rec.m_nDeviceCount > 0) ++m_nAdapterCount;
  }

  if (m_nAdapterCount == 0) return APPERR_NO_800X600_DEVICE;

  // Adapters are the outer loop, so a windowed REF device on the first adapter is taken before a
  // HAL device on the second.
  for (UINT a = 0; a < m_nAdapterCount; ++a)
    for (UINT d = 0; d < m_aAdapters[a].m_nDeviceCount; ++d) {
      const DeviceRecord& dev = m_aAdapters[a].m_aDevices[d];
      if (!dev.m_bWindowed) continue;
      m_nCurrentAdapter = a;
      m_aAdapters[a].m_nCurrentDevice = d;
      m_bWindowedMode = TRUE;
      if (dev.m_DeviceType == D3DDEVTYPE_REF) {
        // The tests go from the broadest lack to the narrowest, and the first one that applies
        // names the reason. For example, a HAL device with a mode that can render windowed, but
        // not in the desktop format, yields APPERR_REF_HAL_NOT_DESKTOP.
        HRESULT why = !halExists     ? APPERR_REF_NO_HAL
                      : !halHasMode  ? APPERR_REF_HAL_NO_MODE
                      : !halWindowed ? APPERR_REF_HAL_NOT_WINDOWED
                      : !halDesktop  ? APPERR_REF_HAL_NOT_DESKTOP
                                     : APPERR_REF_HAL_DESKTOP_MODE;
        // This is only a warning: the REF device stays selected and the enumeration succeeds.
        ShowErrorBox(why, ERRBOX_SWITCHTOREF);
      }
      return S_OK;
    }
  return APPERR_NO_WINDOWED_DEVICE;
}

// Finds a depth/stencil format that works with the given format as both display and render target.
// Besides filling depthFormat it can change shared state, namely the game object's depth format
// and stencil flag and this object's wanted stencil bits, so the order of calls matters.
BOOL CD3DAppFramework::ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                D3DFORMAT* depthFormat) {
  auto passesFormat = [&](D3DFORMAT candidate) {
    return SUCCEEDED(
        m_pDirect3D->CheckDeviceFormat(adapter, type, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, candidate));
  };
  auto matches = [&](D3DFORMAT candidate) {
    return SUCCEEDED(m_pDirect3D->CheckDepthStencilMatch(adapter, type, format, format, candidate));
  };
  auto works = [&](D3DFORMAT candidate) { return passesFormat(candidate) && matches(candidate); };
  const UINT depth = m_nDepthBitsWanted, stencil = m_nStencilBitsWanted;

  // For up to 16 depth bits, D24S8 is preferred over D16. D16 is tried only if D24S8 fails the
  // format check; a D24S8 that passes it but does not match the render target leads on to the
  // table below.
  if (depth <= 16) {
    if (passesFormat(D3DFMT_D24S8)) {
      if (matches(D3DFMT_D24S8)) {
        *depthFormat = D3DFMT_D24S8;
        g_GameApp.m_DepthStencilFormat = D3DFMT_D24S8;
        if (stencil > 0) g_GameApp.m_bStencilAvailable = 1;
        return TRUE;
      }
    } else if (works(D3DFMT_D16)) {
      *depthFormat = D3DFMT_D16;
      g_GameApp.m_DepthStencilFormat = D3DFMT_D16;
      if (stencil > 0) {
        g_GameApp.m_bStencilAvailable = 0;
        // Later calls, for other formats or devices, no longer ask for stencil bits once D16 has
        // been settled on.
        m_nStencilBitsWanted = 0;
      }
      return TRUE;
    }
  }

  // Each entry is allowed only if it has enough bits for the request. With 24 depth and 8 stencil
  // bits, D24X8 is out for lack of stencil, D24X4S4 for having only four bits and D32 for having
  // none, which leaves D24S8.
  const struct {
    D3DFORMAT format;
    bool allowed;
  } stock[] = {
      {D3DFMT_D15S1, depth < 16 && stencil < 2}, {D3DFMT_D24X8, depth < 25 && stencil == 0},
      {D3DFMT_D24S8, depth < 25 && stencil < 9}, {D3DFMT_D24X4S4, depth < 25 && stencil < 5},
      {D3DFMT_D32, depth < 33 && stencil == 0},
  };
  for (const auto& s : stock)
    if (s.allowed && works(s.format)) {
      *depthFormat = s.format;
      return TRUE;
    }
  return FALSE;
}

// ---- "Select Device" ---------------------------------------------------------------------

namespace {

// The values in force when the dialog opened, and the ones selected since.
struct DeviceChoice {
  UINT adapter, device, mode;
  BOOL windowed;
  D3DMULTISAMPLE_TYPE multiSample;
  // Compares every member, which is how OK tells whether anything changed.
  bool operator==(const DeviceChoice&) const = default;
};
struct DeviceDialogState {
  CD3DAppFramework* app;
  DeviceChoice initial, selected;
};
// The dialog procedure is a plain callback, so its state lives here between messages; this allows
// one open dialog at a time.
DeviceDialogState s_dialog;

// Rebuilds all three lists and the buttons from s_dialog.selected. The lists depend on each other,
// because devices belong to the chosen adapter and modes to the chosen device.
void FillDeviceDialog(HWND hDlg) {
  CD3DAppFramework& app = *s_dialog.app;
  DeviceChoice& sel = s_dialog.selected;
  HWND adapters = GetDlgItem(hDlg, IDC_ADAPTER_COMBO);
  HWND devices = GetDlgItem(hDlg, IDC_DEVICE_COMBO);
  HWND modes = GetDlgItem(hDlg, IDC_FULLSCREENMODES_COMBO);
  SendMessageA(adapters, CB_RESETCONTENT, 0, 0);
  SendMessageA(devices, CB_RESETCONTENT, 0, 0);
  SendMessageA(modes, CB_RESETCONTENT, 0, 0);

  auto add = [](HWND list, const char* text, UINT index, bool current) {
    LRESULT at = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // A sorted combo box may insert the text anywhere, so the array index travels as item data
    // instead of being taken from the position.
    SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(index));
    if (current) SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  };
  for (UINT a = 0; a < app.m_nAdapterCount; ++a)
    add(adapters, app.m_aAdapters[a].m_Identifier.Description, a, a == sel.adapter);
  const AdapterRecord& adapter = app.m_aAdapters[sel.adapter];
  for (UINT d = 0; d < adapter.m_nDeviceCount; ++d) add(devices, adapter.m_aDevices[d].m_pszName, d, d == sel.device);
  const DeviceRecord& device = adapter.m_aDevices[sel.device];
  for (UINT m = 0; m < device.m_nModeCount; ++m) {
    const ModeRecord& mode = device.m_aModes[m];
    const long bits =
        mode.m_Format == D3DFMT_X8R8G8B8 || mode.m_Format == D3DFMT_A8R8G8B8 || mode.m_Format == D3DFMT_R8G8B8 ? 32 : 16;
    char text[80];
    std::snprintf(text, sizeof text, "%ld x %ld x %ld", static_cast<long>(mode.m_nWidth),
                  static_cast<long>(mode.m_nHeight), bits);
    add(modes, text, m, m == sel.mode);
  }

  EnableWindow(GetDlgItem(hDlg, IDC_WINDOW), device.m_bCanRenderWindowed);
  CheckDlgButton(hDlg, IDC_WINDOW, sel.windowed ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, IDC_FULLSCREEN, sel.windowed ? BST_UNCHECKED : BST_CHECKED);
  EnableWindow(modes, !sel.windowed);
  sel.multiSample = D3DMULTISAMPLE_NONE;
}

// The item data of a list's selection, or -1 when nothing valid is selected.
long SelectedIndex(HWND list, UINT count) {
  LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return -1;
  LRESULT index = SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
  // Callers use the result as an array index, so anything outside the count is refused, as is
  // CB_ERR, which is -1.
  return index >= 0 && static_cast<UINT>(index) < count ? static_cast<long>(index) : -1;
}

}  // namespace

// Handles the dialog by editing s_dialog.selected only; the framework's records change at one
// place, on OK. FALSE leaves other messages to the dialog manager.
INT_PTR CALLBACK DeviceDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    s_dialog.app = reinterpret_cast<CD3DAppFramework*>(lParam);
    CD3DAppFramework& app = *s_dialog.app;
    const AdapterRecord& adapter = app.m_aAdapters[app.m_nCurrentAdapter];
    const DeviceRecord& device = adapter.m_aDevices[adapter.m_nCurrentDevice];
    s_dialog.initial = {app.m_nCurrentAdapter, adapter.m_nCurrentDevice, device.m_nCurrentMode, device.m_bWindowed,
                        device.m_MultiSampleType};
    s_dialog.selected = s_dialog.initial;
    FillDeviceDialog(hDlg);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;

  CD3DAppFramework& app = *s_dialog.app;
  DeviceChoice& sel = s_dialog.selected;
  // The button state is read on every command, before the switch. Choosing another adapter or
  // device then replaces it with that device's own stored setting.
  sel.windowed = IsDlgButtonChecked(hDlg, IDC_WINDOW) == BST_CHECKED;
  const bool selEnd = HIWORD(wParam) == CBN_SELENDOK;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (sel == s_dialog.initial) {
        EndDialog(hDlg, IDCANCEL);
      } else {
        AdapterRecord& adapter = app.m_aAdapters[sel.adapter];
        DeviceRecord& device = adapter.m_aDevices[sel.device];
        // Only the indices and settings are stored here; ChangeDevice rebuilds the device from
        // them after the dialog returns IDOK.
        app.m_nCurrentAdapter = sel.adapter;
        adapter.m_nCurrentDevice = sel.device;
        device.m_nCurrentMode = sel.mode;
        device.m_bWindowed = sel.windowed;
        device.m_MultiSampleType = sel.multiSample;
        EndDialog(hDlg, IDOK);
      }
      return TRUE;
    case IDCANCEL:
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    case IDC_ADAPTER_COMBO:
      if (selEnd) {
        long a = SelectedIndex(GetDlgItem(hDlg, IDC_ADAPTER_COMBO), app.m_nAdapterCount);
        if (a >= 0) {
          const AdapterRecord& adapter = app.m_aAdapters[a];
          sel.adapter = static_cast<UINT>(a);
          // The old device and mode indices may not exist on the new adapter, so both are taken
          // from what its records remember.
          sel.device = adapter.m_nCurrentDevice;
          sel.mode = adapter.m_aDevices[sel.device].m_nCurrentMode;
          sel.windowed = adapter.m_aDevices[sel.device].m_bWindowed;
        }
      }
      break;
    case IDC_DEVICE_COMBO:
      if (selEnd) {
        const AdapterRecord& adapter = app.m_aAdapters[sel.adapter];
        long d = SelectedIndex(GetDlgItem(hDlg, IDC_DEVICE_COMBO), adapter.m_nDeviceCount);
        if (d >= 0) {
          sel.device = static_cast<UINT>(d);
          sel.mode = adapter.m_aDevices[d].m_nCurrentMode;
          sel.windowed = adapter.m_aDevices[d].m_bWindowed;
        }
      }
      break;
    case IDC_FULLSCREENMODES_COMBO:
      if (selEnd) {
        const DeviceRecord& device = app.m_aAdapters[sel.adapter].m_aDevices[sel.device];
        long m = SelectedIndex(GetDlgItem(hDlg, IDC_FULLSCREENMODES_COMBO), device.m_nModeCount);
        if (m >= 0) sel.mode = static_cast<UINT>(m);
      }
      break;
  }
  // Every command not answered above refreshes the controls. Setting a combo box selection by
  // message raises no selection notification, so this does not call itself again.
  FillDeviceDialog(hDlg);
  return TRUE;
}
