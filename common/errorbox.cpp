// The framework's error box: a fixed text for each failure code.
#include <cstdio>
#include <cstring>

#include "d3dapp.h"

#ifndef D3DERR_OUTOFVIDEOMEMORY
// Defined here only if the headers have not done so; the value is facility 0x876 with code 0x17C,
// which is 380.
#define D3DERR_OUTOFVIDEOMEMORY static_cast<HRESULT>(0x8876017Cu)
#endif

namespace {

// Returns a string literal for every code, never null, so the caller has nothing to free. Codes
// without a case of their own, including most platform errors, share the generic text.
const char* ErrorText(HRESULT hr) {
  switch (hr) {
    case APPERR_DIRECT3D_UNAVAILABLE:
      return "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
             "correctly installed on your\nsystem.  Also make sure that this program\nwas compiled with header "
             "files that match\nthe installed DirectX DLLs.";
    case APPERR_NO_800X600_DEVICE:
      return "Could not find any compatible Direct3D\ndevices.";
    case APPERR_NO_WINDOWED_DEVICE:
      return "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
             "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
    case APPERR_REF_NO_HAL:
      return "No hardware-accelerated Direct3D devices\nwere found.";
    case APPERR_REF_HAL_NO_MODE:
      return "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
    case APPERR_REF_HAL_NOT_WINDOWED:
      return "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running "
             "to see a\nlist of available devices and modes.";
    case APPERR_REF_HAL_NOT_DESKTOP:
      return "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
             "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes.";
    case APPERR_REF_HAL_DESKTOP_MODE:
      return "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
             "with the current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of "
             "available devices and modes.";
    case APPERR_DEVICE_STILL_REFERENCED:
      return "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
    case APPERR_MEDIA_MISSING:
      return "Could not load required media.";
    case APPERR_DEVICE_RESET_FAILED:
      return "Could not reset the Direct3D device.";
    case E_OUTOFMEMORY:
      return "Not enough memory.";
    case D3DERR_OUTOFVIDEOMEMORY:
      return "Not enough video memory.";
    default:
      return "Generic application error. Enable\ndebug output for detailed information.";
  }
}

}  // namespace

// Builds the message from the error text plus a suffix chosen by type. It only informs: for
// ERRBOX_SWITCHTOREF the caller itself selects the reference device.
HRESULT CD3DAppFramework::ShowErrorBox(HRESULT hr, int type) {
  char text[512];
  std::snprintf(text, sizeof text, "%s", ErrorText(hr));
  if (type == ERRBOX_FATAL) {
    // strncat's limit excludes the terminating zero, hence the extra 1. After the 18 characters of
    // "Not enough memory." it allows 512 - 18 - 1 = 493 more.
    std::strncat(text, "\n\nThis sample will now exit.", sizeof text - std::strlen(text) - 1);
    // The box has no owner window, so it also works before the main window exists.
    MessageBoxA(nullptr, text, m_pszWindowCaption, MB_OK | MB_ICONERROR);
    // SendMessageA returns only after the window procedure has dealt with WM_CLOSE, so the closing
    // is already under way when the caller gets control back. Callers should therefore return
    // without using the device again.
    if (m_hMainWnd) SendMessageA(m_hMainWnd, WM_CLOSE, 0, 0);
  } else if (type == ERRBOX_SWITCHTOREF) {
    std::strncat(text,
                 "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
                 "Direct3D feature set, but runs very slowly.",
                 sizeof text - std::strlen(text) - 1);
    MessageBoxA(nullptr, text, m_pszWindowCaption, MB_ICONWARNING);
  } else {
    MessageBoxA(nullptr, text, m_pszWindowCaption, MB_ICONWARNING);
  }
  // Handing the code back lets a caller report a failure and return it in one statement, as
  // FallBackToWindowed does.
  return hr;
}
