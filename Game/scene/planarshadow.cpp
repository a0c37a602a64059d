// Planar shadows: a flattened, sheared copy of a casting object's lowest level of detail
// drawn blended just above the ground; and the billboard pass.
#include <cstring>

#include "app/gameapp.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/options_link.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "utils.h"

float g_fPlanarShadowHeight = 0.1f;
float g_fShadowShearAngle = 2.1f;
// Eye height at which the shadow vertices were last marked for refilling.
float g_fLastShadowEyeHeight = 0.0f;
int g_nPlanarShadowTextureMesh = 0;
// Holds the vertices of the last shadow filled; it outlives the draw and is freed at the start of
// the next DrawPlanarShadow.
Vertex3D* g_pPlanarShadowScratch = nullptr;

void FreePlanarShadowScratch() {
  FreeLockedGlobal(g_pPlanarShadowScratch);
  g_pPlanarShadowScratch = nullptr;
}

void DrawPlanarShadows() {
  const int option = SceneOptions().m_bShadows;
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (option == 0 || !device) return;
  // Shadows lie almost in the ground plane: the bias keeps the ground from showing through, and
  // without depth writes they do not hide what is drawn later.
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ZBIAS, 15);
  const float y = g_vEye.y;
  // The shadows rise with the eye, as depth precision falls with distance. At eye height 710 the
  // result is 0.1 + 290 / 580 * 3 = 1.6; at 1000 the ramp reaches 3.1, so it meets the constant
  // part without a jump.
  g_fPlanarShadowHeight = y <= 420.0f ? 0.1f : y <= 1000.0f ? 0.1f + (y - 420.0f) / 580.0f * 3.0f : 3.1f;
  bool refill = false;
  // The height is written into the vertices themselves, so a change of eye height within the ramp
  // makes every shadow drawn in this pass refill its buffer.
  if (y != g_fLastShadowEyeHeight && y > 420.0f && y < 1000.0f) {
    g_fLastShadowEyeHeight = y;
    refill = true;
  }
  bool first = true;
  for (int i = 0; i < g_nSceneObjectsEnd; ++i) {
    CSceneObject& o = g_GameApp.m_aObjects[i];
    if (!o.m_bInUse || !o.m_bVisible || o.m_nPlanarShadowKind == 1 || !o.m_bCastsPlanarShadow) continue;
    // Option 1 limits shadows to objects at most 0.1 above the ground; other nonzero options draw
    // them at any height.
    if (option == 1 && o.m_fHeightAboveGround > 0.1f) continue;
    if (refill) o.m_bPlanarShadowDirty = 1;
    o.m_vShadowPosition = D3DXVECTOR3(o.m_vPosition.x, g_fPlanarShadowHeight, o.m_vPosition.z);
    // All shadows share one texture and blend mode, set only once a first shadow is really to be
    // drawn. DrawPlanarShadow relies on them being bound.
    if (first) {
      first = false;
      if (g_nPlanarShadowTextureMesh >= 0 && g_nPlanarShadowTextureMesh < MAX_MESHES) {
        CD3DFile_Mesh* texture = GetMesh(g_nPlanarShadowTextureMesh);
        device->SetTexture(0, texture && texture->m_ppTextures ? texture->m_ppTextures[0] : nullptr);
        g_nLastBlendMode = BLEND_ALPHA;
        SetBlendMode(device, &g_GameApp.m_DeviceCaps, BLEND_ALPHA);
      }
    }
    DrawPlanarShadow(&o);
  }
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZBIAS, 0);
}

void DrawPlanarShadow(CSceneObject* o) {
  // Freed first, so a scratch pointer that is not null further down means that this call has
  // filled it.
  FreePlanarShadowScratch();
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  CD3DFile_Mesh* mesh = o ? GetMesh(o->m_nMesh) : nullptr;
  if (!device || !mesh) return;
  const int n = mesh->m_nLodVertexCount[2];
  if (n <= 0) return;
  // A new shadow buffer is filled before its first draw.
  if (!o->m_pPlanarShadowVB) o->m_bPlanarShadowDirty = 1;
  D3DXMATRIX shear, world;
  BuildRotationY(shear, -g_fShadowShearAngle);
  D3DXMatrixScaling(&world, o->m_fShadowScale, o->m_fShadowScale, o->m_fShadowScale);
  world._41 = o->m_vShadowPosition.x;
  world._42 = o->m_vShadowPosition.y;
  world._43 = o->m_vShadowPosition.z;
  // Row vectors: the turn by minus the shear angle comes first, then scale and translation. It
  // takes back the angle added when the vertices were filled: with rotation 0.5 they are turned by
  // 2.6, and 2.6 - 2.1 leaves 0.5.
  world = shear * world;
  device->SetTransform(D3DTS_WORLD, &world);
  const SIZE_T bytes = static_cast<SIZE_T>(n) * sizeof(Vertex3D);
  if (o->m_bPlanarShadowDirty) {
    const int s = o->m_nAnimSlot == 1 ? 1 : 0;
    const int frame = o->m_nAnimFrame[s];
    const Vertex3D* source = mesh->m_pLodVertices[2];
    // Key frame vertices are used only if the slot holds at least n of them, since the loop below
    // reads n; otherwise the mesh's own level 2 is the source.
    if (o->m_nDrawKind == 5 && frame >= 0 && frame < MAX_KEYFRAMES && g_apKeyframeVertices[frame][s] &&
        g_anKeyframeVertexCount[s] >= n)
      source = g_apKeyframeVertices[frame][s];
    // Leaving here or after a failed allocation keeps the dirty flag set, so the next call tries
    // again.
    if (!source) return;
    g_pPlanarShadowScratch = static_cast<Vertex3D*>(AllocLockedGlobal(bytes));
    if (!g_pPlanarShadowScratch) return;
    D3DXMATRIX turn;
    BuildRotationY(turn, o->m_vRotation[1] + g_fShadowShearAngle);
    for (int i = 0; i < n; ++i) {
      Vertex3D v = source[i];
      D3DXVECTOR3 p(v.x, v.y, v.z);
      TransformPointProjective(p, p, turn);
      // Each point slides along -x and -z by its height: (1, 2, 0) on an object at ground level
      // goes to x = -1, z = -2, while a point at y = 0 stays put.
      v.x = p.x - p.y - o->m_fHeightAboveGround;
      v.y = g_fPlanarShadowHeight;
      v.z = p.z - p.y - o->m_fHeightAboveGround;
      g_pPlanarShadowScratch[i] = v;
    }
  }
  // The buffer is made once for n vertices and kept by the object, so the mesh's level 2 count
  // must not grow while it exists.
  if (!o->m_pPlanarShadowVB &&
      FAILED(device->CreateVertexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, D3DFVF_VERTEX3D, D3DPOOL_MANAGED,
                                        &o->m_pPlanarShadowVB))) {
    o->m_pPlanarShadowVB = nullptr;
    return;
  }
  if (o->m_bPlanarShadowDirty && g_pPlanarShadowScratch) {
    BYTE* data = nullptr;
    if (SUCCEEDED(o->m_pPlanarShadowVB->Lock(0, 0, &data, 0)) && data) {
      std::memcpy(data, g_pPlanarShadowScratch, bytes);
      o->m_pPlanarShadowVB->Unlock();
    }
    o->m_bPlanarShadowDirty = 0;
  }
  g_GameApp.m_nDrawCalls += 1;
  g_GameApp.m_nTrianglesDrawn += mesh->m_nLodIndexCount[2] / 3;
  device->SetVertexShader(D3DFVF_VERTEX3D);
  device->SetStreamSource(0, o->m_pPlanarShadowVB, sizeof(Vertex3D));
  // The mesh's own level 2 indices serve the shadow too, because its vertices were written in the
  // same order.
  device->SetIndices(mesh->m_pLodIB[2], 0);
  if (mesh->m_pLodIB[2])
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, n, 0, mesh->m_nLodIndexCount[2] / 3);
}

void FaceObjectsToCamera(int enable) {
  if (!enable) return;
  for (int i = 0; i < g_nSceneObjectsEnd; ++i) {
    CSceneObject& o = g_GameApp.m_aObjects[i];
    // Hidden objects are skipped; one shown again is turned on the next enabled call.
    if (o.m_bInUse && o.m_bVisible && o.m_bFaceCamera) TurnObjectToFace(&o, g_vEye);
  }
}
