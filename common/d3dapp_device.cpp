// The device lifecycle: open, reset, switch between window and full screen, fall back to
// a windowed device, change through the dialog, close; and the dormant device cursor.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "appclock.h"
#include "d3dapp.h"

namespace {

// The device in use and its chosen mode.
DeviceRecord& CurrentDevice(CD3DAppFramework& app) {
  // The selection is two indices deep: the framework holds the adapter index and each adapter
  // keeps its own device index, so changing m_nCurrentAdapter alone also changes the device found
  // here.
  AdapterRecord& adapter = app.m_aAdapters[app.m_nCurrentAdapter];
  return adapter.m_aDevices[adapter.m_nCurrentDevice];
}
const ModeRecord& CurrentMode(CD3DAppFramework& app) {
  DeviceRecord& device = CurrentDevice(app);
  return device.m_aModes[device.m_nCurrentMode];
}

// GetBackBuffer hands out a counted reference, so the surface is released once its description is
// copied; a reference kept here would make a later Reset fail. When the call fails, the previous
// description stays.
void ReadBackBufferDesc(CD3DAppFramework& app) {
  IDirect3DSurface8* back = nullptr;
  if (SUCCEEDED(app.m_pDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
    back->GetDesc(&app.m_BackBufferDesc);
    back->Release();
  }
}

void ShowDeviceCursor(CD3DAppFramework& app) {
  if (app.m_bDeviceCursorFullscreen && !app.m_bWindowedMode) {
    // The window class's cursor: StartUp registers the class without one.
    CopyCursorToDevice(app.m_pDevice, nullptr);
    app.m_pDevice->ShowCursor(TRUE);
  }
}

void PlaceWindow(CD3DAppFramework& app) {
  const RECT& r = app.m_rcWindowArea;
  // SetWindowPos takes a width and a height, hence the differences. HWND_NOTOPMOST takes the
  // window out of the topmost band if a full-screen period left it there.
  SetWindowPos(app.m_hMainWnd, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_SHOWWINDOW);
}

// After a rebuild with the clock stopped, one Update runs on the next frame.
void StepOnceIfStopped(CD3DAppFramework& app) {
  if (!app.m_bTimeRunning) {
    app.m_bStepPending = TRUE;
    AppClock(APPCLOCK_START);
    AppClock(APPCLOCK_STOP);
  }
}

// Gives up the framework's reference to the device; true when others still hold it. The
// pointer is cleared either way, so the shutdown that follows never releases it twice.
bool ReleaseDevice(CD3DAppFramework& app) {
  // Release returns the count that remains: 0 means the device is gone, anything higher that
  // something else still holds it.
  const ULONG left = app.m_pDevice->Release();
  app.m_pDevice = nullptr;
  return left > 0;
}

}  // namespace

// The style follows m_bWindowedMode, so callers set that flag before they call this.
HRESULT CD3DAppFramework::AdjustWindowStyle() {
  SetWindowLongA(m_hMainWnd, GWL_STYLE,
                 static_cast<LONG>(m_bWindowedMode ? m_dwSavedWindowStyle : 0x90080000u));  // popup, visible, sysmenu
  return S_OK;
}

// Builds m_PresentParams from the current selection, creates the device and then its resources.
// Windowed comes from the device record but the sizes and the style follow m_bWindowedMode, so
// callers must keep the two flags equal. Any earlier device must already be released, because
// m_pDevice is overwritten.
HRESULT CD3DAppFramework::OpenDevice() {
  AdjustWindowStyle();
  AdapterRecord& adapter = m_aAdapters[m_nCurrentAdapter];
  DeviceRecord& device = CurrentDevice(*this);
  const ModeRecord& mode = CurrentMode(*this);

  std::memset(&m_PresentParams, 0, sizeof m_PresentParams);
  m_PresentParams.Windowed = device.m_bWindowed;
  m_PresentParams.MultiSampleType = device.m_MultiSampleType;
  m_PresentParams.hDeviceWindow = m_hMainWnd;
  m_PresentParams.EnableAutoDepthStencil = m_bWantDepthBuffer;
  m_PresentParams.AutoDepthStencilFormat = mode.m_DepthFormat;
  m_PresentParams.Flags = 0;
  if (m_bWindowedMode) {
    m_PresentParams.BackBufferWidth = static_cast<UINT>(m_rcClientArea.right - m_rcClientArea.left);
    m_PresentParams.BackBufferHeight = static_cast<UINT>(m_rcClientArea.bottom - m_rcClientArea.top);
    // In Direct3D 8 a windowed back buffer has to use the desktop's format, so the mode's own
    // format counts only in full screen.
    m_PresentParams.BackBufferFormat = adapter.m_DesktopMode.Format;
    m_PresentParams.BackBufferCount = 2;
    m_PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_PresentParams.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  } else {
    m_PresentParams.BackBufferWidth = mode.m_nWidth;
    m_PresentParams.BackBufferHeight = mode.m_nHeight;
    m_PresentParams.BackBufferFormat = mode.m_Format;
    m_PresentParams.BackBufferCount = 1;
    m_PresentParams.SwapEffect = D3DSWAPEFFECT_FLIP;
    // Full screen waits for one vertical retrace per present.
    m_PresentParams.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  }
  m_PresentParams.FullScreen_RefreshRateInHz = 0;

  // The behaviour flags are the ones EnumerateDevices had accepted for this mode's format; the
  // multithreaded flag makes the runtime serialise calls to the device.
  HRESULT hr = m_pDirect3D->CreateDevice(m_nCurrentAdapter, device.m_DeviceType, m_hFocusWnd,
                                         mode.m_dwBehavior | D3DCREATE_MULTITHREADED, &m_PresentParams, &m_pDevice);
  if (SUCCEEDED(hr)) {
    if (m_bWindowedMode) PlaceWindow(*this);
    m_pDevice->GetDeviceCaps(&m_DeviceCaps);
    ReadBackBufferDesc(*this);
    ShowDeviceCursor(*this);
    // CreateDeviceResources comes first, for what lasts as long as the device;
    // ResetDeviceResources follows, and ResetDevice later repeats only that second half.
    hr = CreateDeviceResources();
    if (SUCCEEDED(hr)) hr = ResetDeviceResources();
    if (SUCCEEDED(hr)) {
      m_bAppActive = TRUE;
      return S_OK;
    }
    // Both release steps run even when CreateDeviceResources itself failed, so their overrides
    // must cope with resources that were never made. They come before Release because remaining
    // references would keep the device alive.
    LoseDeviceResources();
    FreeDeviceResources();
    m_pDevice->Release();
    m_pDevice = nullptr;
  }

  // A failed hardware device is retried once on adapter 0's reference rasteriser.
  if (device.m_DeviceType == D3DDEVTYPE_HAL) {
    ShowErrorBox(hr, ERRBOX_SWITCHTOREF);
    m_nCurrentAdapter = 0;
    AdapterRecord& first = m_aAdapters[0];
    for (UINT d = 0; d < first.m_nDeviceCount; ++d)
      if (first.m_aDevices[d].m_DeviceType == D3DDEVTYPE_REF) {
        first.m_nCurrentDevice = d;
        // Taking the flag from the chosen record keeps it equal to the m_bWindowed that the retry
        // will read.
        m_bWindowedMode = first.m_aDevices[d].m_bWindowed;
        break;
      }
    // The recursion is one level deep at most: the retry runs with a REF device, so it fails the
    // HAL test above and returns its own result. Without a REF record on adapter 0, the first
    // error is returned.
    if (first.m_aDevices[first.m_nCurrentDevice].m_DeviceType == D3DDEVTYPE_REF) return OpenDevice();
  }
  return hr;
}

// Resets the existing device with whatever m_PresentParams holds, so callers update that block
// first. The device must have let go of its video-memory resources before Reset, so a failing
// LoseDeviceResources stops the whole operation.
HRESULT CD3DAppFramework::ResetDevice() {
  HRESULT hr = LoseDeviceResources();
  if (FAILED(hr)) return hr;
  hr = m_pDevice->Reset(&m_PresentParams);
  if (FAILED(hr)) return hr;
  // The description is refreshed before ResetDeviceResources, so that an override sees the new
  // size and format.
  ReadBackBufferDesc(*this);
  ShowDeviceCursor(*this);
  hr = ResetDeviceResources();
  if (FAILED(hr)) return hr;
  StepOnceIfStopped(*this);
  return S_OK;
}

// Toggles between window and full screen on the same device through a reset, without recreating
// it. A full-screen device that cannot render into a window is replaced through FallBackToWindowed
// instead.
HRESULT CD3DAppFramework::SwitchWindowedFullscreen() {
  DeviceRecord& device = CurrentDevice(*this);
  if (!m_bWindowedMode && !device.m_bCanRenderWindowed) return FallBackToWindowed();

  // Rendering stays marked as not ready until the reset has succeeded; the failure return towards
  // full screen leaves it that way.
  m_bRenderReady = FALSE;
  m_bWindowedMode = !m_bWindowedMode;
  device.m_bWindowed = m_bWindowedMode;
  AdjustWindowStyle();

  const ModeRecord& mode = CurrentMode(*this);
  m_PresentParams.Windowed = m_bWindowedMode;
  m_PresentParams.MultiSampleType = device.m_MultiSampleType;
  m_PresentParams.AutoDepthStencilFormat = mode.m_DepthFormat;
  m_PresentParams.hDeviceWindow = m_hMainWnd;
  if (m_bWindowedMode) {
    m_PresentParams.BackBufferWidth = static_cast<UINT>(m_rcClientArea.right - m_rcClientArea.left);
    m_PresentParams.BackBufferHeight = static_cast<UINT>(m_rcClientArea.bottom - m_rcClientArea.top);
    m_PresentParams.BackBufferFormat = m_aAdapters[m_nCurrentAdapter].m_DesktopMode.Format;
  } else {
    m_PresentParams.BackBufferWidth = mode.m_nWidth;
    m_PresentParams.BackBufferHeight = mode.m_nHeight;
    m_PresentParams.BackBufferFormat = mode.m_Format;
  }

  // m_bWindowedMode already holds the new mode here. A failed move to a window is retried by
  // rebuilding the device, while a failed move to full screen is only reported to the caller.
  if (FAILED(ResetDevice())) return m_bWindowedMode ? FallBackToWindowed() : E_FAIL;
  if (m_bWindowedMode) PlaceWindow(*this);
  m_bRenderReady = TRUE;
  return S_OK;
}

// Rebuilds the device in a window, moving to another device if the current one cannot do that. If
// no listed device can, it returns E_FAIL before touching the selection or the device.
HRESULT CD3DAppFramework::FallBackToWindowed() {
  if (!CurrentDevice(*this).m_bCanRenderWindowed) {
    bool found = false;
    // The first windowed-capable device in list order wins; testing found in both conditions ends
    // both loops at once.
    for (UINT a = 0; a < m_nAdapterCount && !found; ++a)
      for (UINT d = 0; d < m_aAdapters[a].m_nDeviceCount && !found; ++d)
        if (m_aAdapters[a].m_aDevices[d].m_bCanRenderWindowed) {
          m_nCurrentAdapter = a;
          m_aAdapters[a].m_nCurrentDevice = d;
          found = true;
        }
    if (!found) return E_FAIL;
  }
  CurrentDevice(*this).m_bWindowed = TRUE;
  m_bWindowedMode = TRUE;
  m_bRenderReady = FALSE;

  LoseDeviceResources();
  FreeDeviceResources();
  // A device that is still referenced has not been destroyed, so no second one is opened on the
  // same window.
  if (ReleaseDevice(*this)) return ShowErrorBox(APPERR_DEVICE_STILL_REFERENCED, ERRBOX_FATAL);

  HRESULT hr = OpenDevice();
  if (FAILED(hr)) return ShowErrorBox(hr, ERRBOX_FATAL);
  m_bRenderReady = TRUE;
  return S_OK;
}

// Leaves full screen first, so that the dialog appears over an ordinary window. Cancelling
// therefore returns S_OK with the device windowed, even if the call began in full screen.
HRESULT CD3DAppFramework::ChangeDevice() {
  if (!m_bWindowedMode && FAILED(SwitchWindowedFullscreen())) {
    ShowErrorBox(APPERR_DEVICE_RESET_FAILED, ERRBOX_FATAL);
    return E_FAIL;
  }
  if (DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SELECTDEVICE), m_hMainWnd, DeviceDialogProc,
                      reinterpret_cast<LPARAM>(this)) != IDOK)
    return S_OK;

  // On IDOK the dialog has already written the choice into the records, so only the framework's
  // own flag has to catch up before the rebuild.
  m_bWindowedMode = CurrentDevice(*this).m_bWindowed;
  LoseDeviceResources();
  FreeDeviceResources();
  if (ReleaseDevice(*this)) return ShowErrorBox(APPERR_DEVICE_STILL_REFERENCED, ERRBOX_FATAL);

  HRESULT hr = OpenDevice();
  if (FAILED(hr)) return ShowErrorBox(hr, ERRBOX_FATAL);
  StepOnceIfStopped(*this);
  return S_OK;
}

// Clears the two state flags before anything is released, then frees resources, device and
// Direct3D object in that order. With m_pDevice null the release block is skipped, but Shutdown
// still runs.
void CD3DAppFramework::CloseDevice() {
  m_bAppActive = FALSE;
  m_bRenderReady = FALSE;
  if (m_pDevice) {
    LoseDeviceResources();
    FreeDeviceResources();
    m_pDevice->Release();
    m_pDevice = nullptr;
    if (m_pDirect3D) m_pDirect3D->Release();
    m_pDirect3D = nullptr;
  }
  Shutdown();
}

HRESULT CopyCursorToDevice(IDirect3DDevice8* device, HCURSOR cursor) {
  // GetIconInfo creates new bitmaps that belong to the caller, which is why they are deleted at
  // the end. If it fails, nothing has been allocated yet and the function can return at once.
  ICONINFO info{};
  if (!GetIconInfo(cursor, &info)) return E_FAIL;
  HRESULT hr = S_OK;
  IDirect3DSurface8* surface = nullptr;
  HDC screen = nullptr, memory = nullptr;
  std::vector<DWORD> maskBits, colourBits;

  BITMAP mask{};
  GetObjectA(info.hbmMask, sizeof mask, &mask);
  const bool monochrome = info.hbmColor == nullptr;
  const LONG width = mask.bmWidth;
  // A monochrome cursor has no colour bitmap; its mask stacks the AND half on top of the XOR half.
  // A 32 x 64 mask thus gives a 32 x 32 cursor.
  const LONG height = monochrome ? mask.bmHeight / 2 : mask.bmHeight;

  hr = device->CreateImageSurface(static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_A8R8G8B8, &surface);
  if (SUCCEEDED(hr)) {
    screen = GetDC(nullptr);
    memory = CreateCompatibleDC(screen);
    if (!memory) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    // The mask is read at its full height, both halves for a monochrome cursor. A positive height
    // asks for bottom-up rows.
    bmi.bmiHeader.biHeight = mask.bmHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    maskBits.assign(static_cast<size_t>(width) * mask.bmHeight, 0);
    HGDIOBJ old = SelectObject(memory, info.hbmMask);
    GetDIBits(memory, info.hbmMask, 0, static_cast<UINT>(mask.bmHeight), maskBits.data(), &bmi, DIB_RGB_COLORS);
    if (!monochrome) {
      bmi.bmiHeader.biHeight = height;
      colourBits.assign(static_cast<size_t>(width) * height, 0);
      SelectObject(memory, info.hbmColor);
      GetDIBits(memory, info.hbmColor, 0, static_cast<UINT>(height), colourBits.data(), &bmi, DIB_RGB_COLORS);
    }
    SelectObject(memory, old);

    D3DLOCKED_RECT locked{};
    hr = surface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(hr)) {
      auto* out = static_cast<DWORD*>(locked.pBits);
      for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
          // Bottom-up rows; a monochrome cursor's XOR half is the lower half of its mask.
          const DWORD colour = monochrome ? maskBits[static_cast<size_t>(height - 1 - y) * width + x]
                                          : colourBits[static_cast<size_t>(height - 1 - y) * width + x];
          // With a 32 x 64 mask and y = 0, the AND bit comes from buffer row 63, the bitmap's top
          // row, and the colour from row 31, the top row of the lower half.
          const DWORD andMask = maskBits[static_cast<size_t>(mask.bmHeight - 1 - y) * width + x];
          // A clear AND bit gives an opaque pixel, with alpha forced to 255; a set one gives a
          // fully transparent pixel, so screen-inverting pixels vanish too.
          out[static_cast<size_t>(y) * width + x] = andMask == 0 ? (colour | 0xFF000000u) : 0u;
        }
      surface->UnlockRect();
      hr = device->SetCursorProperties(info.xHotspot, info.yHotspot, surface);
    }
  }

  // Success and the failures after GetIconInfo all end here, so each handle is tested before it is
  // freed, except the mask, which exists in either kind of cursor.
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (screen) ReleaseDC(nullptr, screen);
  if (memory) DeleteDC(memory);
  if (surface) surface->Release();
  return hr;
}
