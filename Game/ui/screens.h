// The screen manager: the screen ids, the current screen's message, frame and render
// hooks, the switch between screens, the input globals that the window-message handler
// fills, the mouse position and the rebuild of visible elements.
#pragma once

#include <windows.h>

// Screen ids. Any other id is accepted and makes an empty screen.
constexpr int SCREEN_INTRO = 2;
constexpr int SCREEN_STARTMENU = 3;
constexpr int SCREEN_LOADING = 9;
constexpr int SCREEN_OPTIONS = 10;
constexpr int SCREEN_MATCH = 12;
constexpr int SCREEN_MATCHDETAILS = 13;
constexpr int SCREEN_NETMATCHDETAILS = 15;
constexpr int SCREEN_CREDITS = 19;
constexpr int SCREEN_INFO = 20;

// Message codes that reach a message hook besides the window's key and mouse messages and
// the network's WM_GAMENOTIFY (multi.h).
constexpr UINT WM_TEXTENTRYDONE = WM_USER + 10;  // the text-entry field closed; g_dwLastParam 13 or 27
constexpr UINT WM_SOUNDNOTIFY = WM_USER + 100;   // a sound notification; g_dwLastParam its type

// The current screen's hooks: null before the first SetScreen, which puts them back to the
// empty defaults on every switch. Every caller tests for null.
typedef void (*MessageHook)(UINT message);
typedef void (*FrameHook)(float elapsed);
typedef void (*RenderHook)();
extern MessageHook g_pfnMessageHook;
extern FrameHook g_pfnFrameHook;
extern RenderHook g_pfnRenderHook;
void DefaultMessageHook(UINT message);
void DefaultFrameHook(float elapsed);
void DefaultRenderHook();
// Each stores the hook, or the default for null.
void SetMessageHook(MessageHook hook);
void SetFrameHook(FrameHook hook);
void SetRenderHook(RenderHook hook);

// Screen state.
extern int g_nCurrentScreen;   // 0 at start
extern int g_nPreviousScreen;  // 999 at start
extern BYTE g_bScreenReady;    // 0 while a switch runs and from the start of shutdown
extern BYTE g_bScene3D;        // the current screen draws a 3D scene
extern BYTE g_bOverlayOpen;
extern BYTE g_bRedrawSprites;  // rebuild the visible elements before the next frame

// Input state, main thread only.
extern DWORD g_dwLastParam;   // parameter of the last message given to the hook
extern UINT g_nLastMessage;   // code of the last key, mouse or game-notify message
extern int g_nMouseX, g_nMouseY;  // in the 800 x 600 screen space
extern BYTE g_bLeftButton;
extern BYTE g_bRightButton;

void SendScreenMessageParam(UINT code, DWORD param);
void SendScreenMessage(UINT code);
void CallRenderHook();
void SetScreen(int id);
void RedrawVisibleSprites();

// The screens' part of CGameApp::HandleWindowMessage, run before the framework's handler
// with the same message: the redraw flag on a full-screen activation; for key, mouse and
// game-notify messages the input globals, the mouse position and the message hook.
void DispatchScreenInput(UINT message, WPARAM wParam);

// The modal overlay (nothing opens one).
void OpenOverlay(int param);
void CloseOverlay();
void OverlayFrameHook(float elapsed);

// The cursor choice (ui/elements.h).
void SetArrowCursor();
