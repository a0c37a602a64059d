// The mesh class and the mesh pool.
#include "scene/mesh.h"

#include <cstring>

#include "app/gameapp.h"
#include "scene/imagetex.h"
#include "scene/options_link.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "utils.h"

namespace {
// Copies a name into a fixed buffer, cut to fit.
void CopyName(char* out, size_t size, const char* name) {
  // A null name is taken as empty. With a 32-byte buffer, a 40-character name keeps its first 31
  // characters and the terminator goes to out[31]. The size must be at least 1, because size - 1
  // is unsigned and would wrap at 0.
  const size_t n = name ? std::strlen(name) : 0;
  const size_t kept = n < size - 1 ? n : size - 1;
  if (kept) std::memcpy(out, name, kept);
  out[kept] = '\0';
}
}  // namespace

void* AllocLockedGlobal(SIZE_T bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
  if (!memory) return nullptr;
  void* pointer = GlobalLock(memory);
  // The caller sees only null when locking fails and has no handle to free, so the block is given
  // back here.
  if (!pointer) GlobalFree(memory);
  return pointer;
}

// Null is accepted, so FreeLodArrays can pass its level pointers without testing them.
void FreeLockedGlobal(void* pointer) {
  if (!pointer) return;
  // Fixed global memory: the block's handle is its address.
  GlobalUnlock(pointer);
  GlobalFree(pointer);
}

CD3DFile_Mesh::CD3DFile_Mesh(const char* name) {
  CopyName(m_szName, sizeof m_szName, name);
  // These pointers must be null before the first load: LoadMeshFile and FreeResources release
  // whatever they find that is not null.
  m_pSystemMesh = nullptr;
  m_pDeviceMesh = nullptr;
  m_pMaterialList = nullptr;
  m_ppTextures = nullptr;
  for (int l = 0; l < MESH_LOD_LEVELS; ++l) {
    m_pLodVertices[l] = nullptr;
    m_pLodIndices[l] = nullptr;
    m_pLodVB[l] = nullptr;
    m_pLodIB[l] = nullptr;
  }
  m_nMaterialCount = 0;
  m_bTexPadded = 0;
  m_bUserFlag = 0;
  m_bHasLodBuffers = 0;
  m_bApplyMaterials = 1;
  // The counts and the image-texture fields are the caller's (the pool clears the
  // vertex counts); they start defined here all the same.
  for (int l = 0; l < MESH_LOD_LEVELS; ++l) m_nLodIndexCount[l] = 0;
  m_nImageTexWidth = m_nImageTexHeight = 0;
  m_nImageTexLevels = 1;
  m_ImageTexFormat = D3DFMT_UNKNOWN;
  m_fTexScaleU = m_fTexScaleV = 1.0f;
  m_nSourceKind = 0;
  m_vExtentMin = m_vExtentMax = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// FreeResources nulls what it releases, so a mesh already emptied by FreeAllMeshes can be
// destroyed without a second release.
CD3DFile_Mesh::~CD3DFile_Mesh() { FreeResources(); }

// The shared first step of the loaders. Nothing held is released until the new mesh has loaded, so
// on failure the old mesh, textures and name stay as they were. On success the caller owns the
// buffer in *materials and has to release it.
HRESULT CD3DFile_Mesh::LoadMeshFile(IDirect3DDevice8* device, const char* path, const char* name, DWORD kind,
                                    LPD3DXBUFFER* materials) {
  *materials = nullptr;
  DWORD count = 0;
  ID3DXMesh* mesh = nullptr;
  const HRESULT hr = D3DXLoadMeshFromX(path, D3DXMESH_SYSTEMMEM, device, nullptr, materials, &count, &mesh);
  if (FAILED(hr)) {
    ReportUtilityFileFault(path, hr);
    return hr;
  }
  // A slot loaded again lets go of what it held before.
  if (m_pSystemMesh) m_pSystemMesh->Release();
  // The loop is bounded by the old material count, so it has to run before m_nMaterialCount takes
  // the new one.
  for (DWORD i = 0; m_ppTextures && i < m_nMaterialCount; ++i)
    if (m_ppTextures[i]) m_ppTextures[i]->Release();
  delete[] m_ppTextures;
  delete[] m_pMaterialList;
  m_ppTextures = nullptr;
  m_pMaterialList = nullptr;
  m_pSystemMesh = mesh;
  m_nMaterialCount = count;
  m_nSourceKind = kind;
  CopyName(m_szName, sizeof m_szName, name);
  // One material is kept however many the file lists: a file with three ends with a count of 1 and
  // arrays of one entry, which the rest of the class relies on.
  if (m_nMaterialCount > 1) m_nMaterialCount = 1;
  if (*materials && m_nMaterialCount != 0) {
    const D3DXMATERIAL* first = static_cast<const D3DXMATERIAL*>((*materials)->GetBufferPointer());
    m_pMaterialList = new D3DMATERIAL8[1];
    m_pMaterialList[0] = first->MatD3D;
    // The .x material format carries no ambient colour. Without this copy, ambient light would add
    // nothing to the mesh.
    m_pMaterialList[0].Ambient = m_pMaterialList[0].Diffuse;
    m_ppTextures = new IDirect3DTexture8*[1];
    // The texture entry starts empty; the calling loader fills it if it has an image.
    m_ppTextures[0] = nullptr;
  } else {
    // Without a material both arrays stay null. Callers test m_ppTextures for this before they
    // touch entry 0.
    m_nMaterialCount = 0;
  }
  return S_OK;
}

// Reads the file twice: the utility library fills m_pSystemMesh, then ParseTextX reads it again by
// name. The level buffers are built last, through the pool index and not through this object.
HRESULT CD3DFile_Mesh::LoadFromXFile(IDirect3DDevice8* device, const char* file) {
  m_bHasLodBuffers = 0;
  char path[MAX_PATH];
  ResolveMediaFile(path, file);
  char name[sizeof m_szName];
  CopyName(name, sizeof name, file);
  LPD3DXBUFFER materials = nullptr;
  const HRESULT hr = LoadMeshFile(device, path, name, 1, &materials);
  if (FAILED(hr)) return hr;
  if (materials) materials->Release();
  ParseTextX(name);
  // The counter is read but not raised here. This object must already stand in the pool at that
  // index, or the builds below would work on another mesh.
  const int slot = g_GameApp.m_nMeshesLoaded;
  // The levels are built in the order 0, 2, 1: detail code 0 selects level 2 and code 1 selects
  // level 1. m_bHasLodBuffers is already 1 when level 1 is built.
  BuildMeshLodBuffers(slot, 1, 0);
  BuildMeshDetailBuffers(slot, 0);
  m_bHasLodBuffers = 1;
  BuildMeshDetailBuffers(slot, 1);
  m_bHasLodBuffers = 1;
  return 0;
}

// The mesh is stored under the image's name and not under dummy.x, so FindMesh finds the quad by
// its image. A result of 0 means that the quad exists; its texture may still be null.
HRESULT CD3DFile_Mesh::LoadTexturedQuad(IDirect3DDevice8* device, const char* imageFile) {
  char path[MAX_PATH];
  ResolveMediaFile(path, "xdata\\dummy.x");
  char name[sizeof m_szName];
  CopyName(name, sizeof name, imageFile);
  LPD3DXBUFFER materials = nullptr;
  const HRESULT hr = LoadMeshFile(device, path, name, 2, &materials);
  if (FAILED(hr)) return hr;
  if (m_ppTextures && imageFile) {
    // Our own reader comes first and gets the name unresolved; the utility library is tried only
    // after it fails, with the path from ResolveMediaFile.
    if (LoadImageTexture(device, name) != 0) {
      // LoadImageTexture copies its fields even on failure, so a padded mark left by the failed
      // try is cleared before the fall-back.
      m_bTexPadded = 0;
      m_ppTextures[0] = nullptr;
      char texturePath[MAX_PATH];
      ResolveMediaFile(texturePath, name);
      const HRESULT textureResult = D3DXCreateTextureFromFileA(device, texturePath, &m_ppTextures[0]);
      if (FAILED(textureResult)) {
        m_ppTextures[0] = nullptr;
        // Neither reader could read it: the quad stays, untextured, and the file is named.
        ReportUtilityFileFault(texturePath, textureResult);
      }
    }
  }
  if (materials) materials->Release();
  return m_ppTextures ? 0 : -1;
}

int CD3DFile_Mesh::LoadImageTexture(IDirect3DDevice8* device, const char* file) {
  if (!m_ppTextures) return 1;
  // The old texture goes first, since the entry is overwritten below whether or not the load
  // succeeds.
  if (m_ppTextures[0]) {
    m_ppTextures[0]->Release();
    m_ppTextures[0] = nullptr;
  }
  ImageTextureInfo info;
  const int result = LoadImageTextureFile(device, file, info);
  m_ppTextures[0] = info.pTexture;
  m_bTexPadded = info.bTexPadded;
  m_nImageTexWidth = info.nWidth;
  m_nImageTexHeight = info.nHeight;
  m_nImageTexLevels = info.nLevels;
  m_ImageTexFormat = info.Format;
  // For a 640 x 480 image in a 1024 x 512 texture the factors are 640 / 1024 = 0.625 and 480 / 512
  // = 0.9375.
  m_fTexScaleU = info.fScaleU;
  m_fTexScaleV = info.fScaleV;
  return result;
}

// Makes the device copy from the system-memory mesh. The draw and apply methods return E_FAIL
// until this has succeeded.
HRESULT CD3DFile_Mesh::ResetDeviceResources(IDirect3DDevice8* device) {
  if (!device || !m_pSystemMesh) return E_FAIL;
  // A device copy left from before (no lose step in between) is replaced, not leaked.
  LoseDeviceResources();
  if (FAILED(m_pSystemMesh->CloneMeshFVF(0, m_pSystemMesh->GetFVF(), device, &m_pDeviceMesh))) {
    m_pDeviceMesh = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// Call this before a device reset: the copy is cloned with options 0, which places it in the
// default pool, and Direct3D 8 refuses a reset while such resources exist. The system mesh stays,
// so ResetDeviceResources can make the copy again.
HRESULT CD3DFile_Mesh::LoseDeviceResources() {
  if (m_pDeviceMesh) m_pDeviceMesh->Release();
  m_pDeviceMesh = nullptr;
  return S_OK;
}

// Each pointer is nulled after its release, so a repeated call does nothing. The vertex and index
// counts keep their values; the null pointers tell that a level is gone.
void CD3DFile_Mesh::FreeLodArrays() {
  for (int l = 0; l < MESH_LOD_LEVELS; ++l) {
    FreeLockedGlobal(m_pLodVertices[l]);
    m_pLodVertices[l] = nullptr;
    FreeLockedGlobal(m_pLodIndices[l]);
    m_pLodIndices[l] = nullptr;
    if (m_pLodVB[l]) m_pLodVB[l]->Release();
    m_pLodVB[l] = nullptr;
    if (m_pLodIB[l]) m_pLodIB[l]->Release();
    m_pLodIB[l] = nullptr;
  }
}

HRESULT CD3DFile_Mesh::FreeResources() {
  LoseDeviceResources();
  // The textures are released while m_nMaterialCount still bounds the array; the count is zeroed
  // only at the end.
  for (DWORD i = 0; m_ppTextures && i < m_nMaterialCount; ++i) {
    if (m_ppTextures[i]) m_ppTextures[i]->Release();
    m_ppTextures[i] = nullptr;
  }
  delete[] m_ppTextures;
  m_ppTextures = nullptr;
  delete[] m_pMaterialList;
  m_pMaterialList = nullptr;
  if (m_pSystemMesh) m_pSystemMesh->Release();
  m_pSystemMesh = nullptr;
  FreeLodArrays();
  m_nMaterialCount = 0;
  return S_OK;
}

HRESULT CD3DFile_Mesh::ApplyTextureOf(IDirect3DDevice8* device, const CD3DFile_Mesh* source) {
  if (!m_pDeviceMesh || !device) return E_FAIL;
  // A null source, or one without a texture array, gives a null texture, which unbinds stage 0 so
  // that the last texture does not show on this mesh.
  IDirect3DTexture8* texture = source && source->m_ppTextures ? source->m_ppTextures[0] : nullptr;
  device->SetTexture(0, texture);
  return S_OK;
}

HRESULT CD3DFile_Mesh::ApplyMaterial(IDirect3DDevice8* device) {
  if (!m_pDeviceMesh || !device) return E_FAIL;
  // A mesh file without materials has no material to set.
  if (m_pMaterialList) device->SetMaterial(m_pMaterialList);
  return S_OK;
}

// Sets no state of its own; the subset is drawn with the material and texture bound before, for
// instance by ApplyMaterial and ApplyTextureOf.
HRESULT CD3DFile_Mesh::DrawFirstSubset() {
  if (!m_pDeviceMesh) return E_FAIL;
  return m_pDeviceMesh->DrawSubset(0);
}

HRESULT CD3DFile_Mesh::DrawWithOwnTexture(IDirect3DDevice8* device) {
  if (!m_pDeviceMesh || !device) return E_FAIL;
  if (m_pMaterialList) device->SetMaterial(m_pMaterialList);
  device->SetTexture(0, m_ppTextures ? m_ppTextures[0] : nullptr);
  return m_pDeviceMesh->DrawSubset(0);
}

HRESULT CD3DFile_Mesh::DrawAllSubsets(IDirect3DDevice8* device) {
  if (!m_pDeviceMesh || !device) return E_FAIL;
  for (int pass = 0; pass < 2; ++pass)
    for (DWORD i = 0; i < m_nMaterialCount; ++i) {
      const bool opaque = !m_pMaterialList || m_pMaterialList[i].Diffuse.a >= 1.0f;
      // Blended surfaces need the opaque ones behind them drawn first. With alpha 0.5 opaque is
      // false, so pass 0 skips the subset and pass 1 draws it.
      if (opaque != (pass == 0)) continue;
      if (m_bApplyMaterials && m_pMaterialList) {
        device->SetMaterial(&m_pMaterialList[i]);
        device->SetTexture(0, m_ppTextures ? m_ppTextures[i] : nullptr);
      }
      m_pDeviceMesh->DrawSubset(i);
    }
  return S_OK;
}

HRESULT CD3DFile_Mesh::DrawWithTextureOf(IDirect3DDevice8* device, const CD3DFile_Mesh* source) {
  if (!m_pDeviceMesh || !device) return E_FAIL;
  if (m_pMaterialList) device->SetMaterial(m_pMaterialList);
  device->SetTexture(0, source && source->m_ppTextures ? source->m_ppTextures[0] : nullptr);
  return m_pDeviceMesh->DrawSubset(0);
}

HRESULT CD3DFile_Mesh::LoadWithFileTexture(IDirect3DDevice8* device, const char* file) {
  char path[MAX_PATH];
  ResolveMediaFile(path, file);
  LPD3DXBUFFER materials = nullptr;
  const HRESULT hr = LoadMeshFile(device, path, file, 0, &materials);
  if (FAILED(hr)) return hr;
  if (materials && m_ppTextures) {
    const D3DXMATERIAL* first = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    // The file name points into the materials buffer, so that buffer is released only after the
    // texture has been loaded.
    if (first->pTextureFilename && first->pTextureFilename[0]) {
      char texturePath[MAX_PATH];
      ResolveMediaFile(texturePath, first->pTextureFilename);
      const HRESULT textureResult = D3DXCreateTextureFromFileA(device, texturePath, &m_ppTextures[0]);
      if (FAILED(textureResult)) {
        m_ppTextures[0] = nullptr;
        ReportUtilityFileFault(texturePath, textureResult);
      }
    }
  }
  if (materials) materials->Release();
  return S_OK;
}

// The old texture is released before the new file is tried, so a failed load leaves the mesh
// untextured.
HRESULT CD3DFile_Mesh::ReplaceTexture(IDirect3DDevice8* device, const char* imageFile) {
  if (!m_ppTextures) return E_FAIL;
  for (DWORD i = 0; i < m_nMaterialCount; ++i) {
    if (m_ppTextures[i]) m_ppTextures[i]->Release();
    m_ppTextures[i] = nullptr;
  }
  char texturePath[MAX_PATH];
  ResolveMediaFile(texturePath, imageFile);
  m_bTexPadded = 0;
  const HRESULT hr = D3DXCreateTextureFromFileA(device, texturePath, &m_ppTextures[0]);
  if (FAILED(hr)) {
    m_ppTextures[0] = nullptr;
    ReportUtilityFileFault(texturePath, hr);
  }
  return hr;
}

HRESULT CD3DFile_Mesh::ChangeVertexFormat(IDirect3DDevice8* device, DWORD fvf) {
  if (!m_pSystemMesh) return E_FAIL;
  ID3DXMesh* system = nullptr;
  HRESULT hr = m_pSystemMesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, fvf, device, &system);
  if (FAILED(hr)) return hr;
  m_pSystemMesh->Release();
  m_pSystemMesh = system;
  // Cloning into a format that adds normals does not fill them in, so they are computed from the
  // faces. Normals that were already there are replaced too.
  if (fvf & D3DFVF_NORMAL) D3DXComputeNormals(m_pSystemMesh, nullptr);
  if (m_pDeviceMesh) {
    ID3DXMesh* copy = nullptr;
    hr = m_pSystemMesh->CloneMeshFVF(0, fvf, device, &copy);
    if (FAILED(hr)) return hr;
    m_pDeviceMesh->Release();
    m_pDeviceMesh = copy;
    if (fvf & D3DFVF_NORMAL) D3DXComputeNormals(m_pDeviceMesh, nullptr);
  }
  return S_OK;
}

// An empty slot also gives null, so callers have to test the result even for an index in range.
CD3DFile_Mesh* GetMesh(int index) {
  if (index < 0 || index >= MAX_MESHES) return nullptr;
  return g_GameApp.m_apMeshes[index];
}

namespace {
// The low-resolution rule: textures\... becomes texture2\... (the eighth character).
void ApplyLowResRule(char* name) {
  // Only the "tex" prefix and the length are tested. Applying the rule twice changes nothing more,
  // because the eighth character is then already '2'; names such as xdata\puck.x pass untouched.
  if (name && SceneOptions().m_bLowResTextures == 1 && std::strlen(name) >= 8 && std::strncmp(name, "tex", 3) == 0)
    name[7] = '2';
}
}  // namespace

void ApplyLowResTextureName(char* name) { ApplyLowResRule(name); }

// The low-resolution rule is written into the caller's buffer, so name must be writable and may
// come back changed. The comparison is case-sensitive and works on the changed name.
int FindMesh(char* name) {
  if (!name) return MAX_MESHES;
  ApplyLowResRule(name);
  for (int i = 0; i < MAX_MESHES; ++i) {
    const CD3DFile_Mesh* mesh = g_GameApp.m_apMeshes[i];
    if (mesh && std::strcmp(mesh->m_szName, name) == 0) return i;
  }
  return MAX_MESHES;
}

// Only the resources go; the mesh objects stay in their slots, and with the counter at 0 the next
// load starts again at slot 0.
void CGameApp::FreeAllMeshes() {
  for (CD3DFile_Mesh* mesh : m_apMeshes)
    if (mesh) mesh->FreeResources();
  m_nMeshesLoaded = 0;
}

int BuildMeshDetailBuffers(int mesh, int code) {
  BuildMeshLodBuffers(mesh, 1, code == 0 ? 2 : code == 1 ? 1 : 0);
  return 1;
}

int AddFixedMeshObject(int pair) {
  static const char* const kMeshes[2] = {"xdata\\puck.x", "xdata\\mallet.x"};
  static const char* const kTextures[2] = {"textures\\puck.jpg", "textures\\mallet.jpg"};
  const int which = pair == 0 ? 0 : 1;
  // A writable copy, because the low-resolution rule changes names in place and the table holds
  // string literals. The longer name has 19 characters and fits.
  char texture[32];
  CopyName(texture, sizeof texture, kTextures[which]);
  const int object = CreateSceneObject(kMeshes[which], texture, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  if (object >= MAX_SCENE_OBJECTS) return object;
  if (CD3DFile_Mesh* mesh = GetMesh(g_GameApp.m_aObjects[object].m_nMesh)) mesh->m_bUserFlag = DWORD(which);
  return object;
}
