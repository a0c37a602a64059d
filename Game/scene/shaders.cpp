// Vertex shaders of the draw kinds 2 to 6 and the shader lighting.
#include "scene/shaders.h"

#include <cstring>

#include <d3dx8.h>

#include "app/gameapp.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/mesh.h"
#include "scene/renderstate.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "utils.h"

// Loads five vertex shaders and draws the objects whose draw kind is 2 to 6 with them.
// DrawWithShader takes the handle at kind minus 2, fills the constant registers for that kind,
// binds one or two vertex streams and draws. The shader lighting keeps a short list of light slots
// which has to be refreshed, together with the view-projection matrix, before objects of kind 3
// are drawn. Separate step functions advance the fish blend, the membrane phase and the keyframe
// animations, whose results the next draw reads.
DWORD g_adwVertexShaders[MAX_VERTEX_SHADERS];
const DWORD g_adwDeclOneStream[] = {0x20000000, 0x40020000, 0x40020001, 0x40010002, 0xFFFFFFFF};
const DWORD g_adwDeclTwoStreams[] = {0x20000000, 0x40020000, 0x40020001, 0x40010002,
                                     0x20000001, 0x40020003, 0x40020004, 0x40010005, 0xFFFFFFFF};

BYTE g_bShaderLighting = 0;
// Set by PrepareShaderLighting and used for kind 3 only; the other kinds multiply view and
// projection themselves.
D3DXMATRIX g_matViewProj;
// Lights that were asked for, with 0 meaning a free entry. RebuildShaderLightList turns them into
// g_anShaderLights, the three slots the stand constants are read from.
int g_anShaderLightSlots[3];
int g_anShaderLights[3];
// For each of the three lights, y switches it on or off with 1 or 0 and w holds one divided by its
// range.
D3DXVECTOR4 g_avShaderLightAtten[3];
float g_fShaderFogStart = 0.0f, g_fShaderFogEnd = 0.0f, g_fShaderFogRange = 0.0f;
D3DCOLOR g_dwShaderFogColour = 0;
D3DXVECTOR4 g_vMembranePhase;
// Pool slots of the two fish meshes being blended. Both step through slots 0 to 2, with B one
// ahead of A.
int g_nFishMeshA = 0, g_nFishMeshB = 1;
float g_fFishBlend = 0.0f, g_fFishTime = 0.0f, g_fFishPeriod = 0.5f;
float g_fKeyframeStep = 0.0f;

namespace {

struct ShaderFile {
  const char* file;
  const DWORD* declaration;
};
// The order is fixed by the draw kinds: entry 0 serves kind 2 and entry 4 serves kind 6. The last
// two blend between two vertex buffers and so use the two-stream declaration.
const ShaderFile kShaderFiles[5] = {
    {"shader\\membrane.nvv", g_adwDeclOneStream}, {"shader\\stand.nvv", g_adwDeclOneStream},
    {"shader\\halo1.nvv", g_adwDeclOneStream},    {"shader\\morph.nvv", g_adwDeclTwoStreams},
    {"shader\\fishm.nvv", g_adwDeclTwoStreams},
};

IDirect3DDevice8* Device() { return g_GameApp.m_pDevice; }

void SetVector(DWORD reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  Device()->SetVertexShaderConstant(reg, v, 1);
}

void SetVector(DWORD reg, const D3DXVECTOR4& v) { Device()->SetVertexShaderConstant(reg, &v, 1); }

// The matrices and the object-space light direction most kinds share.
struct ObjectConstants {
  D3DXMATRIX wvp, inverse, world;
  D3DXVECTOR4 light;
};

// Works from the cached m_matWorld, so the object's world matrix has to be current. The direction
// of light 0 is taken into object space and negated to point towards the light: for an unturned
// object, light shining along (0, -1, 0) gives (0, 1, 0, 0).
ObjectConstants ConstantsOf(const CSceneObject& o) {
  ObjectConstants c;
  c.world = o.m_matWorld;
  c.wvp = c.world * g_GameApp.m_matView * g_GameApp.m_matProjection;
  D3DXMatrixInverse(&c.inverse, nullptr, &c.world);
  D3DXVECTOR3 direction(g_aLights[0].Direction), local;
  D3DXVec3TransformNormal(&local, &direction, &c.inverse);
  D3DXVec3Normalize(&local, &local);
  c.light = D3DXVECTOR4(-local.x, -local.y, -local.z, 0.0f);
  return c;
}

// Uploads the rows as they are, unlike SetMatrixConstant, which transposes first. Dot products
// against these registers therefore apply the transpose of the matrix; for an inverse world matrix
// that is the form normals need.
void SetRows(DWORD first, const D3DXMATRIX& m) { Device()->SetVertexShaderConstant(first, &m, 4); }

IDirect3DTexture8* FirstTextureOfSlot(int slot) {
  CD3DFile_Mesh* mesh = GetMesh(slot);
  return mesh && mesh->m_ppTextures ? mesh->m_ppTextures[0] : nullptr;
}

void SetColour(DWORD reg, const D3DCOLORVALUE& c) { SetVector(reg, c.r, c.g, c.b, c.a); }

}  // namespace

// Only an unreadable file returns E_FAIL. When assembling or creating fails, the error is traced,
// *handle stays as it was and S_OK is returned, so LoadVertexShaders goes on to the next file and
// DrawWithShader skips the kind whose handle is 0.
HRESULT AssembleShaderFile(const char* file, const DWORD* declaration, DWORD usage, int, DWORD* handle) {
  if (!LoadFileToGlobalBuffer(file)) {
    TraceTwoStrings("Could not find Shader", file);
    ReportUnreadableFile(file);
    return E_FAIL;
  }
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  const UINT length = g_nLoadedFileSize > 0 ? g_nLoadedFileSize - 1 : 0;
  if (FAILED(D3DXAssembleShader(g_pLoadedFile, length, 0, nullptr, &code, &errors)) || !code) {
    TraceTwoStrings("Failed to assemble Shader", file);
  } else if (!Device() || FAILED(Device()->CreateVertexShader(
                              declaration, static_cast<const DWORD*>(code->GetBufferPointer()), handle, usage))) {
    TraceTwoStrings("Failed to create Shader", file);
  }
  if (code) code->Release();
  if (errors) errors->Release();
  GlobalUnlock(g_hLoadedFile);
  GlobalFree(g_hLoadedFile);
  // The file buffer is shared through globals, so both are cleared once the memory is freed and no
  // stale pointer stays behind.
  g_hLoadedFile = nullptr;
  g_pLoadedFile = nullptr;
  return S_OK;
}

HRESULT LoadShader(const char* file, const DWORD* declaration, DWORD usage, int type, DWORD* handle) {
  // A name containing ".vso" is read as ready-made tokens; anything else goes through the
  // assembler, where type is ignored.
  if (!std::strstr(file, ".vso")) return AssembleShaderFile(file, declaration, usage, type, handle);
  HANDLE in = CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    TraceTwoStrings("Could not find Shader", file);
    ReportUnreadableFile(file);
    return E_FAIL;
  }
  const DWORD size = GetFileSize(in, nullptr);
  // The token stream is read as whole 32-bit words and ends with the end token.
  void* tokens = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (size & ~3u) + 8);
  if (!tokens) {
    TraceTwoStrings("Failed to allocate memory for Shader", file);
    CloseHandle(in);
    return E_FAIL;
  }
  DWORD read = 0;
  ReadFile(in, tokens, size, &read, nullptr);
  CloseHandle(in);
  // Counts from the bytes really read and overwrites a partial last word: 10 bytes hold two whole
  // words, so the end token becomes word 2. The 16 bytes allocated for that size leave room for
  // it.
  static_cast<DWORD*>(tokens)[read / 4] = 0x0000FFFF;
  HRESULT hr = E_FAIL;
  if (Device()) {
    hr = type == 0 ? Device()->CreateVertexShader(declaration, static_cast<const DWORD*>(tokens), handle, usage)
                   : Device()->CreatePixelShader(static_cast<const DWORD*>(tokens), handle);
  }
  HeapFree(GetProcessHeap(), 0, tokens);
  if (FAILED(hr)) {
    TraceTwoStrings("Failed to create shader", file);
    return E_FAIL;
  }
  return S_OK;
}

int LoadVertexShaders() {
  // Handles are zeroed without being deleted, so live shaders have to go through
  // DeleteVertexShaders first, as ReloadVertexShaders does. After a failure the remaining entries
  // stay 0.
  for (DWORD& handle : g_adwVertexShaders) handle = 0;
  for (int i = 0; i < 5; ++i)
    if (FAILED(LoadShader(kShaderFiles[i].file, kShaderFiles[i].declaration, 0, 0, &g_adwVertexShaders[i]))) return 0;
  return 1;
}

void DeleteVertexShaders() {
  for (DWORD& handle : g_adwVertexShaders) {
    if (handle && Device()) Device()->DeleteVertexShader(handle);
    handle = 0;
  }
}

void ReloadVertexShaders() {
  DeleteVertexShaders();
  LoadVertexShaders();
}

// Direct3D matrices are laid out for row vectors, while a shader's dot products need one matrix
// column per register, hence the transpose.
void SetMatrixConstant(IDirect3DDevice8* device, DWORD firstRegister, const D3DXMATRIX* matrix) {
  D3DXMATRIX transposed;
  D3DXMatrixTranspose(&transposed, matrix);
  device->SetVertexShaderConstant(firstRegister, &transposed, 4);
}

// Builds the three drawing lights from the requested slots. With requests 5, 0 and 7, light 7
// disabled and 9 the highest enabled one, the request for 7 is cleared and the result is 5, 9, 9.
void RebuildShaderLightList() {
  for (int& slot : g_anShaderLightSlots)
    if (slot > 0 && slot < MAX_LIGHTS && !g_abLightEnabled[slot]) slot = 0;
  int n = 0;
  for (int slot : g_anShaderLightSlots)
    if (slot != 0) g_anShaderLights[n++] = slot;
  int highest = 0;
  for (int slot = MAX_LIGHTS - 1; slot >= 1 && !highest; --slot)
    if (g_abLightEnabled[slot]) highest = slot;
  // Spare places repeat the highest enabled light. If no light above slot 0 is enabled, they keep
  // their earlier values.
  for (; n < 3; ++n)
    if (highest) g_anShaderLights[n] = highest;
}

// Has to run after the view or projection changes and before kind 3 is drawn, as SetStandConstants
// reads both results.
void PrepareShaderLighting() {
  g_matViewProj = g_GameApp.m_matView * g_GameApp.m_matProjection;
  RebuildShaderLightList();
}

void SetMembraneConstants(CSceneObject* o) {
  const ObjectConstants c = ConstantsOf(*o);
  SetMatrixConstant(Device(), 0, &c.wvp);
  SetVector(4, c.light);
  SetRows(5, c.inverse);
  SetVector(9, 0.0f, 0.5f, 1.0f, -1.0f);
  SetVector(10, g_vEye.x, g_vEye.y, g_vEye.z, 0.0f);
  SetMatrixConstant(Device(), 11, &c.world);
  SetVector(20, g_vMembranePhase);
  Device()->SetTexture(0, FirstTextureOfSlot(0));
  Device()->SetTexture(1, FirstTextureOfSlot(0));
  SetBlendMode(Device(), &g_GameApp.m_DeviceCaps, BLEND_ADDITIVE);
}

void SetHaloConstants(CSceneObject* o) {
  const ObjectConstants c = ConstantsOf(*o);
  SetMatrixConstant(Device(), 0, &c.wvp);
  SetVector(4, c.light);
  SetRows(5, c.inverse);
  SetVector(9, 0.0f, 0.2f, 1.0f, 30.0f);
  SetVector(10, g_vEye.x, g_vEye.y, g_vEye.z, 0.0f);
  SetMatrixConstant(Device(), 11, &c.world);
  SetVector(15, 13.0f, 0.0f, 0.0f, 0.0f);
  SetVector(16, 0.0f, 0.5f, 0.0f, 0.0f);
  SetVector(30, 1.0f, 0.0f, -1.0f, 0.0f);
  SetBlendMode(Device(), &g_GameApp.m_DeviceCaps, BLEND_ADDITIVE);
  // The halo is blended without writing depth, so it does not hide what is drawn behind it later.
  // EndHaloDraw puts both states back.
  Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  Device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

void SetStandConstants(CSceneObject* o) {
  const ObjectConstants c = ConstantsOf(*o);
  D3DXMATRIX wvp = c.world * g_matViewProj;
  SetMatrixConstant(Device(), 0, &wvp);
  SetVector(4, g_vShaderConsts);
  SetVector(5, g_vShaderGrey);
  SetVector(6, c.light);
  SetColour(7, g_aLights[0].Diffuse);
  for (int i = 0; i < 3; ++i) {
    // A slot outside the light table falls back to 0, which the test below treats as switched off.
    const int slot = g_anShaderLights[i] >= 0 && g_anShaderLights[i] < MAX_LIGHTS ? g_anShaderLights[i] : 0;
    const D3DLIGHT8& light = g_aLights[slot];
    // Each light fills three registers for position, colour and attenuation: 8 to 10, 11 to 13 and
    // 14 to 16.
    SetVector(8 + 3 * i, light.Position.x, light.Position.y, light.Position.z, 0.0f);
    SetColour(9 + 3 * i, light.Diffuse);
    D3DXVECTOR4& atten = g_avShaderLightAtten[i];
    if (g_abLightUsed[slot] && slot != 0) {
      atten.y = 1.0f;
      // A range of 250 gives 0.004; a range of 0 gives 0 and avoids the division.
      atten.w = light.Range != 0.0f ? 1.0f / light.Range : 0.0f;
    } else {
      atten.y = 0.0f;
    }
    SetVector(10 + 3 * i, atten);
  }
  SetVector(23, g_fShaderFogStart, g_fShaderFogEnd, g_fShaderFogRange, 0.5f);
  SetMatrixConstant(Device(), 27, &c.world);
}

void SetMorphConstants(CSceneObject* o) {
  const ObjectConstants c = ConstantsOf(*o);
  SetMatrixConstant(Device(), 0, &c.wvp);
  SetVector(4, c.light);
  SetVector(5, 1.0f, 1.0f, 1.0f, 0.0f);
  SetVector(6, 0.917f, 0.917f, 0.917f, 0.917f);
  SetVector(7, 0.0f, 0.0f, 0.0f, 0.0f);
  const int s = o->m_nAnimSlot == 1 ? 1 : 0;
  // The two weights add up to 1, for example 0.75 and 0.25. An animation slot other than 1 is read
  // as slot 0.
  SetVector(8, o->m_fAnimBlend[s], 1.0f - o->m_fAnimBlend[s], 0.0f, 0.0f);
}

void SetFishConstants(CSceneObject* o) {
  const ObjectConstants c = ConstantsOf(*o);
  SetMatrixConstant(Device(), 0, &c.wvp);
  SetVector(4, g_vShaderConsts);
  SetVector(5, g_vShaderGrey);
  SetVector(6, c.light);
  SetColour(7, g_aLights[0].Diffuse);
  SetVector(23, g_fShaderFogStart, g_fShaderFogEnd, g_fShaderFogRange, 0.5f);
  SetMatrixConstant(Device(), 27, &c.world);
  SetVector(31, g_fFishBlend, 1.0f - g_fFishBlend, 0.0f, 0.0f);
}

void EndMembraneDraw() {
  Device()->SetTexture(1, FirstTextureOfSlot(0));
  // The membrane sets its textures and blending directly on the device, so the remembered blend
  // mode and texture no longer hold; -1 matches neither.
  g_nLastBlendMode = -1;
  g_nLastTextureMesh = -1;
}

// Draws the mesh a second time, opaque and through the fixed vertex pipeline, over the halo pass.
// It relies on the stream and index buffer DrawWithShader has just bound, so no other draw may
// come between them.
void EndHaloDraw(CSceneObject* o) {
  IDirect3DDevice8* device = Device();
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  device->SetVertexShader(D3DFVF_VERTEX3D);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  CD3DFile_Mesh* mesh = GetMesh(o->m_nMesh);
  const int l = o->m_nLod >= 0 && o->m_nLod < MESH_LOD_LEVELS ? o->m_nLod : 0;
  if (mesh && mesh->m_pLodIB[l])
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, mesh->m_nLodVertexCount[l], 0, mesh->m_nLodIndexCount[l] / 3);
  g_nLastBlendMode = -1;
  g_nLastTextureMesh = -1;
  g_GameApp.m_nDrawCalls += 1;
  if (mesh) g_GameApp.m_nTrianglesDrawn += mesh->m_nLodIndexCount[l] / 3;
}

void DrawWithShader(CSceneObject* o) {
  IDirect3DDevice8* device = Device();
  const int kind = o ? o->m_nDrawKind : 0;
  // The upper limit keeps kind minus 2 inside the handle table. A handle of 0 marks a shader that
  // is not loaded, and the object is then not drawn.
  if (!device || kind < 2 || kind - 2 >= MAX_VERTEX_SHADERS) return;
  const DWORD handle = g_adwVertexShaders[kind - 2];
  if (!handle) return;
  switch (kind) {
    case 2: SetMembraneConstants(o); break;
    case 4: SetHaloConstants(o); break;
    case 5: SetMorphConstants(o); break;
    case 6: SetFishConstants(o); break;
    default: SetStandConstants(o); break;
  }
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  if (kind == 4) device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  if (FAILED(device->SetVertexShader(handle))) return;
  int indexCount = 0;
  if (kind == 6) {
    CD3DFile_Mesh* a = GetMesh(g_nFishMeshA);
    CD3DFile_Mesh* b = GetMesh(g_nFishMeshB);
    CD3DFile_Mesh* base = GetMesh(0);
    if (a && b && base) {
      device->SetStreamSource(0, a->m_pLodVB[0], sizeof(Vertex3D));
      device->SetStreamSource(1, b->m_pLodVB[0], sizeof(Vertex3D));
      // Both fish streams are drawn with the indices and vertex count of slot 0, so the three fish
      // meshes must share one vertex order and count.
      device->SetIndices(base->m_pLodIB[0], 0);
      indexCount = base->m_nLodIndexCount[0];
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, base->m_nLodVertexCount[0], 0, indexCount / 3);
    }
  } else if (kind == 5) {
    CD3DFile_Mesh* mesh = GetMesh(o->m_nMesh);
    const int s = o->m_nAnimSlot == 1 ? 1 : 0;
    const int frame = o->m_nAnimFrame[s], next = o->m_nAnimNextFrame[s];
    if (mesh && frame >= 0 && frame < MAX_KEYFRAMES && next >= 0 && next < MAX_KEYFRAMES) {
      // The shadow is extruded from the current frame's vertex array, without the blend towards
      // the next frame that the drawn mesh gets.
      if (o->m_bCastsVolumeShadow && g_GameApp.m_pShadowBuffer && g_apKeyframeVertices[frame][s])
        g_GameApp.m_pShadowBuffer->ExtrudeFromArrays(o->m_nMesh, 0, g_apKeyframeVertices[frame][s], g_vShadowLight.x,
                                                     g_vShadowLight.y, g_vShadowLight.z);
      // Stream 0 carries the current frame and stream 1 the next, both indexed by the mesh's own
      // level-0 triangles.
      device->SetStreamSource(0, g_apKeyframeVB[frame][s], sizeof(Vertex3D));
      device->SetStreamSource(1, g_apKeyframeVB[next][s], sizeof(Vertex3D));
      device->SetIndices(mesh->m_pLodIB[0], 0);
      indexCount = mesh->m_nLodIndexCount[0];
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, mesh->m_nLodVertexCount[0], 0, indexCount / 3);
    }
  } else {
    CD3DFile_Mesh* mesh = GetMesh(o->m_nMesh);
    const int l = o->m_nLod >= 0 && o->m_nLod < MESH_LOD_LEVELS ? o->m_nLod : 0;
    if (mesh) {
      indexCount = mesh->m_nLodIndexCount[l];
      if (mesh->m_pLodIB[l]) {
        device->SetStreamSource(0, mesh->m_pLodVB[l], sizeof(Vertex3D));
        device->SetIndices(mesh->m_pLodIB[l], 0);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, mesh->m_nLodVertexCount[l], 0, indexCount / 3);
      }
    }
  }
  g_GameApp.m_nDrawCalls += 1;
  g_GameApp.m_nTrianglesDrawn += indexCount / 3;
  if (kind == 2) EndMembraneDraw();
  if (kind == 4) EndHaloDraw(o);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
}

void EnableShaderLighting() {
  IDirect3DDevice8* device = Device();
  g_fShaderFogStart = 2050.0f;
  g_fShaderFogEnd = 4350.0f;
  // The distance between fog start and end: 4350 - 2050 = 2300. It has to be changed along with
  // them.
  g_fShaderFogRange = 2300.0f;
  g_dwShaderFogColour = 0x00526BA5;
  if (device) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // With vertex and table fog both off, Direct3D takes the fog amount from the vertex shader's
    // output.
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGCOLOR, g_dwShaderFogColour);
  }
  for (D3DXVECTOR4& atten : g_avShaderLightAtten) atten = D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.004f);
  for (int i = 0; i < 3; ++i) {
    g_anShaderLights[i] = i + 1;
    g_anShaderLightSlots[i] = 0;
  }
  g_bShaderLighting = 1;
}

// Only the lighting state is switched back; the fog states set by EnableShaderLighting stay in
// force.
void DisableShaderLighting() {
  g_bShaderLighting = 0;
  if (Device()) Device()->SetRenderState(D3DRS_LIGHTING, TRUE);
}

// Takes the first entry that is free or whose light has been disabled. When all three are busy the
// last one is replaced: 4, 6, 8 becomes 4, 6, 9 on a request for 9.
void AssignShaderLight(int slot) {
  for (int& entry : g_anShaderLightSlots)
    if (entry == 0 || (entry > 0 && entry < MAX_LIGHTS && !g_abLightEnabled[entry])) {
      entry = slot;
      return;
    }
  g_anShaderLightSlots[2] = slot;
}

void AdvanceFishMorph() {
  g_fFishTime += g_fKeyframeStep;
  // With a period of 0.5, a time of 1.1 passes two steps: the meshes go from 0 and 1 to 2 and 0,
  // 0.1 remains and the blend is 0.8. The test for a positive period keeps the loop from running
  // for ever.
  while (g_fFishPeriod > 0.0f && g_fFishTime > g_fFishPeriod) {
    g_fFishTime -= g_fFishPeriod;
    g_nFishMeshA = (g_nFishMeshA + 1) % 3;
    g_nFishMeshB = (g_nFishMeshB + 1) % 3;
  }
  if (g_fFishPeriod > 0.0f) g_fFishBlend = 1.0f - g_fFishTime / g_fFishPeriod;
}

// Moves the phase by a fixed amount per call, whatever time has passed, and also advances the
// keyframes, so a second call in a frame would speed up both.
void StepMembranePhase() {
  g_vMembranePhase.x += 0.001f;
  AdvanceKeyframeAnimations();
}

void AdvanceKeyframeAnimations() {
  for (int i = 0; i < g_nSceneObjectsEnd; ++i) {
    CSceneObject& o = g_GameApp.m_aObjects[i];
    if (!o.m_bInUse || !o.m_bAnimating) continue;
    const int s = o.m_nAnimSlot == 1 ? 1 : 0;
    const int count = g_anKeyframeCount[s];
    // The count divides the frame numbers below and the frame indexes the duration table, so an
    // object with either out of range is passed over.
    if (count <= 0 || count > MAX_KEYFRAMES || o.m_nAnimFrame[s] < 0 || o.m_nAnimFrame[s] >= count) continue;
    if (g_anKeyframeDuration[o.m_nAnimFrame[s]][s] <= 0) continue;
    o.m_fAnimTime[s] += g_fKeyframeStep;
    // Frames are passed until the time left falls within the current one, however many
    // cycles that takes. A whole cycle that takes nothing off the time (frames of no
    // length, or a time too large for them to change) would never get there, so the
    // stepping ends after such a cycle.
    float cycleStart = o.m_fAnimTime[s];
    for (int passed = 1;; ++passed) {
      // The speed value multiplies the frame's length, so a larger one makes the animation slower.
      const float length = g_anKeyframeDuration[o.m_nAnimFrame[s]][s] * o.m_fAnimSpeed[s];
      if (!(length < o.m_fAnimTime[s])) break;
      o.m_fAnimTime[s] -= length;
      o.m_nAnimFrame[s] = (o.m_nAnimFrame[s] + 1) % count;
      o.m_nAnimNextFrame[s] = (o.m_nAnimNextFrame[s] + 1) % count;
      if (passed % count == 0) {
        if (!(o.m_fAnimTime[s] < cycleStart)) break;
        cycleStart = o.m_fAnimTime[s];
      }
    }
    // The frame may have changed in the loop, so its length is worked out again. With frames of
    // 100 and a time of 250, two frames pass, 50 remains and the blend is 0.5.
    const float length = g_anKeyframeDuration[o.m_nAnimFrame[s]][s] * o.m_fAnimSpeed[s];
    if (length > 0.0f) o.m_fAnimBlend[s] = 1.0f - o.m_fAnimTime[s] / length;
  }
}
