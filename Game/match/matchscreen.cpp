// The match screen: its elements and scene, the frame hook and the message hook with the
// mallet and camera keys and the network notices.
#include <cstdio>
#include <cstring>

#include "match/matchcalls.h"
#include "match/matchinternal.h"
#include "multi.h"

namespace {

// Makes one scene object; the texture name is copied because the creation may rewrite it.
int MakeObject(const char* mesh, const char* texture, float x, float y, float z, float rx, float ry, float rz,
               float scale) {
  char name[260];
  std::snprintf(name, sizeof name, "%s", texture);
  return CreateSceneObject(mesh, name, x, y, z, rx, ry, rz, scale);
}

void PrintStatic(int id, float x, float y, const char* text) {
  SpritePrintText(id, x, y, 0, text, 0);
  SpriteSetUnclickable(id);
}

// Stores where each mouse-driven mallet stands now as its anchor. A side under another control, or
// one whose object is missing, keeps its old anchor. Runs on a left button press and after every
// key release.
void AnchorMouseMallets() {
  for (int side = 0; side < 2; ++side) {
    if (g_nControl[side] != CONTROL_MOUSE) continue;
    if (const CSceneObject* mallet = MatchObject(g_nMalletObject[side])) g_vMalletAnchor[side] = mallet->m_vPosition;
  }
}

// VK_LEFT, VK_UP, VK_RIGHT and VK_DOWN are consecutive codes (0x25 to 0x28), so the range test
// takes exactly the four arrows.
bool IsSilverKey(DWORD key) { return key >= VK_LEFT && key <= VK_DOWN; }
// Virtual-key codes of letters equal their capitals, so Shift and Caps Lock make no difference
// here.
bool IsGoldKey(DWORD key) { return key == 'Z' || key == 'S' || key == 'C' || key == 'X'; }

// Mallet keys return before the camera switch even when their side is not on the keyboard, so they
// can never gain a second meaning there.
void KeyDown(DWORD key) {
  if (key == VK_ESCAPE) {
    SetScreen(SCREEN_STARTMENU);
    return;
  }
  if (IsSilverKey(key)) {
    if (g_nControl[0] == CONTROL_KEYBOARD) PressMalletKey(static_cast<int>(key), 0);
    return;
  }
  if (IsGoldKey(key)) {
    if (g_nControl[1] == CONTROL_KEYBOARD) PressMalletKey(static_cast<int>(key), 0);
    return;
  }
  switch (key) {
    case 'I':
      // The limit is tested before the step, so a height of 349.5 still moves to 350.5; K below
      // clamps after its step instead, and 0.5 ends at 0.
      if (g_vEye.y < 350.0f) g_vEye.y += 1.0f;
      break;
    case 'K':
      g_vEye.y -= 1.0f;
      if (g_vEye.y < 0.0f) g_vEye.y = 0.0f;
      break;
    case 'J':
      if (g_vEye.z > -400.0f) g_vEye.z -= 1.0f;
      break;
    case 'L':
      // From the starting -220 the steps end at -2, so this key does not carry the eye over the
      // table's centre at z 0.
      if (g_vEye.z < -2.0f) g_vEye.z += 1.0f;
      break;
    case 'O':
      if (g_vEye.y < 350.0f) ZoomCamera(0);
      break;
    case 'U':
      ZoomCamera(1);
      break;
    case 'P':
      // The same height and distance as in LoadMatchScene. The flag is cleared with them because z
      // -220 is the unflipped side.
      g_vEye.y = 102.0f;
      g_vEye.z = -220.0f;
      g_bViewFlipped = 0;
      break;
    case 'R':
      // The flag and the sign of z change together: -220 becomes 220, and a second press restores
      // both.
      g_bViewFlipped = !g_bViewFlipped;
      g_vEye.z = -g_vEye.z;
      break;
    default:
      break;
  }
}

void KeyUp(DWORD key) {
  if (IsSilverKey(key)) {
    if (g_nControl[0] == CONTROL_KEYBOARD) ReleaseMalletKey(static_cast<int>(key), 0);
  } else if (IsGoldKey(key)) {
    if (g_nControl[1] == CONTROL_KEYBOARD) ReleaseMalletKey(static_cast<int>(key), 0);
  } else if (key == 'H' && g_bSessionActive) {
    // Request 6 leaves as an object-position record with object number 6 - 4 = 2, the puck.
    SendMatchMessage(MATCH_REQ_PUCKPOS);
  }
  AnchorMouseMallets();  // any key's release
}

}  // namespace

void MatchInit() {
  StopSoundSlot(SOUND_CROWD);
  StopSoundSlot(SOUND_CHEER);
  StopSoundSlot(SOUND_HORNLONG);
  SetMessageHook(MatchMessage);
  SetFrameHook(MatchFrame);
  SetPaletteGreen();
  PrintStatic(ELEMENT_SILVER_LABEL, 243.0f, 10.0f, "Silver");
  PrintStatic(ELEMENT_SILVER_SCORE, 340.0f, 10.0f, "0");
  PrintStatic(ELEMENT_GOLD_LABEL, 400.0f, 10.0f, "Gold");
  PrintStatic(ELEMENT_GOLD_SCORE, 490.0f, 10.0f, "0");
  // Created with a placeholder and hidden, so that later code only has to set the text and show
  // it.
  SpritePrintText(ELEMENT_SHOT_CLOCK, 270.0f, 30.0f, 0, "0", 0);
  SpriteHide(ELEMENT_SHOT_CLOCK);
  SpritePrintText(ELEMENT_GOAL_TEXT, 400.0f, 60.0f, 0, "0", 0);
  SpriteHide(ELEMENT_GOAL_TEXT);
  g_nSpriteTexWidth = 105;
  g_nSpriteTexHeight = 56;
  SpriteCreateImage(ELEMENT_LOGO, 670.0f, 7.0f, 105.0f, 56.0f, "textures\\slogo.tga", MakeRect(0, 0, 105, 56), 256);
  SpriteSetUnclickable(ELEMENT_LOGO);
  SpritePrintText(ELEMENT_PEER_LEFT, 400.0f, 570.0f, 0, "OTHER PLAYER IS NO LONGER CONNECTED", 1);
  SpriteHide(ELEMENT_PEER_LEFT);
  ApplyMatchSettings();
  LoadMatchScene();
  ResetMatchTime();
  PlayMusicSlot(SOUND_CROWD, true);  // the crowd loops for the whole match
}

// Sets the camera, makes the objects and clears the match state before FaceOff starts play; the
// object indices kept here are what MatchObject later looks up.
void LoadMatchScene() {
  g_GameApp.SetSceneViewport(0);
  g_dwClearColor = 0x003E6FFA;
  ResetLights();
  g_fZoomStep = 1.0f;
  g_Options.m_bLowResTextures = 0;
  SceneSetupHookA(0);
  SceneSetupHookB(2);

  // 45 degrees, taken by the projection as the vertical angle.
  g_fFieldOfView = D3DX_PI / 4.0f;
  g_vLookAt = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  g_vEye = D3DXVECTOR3(0.0f, 102.0f, -220.0f);
  g_bViewFlipped = 0;
  D3DXMatrixLookAtLH(&g_GameApp.m_matView, &g_vEye, &g_vLookAt, &g_vUp);
  g_fFarPlane = 2000.0f;
  g_fDrawDistance = 2000.0f;
  // The far distance is repeated as a literal; change it together with g_fFarPlane.
  D3DXMatrixPerspectiveFovLH(&g_GameApp.m_matProjection, g_fFieldOfView, g_fAspect, 1.0f, 2000.0f);
  // Without a device the matrices are still computed and kept; only handing them over is skipped.
  if (IDirect3DDevice8* device = g_GameApp.m_pDevice) {
    device->SetTransform(D3DTS_VIEW, &g_GameApp.m_matView);
    device->SetTransform(D3DTS_PROJECTION, &g_GameApp.m_matProjection);
  }

  g_nTableObject = MakeObject("xdata\\table.x", "textures\\table.jpg", 0, 0, 0, 0, 0, 0, 1);
  g_nMalletObject[0] = MakeObject("xdata\\mallet.x", "textures\\mallet.jpg", 0, 0, 0, 0, 0, 0, 1);
  g_nMalletObject[1] = MakeObject("xdata\\mallet.x", "textures\\mallet2.jpg", 0, 0, 0, 0, 0, 0, 1);
  g_nPuckObject = MakeObject("xdata\\puck.x", "textures\\puck.jpg", 0, 7, 0, 0, 0, 0, 1);

  // Silver starts on the camera's side of the table, gold mirrored across the centre, the puck
  // between them.
  g_vMalletStart[0] = D3DXVECTOR3(0.0f, 7.0f, -100.0f);
  g_vMalletStart[1] = D3DXVECTOR3(0.0f, 7.0f, 100.0f);
  g_vPuckStart = D3DXVECTOR3(0.0f, 7.0f, 0.0f);
  std::memset(g_bMalletKey, 0, sizeof g_bMalletKey);
  g_nScore[0] = g_nScore[1] = 0;

  // MAX_SCENE_OBJECTS marks a slot without an object, which is how the slots stay when the
  // background is off.
  for (int& room : g_nRoomObject) room = MAX_SCENE_OBJECTS;
  if (g_Options.m_bShowBackground == 1) {
    const float pi = D3DX_PI;
    // The four walls share one mesh, each a further quarter turn about y and moved to the next
    // corner; floor and roof are turned about x instead.
    g_nRoomObject[0] = MakeObject("xdata\\squarebl.x", "textures\\sb1.jpg", -200, -200, 200, 0, 0, 0, 400);
    g_nRoomObject[1] = MakeObject("xdata\\squarebl.x", "textures\\sb2.jpg", 200, -200, 200, 0, pi / 2, 0, 400);
    g_nRoomObject[2] = MakeObject("xdata\\squarebl.x", "textures\\sb3.jpg", 200, -200, -200, 0, pi, 0, 400);
    g_nRoomObject[3] = MakeObject("xdata\\squarebl.x", "textures\\sb4.jpg", -200, -200, -200, 0, 3 * pi / 2, 0, 400);
    g_nRoomObject[4] = MakeObject("xdata\\squarebl.x", "textures\\sbfloor.jpg", -200, -200, -200, pi / 2, 0, 0, 400);
    g_nRoomObject[5] = MakeObject("xdata\\squarebl.x", "textures\\sbroof.jpg", -200, 200, 200, 3 * pi / 2, 0, 0, 400);
  }

  const float shadowScale[3] = {25.0f, 25.0f, 15.0f};
  for (int i = 0; i < 3; ++i) {
    // Turned a quarter about x like the floor, at height 5, just under the 7 of mallets and puck.
    g_nShadowObject[i] = MakeObject("xdata\\squarec.x", "textures\\sshadow.tga", 0, 5, 0, D3DX_PI / 2, 0, 0,
                                    shadowScale[i]);
    if (CSceneObject* shadow = MatchObject(g_nShadowObject[i])) shadow->m_bAlphaBlended = 1;
  }

  // Comes after the objects, start positions and zeroed scores are all in place.
  FaceOff();
  g_bScene3D = 1;
}

void MatchFrame(float dt) {
  // Advanced before the step, so StepMatch runs with this frame's time already counted.
  g_fMatchTime += dt;
  StepMatch(dt);
}

void MatchMessage(UINT code) {
  // The hook is given only the message code; this holds the key for key messages and the notice
  // code for WM_GAMENOTIFY.
  const DWORD param = g_dwLastParam;
  switch (code) {
    case WM_KEYDOWN:
      KeyDown(param);
      break;
    case WM_KEYUP:
      KeyUp(param);
      break;
    case WM_LBUTTONDOWN:
      AnchorMouseMallets();
      break;
    case WM_GAMENOTIFY:
      if (param == GAMENOTIFY_PEER_LEFT) {
        SpriteShowStatic(ELEMENT_PEER_LEFT);
        if (g_bSessionActive) CloseDirectPlay();  // the match goes on
      } else if (param == GAMENOTIFY_PEER_HIT) {
        // The host plays silver, so the hit reported to it is gold's, and the reverse for a guest;
        // each side gets its own sound.
        PlaySoundSlot(g_bIsHost ? SOUND_MALLET2 : SOUND_MALLET, false);
      }
      break;
    default:
      break;
  }
}
