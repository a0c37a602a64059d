// The screen manager: hooks, the screen switch, input dispatch and the mouse position.
#include "ui/screens.h"

#include "app/gameapp.h"
#include "multi.h"
#include "scene/camera.h"
#include "ui/elements.h"
#include "ui/sprite_passes.h"
#include "ui/textentry.h"

// Runs one screen at a time through three replaceable hooks for messages, frames and rendering. A
// screen switch puts the empty hooks back, hides the sprites, clears the scene objects and then
// calls the new screen's init, which can install hooks of its own. Window input is first written
// to the globals and then passed on to the message hook; the hook receives only the message code,
// so the parameter, the buttons and the mouse position must be in the globals before it runs. The
// overlay functions lay a frame hook over the current screen and later put the saved one back.
MessageHook g_pfnMessageHook;
FrameHook g_pfnFrameHook;
RenderHook g_pfnRenderHook;

int g_nCurrentScreen = 0;
int g_nPreviousScreen = 999;
BYTE g_bScreenReady;
BYTE g_bScene3D;
BYTE g_bOverlayOpen;
BYTE g_bRedrawSprites;

DWORD g_dwLastParam;
UINT g_nLastMessage;
BYTE g_bLeftButton;
BYTE g_bRightButton;

// The screens' inits (in the match, the front end and network play).
void IntroInit();
void StartMenuInit();
void LoadingInit();
void OptionsInit();
void MatchInit();
void MatchDetailsInit();
void CreditsInit();
void InfoScreenInit();

namespace {

// The init of each screen id. A screen that is not part of the program yet has none and
// the switch to it makes an empty screen.
struct ScreenInit {
  int id;
  void (*init)();
};
const ScreenInit kScreenInits[] = {
    {SCREEN_INTRO, IntroInit},
    {SCREEN_STARTMENU, StartMenuInit},
    {SCREEN_LOADING, LoadingInit},
    {SCREEN_OPTIONS, OptionsInit},
    {SCREEN_MATCH, MatchInit},
    {SCREEN_MATCHDETAILS, MatchDetailsInit},
    {SCREEN_NETMATCHDETAILS, NetMatchDetailsInit},
    {SCREEN_CREDITS, CreditsInit},
    {SCREEN_INFO, InfoScreenInit},
};

// The overlay's saved state (nothing opens an overlay).
int g_nOverlayParam;
// Which sprites were clickable when the overlay opened, by sprite id. There is one set of saved
// values, so an open must be followed by its close before the next open.
BYTE g_abOverlayClickable[MAX_SPRITES];
MessageHook g_pfnOverlaySavedMessageHook;
FrameHook g_pfnOverlaySavedFrameHook;

}  // namespace

void DefaultMessageHook(UINT) {}
void DefaultFrameHook(float) {}
void DefaultRenderHook() {}
void OverlayFrameHook(float) {}

void SetMessageHook(MessageHook hook) { g_pfnMessageHook = hook ? hook : DefaultMessageHook; }
void SetFrameHook(FrameHook hook) { g_pfnFrameHook = hook ? hook : DefaultFrameHook; }
void SetRenderHook(RenderHook hook) { g_pfnRenderHook = hook ? hook : DefaultRenderHook; }

void SendScreenMessageParam(UINT code, DWORD param) {
  g_dwLastParam = param;
  if (g_pfnMessageHook) g_pfnMessageHook(code);
}

// Leaves g_dwLastParam as it was, so the hook still sees the parameter of an earlier message.
void SendScreenMessage(UINT code) {
  if (g_pfnMessageHook) g_pfnMessageHook(code);
}

void CallRenderHook() {
  if (g_pfnRenderHook) g_pfnRenderHook();
}

// The empty hooks go in first, so that the old screen's hooks cannot run while its objects are
// torn down, and the init comes after the resets, so that the hooks it sets survive. A first
// SetScreen(2) leaves 0 as the previous screen and 2 as the current one; SetScreen(3) then gives 2
// and 3.
void SetScreen(int id) {
  SetMessageHook(DefaultMessageHook);
  SetFrameHook(DefaultFrameHook);
  SetRenderHook(DefaultRenderHook);

  g_nLastMessage = 0;
  g_bTextEntryActive = 0;
  g_bRightButton = 0;
  g_bLeftButton = 0;
  g_bScreenReady = 0;
  g_bScene3D = 0;
  g_nPreviousScreen = g_nCurrentScreen;

  HideAllSprites();
  for (CSceneObject& object : g_GameApp.m_aObjects) {
    object.m_bInUse = 0;
    // The object slots outlast the switch, so the pointers are nulled after the release; otherwise
    // the next switch would release the same interface twice.
    if (object.m_pPlanarShadowVB) object.m_pPlanarShadowVB->Release();
    object.m_pPlanarShadowVB = nullptr;
    if (object.m_pAuxInterface) object.m_pAuxInterface->Release();
    object.m_pAuxInterface = nullptr;
  }
  // A point far from any scene, so that the next visibility pass tests every object.
  g_vLastLookAt = D3DXVECTOR3(-5789.17f, 789.19f, -17789.17f);
  g_GameApp.SetSceneViewport(0);
  g_nCurrentScreen = id;
  SetArrowCursor();

  for (const ScreenInit& screen : kScreenInits)
    if (screen.id == id && screen.init) screen.init();

  g_bOverlayOpen = 0;
  g_bScreenReady = 1;
}

void DispatchScreenInput(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_ACTIVATE:
      // A nonzero low word means that the window is becoming active. The message ends here,
      // without touching the input globals or reaching the hook.
      if (LOWORD(wParam) != 0 && !g_GameApp.m_bWindowedMode) g_bRedrawSprites = 1;
      return;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // Written before the text entry runs, because that call takes no argument, and again after
      // the switch, so that the hook gets this message's own key whatever the call left there.
      g_dwLastParam = DWORD(wParam);
      g_nLastMessage = message;
      if (g_bTextEntryActive) TextEntryKeyDown();
      break;
    case WM_LBUTTONDOWN: g_bLeftButton = 1; break;
    case WM_LBUTTONUP: g_bLeftButton = 0; break;
    case WM_RBUTTONDOWN: g_bRightButton = 1; break;
    case WM_RBUTTONUP: g_bRightButton = 0; break;
    case WM_MOUSEMOVE:
    case WM_GAMENOTIFY: break;
    default: return;
  }
  g_dwLastParam = DWORD(wParam);
  g_nLastMessage = message;
  g_GameApp.UpdateMousePosition();
  if (g_pfnMessageHook) g_pfnMessageHook(message);
}

void CGameApp::UpdateMousePosition() {
  POINT point{};
  GetCursorPos(&point);
  // GetCursorPos answers in screen coordinates, which only a window has to convert to its client
  // area.
  if (m_bWindowedMode) ScreenToClient(m_hMainWnd, &point);
  g_nMouseX = point.x;
  g_nMouseY = point.y;
  if (!m_bWindowedMode && m_nCurrentCursor >= 0 && m_nCurrentCursor < 2 && m_apCursorSprites[m_nCurrentCursor])
    m_apCursorSprites[m_nCurrentCursor]->SetPosition(float(point.x), float(point.y));
}

void RedrawVisibleSprites() {
  for (int id = 0; id < MAX_SPRITES; ++id) {
    const CSprite* sprite = g_GameApp.m_apSprites[id];
    if (sprite && sprite->m_bVisible) SpriteSetPosition(id, sprite->m_fX, sprite->m_fY);
  }
}

void OpenOverlay(int param) {
  g_nOverlayParam = param;
  g_nPreviousScreen = g_nCurrentScreen;
  for (int id = 0; id < MAX_SPRITES; ++id) {
    CSprite* sprite = g_GameApp.m_apSprites[id];
    g_abOverlayClickable[id] = sprite ? sprite->m_bClickable : 0;
    if (sprite) sprite->m_bClickable = 0;
  }
  // Only the frame hook is replaced below; the message hook is saved but stays in force.
  g_pfnOverlaySavedMessageHook = g_pfnMessageHook;
  g_pfnOverlaySavedFrameHook = g_pfnFrameHook;
  SetFrameHook(OverlayFrameHook);
  g_GameApp.SetSceneViewport(0);
  g_bOverlayOpen = 1;
}

void CloseOverlay() {
  for (int id = 1500; id <= 1949; ++id)
    if (g_GameApp.m_apSprites[id]) g_GameApp.m_apSprites[id]->Release();
  for (int id = 0; id < MAX_SPRITES; ++id)
    if (g_abOverlayClickable[id] && g_GameApp.m_apSprites[id]) g_GameApp.m_apSprites[id]->m_bClickable = 1;
  // Restoring through the setters turns a saved null into the empty default.
  SetMessageHook(g_pfnOverlaySavedMessageHook);
  SetFrameHook(g_pfnOverlaySavedFrameHook);
  g_bOverlayOpen = 0;
  (void)g_nOverlayParam;
}
