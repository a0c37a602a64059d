// The application object: its construction during static initialisation, the one-time
// initialisation, the device check and the per-frame update.
#include "app/gameapp.h"

#include <cstdlib>
#include <new>

#include "appclock.h"
#include "audio/sound.h"
#include "multi.h"
#include "scene/camera.h"
#include "ui/fade.h"
#include "ui/screens.h"
#include "ui/text.h"

// No destructor is registered for the object: all clean-up runs through WM_CLOSE.
CGameApp g_GameApp;
D3DXVECTOR3 g_vLastLookAt;
D3DXVECTOR3 g_vLastEye;

namespace {
// The camera's starting place, set right after the application object is built.
const bool s_cameraPlaced = [] {
  g_vEye = D3DXVECTOR3(100.0f, 100.0f, 0.0f);
  g_vLookAt = D3DXVECTOR3(100.0f, 100.0f, 100.0f);
  g_vUp = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  return true;
}();
}  // namespace

CGameApp::CGameApp() {
  m_pszWindowCaption = "Vosterbrandle: Brisk Harbor Evening";
  m_bWantDepthBuffer = TRUE;
  m_nMeshesLoaded = 0;
  m_bMultiTextureCard = 0;
  m_nStencilBitsWanted = 0;
  m_bStencilAvailable = 0;
  m_DepthStencilFormat = D3DFMT_UNKNOWN;
  m_pShadowBuffer = nullptr;
  m_pShadowQuadVB = nullptr;

  // A failed allocation leaves its slot null.
  for (CD3DFile_Mesh*& mesh : m_apMeshes) {
    mesh = new (std::nothrow) CD3DFile_Mesh("CD3DFile_Mesh");
    if (mesh)
      for (int& count : mesh->m_anLodVertexCount) count = 0;
  }
  for (CTextureFont*& font : m_apFonts) font = new (std::nothrow) CTextureFont;
  for (CSprite*& sprite : m_apSprites) sprite = new (std::nothrow) CSprite;
  m_nCurrentCursor = 0;
  for (CSprite*& sprite : m_apCursorSprites) sprite = new (std::nothrow) CSprite;

  InitTextResources();
  LoadLanguage(ReadLanguageChoice());
  LoadGlobalTextArrays();

  InitSound();
  LoadSounds();

  m_nDrawCalls = 0;
  m_nTrianglesDrawn = 0;
  m_hPointerCursor = nullptr;
  m_hArrowCursor = nullptr;
}

HRESULT CGameApp::InitOnce() {
  std::srand(timeGetTime());
  for (CSceneObject& object : m_aObjects) object.m_bInUse = 0;
  // Plain memory: shutdown frees it without a destructor.
  if (void* memory = std::calloc(1, sizeof(CStencilShadowBuffer))) m_pShadowBuffer = new (memory) CStencilShadowBuffer;
  return S_OK;
}

HRESULT CGameApp::CheckDeviceCaps(const D3DCAPS8* caps, DWORD behavior, D3DFORMAT) {
  if ((behavior & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
      caps->VertexShaderVersion < D3DVS_VERSION(1, 0))
    return E_FAIL;
  return S_OK;
}

HRESULT CGameApp::Update() {
  float dt = m_fFrameDelta;
  if (m_DeviceCaps.DeviceType == D3DDEVTYPE_REF) dt = 0.05f;  // fixed step on the reference device
  g_fFrameFactor = dt / 0.04f;
  ApplyReceivedMatchMessages();  // the other computer's records, whole, before the step
  if (g_fFadeTime > 0.0f) UpdateFadeTimer();
  if (g_pfnFrameHook) g_pfnFrameHook(dt);
  return S_OK;
}

// The screens see the input first; every message then goes on to the framework's handler.
LRESULT CGameApp::HandleWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DispatchScreenInput(msg, wParam);
  return CD3DAppFramework::HandleWindowMessage(hWnd, msg, wParam, lParam);
}
