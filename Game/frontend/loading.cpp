// The loading screen: a picture, a 2-second wait, then both resource lists counted and
// loaded on the main thread with one nested frame per item, a progress line, and a short
// pause before the match-details screen of the chosen game.
#include "frontend/frontendint.h"

#include <cstdio>

float g_fLoadingWait = 0.0f;
float g_fLoadingCountdown = 10.0f;
BYTE g_bLoadingFinished = 0;
int g_nLoaderBusy = 0;
BYTE g_bUseLoaderThread = 0;
HANDLE g_hLoaderThread = nullptr;
DWORD g_dwLoaderThreadId = 0;

namespace {

constexpr int ELEMENT_PROGRESS = 1;
constexpr int ELEMENT_WAIT = 2;
constexpr const char* MESH_LIST = "level\\e_mesh.txt";
constexpr const char* TEXTURE_LIST = "level\\e_tex.txt";
constexpr size_t PROGRESS_BUFFER = 200;

// A list that could not be read leaves the loader's pending count above zero, so the
// device copies were not made and the done flag is not set: finish both here so that
// the screen goes on.
void FinishIncompleteLoad() {
  if (g_GameApp.m_bLoadingDone) return;
  g_GameApp.m_nListsPending = 0;
  for (int i = 0; i < MAX_MESHES; ++i) {
    if (g_GameApp.m_apMeshes[i]->ResetDeviceResources(g_GameApp.m_pDevice) == S_OK) {
      ++g_GameApp.m_nLoadItemsDone;
      g_GameApp.StepFrame();
    }
  }
  g_GameApp.m_bLoadingDone = 1;
}

}  // namespace

int LoadingPercent(int done, int total) {
  if (total <= 0) return 100;  // lists that name nothing
  int percent = static_cast<int>(done / (total / 100.0f));
  if (percent >= 99) percent = 100;
  if (percent < 0) percent = 0;
  return percent;
}

void FormatProgressLine(int percent, char* out, size_t size) {
  if (size == 0) return;
  // The format comes from the language file: only "%d" and "%%" are taken as
  // conversions, any other '%' stands for itself, and the line never leaves the buffer.
  const char* format = GetText(293);
  char number[16];
  std::snprintf(number, sizeof number, "%d", percent);
  size_t length = 0;
  bool numberUsed = false;
  auto put = [&](char c) {
    if (length + 1 < size) out[length++] = c;
  };
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else if (p[0] == '%' && p[1] == 'd' && !numberUsed) {
      for (const char* n = number; *n; ++n) put(*n);
      numberUsed = true;
      ++p;
    } else {
      put(*p);
    }
  }
  for (int i = 0; i < percent && length + 1 < size; ++i) out[length++] = '.';
  out[length] = '\0';
}

void LoadingInit() {
  g_bLoadingFinished = 0;
  ShowPicture("interface\\loading.jpg");
  SetPaletteWhite();
  SpritePrintTextPlain(ELEMENT_PROGRESS, 15, 520, 0, GetText(292), 0);
  SpriteDisable(ELEMENT_PROGRESS);
  SpritePrintTextPlain(ELEMENT_WAIT, 315, 490, 0, GetText(404), 0);
  SpriteDisable(ELEMENT_WAIT);
  g_GameApp.m_apCursorSprites[0]->m_bVisible = 0;
  g_bScreenReady = 1;
  SetMessageHook(LoadingMessage);
  SetFrameHook(LoadingFrame);
}

void LoadingMessage(UINT) {}

void LoadingFrame(float dt) {
  g_fLoadingWait += dt;
  if (g_fLoadingWait < 2.0f) return;
  SetFrameHook(nullptr);
  g_GameApp.m_nLoadItemsTotal = 0;
  g_GameApp.m_nListsPending = 2;
  LoadResourceList(MESH_LIST, 1);
  LoadResourceList(TEXTURE_LIST, 1);
  g_GameApp.m_nListsPending = 2;
  // The main-thread load, the only one there is.
  g_GameApp.m_bLoaderGo = 1;
  g_nLoaderBusy += 1;
  g_GameApp.m_bLoadingDone = 0;
  g_GameApp.m_nLoadItemsDone = 0;
  SetFrameHook(LoadingProgressFrame);
  LoaderThreadProc(nullptr);
}

DWORD WINAPI LoaderThreadProc(LPVOID) {
  // On the main thread the go flag is already set; nothing else would ever set it.
  g_GameApp.m_nMeshesLoaded = 0;
  LoadResourceList(MESH_LIST, 0);
  LoadResourceList(TEXTURE_LIST, 0);
  FinishIncompleteLoad();
  g_nLoaderBusy -= 1;
  return 0;
}

void LoadingProgressFrame(float) {
  int percent = LoadingPercent(g_GameApp.m_nLoadItemsDone, g_GameApp.m_nLoadItemsTotal);
  char line[PROGRESS_BUFFER];
  FormatProgressLine(percent, line, sizeof line);
  SpriteSetText(ELEMENT_PROGRESS, line);
  SpriteDisable(ELEMENT_PROGRESS);
  if (!g_GameApp.m_bLoadingDone || g_bLoadingFinished) return;
  g_fLoadingCountdown -= 0.5f * g_fFrameFactor;
  g_GameApp.m_apCursorSprites[0]->m_bVisible = 1;
  if (g_nLoaderBusy == 0 && g_fLoadingCountdown <= 0) {
    if (g_hLoaderThread) {
      CloseHandle(g_hLoaderThread);
      g_hLoaderThread = nullptr;
    }
    SetScreen(g_bTwoComputers ? SCREEN_NETMATCHDETAILS : SCREEN_MATCHDETAILS);
    g_bLoadingFinished = 1;
  }
}

void StartLoaderThread() {
  // No worker-thread variant is offered: every load draws its nested frames, which only
  // the main thread may do, so the flag that would lead here stays off.
}

void DisableLoaderThread() { g_bUseLoaderThread = 0; }
