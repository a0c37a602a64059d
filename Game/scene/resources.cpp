// The resource-list loader: the two lists name every mesh and texture the match draws;
// each name is loaded into the next pool slot, with one whole frame drawn after it.
#include <cstring>

#include "app/gameapp.h"
#include "scene/mesh.h"
#include "scene/options_link.h"
#include "scene/scene.h"
#include "utils.h"

namespace {
constexpr int kMaxName = 259;

// After the last list of the load pass: the device copy of every loaded mesh, one frame
// after each, then loading is done.
void FinishLoading(CGameApp& app) {
  for (CD3DFile_Mesh* mesh : app.m_apMeshes) {
    if (mesh && mesh->ResetDeviceResources(app.m_pDevice) == S_OK) {
      Sleep(10);
      app.m_nLoadItemsDone += 1;
      app.StepFrame();
    }
  }
  app.m_bLoadingDone = 1;
}
}  // namespace

HRESULT LoadResourceList(const char* listFile, int countOnly) {
  CGameApp& app = g_GameApp;
  DWORD size = 0;
  HGLOBAL memory = LoadFileToGlobal(listFile, &size);
  const char* text = memory ? static_cast<const char*>(GlobalLock(memory)) : nullptr;
  if (!text) {
    if (memory) GlobalFree(memory);
    // The count pass has just read the same list: the load pass names it once.
    if (!countOnly) ReportUnreadableFile(listFile);
    // A list that cannot be read still counts as done, so that the loading that waits
    // for the last list ends.
    app.m_nListsPending -= 1;
    if (!countOnly && app.m_nListsPending <= 0) FinishLoading(app);
    return APPERR_MEDIA_MISSING;
  }
  const char* p = text;
  const char* end = text + size;
  bool cut = false;
  while (p < end && *p) {
    char name[kMaxName + 1];
    int n = 0;
    while (p < end && *p && *p != '\r') {
      // A longer name is kept to its first 259 characters.
      if (n < kMaxName) name[n++] = *p;
      ++p;
    }
    if (p >= end || !*p) {
      cut = n > 0;  // a last name without a carriage return is dropped
      break;
    }
    name[n] = '\0';
    if (countOnly) {
      app.m_nLoadItemsTotal += 2;
    } else if (app.m_nMeshesLoaded >= 0 && app.m_nMeshesLoaded < MAX_MESHES && app.m_apMeshes[app.m_nMeshesLoaded]) {
      CD3DFile_Mesh* slot = app.m_apMeshes[app.m_nMeshesLoaded];
      bool failed;
      if (n > 0 && name[n - 1] == 'x') {
        failed = FAILED(slot->LoadFromXFile(app.m_pDevice, name));
        if (failed) TraceTwoStrings(SceneText(74), name);
      } else {
        ApplyLowResTextureName(name);
        failed = slot->LoadTexturedQuad(app.m_pDevice, name) < 0;
        if (failed) TraceTwoStrings(SceneText(75), name);
      }
      if (!failed) {
        app.m_nMeshesLoaded += 1;
        Sleep(10);
        app.m_nLoadItemsDone += 1;
        app.StepFrame();
      }
    }
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
  }
  // A list that stops inside a name, or at a zero byte before its end, has lost its end.
  if (!countOnly && (cut || p < end)) ReportDamagedFile(listFile, static_cast<DWORD>(p - text));
  GlobalUnlock(memory);
  GlobalFree(memory);
  app.m_nListsPending -= 1;
  if (!countOnly && app.m_nListsPending <= 0) FinishLoading(app);
  return 0;
}
