// The window-and-device framework class of the application: the window, the Direct3D
// objects, the list of usable devices, the frame clock and the frame loop. The game class
// plugs in through the fourteen virtual operations.
#pragma once

#include <windows.h>
#include <d3d8.h>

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

// Menu and accelerator commands of the main window.
#define IDM_CHANGEDEVICE 40002
#define IDM_TOGGLEFULLSCREEN 40003
#define IDM_TOGGLESTART 40004
#define IDM_SINGLESTEP 40005
#define IDM_EXIT 40006

// Resources of the program.
#define IDI_MAIN_ICON 101
#define IDR_MAIN_ACCEL 113
#define IDD_SELECTDEVICE 144
#define IDC_POINTER_CURSOR 147

// Controls of the "Select Device" dialog.
#define IDC_DEVICE_COMBO 1000
#define IDC_ADAPTER_COMBO 1002
#define IDC_FULLSCREENMODES_COMBO 1003
#define IDC_MULTISAMPLE_COMBO 1004
#define IDC_WINDOW 1016
#define IDC_STEREO 1017
#define IDC_FULLSCREEN 1018

// Limits of the device list.
constexpr UINT MAX_ADAPTERS = 10;
constexpr UINT MAX_DEVICES_PER_ADAPTER = 5;
constexpr UINT MAX_MODES_PER_DEVICE = 150;
constexpr UINT MAX_FORMATS_PER_ADAPTER = 20;

// One usable 800 x 600 mode of a device.
struct ModeRecord {
  UINT m_nWidth;
  UINT m_nHeight;
  D3DFORMAT m_Format;
  DWORD m_dwBehavior;        // vertex-processing flags for CreateDevice
  D3DFORMAT m_DepthFormat;   // the automatic depth/stencil buffer's format
};

// One usable device type (HAL or REF) of an adapter.
struct DeviceRecord {
  D3DDEVTYPE m_DeviceType;
  D3DCAPS8 m_Caps;
  const char* m_pszName;  // "HAL" or "REF"
  BOOL m_bCanRenderWindowed;
  UINT m_nModeCount;
  ModeRecord m_aModes[MAX_MODES_PER_DEVICE];
  UINT m_nCurrentMode;
  BOOL m_bWindowed;
  D3DMULTISAMPLE_TYPE m_MultiSampleType;
};

// One usable adapter.
struct AdapterRecord {
  D3DADAPTER_IDENTIFIER8 m_Identifier;
  D3DDISPLAYMODE m_DesktopMode;
  UINT m_nDeviceCount;
  DeviceRecord m_aDevices[MAX_DEVICES_PER_ADAPTER];
  UINT m_nCurrentDevice;
};

class CD3DAppFramework {
 public:
  CD3DAppFramework();

  // The virtual operations, in slot order. Every default body returns S_OK.
  virtual HRESULT AdjustWindowStyle();
  virtual HRESULT CheckDeviceCaps(const D3DCAPS8* caps, DWORD behavior, D3DFORMAT format);
  virtual HRESULT InitOnce();
  virtual HRESULT CreateDeviceResources();
  virtual HRESULT ResetDeviceResources();
  virtual HRESULT Update();
  virtual HRESULT DrawFrame();
  virtual HRESULT LoseDeviceResources();
  virtual HRESULT FreeDeviceResources();
  virtual HRESULT Shutdown();
  virtual HRESULT StartUp(HINSTANCE instance);
  virtual int RunMessageLoop();
  virtual LRESULT HandleWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void SetPaused(BOOL pause);

  // The window procedure of class "D3D Window".
  static LRESULT CALLBACK StaticWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

  // Shows the text for hr in a message box captioned with the window caption; a fatal
  // box then sends WM_CLOSE to the main window, if there is one. Returns hr.
  HRESULT ShowErrorBox(HRESULT hr, int type);

  // Frame loop.
  HRESULT PrepareFirstScreen();
  HRESULT StepFrame();

  // Device list.
  HRESULT EnumerateDevices();
  BOOL ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, D3DFORMAT* depthFormat);

  // Device lifecycle.
  HRESULT OpenDevice();
  HRESULT ResetDevice();
  HRESULT SwitchWindowedFullscreen();
  HRESULT FallBackToWindowed();
  HRESULT ChangeDevice();
  void CloseDevice();

  AdapterRecord m_aAdapters[MAX_ADAPTERS];
  UINT m_nAdapterCount;
  UINT m_nCurrentAdapter;
  BOOL m_bWindowedMode;
  BOOL m_bAppActive;
  BOOL m_bRenderReady;
  BOOL m_bTimeRunning;
  BOOL m_bStepPending;
  D3DPRESENT_PARAMETERS m_PresentParams;
  HWND m_hMainWnd;
  HWND m_hFocusWnd;
  IDirect3D8* m_pDirect3D;
  IDirect3DDevice8* m_pDevice;
  D3DCAPS8 m_DeviceCaps;
  D3DSURFACE_DESC m_BackBufferDesc;
  DWORD m_dwSavedWindowStyle;
  RECT m_rcWindowArea;
  RECT m_rcClientArea;
  float m_fAppTime;
  float m_fFrameDelta;
  float m_fFramesPerSecond;
  char m_szStatsLine[90];
  const char* m_pszWindowCaption;
  BOOL m_bWantDepthBuffer;
  UINT m_nDepthBitsWanted;
  UINT m_nStencilBitsWanted;
  UINT m_nClientWidth, m_nClientHeight;
  BOOL m_bDeviceCursorFullscreen;
  HINSTANCE m_hInstance;
};

// The object under construction, through which the window procedure reaches the
// application (also for the messages sent while the window is being created).
extern CD3DAppFramework* g_pFramework;
// dat\debug.dat exists: the statistics line is drawn. dat\dev.dat exists: it is composed.
extern BYTE g_bDebugMarker;
extern BYTE g_bDevMarker;
// Nesting count of SetPaused; frames are drawn only while it is 0.
extern int g_nPauseCount;
// Absolute clock time of the last frames-per-second computation, and frames since then.
extern float g_fFpsTime;
extern UINT g_nFpsFrames;

// Sort order of 16-byte display-mode entries: format code descending, then width and
// height ascending.
int CompareDisplayModes(const void* a, const void* b);

// The dialog procedure of "Select Device"; the dialog's parameter is the framework. It
// ends with IDOK only when OK was pressed after something changed, else with IDCANCEL.
INT_PTR CALLBACK DeviceDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Copies a cursor's picture onto the device as its hardware cursor.
HRESULT CopyCursorToDevice(IDirect3DDevice8* device, HCURSOR cursor);
