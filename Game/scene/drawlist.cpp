// The visibility pass and the draw list: frustum and distance culling, full when the
// camera moved since the last full pass and incremental otherwise, then the objects in
// list order with the blend mode and texture remembered between them.
#include <cmath>
#include <cstring>

#include "app/gameapp.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "ui/screens.h"

// DrawScene sets this every frame: 1 when the eye or the look-at point changed, 0 when the visible
// list of earlier frames can be reused.
BYTE g_bFullVisibilityPass;
// Kept between frames: a full pass empties and refills it, and an incremental pass only appends to
// it.
int g_anVisibleObjects[10000];
int g_nVisibleObjects;
// Rebuilt every frame, unlike the visible list. DrawObjectList walks it in this order.
int g_anDrawQueue[10000];
int g_nDrawQueue;
int g_nLastBlendMode = -1;
int g_nLastTextureMesh = -1;
D3DXMATRIX g_matFrustumViewProj;
D3DXPLANE g_FrustumPlanes[6];

namespace {

// The first records the pass looks at, never more than the table holds; records past the
// last one in use are left out, as nothing there is drawn.
int ScanLimit() {
  // A negative limit becomes 0 and one above MAX_SCENE_OBJECTS is cut to it, so both passes can
  // index the object table without checking again.
  const int limit =
      g_nObjectScanLimit < 0 ? 0 : g_nObjectScanLimit > MAX_SCENE_OBJECTS ? MAX_SCENE_OBJECTS : g_nObjectScanLimit;
  return limit < g_nSceneObjectsEnd ? limit : g_nSceneObjectsEnd;
}

void AddVisible(int index) {
  // Once the list is full, further objects are dropped silently.
  if (g_nVisibleObjects < 10000) g_anVisibleObjects[g_nVisibleObjects++] = index;
}

// Billboards turn about y to face the eye.
void FaceEye(CSceneObject& o) {
  // The angle comes from the horizontal offset only, so height plays no part. With dx = 5 and dz =
  // 0, atan gives 0 and the result is a quarter turn, D3DX_PI / 2.
  const float dx = o.m_vPosition.x - g_vEye.x, dz = o.m_vPosition.z - g_vEye.z;
  // For dx other than 0 this equals atan2(dx, dz); dx = 0 gives the limit of the rule.
  if (dx > 0.0f) o.m_vRotation[1] = -std::atan(dz / dx) + D3DX_PI / 2.0f;
  else if (dx < 0.0f) o.m_vRotation[1] = -std::atan(dz / dx) - D3DX_PI / 2.0f;
  else o.m_vRotation[1] = dz >= 0.0f ? 0.0f : D3DX_PI;
  o.m_vRotation[0] = o.m_vRotation[2] = 0.0f;
  // The rotation has just changed, so the stored matrix is stale. The full pass calls this before
  // its m_bWorldValid test, which then rebuilds the matrix in the same frame.
  o.m_bWorldValid = 0;
}

}  // namespace

// With row vectors, a point's clip coordinates are its dot products with the matrix columns, so
// sums and differences of column 4 with columns 1 to 3 give the planes in world space. All six
// face inwards: a point inside gives a value of 0 or more. The order is left, right, top, bottom,
// near, far.
void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& m, BYTE normalise) {
  planes[0] = D3DXPLANE(m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41);
  planes[1] = D3DXPLANE(m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41);
  planes[2] = D3DXPLANE(m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42);
  planes[3] = D3DXPLANE(m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42);
  // Direct3D clip depth runs from 0 to w, not from -w to w, so the near plane is column 3 alone.
  planes[4] = D3DXPLANE(m._13, m._23, m._33, m._43);
  planes[5] = D3DXPLANE(m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43);
  // Only with unit normals is the plane result a distance in world units, which the sphere test
  // needs when it adds the radius.
  if (normalise == 1)
    for (int i = 0; i < 6; ++i) D3DXPlaneNormalize(&planes[i], &planes[i]);
}

// Must run before TestObjectInFrustum in a frame, as that reads the planes left here. View comes
// first in the product because row vectors pass through the left matrix first.
void UpdateFrustum() {
  D3DXMatrixMultiply(&g_matFrustumViewProj, &g_GameApp.m_matView, &g_GameApp.m_matProjection);
  ExtractFrustumPlanes(g_FrustumPlanes, g_matFrustumViewProj, 1);
}

void TestObjectInFrustum(int index) {
  if (index < 0 || index >= MAX_SCENE_OBJECTS) return;
  CSceneObject& o = g_GameApp.m_aObjects[index];
  if (!o.m_bInUse) return;
  // Skips the planes only; the full pass still applies its distance limit to such an object.
  if (o.m_bAlwaysVisible) {
    o.m_bVisible = 1;
    return;
  }
  o.m_bVisible = 0;
  // The object counts as a sphere around its position. With radius 5, a centre 3 units behind a
  // plane gives 2 and stays, while one 6 units behind gives -1 and is culled.
  for (const D3DXPLANE& plane : g_FrustumPlanes)
    if (D3DXPlaneDotCoord(&plane, &o.m_vPosition) + o.m_fRadius < 0.0f) return;
  o.m_bVisible = 1;
}

void QueueObjectForDraw(int index) {
  if (g_nDrawQueue < 10000) g_anDrawQueue[g_nDrawQueue++] = index;
}

void CGameApp::DrawScene() {
  if (!g_bScreenReady) return;
  g_nDrawQueue = 0;
  const int limit = ScanLimit();
  // The comparison is exact, so the smallest change of either point forces a full pass.
  if (g_vLookAt == g_vLastLookAt && g_vEye == g_vLastEye) {
    g_bFullVisibilityPass = 0;
  } else {
    g_vLastLookAt = g_vLookAt;
    g_vLastEye = g_vEye;
    g_bFullVisibilityPass = 1;
    g_nVisibleObjects = 0;
  }
  if (g_bFullVisibilityPass) {
    UpdateFrustum();
    for (int i = 0; i < limit; ++i) {
      CSceneObject& o = m_aObjects[i];
      if (!o.m_bInUse || !o.m_bEnabled) continue;
      TestObjectInFrustum(i);
      if (!o.m_bVisible) continue;
      D3DXVECTOR3 d = o.m_vPosition - g_vEye;
      const float distance = D3DXVec3Length(&d);
      // Billboards have a fixed reach of 500 instead of the draw distance. An object exactly at
      // its reach is still drawn.
      const float reach = o.m_bFaceCamera ? 500.0f : g_fDrawDistance;
      if (distance <= reach) {
        o.m_bVisible = 1;
        AddVisible(i);
        o.m_bMoved = 0;
        if (o.m_bFaceCamera) FaceEye(o);
        QueueObjectForDraw(i);
      } else {
        o.m_bVisible = 0;
      }
      // Objects beyond their reach also get their matrix brought up to date here, but those
      // outside the frustum left the loop earlier and keep m_bWorldValid as it was.
      if (!o.m_bWorldValid) SetObjectWorldTransform(&o, FALSE);
    }
  }
  // Cleared before the list is drawn, because DrawObject sets it as soon as one object has drawn a
  // shadow volume.
  g_bShadowVolumeDrawn = 0;
  if (!g_bFullVisibilityPass) {
    UpdateFrustum();
    for (int i = 0; i < limit; ++i) {
      CSceneObject& o = m_aObjects[i];
      // With a still camera only moved objects can newly come into view, so the rest are skipped.
      // One that is already visible is not tested again, which also keeps it from being listed
      // twice here.
      if (!o.m_bInUse || !o.m_bEnabled || o.m_bMoved != 1) continue;
      if (!o.m_bVisible) {
        TestObjectInFrustum(i);
        if (o.m_bVisible) AddVisible(i);
      }
      o.m_bMoved = 0;
    }
    for (int k = 0; k < g_nVisibleObjects; ++k) {
      CSceneObject& o = m_aObjects[g_anVisibleObjects[k]];
      if (!o.m_bWorldValid) SetObjectWorldTransform(&o, FALSE);
      // An entry whose m_bVisible has been cleared since it was listed stays in the list but is
      // not queued.
      if (o.m_bVisible) QueueObjectForDraw(g_anVisibleObjects[k]);
    }
  }
  DrawObjectList();
  DrawPlanarShadows();
  // Depends on the flag that DrawObject raises, so it has to follow DrawObjectList, and it is
  // skipped in frames without a shadow volume.
  if (g_bShadowVolumeDrawn) DarkenShadowedPixels();
  if (g_bFogOn == 1) ApplyFog();
  SetSceneViewport(0);
}

void DrawObjectList() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  const D3DCAPS8* caps = &g_GameApp.m_DeviceCaps;
  // The remembered state is forced to match the device at the start of each list, as other drawing
  // may have changed it since. -1 matches no mesh index, so the first textured object always
  // applies its texture.
  g_nLastTextureMesh = -1;
  g_nLastBlendMode = BLEND_OFF;
  SetBlendMode(device, caps, BLEND_OFF);
  for (int k = 0; k < g_nDrawQueue; ++k) {
    CSceneObject& o = g_GameApp.m_aObjects[g_anDrawQueue[k]];
    CD3DFile_Mesh* mesh = GetMesh(o.m_nMesh);
    // Skipped before any state is touched, so the remembered blend mode and texture stay true for
    // the next object.
    if (!mesh) continue;
    if (!o.m_bAlphaBlended && g_nLastBlendMode != BLEND_OFF) {
      g_nLastBlendMode = BLEND_OFF;
      SetBlendMode(device, caps, BLEND_OFF);
    } else if (o.m_bAlphaBlended && g_nLastBlendMode != BLEND_ALPHA) {
      g_nLastBlendMode = BLEND_ALPHA;
      SetBlendMode(device, caps, BLEND_ALPHA);
    }
    // MAX_MESHES stands for no texture mesh. The index is remembered even when GetMesh finds no
    // source, so a run of objects sharing it looks it up once.
    if (o.m_nTextureMesh != MAX_MESHES && o.m_nTextureMesh != g_nLastTextureMesh) {
      if (CD3DFile_Mesh* source = GetMesh(o.m_nTextureMesh)) mesh->ApplyTextureOf(device, source);
      g_nLastTextureMesh = o.m_nTextureMesh;
    }
    if (device) device->SetTransform(D3DTS_WORLD, &o.m_matWorld);
    mesh->ApplyMaterial(device);
    o.m_nLod = 0;
    DrawObject(&o);
  }
  if (g_GameApp.m_bMultiTextureCard == 1 && device) device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// m_nDrawKind picks the path: 0 draws the first subset of the mesh, 1 the level buffers, and 2 or
// more goes to DrawWithShader. The world transform must already be set, as DrawObjectList does.
void DrawObject(CSceneObject* object) {
  CGameApp& app = g_GameApp;
  IDirect3DDevice8* device = app.m_pDevice;
  CD3DFile_Mesh* mesh = object ? GetMesh(object->m_nMesh) : nullptr;
  if (!mesh || !device) return;
  CStencilShadowBuffer* shadow = app.m_pShadowBuffer;
  // A volume needs the shadow buffer; without it the object is drawn without one.
  const bool volume = object->m_bCastsVolumeShadow && shadow;
  if (volume) {
    g_matShadowWorld = object->m_matWorld;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &g_matShadowWorld);
    // The light sits at a fixed offset from each object: one at (100, 0, 200) is lit from (-400,
    // 500, 700). The inverse world matrix then takes it into the mesh's own space, where the
    // untransformed vertices are extruded.
    const D3DXVECTOR3 light(object->m_vPosition.x - 500.0f, object->m_vPosition.y + 500.0f,
                            object->m_vPosition.z + 500.0f);
    D3DXVec3TransformCoord(&g_vShadowLight, &light, &inverse);
    // One buffer serves all objects, so it is emptied before each extrusion.
    shadow->Clear();
  }
  const int kind = object->m_nDrawKind;
  if (kind == 0) {
    if (volume && mesh->GetD3DXMesh()) shadow->ExtrudeFromMesh(mesh->GetD3DXMesh(), g_vShadowLight);
    mesh->DrawFirstSubset();
  } else if (kind == 1) {
    const int l = object->m_nLod >= 0 && object->m_nLod < MESH_LOD_LEVELS ? object->m_nLod : 0;
    if (mesh->m_pLodVB[l]) {
      if (volume && mesh->m_pLodVertices[l])
        shadow->ExtrudeFromArrays(object->m_nMesh, l, mesh->m_pLodVertices[l], g_vShadowLight.x, g_vShadowLight.y,
                                  g_vShadowLight.z);
      if (g_bShaderLighting == 0) {
        device->SetVertexShader(D3DFVF_VERTEX3D);
        device->SetStreamSource(0, mesh->m_pLodVB[l], sizeof(Vertex3D));
        device->SetIndices(mesh->m_pLodIB[l], 0);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, mesh->m_nLodVertexCount[l], 0,
                                     mesh->m_nLodIndexCount[l] / 3);
        app.m_nDrawCalls += 1;
        app.m_nTrianglesDrawn += mesh->m_nLodIndexCount[l] / 3;
      } else {
        if (app.m_nDrawCalls == 0) PrepareShaderLighting();
        // DrawWithShader is given the object as kind 3 for this call only; the old kind is put
        // back so that the next frame takes this branch again.
        object->m_nDrawKind = 3;
        DrawWithShader(object);
        object->m_nDrawKind = kind;
      }
    }
  } else if (kind >= 2) {
    DrawWithShader(object);
  }
  if (volume) {
    DrawShadowStencil();
    g_bShadowVolumeDrawn = 1;
  }
}

// Returns S_OK or E_FAIL only. The buffers are copies of the mesh's own arrays, which stay in
// place, so a later rebuild can read them again.
HRESULT BuildMeshLodBuffers(int index, BYTE rebuild, int level) {
  CD3DFile_Mesh* mesh = GetMesh(index);
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (!mesh || level < 0 || level >= MESH_LOD_LEVELS || mesh->m_nLodVertexCount[level] < 1) return E_FAIL;
  if (mesh->m_pLodVB[level]) {
    // Without rebuild, an existing vertex buffer is enough to report success; the index buffer is
    // not looked at.
    if (!rebuild) return S_OK;
    mesh->m_pLodVB[level]->Release();
    mesh->m_pLodVB[level] = nullptr;
  }
  // The arrays must be there to copy from (a failed read leaves counts without them).
  if (!device || !mesh->m_pLodVertices[level]) return E_FAIL;
  const UINT vertexBytes = static_cast<UINT>(mesh->m_nLodVertexCount[level]) * sizeof(Vertex3D);
  if (FAILED(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, D3DFVF_VERTEX3D, D3DPOOL_MANAGED,
                                        &mesh->m_pLodVB[level]))) {
    // DrawObject takes a non-null pointer as a buffer it can draw, so a failed creation must leave
    // null.
    mesh->m_pLodVB[level] = nullptr;
    return E_FAIL;
  }
  BYTE* data = nullptr;
  if (SUCCEEDED(mesh->m_pLodVB[level]->Lock(0, 0, &data, 0)) && data) {
    std::memcpy(data, mesh->m_pLodVertices[level], vertexBytes);
    mesh->m_pLodVB[level]->Unlock();
  }
  if (mesh->m_pLodIB[level]) {
    mesh->m_pLodIB[level]->Release();
    mesh->m_pLodIB[level] = nullptr;
  }
  if (mesh->m_nLodIndexCount[level] < 1 || !mesh->m_pLodIndices[level]) return E_FAIL;
  // Indices are 16 bits wide, matching D3DFMT_INDEX16: 300 indices take 600 bytes and draw 100
  // triangles.
  const UINT indexBytes = static_cast<UINT>(mesh->m_nLodIndexCount[level]) * sizeof(WORD);
  if (FAILED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                       &mesh->m_pLodIB[level]))) {
    mesh->m_pLodIB[level] = nullptr;
    return E_FAIL;
  }
  data = nullptr;
  if (SUCCEEDED(mesh->m_pLodIB[level]->Lock(0, 0, &data, 0)) && data) {
    std::memcpy(data, mesh->m_pLodIndices[level], indexBytes);
    mesh->m_pLodIB[level]->Unlock();
  }
  return S_OK;
}

HRESULT BuildMeshLevelZeroBuffers(int mesh, BYTE rebuild) {
  const CD3DFile_Mesh* m = GetMesh(mesh);
  if (m && m->m_pLodVB[0] && !rebuild) return S_OK;
  // Passes 1 for rebuild because the line above has already dealt with the case where the present
  // buffer may stay.
  return BuildMeshLodBuffers(mesh, 1, 0);
}

HRESULT BuildObjectMeshBuffers(CSceneObject* object, BYTE rebuild, int level) {
  if (!object) return E_FAIL;
  const HRESULT hr = BuildMeshLodBuffers(object->m_nMesh, rebuild, level);
  // The object switches to the level buffers only after they were built or found; on failure it
  // keeps its former way of drawing.
  if (hr != E_FAIL) object->m_nDrawKind = 1;
  return hr;
}

HRESULT BuildObjectMeshLevelZeroBuffers(CSceneObject* object, BYTE rebuild) {
  if (!object) return E_FAIL;
  const HRESULT hr = BuildMeshLevelZeroBuffers(object->m_nMesh, rebuild);
  if (hr != E_FAIL) object->m_nDrawKind = 1;
  return hr;
}
