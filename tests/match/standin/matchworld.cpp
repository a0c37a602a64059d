// Recording stand-ins for the calls the match makes into the screens, the scene engine,
// the sound slots and the options, with the behaviour the match relies on: elements keep
// their text, position and flags; SetScreen frees every scene object and enters the match
// screen's init; scene objects take the lowest free record; the camera zoom undoes a move
// that leaves the height band.
#include "matchworld.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "match/match.h"
#include "match/matchcalls.h"
#include "app/gameapp.h"
#include "multi.h"

// Holds the world around the match in plain globals and file-local containers, so that a test can
// drive the match and then read back what it did. Calls from the match write into the element map
// and the lists of sounds, screens and random requests. The matchworld functions read those
// records and supply the inputs: queued random values, missing mesh names and the mouse. All of it
// outlives a single test, so Reset has to come before a new match is built. Control goes back into
// the match at one place, where SetScreen calls MatchInit.
CGameApp g_GameApp;
void CGameApp::SetSceneViewport(int) { g_fAspect = 800.0f / 600.0f; }

D3DXVECTOR3 g_vEye(100, 100, 0), g_vLookAt(100, 100, 100), g_vUp(0, 1, 0);
float g_fFieldOfView = 0.75f, g_fAspect = 0.75f, g_fFarPlane = 5000.0f, g_fDrawDistance = 300.0f;
DWORD g_dwClearColor = 0;
float g_fZoomStep = 10.0f;
void ResetLights() {}
GameOptions g_Options;
void SceneSetupHookA(int) {}
void SceneSetupHookB(int) {}

void DefaultMessageHook(UINT) {}
void DefaultFrameHook(float) {}
void DefaultRenderHook() {}
MessageHook g_pfnMessageHook = nullptr;
FrameHook g_pfnFrameHook = nullptr;
RenderHook g_pfnRenderHook = nullptr;
int g_nCurrentScreen = 0;
BYTE g_bScene3D = 0;
DWORD g_dwLastParam = 0;
int g_nMouseX = 0, g_nMouseY = 0;
int g_nSpriteTexWidth = 256, g_nSpriteTexHeight = 256;

namespace {

std::map<int, matchworld::Element> s_elements;
std::vector<matchworld::SoundCall> s_sounds;
std::vector<int> s_screens;
std::set<std::string> s_missingMeshes;
std::deque<int> s_random;
std::vector<int> s_randomCalls;
// The one rectangle behind MakeRect: the next call overwrites what an earlier pointer shows.
RECT s_rect;

// Inside 0 to 1999 this never returns null: the map makes an empty, hidden element at the first
// touch of an id.
matchworld::Element* Find(int id) {
  if (id < 0 || id >= 2000) return nullptr;
  return &s_elements[id];
}

}  // namespace

namespace matchworld {

void Reset() {
  s_elements.clear();
  s_sounds.clear();
  s_screens.clear();
  s_missingMeshes.clear();
  s_random.clear();
  s_randomCalls.clear();
  // Clearing the flag is enough to free a record, because CreateSceneObject zeroes it when it
  // takes it again.
  for (CSceneObject& object : g_GameApp.m_aObjects) object.m_bInUse = 0;
  g_GameApp.m_fFrameDelta = 0.04f;
  g_pfnMessageHook = nullptr;
  g_pfnFrameHook = nullptr;
  g_nCurrentScreen = 0;
  g_bScene3D = 0;
  g_nMouseX = g_nMouseY = 0;
  // Filled by position, so the values must follow the order of GameOptions' fields.
  g_Options = {1, 1, 1, 1, 0, 2, 100, 0, 0, 1, 1};
}

const Element& ElementAt(int id) { return s_elements[id]; }
const std::vector<SoundCall>& Sounds() { return s_sounds; }
void ClearSounds() { s_sounds.clear(); }
// Music counts as a play too: Play, Stop and Music on one slot give 2.
int CountPlays(int slot) {
  int count = 0;
  for (const SoundCall& call : s_sounds)
    if (call.kind != SoundCall::Stop && call.slot == slot) ++count;
  return count;
}
const std::vector<int>& Screens() { return s_screens; }
void SetMissingMesh(const std::string& name) { s_missingMeshes.insert(name); }
void QueueRandom(int value) { s_random.push_back(value); }
const std::vector<int>& RandomCalls() { return s_randomCalls; }
void SetMouse(int x, int y) {
  g_nMouseX = x;
  g_nMouseY = y;
}

}  // namespace matchworld

// The queued value is returned as it is, not reduced below n, so a test must queue values that fit
// the call. With 5 and 2 queued, three calls return 5, 2 and 0.
int RandomBelow(int n) {
  s_randomCalls.push_back(n);
  if (s_random.empty()) return 0;
  const int value = s_random.front();
  s_random.pop_front();
  return value;
}

// No network objects exist here: closing the session only ends it.
void CloseDirectPlay() { g_bSessionActive = 0; }

void SetMessageHook(MessageHook hook) { g_pfnMessageHook = hook ? hook : DefaultMessageHook; }
void SetFrameHook(FrameHook hook) { g_pfnFrameHook = hook ? hook : DefaultFrameHook; }

void SetScreen(int id) {
  s_screens.push_back(id);
  g_pfnMessageHook = DefaultMessageHook;
  g_pfnFrameHook = DefaultFrameHook;
  g_bScene3D = 0;
  s_elements.clear();
  for (CSceneObject& object : g_GameApp.m_aObjects) object.m_bInUse = 0;
  g_nCurrentScreen = id;
  // Comes last so that the hooks, elements and scene objects MatchInit sets up are not wiped by
  // the clearing above.
  if (id == SCREEN_MATCH) MatchInit();
}

void SpritePrintText(int id, float x, float y, int, const char* text, int align) {
  matchworld::Element* e = Find(id);
  if (!e) return;
  *e = {};
  e->text = text;
  // Texts are taken as 8 pixels a character for the alignment.
  const float width = 8.0f * static_cast<float>(std::strlen(text));
  // "GOLD" is 32 pixels wide, so at x = 400 it starts at 384 centred (1), 368 right-aligned (32)
  // and 400 otherwise.
  e->x = align == 1 ? x - width / 2 : align == 32 ? x - width : x;
  e->y = y;
  e->visible = e->clickable = true;
}
// The position stays, so a text of another length is off centre until SpriteCentreOnX runs after
// it.
void SpriteSetText(int id, const char* text) {
  if (matchworld::Element* e = Find(id)) e->text = text;
}
void SpriteCentreOnX(int id, float x) {
  if (matchworld::Element* e = Find(id)) e->x = x - 8.0f * static_cast<float>(e->text.size()) / 2;
}
void SpriteShowStatic(int id) {
  if (matchworld::Element* e = Find(id)) {
    e->visible = true;
    e->clickable = false;
  }
}
void SpriteHide(int id) {
  if (matchworld::Element* e = Find(id)) e->visible = e->clickable = false;
}
void SpriteSetUnclickable(int id) {
  if (matchworld::Element* e = Find(id)) e->clickable = false;
}
// The file name goes into the text field, where the image flag tells it from a printed text.
void SpriteCreateImage(int id, float x, float y, float, float, const char* file, RECT*, DWORD) {
  matchworld::Element* e = Find(id);
  if (!e) return;
  *e = {};
  e->text = file;
  e->x = x;
  e->y = y;
  e->visible = e->clickable = e->image = true;
}
RECT* MakeRect(float x1, float y1, float x2, float y2) {
  // RECT runs left, top, right, bottom, so y2 becomes the top and y1 the bottom: MakeRect(0, 64,
  // 128, 32) gives top 32 and bottom 64.
  s_rect = {static_cast<LONG>(x1), static_cast<LONG>(y2), static_cast<LONG>(x2), static_cast<LONG>(y1)};
  return &s_rect;
}
void SetPaletteGreen() {}

// MAX_SCENE_OBJECTS means failure, for a missing mesh or a full table. It is one past the last
// record, so a caller must check it before indexing.
int CreateSceneObject(const char* meshName, char* textureName, float x, float y, float z, float rx, float ry,
                      float rz, float scale) {
  if (s_missingMeshes.count(meshName)) return MAX_SCENE_OBJECTS;
  for (int i = 0; i < MAX_SCENE_OBJECTS; ++i) {
    CSceneObject& o = g_GameApp.m_aObjects[i];
    if (o.m_bInUse) continue;
    // Drops what the record's last user left, such as the alpha-blend flag, which is not set
    // below.
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    o.m_bInUse = 1;
    o.m_vPosition = D3DXVECTOR3(x, y, z);
    o.m_vRotation[0] = rx;
    o.m_vRotation[1] = ry;
    o.m_vRotation[2] = rz;
    o.m_vScale = D3DXVECTOR3(scale, scale, scale);
    std::snprintf(o.m_szMeshName, sizeof o.m_szMeshName, "%s", meshName);
    std::snprintf(o.m_szTextureName, sizeof o.m_szTextureName, "%s", textureName);
    o.m_bWorldValid = 1;
    return i;
  }
  return MAX_SCENE_OBJECTS;
}

float AngleBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  // acos of the dot product of the two normalised vectors, not clamped.
  const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  const float dot = (a.x / la) * (b.x / lb) + (a.y / la) * (b.y / lb) + (a.z / la) * (b.z / lb);
  return std::acos(dot);
}

float PointDistance(float x1, float y1, float z1, float x2, float y2, float z2) {
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void ZoomCamera(int toward) {
  const D3DXVECTOR3 eye = g_vEye, at = g_vLookAt;
  D3DXVECTOR3 d = g_vEye - g_vLookAt;
  d *= 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (toward)
    g_vEye -= d * g_fZoomStep;
  else
    g_vEye += d * g_fZoomStep;
  const float h = std::fabs(g_vEye.y - g_vLookAt.y);
  // Tests the height difference, not the distance. An eye 15 straight above the look-at point with
  // a step of 10 would come to 5, so it stays at 15 and does not stop at 10. The negated form also
  // undoes a move whose height is not a number, as when eye and look-at point coincide.
  if (!(h >= 10.0f && h <= 2000.0f)) {
    g_vEye = eye;
    g_vLookAt = at;
  }
}

void PlayMusicSlot(int slot, bool bLoop) { s_sounds.push_back({matchworld::SoundCall::Music, slot, bLoop}); }
void PlaySoundSlot(int slot, bool bAgain) { s_sounds.push_back({matchworld::SoundCall::Play, slot, bAgain}); }
// Reports 1 whether or not the slot was playing.
int StopSoundSlot(int slot) {
  s_sounds.push_back({matchworld::SoundCall::Stop, slot, false});
  return 1;
}
