// The window-and-device framework class of the application.
#pragma once

#include <windows.h>

// Framework result codes (platform codes pass through unchanged).
constexpr HRESULT APPERR_DIRECT3D_UNAVAILABLE = static_cast<HRESULT>(0x82000001u);
constexpr HRESULT APPERR_NO_800X600_DEVICE = static_cast<HRESULT>(0x82000003u);
constexpr HRESULT APPERR_NO_WINDOWED_DEVICE = static_cast<HRESULT>(0x82000004u);
constexpr HRESULT APPERR_REF_NO_HAL = static_cast<HRESULT>(0x82000005u);
constexpr HRESULT APPERR_REF_HAL_NO_MODE = static_cast<HRESULT>(0x82000006u);
constexpr HRESULT APPERR_REF_HAL_NOT_WINDOWED = static_cast<HRESULT>(0x82000007u);
constexpr HRESULT APPERR_REF_HAL_NOT_DESKTOP = static_cast<HRESULT>(0x82000008u);
constexpr HRESULT APPERR_REF_HAL_DESKTOP_MODE = static_cast<HRESULT>(0x82000009u);
constexpr HRESULT APPERR_DEVICE_STILL_REFERENCED = static_cast<HRESULT>(0x8200000Au);
constexpr HRESULT APPERR_MEDIA_MISSING = static_cast<HRESULT>(0x8200000Bu);
constexpr HRESULT APPERR_DEVICE_RESET_FAILED = static_cast<HRESULT>(0x8200000Cu);

// Box types of ShowErrorBox.
constexpr int ERRBOX_FATAL = 1;
constexpr int ERRBOX_SWITCHTOREF = 2;

class CD3DAppFramework {
 public:
  // Shows the text for hr in a message box captioned with the window caption; a fatal
  // box then sends WM_CLOSE to the main window, if there is one. Returns hr.
  HRESULT ShowErrorBox(HRESULT hr, int type);

  HWND m_hMainWnd = nullptr;
  const char* m_pszWindowCaption = "D3D8 Application";
};
