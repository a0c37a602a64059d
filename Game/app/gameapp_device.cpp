// The game's four device-resource steps and its shutdown.
#include "app/gameapp.h"

#include <cstdlib>
#include <cstring>

#include "audio/sound.h"
#include "multi.h"
#include "scene/camera.h"
#include "scene/options_link.h"
#include "ui/fade.h"
#include "utils.h"

namespace {
// One vertex of the shadow pass's darkening quad.
struct ShadowQuadVertex {
  // rhw has to sit between the position and the colour: the device reads each vertex in the order
  // that D3DFVF_XYZRHW and D3DFVF_DIFFUSE prescribe.
  float x, y, z, rhw;
  DWORD colour;
};
constexpr DWORD kShadowQuadFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
const char* const kFontFiles[MAX_FONTS] = {"interface\\Font1E.tga", "interface\\Font1F.tga",
                                           "interface\\Font1G.tga"};

// Source kinds of a pool slot (CD3DFile_Mesh::m_nSourceKind).
constexpr DWORD kSourceXFile = 1;
constexpr DWORD kSourceTexturedQuad = 2;

// On a device that replaces another: the free step let go of everything the pool's loaded
// slots held, so each is read again from its file into the same slot. The scene objects,
// which name their meshes by slot, and the pictures that share a pool texture find them
// as before; the reset step then makes their device copies.
void ReloadMeshPool(CGameApp& app) {
  const int loaded = app.m_nMeshesLoaded;
  for (int i = 0; i < loaded && i < MAX_MESHES; ++i) {
    CD3DFile_Mesh* mesh = app.m_apMeshes[i];
    if (!mesh || mesh->GetD3DXMesh()) continue;
    char name[sizeof mesh->m_szName];
    std::memcpy(name, mesh->m_szName, sizeof name);
    bool failed = false;
    if (mesh->m_nSourceKind == kSourceXFile) {
      app.m_nMeshesLoaded = i;  // the .x loader builds the level buffers of this slot
      failed = FAILED(mesh->LoadFromXFile(app.m_pDevice, name));
      if (failed) TraceTwoStrings(SceneText(74), name);
    } else if (mesh->m_nSourceKind == kSourceTexturedQuad) {
      failed = mesh->LoadTexturedQuad(app.m_pDevice, name) < 0;
      if (failed) TraceTwoStrings(SceneText(75), name);
    }
  }
  app.m_nMeshesLoaded = loaded;
}
}  // namespace

HRESULT CGameApp::CreateDeviceResources() {
  for (int i = 0; i < MAX_FONTS; ++i)
    if (m_apFonts[i]) m_apFonts[i]->CreateDeviceResources(m_pDevice, &m_DeviceCaps, kFontFiles[i], i);
  ReloadMeshPool(*this);
  if (FAILED(m_pDevice->CreateVertexBuffer(4 * sizeof(ShadowQuadVertex), D3DUSAGE_WRITEONLY, kShadowQuadFVF,
                                           D3DPOOL_MANAGED, &m_pShadowQuadVB)))
    return E_FAIL;
  return S_OK;
}

HRESULT CGameApp::ResetDeviceResources() {
  for (CTextureFont* font : m_apFonts)
    if (font) font->ResetDeviceResources();
  // A sprite that held content on a device now replaced is made again as it was; every
  // other one takes its reset step, which builds its content again in the new buffer.
  for (CSprite* sprite : m_apSprites)
    if (sprite) sprite->Remake(m_pDevice, &m_DeviceCaps);
  for (CSprite* sprite : m_apCursorSprites)
    if (sprite) sprite->Remake(m_pDevice, &m_DeviceCaps);
  for (CD3DFile_Mesh* mesh : m_apMeshes)
    if (mesh) mesh->ResetDeviceResources(m_pDevice);
  LoadVertexShaders();

  if (m_pShadowQuadVB) {
    BYTE* data = nullptr;
    if (SUCCEEDED(m_pShadowQuadVB->Lock(0, 0, &data, 0)) && data) {
      const float w = static_cast<float>(m_BackBufferDesc.Width);
      const float h = static_cast<float>(m_BackBufferDesc.Height);
      const ShadowQuadVertex quad[4] = {{0.0f, h, 0.0f, 1.0f, 0x7F000000},
                                        {0.0f, 0.0f, 0.0f, 1.0f, 0x7F000000},
                                        {w, h, 0.0f, 1.0f, 0x7F000000},
                                        {w, 0.0f, 0.0f, 1.0f, 0x7F000000}};
      std::memcpy(data, quad, sizeof quad);
      m_pShadowQuadVB->Unlock();
    }
  }
  CreateFadeQuad();

  // Built once more here; the next frame sets them on the device.
  D3DXMatrixLookAtLH(&m_matView, &g_vEye, &g_vLookAt, &g_vUp);
  D3DXMatrixPerspectiveFovLH(&m_matProjection, g_fFieldOfView, g_fAspect, 1.0f, g_fFarPlane);
  ResetLights();

  m_pDevice->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  m_pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
  m_pDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  m_pDevice->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  m_pDevice->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  m_pDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  m_pDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  m_pDevice->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
  g_bReadPointerAgain = 1;
  return S_OK;
}

// Direct3D 8 refuses to reset a device while default-pool resources are still held, so whatever
// ResetDeviceResources rebuilds has to be let go here first.
HRESULT CGameApp::LoseDeviceResources() {
  DeleteVertexShaders();
  ReleaseFadeQuad();
  for (CSprite* sprite : m_apSprites)
    if (sprite) sprite->LoseDeviceResources();
  for (CSprite* sprite : m_apCursorSprites)
    if (sprite) sprite->LoseDeviceResources();
  for (CD3DFile_Mesh* mesh : m_apMeshes)
    if (mesh) mesh->LoseDeviceResources();
  for (CTextureFont* font : m_apFonts)
    if (font) font->LoseDeviceResources();
  return S_OK;
}

// The font, sprite and mesh objects themselves stay allocated and only give up their device data;
// Shutdown deletes them.
HRESULT CGameApp::FreeDeviceResources() {
  for (CTextureFont* font : m_apFonts)
    if (font) font->FreeDeviceResources();
  for (CSprite* sprite : m_apSprites)
    if (sprite) sprite->FreeDeviceResources();
  for (CSprite* sprite : m_apCursorSprites)
    if (sprite) sprite->FreeDeviceResources();
  for (CD3DFile_Mesh* mesh : m_apMeshes)
    if (mesh) mesh->FreeResources();
  if (m_pShadowQuadVB) {
    m_pShadowQuadVB->Release();
    m_pShadowQuadVB = nullptr;
  }
  FreePlanarShadowScratch();
  return S_OK;
}

// An open network session is closed before any of the pools are torn down.
HRESULT CGameApp::Shutdown() {
  if (g_bSessionActive) CloseDirectPlay();
  for (CTextureFont*& font : m_apFonts) {
    delete font;
    font = nullptr;
  }
  for (CSprite*& sprite : m_apSprites) {
    delete sprite;
    sprite = nullptr;
  }
  for (CSprite*& sprite : m_apCursorSprites) {
    delete sprite;
    sprite = nullptr;
  }
  for (CD3DFile_Mesh*& mesh : m_apMeshes) {
    delete mesh;
    mesh = nullptr;
  }
  // The scene objects are members of the application object, so only the interfaces they hold are
  // released.
  for (CSceneObject& object : m_aObjects) {
    if (object.m_pPlanarShadowVB) {
      object.m_pPlanarShadowVB->Release();
      object.m_pPlanarShadowVB = nullptr;
    }
    if (object.m_pAuxInterface) {
      object.m_pAuxInterface->Release();
      object.m_pAuxInterface = nullptr;
    }
  }
  // InitOnce placed this object in calloc memory, so it must go back through free; delete would
  // not match the allocation.
  std::free(m_pShadowBuffer);
  m_pShadowBuffer = nullptr;
  ShutdownSound();
  return S_OK;
}
