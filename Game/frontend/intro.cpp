// The intro: eleven falling letter blocks with a caption, then the title picture with its
// version text and music. The name lists are read here too.
#include "frontend/frontendint.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

// Two hooks installed by IntroInit drive the sequence and share g_nIntroPhase, 0 for the falling
// blocks and 1 for the title. IntroFrame ends a phase when its time runs out, IntroMessage on the
// release of a key or the left button, and both do so through NextIntroPhase. The camera must be
// built before the blocks are created, because their positions are offsets from g_vLookAt.
constexpr float PI = std::numbers::pi_v<float>;
constexpr int ELEMENT_VERSION = 1;
constexpr int ELEMENT_CAPTION = 3;
constexpr const char* BLOCK_TEXTURE = "textures\\blocktex.jpg";

// Entry i belongs with entry i of the g_fLogoStartRot arrays: one mesh serves several letters,
// told apart by their starting rotation.
const char* const kBlockMesh[LOGO_BLOCKS] = {
    "xdata\\bvoster.x", "xdata\\bvoster.x",  "xdata\\bvoster.x",  "xdata\\bvoster.x",
    "xdata\\bvoster.x", "xdata\\bbrandle.x", "xdata\\bbrandle.x", "xdata\\bbrandle.x",
    "xdata\\bbrandle.x", "xdata\\bvoster.x", "xdata\\bbrandle.x"};

// Cuts a whole file into lines at carriage returns and line feeds and stores each line,
// cut to width - 1 characters, in the next entry of the array.
int LoadNameList(const char* file, char* entries, int width, int capacity) {
  DWORD size = 0;
  HGLOBAL memory = LoadFileToGlobal(file, &size);
  if (!memory) {
    ReportUnreadableFile(file);
    return 0;
  }
  const char* text = static_cast<const char*>(GlobalLock(memory));
  if (!text) {
    GlobalFree(memory);
    return 0;
  }
  int count = 0;
  DWORD pos = 0;
  while (pos < size && count < capacity) {
    while (pos < size && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    DWORD start = pos;
    while (pos < size && text[pos] != '\r' && text[pos] != '\n' && text[pos] != '\0') ++pos;
    // Nothing is left but line ends, or a NUL opens the line. Without this stop a trailing newline
    // would add an empty name and a NUL would fill the remaining entries with empty ones.
    if (pos == start) break;
    DWORD length = pos - start;
    // With width 10, a line of 12 characters keeps its first 9; pos already stands at the line's
    // end, so the other 3 do not become a name of their own.
    if (length > static_cast<DWORD>(width - 1)) length = width - 1;
    char* entry = entries + count * width;
    std::memcpy(entry, text + start, length);
    entry[length] = '\0';
    ++count;
    // A NUL ends the list even when more bytes follow it.
    if (pos < size && text[pos] == '\0') break;
  }
  GlobalUnlock(memory);
  GlobalFree(memory);
  return 1;
}

void BuildCamera() {
  g_fFieldOfView = PI / 4;
  g_vLookAt = D3DXVECTOR3(-7, 0, 120);
  g_vEye = D3DXVECTOR3(0, 10, 0);
  D3DXMatrixLookAtLH(&g_GameApp.m_matView, &g_vEye, &g_vLookAt, &g_vUp);
  D3DXMatrixPerspectiveFovLH(&g_GameApp.m_matProjection, g_fFieldOfView, g_fAspect, 1.0f, g_fFarPlane);
  if (g_GameApp.m_pDevice) {
    g_GameApp.m_pDevice->SetTransform(D3DTS_VIEW, &g_GameApp.m_matView);
    g_GameApp.m_pDevice->SetTransform(D3DTS_PROJECTION, &g_GameApp.m_matProjection);
  }
}

// The count is also the next free slot, so a file that fails to load leaves its slot to the one
// after it.
void LoadLogoMeshes() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  int& loaded = g_GameApp.m_nMeshesLoaded;
  loaded = 0;
  for (const char* file : {"xdata\\bvoster.x", "xdata\\bbrandle.x"})
    if (SUCCEEDED(g_GameApp.m_apMeshes[loaded]->LoadFromXFile(device, file))) ++loaded;
  if (SUCCEEDED(g_GameApp.m_apMeshes[loaded]->LoadTexturedQuad(device, BLOCK_TEXTURE))) ++loaded;
  for (int i = 0; i < MAX_MESHES; ++i) g_GameApp.m_apMeshes[i]->ResetDeviceResources(device);
}

// Blocks stand 11 apart, with 13 on either side of block 5. With g_vLookAt.x at -7, block 4 is at
// -22, block 5 at -9 and block 6 at 4.
float BlockX(int i) {
  float offset = i < 5 ? -59.0f : (i == 5 ? -57.0f : -55.0f);
  return 11.0f * i + g_vLookAt.x + offset;
}

// Keys (by virtual-key code) and the left button (VK_LBUTTON) pressed since the title
// came up. The title moves on only on the release of a press it saw itself: a press made
// in the logo whose release comes after the logo's time-out has already been answered by
// the time-out, and would otherwise skip the title as well.
BYTE g_abTitlePressed[256];

// The mask keeps the result within the 256 entries of g_abTitlePressed.
int PressedKey(UINT code) {
  return code == WM_LBUTTONDOWN || code == WM_LBUTTONUP ? VK_LBUTTON : int(g_dwLastParam & 0xFF);
}

// The move on from the logo to the title, or from the title to the start menu.
void NextIntroPhase() {
  if (g_nIntroPhase != 0) {
    SetScreen(SCREEN_STARTMENU);
    return;
  }
  g_GameApp.FreeAllMeshes();
  SpriteHide(ELEMENT_CAPTION);
  g_bScene3D = 0;
  SpriteCreateBackground(0, "interface\\title.jpg");
  ShowVersionText();
  StopSoundSlot(SOUND_JINGLE);
  g_nMusicTempo = 150;
  PlayMusicSlot(SOUND_TITLE, false);
  PlaySoundSlot(SOUND_HORNLONG, 0);
  std::memset(g_abTitlePressed, 0, sizeof g_abTitlePressed);
  g_nIntroPhase += 1;
  // Undoes the smaller rectangle that IntroFrame sets for the caption's fade.
  ResetFadeQuadRect();
  StartFadeIn(0.0001f, 5);
}

}  // namespace

int g_nIntroPhase = 0;
float g_fIntroTime = 0.0f;
float g_fLogoSpinStep = 0.0f;
BYTE g_bIntroCaptionShown = 0;
float g_fTitleTimeLeft = 10.0f;
int g_nLogoBlockObject[LOGO_BLOCKS];
float g_fLogoBlockSpeed[LOGO_BLOCKS];
float g_fLogoBlockAccel[LOGO_BLOCKS];
float g_fLogoStartRotX[LOGO_BLOCKS] = {0, PI, 0, 0, PI / 2, 0, 0, 0, 0, PI / 2, 3 * PI / 2};
float g_fLogoStartRotY[LOGO_BLOCKS] = {0, 0, PI / 2, 3 * PI / 2, 0, PI / 2, PI, PI / 2, 0, 0, 0};
float g_fLogoStartRotZ[LOGO_BLOCKS] = {0, PI, 0, 0, PI, -PI / 2, 0, 0, 0, PI, PI};

char g_szPNames[NAME_LIST_ENTRIES][10];
char g_szRNames[NAME_LIST_ENTRIES][20];
char g_szHNames[NAME_LIST_ENTRIES][18];
char g_szJNames[NAME_LIST_ENTRIES][40];

int LoadNameLists() {
  if (!LoadNameList("level\\pNames.txt", &g_szPNames[0][0], 10, NAME_LIST_ENTRIES)) return 0;
  if (!LoadNameList("level\\rNames.txt", &g_szRNames[0][0], 20, NAME_LIST_ENTRIES)) return 0;
  if (!LoadNameList("level\\hNames.txt", &g_szHNames[0][0], 18, NAME_LIST_ENTRIES)) return 0;
  if (!LoadNameList("level\\jNames.txt", &g_szJNames[0][0], 40, NAME_LIST_ENTRIES)) return 0;
  return 1;
}

void FormatVersionText(const SYSTEMTIME& time, char* out, size_t size) {
  // The 5th of March 2004 gives "v05.03.2004".
  std::snprintf(out, size, "v%02d.%02d.%d", time.wDay, time.wMonth, time.wYear);
}

// The version is the local date of the program file's last write, looked up in the working
// directory; if the file cannot be opened or its time converted, no text is printed.
void ShowVersionText() {
  HANDLE file = CreateFileA("Tessgrim.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILETIME written{}, local{};
  SYSTEMTIME time{};
  BOOL ok = GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local) &&
            FileTimeToSystemTime(&local, &time);
  CloseHandle(file);
  if (!ok) return;
  char text[32];
  FormatVersionText(time, text, sizeof text);
  SpritePrintText(ELEMENT_VERSION, 668, 578, 1, text, 0);
}

void IntroInit() {
  LoadNameLists();
  g_nIntroPhase = 0;
  g_dwClearColor = 0;
  SetPaletteYellow();
  SetMessageHook(IntroMessage);
  SetFrameHook(IntroFrame);

  g_GameApp.SetSceneViewport(0);
  ResetLights();
  g_Options.m_bLowResTextures = 0;
  SceneSetupHookA(0);
  SceneSetupHookB(2);
  BuildCamera();
  LoadLogoMeshes();

  char texture[MAX_PATH];
  for (int i = 0; i < LOGO_BLOCKS; ++i) {
    std::snprintf(texture, sizeof texture, "%s", BLOCK_TEXTURE);
    float y = RandomBelow(10) + g_vLookAt.y + 50;
    g_nLogoBlockObject[i] = CreateSceneObject(kBlockMesh[i], texture, BlockX(i), y, g_vLookAt.z, g_fLogoStartRotX[i],
                                              g_fLogoStartRotY[i], g_fLogoStartRotZ[i], 0.1f);
  }
  for (int i = 0; i < LOGO_BLOCKS; ++i) {
    g_fLogoBlockAccel[i] = 0;
    g_fLogoBlockSpeed[i] = 0.1f;
  }
  g_bIntroCaptionShown = 0;

  // The caption is made now but kept hidden until IntroFrame shows it.
  SpritePrintText(ELEMENT_CAPTION, 320, 470, 0, GetText(411), 0);
  SpriteHide(ELEMENT_CAPTION);
  g_bScene3D = 1;
  PlayMusicSlot(SOUND_JINGLE, false);
}

void IntroFrame(float dt) {
  if (g_nIntroPhase != 0) {
    g_fTitleTimeLeft -= dt;
    if (g_fTitleTimeLeft <= 0) NextIntroPhase();
    return;
  }
  // Half a turn per unit of time, so the 6 units of spinning make about three whole turns and the
  // blocks stop close to their starting angles. Change the rate and the limit together.
  g_fLogoSpinStep = 2 * PI * 0.5f * dt;
  g_fIntroTime += dt;
  if (g_fIntroTime > 6) {
    g_fLogoSpinStep = 0;
    // The flag lets the fade start once; otherwise every later frame would start it again.
    if (!g_bIntroCaptionShown) {
      SpriteShowStatic(ELEMENT_CAPTION);
      SetFadeQuadRect(300, 400, 500, 500);
      StartFadeIn(0.0001f, 3);
      g_bIntroCaptionShown = 1;
    }
  }
  if (g_fIntroTime > 11.7f) {
    // The meshes have just been freed, so the blocks are not moved any more.
    NextIntroPhase();
    return;
  }
  for (int i = 0; i < LOGO_BLOCKS; ++i) {
    int index = g_nLogoBlockObject[i];
    if (index < 0 || index >= MAX_SCENE_OBJECTS) continue;  // the block's mesh did not load
    CSceneObject& block = g_GameApp.m_aObjects[index];
    if (g_fLogoSpinStep > 0) {
      // The acceleration itself grows each frame: from 0 and 0.1, the speed becomes 0.11, then
      // 0.13, then 0.16.
      g_fLogoBlockAccel[i] += 0.01f;
      g_fLogoBlockSpeed[i] += g_fLogoBlockAccel[i];
      block.m_vPosition.y -= g_fLogoBlockSpeed[i] * dt;
      if (block.m_vPosition.y < 0) {
        block.m_vPosition.y = 0;
        // A negative speed moves the block up: landing at 20 sends it back at -10, and the
        // restarted acceleration slowly turns it down again.
        g_fLogoBlockSpeed[i] *= -0.5f;
        g_fLogoBlockAccel[i] = 0.01f;
      }
    } else if (block.m_vPosition.y > 0) {
      // Once the spin has ended, a block still in the air sinks by a fixed step per frame until it
      // is at or just below 0.
      block.m_vPosition.y -= 0.1f;
    }
    block.m_vRotation[0] += g_fLogoSpinStep;
    block.m_vRotation[1] += g_fLogoSpinStep;
    block.m_bWorldValid = 0;
    block.m_bMoved = 1;
  }
}

void IntroMessage(UINT code) {
  if (code == WM_KEYDOWN || code == WM_LBUTTONDOWN) {
    if (g_nIntroPhase != 0) g_abTitlePressed[PressedKey(code)] = 1;
    return;
  }
  if (code != WM_KEYUP && code != WM_LBUTTONUP) return;
  // On the logo any release moves on, but the title needs a press recorded in its own phase.
  if (g_nIntroPhase != 0 && !g_abTitlePressed[PressedKey(code)]) return;
  NextIntroPhase();
}
