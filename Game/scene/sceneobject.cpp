// The scene-object table: creation, bounds, side triangles and world matrices.
#include "scene/sceneobject.h"

#include <cmath>
#include <cstring>

#include "app/gameapp.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "scene/options_link.h"
#include "scene/renderstate.h"
#include "scene/scene.h"
#include "utils.h"

namespace {

// Copies a name into a 260-byte field, cutting it to 259 characters so that the terminator fits: a
// 300-character name keeps its first 259. A null name becomes an empty string. Taking the array by
// reference makes a buffer of another size a compile error.
void CopyName(char (&out)[260], const char* name) {
  const size_t n = name ? std::strlen(name) : 0;
  const size_t kept = n < 259 ? n : 259;
  if (kept) std::memcpy(out, name, kept);
  out[kept] = '\0';
}

// Turns an index into its record, or null when it lies outside the table. The searches return
// MAX_SCENE_OBJECTS for no match, which comes back as null here, so the callers' null checks make
// it a no-op. m_bInUse is not tested, so a freed record can still be reached.
CSceneObject* Record(int index) {
  if (index < 0 || index >= MAX_SCENE_OBJECTS) return nullptr;
  return &g_GameApp.m_aObjects[index];
}

// The world matrix rule: turned about z, then x, then y, scaled per axis, then moved.
D3DXMATRIX WorldMatrixOf(const CSceneObject& o, BOOL keepHeight, bool honourFlags) {
  D3DXVECTOR3 t = o.m_vPosition;
  // With honourFlags false the centre offset is subtracted whatever m_dwFlags says;
  // ComputeObjectWorldMatrix asks for that, while SetObjectWorldTransform respects the flag.
  if (!honourFlags || !(o.m_dwFlags & SCENEOBJ_NO_CENTRE_OFFSET)) {
    t.x -= o.m_vCentreOffset.x;
    t.z -= o.m_vCentreOffset.z;
  }
  if (!keepHeight) t.y -= o.m_fHeightOffset * o.m_vScale.y;
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, o.m_vScale.x, o.m_vScale.y, o.m_vScale.z);
  // The translation is written straight into the fourth row, so the scale does not stretch it, and
  // the rotations multiplied in from the left leave that row as it is.
  m._41 = t.x;
  m._42 = t.y;
  m._43 = t.z;
  const float rx = o.m_vRotation[0], ry = o.m_vRotation[1], rz = o.m_vRotation[2];
  D3DXMATRIX rotX, rotY, rotZ;
  // Without a turn about x or z the full product would reduce to the y rotation, so the other two
  // matrices are not built; with no turn at all the scaling matrix is already the result.
  if (rx == 0.0f && rz == 0.0f) {
    if (ry != 0.0f) {
      BuildRotationY(rotY, ry);
      m = rotY * m;
    }
  } else {
    BuildRotationX(rotX, rx);
    BuildRotationY(rotY, ry);
    BuildRotationZ(rotZ, rz);
    m = rotZ * rotX * rotY * m;
  }
  return m;
}

// The mesh's level-0 arrays, or null when the slot holds none.
const CD3DFile_Mesh* LevelZero(int mesh) {
  // Only the vertices are checked: a mesh can pass and still have no index array, which
  // ForEachCorner tests for itself.
  const CD3DFile_Mesh* m = GetMesh(mesh);
  return m && m->m_pLodVertices[0] && m->m_nLodVertexCount[0] > 0 ? m : nullptr;
}

}  // namespace

void ShowObject(CSceneObject* object) {
  if (object) object->m_bVisible = 1;
}

void HideObject(CSceneObject* object) {
  if (object) object->m_bVisible = 0;
}

int g_nSceneObjectsEnd = 0;

// Puts a record into its starting state and marks it in use. Position, rotation and scale are
// overwritten with defaults, so a caller sets its own values afterwards. Flags, bounds and detail
// level are not touched and keep what an earlier object left there.
void InitSceneObject(int index, int mesh, const char* meshName) {
  CSceneObject* o = Record(index);
  if (!o) return;
  // The bound has to cover the record, because the searches and per-frame loops stop at it: taking
  // record 7 while the bound is 5 raises it to 8.
  if (index >= g_nSceneObjectsEnd) g_nSceneObjectsEnd = index + 1;
  o->m_nPlanarShadowKind = 0;
  o->m_nMesh = mesh;
  o->m_vRotation[0] = o->m_vRotation[1] = o->m_vRotation[2] = 0.0f;
  o->m_vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  o->m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  CopyName(o->m_szMeshName, meshName);
  ShowObject(o);
  o->m_bInUse = 1;
  o->m_nTag = -1;
  o->m_bCastsVolumeShadow = 0;
  o->m_bCastsPlanarShadow = 0;
  o->m_fHeightAboveGround = 0.0f;
}

int SetObjectTexture(int index, char* textureName) {
  CSceneObject* o = Record(index);
  if (!o || !textureName || !textureName[0]) return 0;
  // The lookup may change the caller's buffer, so the name is copied after it and the record keeps
  // the spelling that was searched for. A failed lookup is stored too, as a slot number outside
  // the pool, and gives a return value of 0.
  o->m_nTextureMesh = FindMesh(textureName);
  CopyName(o->m_szTextureName, textureName);
  return o->m_nTextureMesh < MAX_MESHES ? 1 : 0;
}

void ScaleObjectBounds(int index, float scale) {
  CSceneObject* o = Record(index);
  if (!o) return;
  // The box is worked out afresh from the local box, but the radius and offsets are multiplied in
  // place. A second call with scale 2 therefore leaves the box at twice the local size while the
  // radius has grown fourfold.
  o->m_vBoxMin = o->m_vLocalBoxMin * scale;
  o->m_vBoxMax = o->m_vLocalBoxMax * scale;
  o->m_fRadius *= scale;
  o->m_vCentreOffset *= scale;
  o->m_fHeightOffset *= scale;
}

namespace {

// Every triangle corner of level 0 (a vertex once per triangle that uses it) through the
// matrix; indices past the vertices are passed over.
template <class Visit>
void ForEachCorner(const CD3DFile_Mesh& mesh, const D3DXMATRIX& m, Visit visit) {
  if (!mesh.m_pLodIndices[0]) return;
  for (int i = 0; i < mesh.m_nLodIndexCount[0]; ++i) {
    const WORD k = mesh.m_pLodIndices[0][i];
    if (k >= mesh.m_nLodVertexCount[0]) continue;
    const Vertex3D& v = mesh.m_pLodVertices[0][k];
    D3DXVECTOR3 p(v.x, v.y, v.z), q;
    D3DXVec3TransformCoord(&q, &p, &m);
    visit(q);
  }
}

// Averages triangle corners, not vertices, so a vertex shared by six triangles weighs six times as
// much as one used once. Without usable level-0 arrays *centre keeps the caller's value.
void MeshCentre(D3DXVECTOR3* centre, int mesh, const D3DXMATRIX& m) {
  const CD3DFile_Mesh* source = LevelZero(mesh);
  if (!source || source->m_nLodIndexCount[0] <= 0) return;
  D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
  ForEachCorner(*source, m, [&](const D3DXVECTOR3& q) { sum += q; });
  sum /= static_cast<float>(source->m_nLodIndexCount[0]);
  for (float* c : {&sum.x, &sum.y, &sum.z})
    if (std::fabs(*c) < 1e-6f) *c = 0.0f;
  *centre = sum;
}

// Only ever raises *radius, so the value passed in acts as a lower limit and has to be set
// beforehand.
void MeshRadius(float* radius, const D3DXVECTOR3& centre, int mesh, const D3DXMATRIX& m) {
  const CD3DFile_Mesh* source = LevelZero(mesh);
  if (!source) return;
  ForEachCorner(*source, m, [&](const D3DXVECTOR3& q) {
    D3DXVECTOR3 d = q - centre;
    const float r = D3DXVec3Length(&d);
    if (r > *radius) *radius = r;
  });
}

}  // namespace

// Both outputs need starting values, since a mesh without arrays leaves them alone;
// CreateSceneObject passes zeros. The centre comes first because the radius is measured from it.
void MeasureMeshBounds(D3DXVECTOR3* centre, float* radius, int mesh) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  MeshCentre(centre, mesh, identity);
  MeshRadius(radius, *centre, mesh, identity);
}

void ComputeObjectWorldMatrix(int index, BOOL keepHeight) {
  CSceneObject* o = Record(index);
  if (o) o->m_matWorld = WorldMatrixOf(*o, keepHeight, false);
}

HRESULT SetObjectWorldTransform(CSceneObject* object, BOOL keepHeight) {
  if (!object) return E_INVALIDARG;
  // The cached matrix is rebuilt only while m_bWorldValid is 0, so keepHeight has no effect on a
  // call that finds it valid. The matrix is refreshed even when there is no device and the call
  // returns E_FAIL.
  if (!object->m_bWorldValid) object->m_matWorld = WorldMatrixOf(*object, keepHeight, true);
  object->m_bWorldValid = 1;
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  return device ? device->SetTransform(D3DTS_WORLD, &object->m_matWorld) : E_FAIL;
}

void SelectObjectLod(CSceneObject* object, int level) {
  if (!object) return;
  // Shader-drawn kinds keep their kind and are held at level 0; only kinds 0 and 1 are chosen
  // below.
  if (object->m_nDrawKind >= 2) {
    object->m_nLod = 0;
    return;
  }
  const CD3DFile_Mesh* mesh = GetMesh(object->m_nMesh);
  if (level != -1 && mesh) {
    if (level < 0) level = 0;
    if (level > 2) level = 2;
    // Falls back towards finer levels until one has both buffers: a request for level 2 on a mesh
    // with buffers only at level 0 ends at level 0. With none, or with level -1, the object gets
    // draw kind 0.
    for (int l = level; l >= 0; --l)
      if (mesh->m_pLodVB[l] && mesh->m_pLodIB[l]) {
        object->m_nLod = l;
        object->m_nDrawKind = 1;
        return;
      }
  }
  object->m_nLod = 0;
  object->m_nDrawKind = 0;
}

void BuildSideTriangles(CSceneObject* o) {
  if (!o) return;
  const float x0 = o->m_vLocalBoxMin.x, y0 = o->m_vLocalBoxMin.y, z0 = o->m_vLocalBoxMin.z;
  const float x1 = o->m_vLocalBoxMax.x, y1 = o->m_vLocalBoxMax.y, z1 = o->m_vLocalBoxMax.z;
  const float xm = x0 + (x1 - x0) / 2.0f, zm = z0 + (z1 - z0) / 2.0f;
  // Sides run -x, +z, +x, -z, and m_nContactSide uses the same numbering. All four are wound the
  // same way round, and TestObjectContact takes the positive side of each as outside, so swapping
  // two corners would reverse its answer for that side.
  const D3DXVECTOR3 sides[4][3] = {
      {{x0, y1, zm}, {x0, y0, z0}, {x0, y0, z1}},
      {{xm, y1, z1}, {x0, y0, z1}, {x1, y0, z1}},
      {{x1, y1, zm}, {x1, y0, z1}, {x1, y0, z0}},
      {{xm, y1, z0}, {x1, y0, z0}, {x0, y0, z0}},
  };
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 3; ++k) o->m_LocalSides[s].m_avPoints[k] = sides[s][k];
}

// Reads m_matWorld as it stands, so the matrix must be brought up to date first. Corners that land
// below y = 0 are lifted to 0.
void TransformSideTriangles(CSceneObject* o) {
  if (!o) return;
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 3; ++k) {
      D3DXVECTOR3& out = o->m_WorldSides[s].m_avPoints[k];
      TransformPointProjective(out, o->m_LocalSides[s].m_avPoints[k], o->m_matWorld);
      if (out.y < 0.0f) out.y = 0.0f;
    }
}

int CreateSceneObject(const char* meshName, char* textureName, float x, float y, float z, float rx, float ry,
                      float rz, float scale) {
  ApplyLowResTextureName(textureName);
  int index = 0;
  while (index < MAX_SCENE_OBJECTS && g_GameApp.m_aObjects[index].m_bInUse) ++index;
  // Nothing has been written yet, here or at the mesh check further down, so a failed creation
  // leaves the table unchanged and the record free.
  if (index >= MAX_SCENE_OBJECTS) return MAX_SCENE_OBJECTS;
  // FindMesh may write into the name it is given, and meshName is const, so the search works on a
  // local copy. The record later stores the name as the caller passed it.
  char lookup[512];
  {
    const size_t n = meshName ? std::strlen(meshName) : 0;
    const size_t kept = n < sizeof lookup - 1 ? n : sizeof lookup - 1;
    if (kept) std::memcpy(lookup, meshName, kept);
    lookup[kept] = '\0';
  }
  const int mesh = FindMesh(lookup);
  if (mesh >= MAX_MESHES) return MAX_SCENE_OBJECTS;

  CSceneObject& o = g_GameApp.m_aObjects[index];
  InitSceneObject(index, mesh, meshName);
  o.m_nDrawKind = 0;
  // A record used before keeps its old texture mesh when no texture is named; a new
  // object without a texture has none.
  o.m_nTextureMesh = MAX_MESHES;
  SetObjectTexture(index, textureName);
  o.m_bVisible = 1;
  o.m_bAlwaysVisible = 0;
  o.m_bMoved = 0;
  o.m_bAnimating = 0;
  o.m_bAlphaBlended = 0;
  o.m_dwFlags = 1;
  o.m_nLod = 0;
  o.m_fHeightOffset = 0.0f;
  o.m_nContactSide = 255;
  o.m_nLodCount = 0;
  o.m_vPosition = D3DXVECTOR3(x, y, z);
  o.m_vRotation[0] = rx;
  o.m_vRotation[1] = ry;
  o.m_vRotation[2] = rz;
  o.m_vScale = D3DXVECTOR3(scale, scale, scale);

  D3DXVECTOR3 lo(1000.0f, 1000.0f, 1000.0f), hi(0.0f, 0.0f, 0.0f);
  if (const CD3DFile_Mesh* source = LevelZero(mesh)) {
    for (int i = 0; i < source->m_nLodVertexCount[0]; ++i) {
      const Vertex3D& v = source->m_pLodVertices[0][i];
      if (v.x < lo.x) lo.x = v.x;
      if (v.x > hi.x) hi.x = v.x;
      if (v.z < lo.z) lo.z = v.z;
      if (v.z > hi.z) hi.z = v.z;
      // Vertices below y = 0 count for the width and depth of the box but not for its height, so
      // its bottom never lies under 0.
      if (v.y >= 0.0f) {
        if (v.y < lo.y) lo.y = v.y;
        if (v.y > hi.y) hi.y = v.y;
      }
    }
  }
  o.m_vLocalBoxMin = lo;
  o.m_vLocalBoxMax = hi;

  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  float radius = 0.0f;
  MeasureMeshBounds(&centre, &radius, mesh);
  D3DXVECTOR3 diagonal = hi - lo;
  const float half = D3DXVec3Length(&diagonal) / 2.0f;
  // The larger of two measures wins: with a box diagonal of 10 and a farthest corner 4 from the
  // centre, the radius becomes 5.
  if (half > radius) radius = half;
  o.m_fRadius = radius;
  o.m_vCentreOffset = D3DXVECTOR3(0.0f, centre.y, 0.0f);
  ScaleObjectBounds(index, scale);
  ComputeObjectWorldMatrix(index, TRUE);
  o.m_nIndex = index;
  for (int& link : o.m_nLinks) link = -1;
  const CD3DFile_Mesh* m = GetMesh(mesh);
  if (m->m_bHasLodBuffers > 0) o.m_nDrawKind = 1;
  SelectObjectLod(&o, 0);
  BuildSideTriangles(&o);
  // A reused record may still carry a valid flag from its earlier object. Clearing it forces a new
  // matrix, which TransformSideTriangles needs on the next step.
  o.m_bWorldValid = 0;
  SetObjectWorldTransform(&o, FALSE);
  TransformSideTriangles(&o);
  o.m_pPlanarShadowVB = nullptr;
  o.m_bPlanarShadowDirty = 0;
  o.m_fShadowScale = scale;
  o.m_vShadowPosition = o.m_vPosition;
  o.m_bFaceCamera = 0;
  o.m_bEnabled = 1;
  return index;
}

void SceneSetupHookA(int) {}
void SceneSetupHookB(int) {}

// Frees a record and lowers the table bound past free records at its end: with 0, 1 and 4 in use,
// freeing 4 takes the bound from 5 to 2, while freeing 1 leaves it at 5. The interface pointers
// are cleared after release, so a second call does not release them twice.
int FreeSceneObject(int index) {
  CSceneObject* o = Record(index);
  if (!o) return 0;
  o->m_bInUse = 0;
  while (g_nSceneObjectsEnd > 0 && !g_GameApp.m_aObjects[g_nSceneObjectsEnd - 1].m_bInUse) --g_nSceneObjectsEnd;
  o->m_nPlanarShadowKind = 0;
  if (o->m_pPlanarShadowVB) o->m_pPlanarShadowVB->Release();
  o->m_pPlanarShadowVB = nullptr;
  if (o->m_pAuxInterface) o->m_pAuxInterface->Release();
  o->m_pAuxInterface = nullptr;
  return 1;
}

int FindObjectByTag(int tag) {
  for (int i = 0; i < g_nSceneObjectsEnd; ++i)
    if (g_GameApp.m_aObjects[i].m_bInUse && g_GameApp.m_aObjects[i].m_nTag == tag) return i;
  return MAX_SCENE_OBJECTS;
}

// Compares against the stored name, which was cut to 259 characters, so a longer name finds no
// match.
int FindObjectByMeshName(const char* name) {
  if (!name) return MAX_SCENE_OBJECTS;
  for (int i = 0; i < g_nSceneObjectsEnd; ++i)
    if (g_GameApp.m_aObjects[i].m_bInUse && std::strcmp(g_GameApp.m_aObjects[i].m_szMeshName, name) == 0) return i;
  return MAX_SCENE_OBJECTS;
}

void ShowObjectByTag(int tag, BOOL show) {
  if (CSceneObject* o = Record(FindObjectByTag(tag))) o->m_bVisible = show ? 1 : 0;
}

void SetObjectPosition(int index, float x, float y, float z) {
  if (CSceneObject* o = Record(index)) {
    o->m_vPosition = D3DXVECTOR3(x, y, z);
    o->m_bWorldValid = 0;
  }
}

void SetObjectRotation(int index, float rx, float ry, float rz) {
  if (CSceneObject* o = Record(index)) {
    o->m_vRotation[0] = rx;
    o->m_vRotation[1] = ry;
    o->m_vRotation[2] = rz;
  }
}

HRESULT SetObjectWorldTransformByIndex(int index, BOOL keepHeight) {
  return SetObjectWorldTransform(Record(index), keepHeight);
}

void SetObjectEnabled(int index, BOOL enabled) {
  if (CSceneObject* o = Record(index)) o->m_bEnabled = o->m_bVisible = enabled ? 1 : 0;
}

int AttachLowerDetailMesh(int index) {
  CSceneObject* o = Record(index);
  if (!o) return 0;
  char name[260];
  CopyName(name, o->m_szMeshName);
  // The eighth character selects the variant, so "player01" looks for "player02"; shorter names
  // are searched unchanged.
  if (std::strlen(name) >= 8) name[7] = '2';
  const int mesh = FindMesh(name);
  o->m_nLodCount += 1;
  // The count is raised before the test and taken back on failure, so at most two attachments
  // succeed for one object.
  if (o->m_nLodCount < 3 && mesh < MAX_MESHES) {
    o->m_nMesh = mesh;
    return 1;
  }
  o->m_nLodCount -= 1;
  return 0;
}

void SelectLodForAllObjects(int level) {
  for (CSceneObject& o : g_GameApp.m_aObjects)
    if (o.m_bInUse) SelectObjectLod(&o, level);
}

void SelectLodByDistance(CSceneObject* o) {
  if (!o) return;
  D3DXVECTOR3 d = o->m_vPosition - g_vEye;
  const float distance = D3DXVec3Length(&d);
  int level;
  // At distance 1600 the level is 2 with fog on and a fog mode other than 2, otherwise 1; up to
  // 500 it is 0. Below 25 frames per second level 0 is raised to 1.
  if (distance > 1500.0f && SceneOptions().m_nFogMode != 2 && g_bFogOn == 1) level = 2;
  else level = distance <= 500.0f ? 0 : 1;
  if (g_GameApp.m_fFramesPerSecond < 25.0f && level < 1) level = 1;
  SelectObjectLod(o, level);
}

void TurnObjectToFace(CSceneObject* o, const D3DXVECTOR3& point) {
  if (!o) return;
  const float dx = o->m_vPosition.x - point.x, dz = o->m_vPosition.z - point.z;
  // The angle is measured from the point towards the object: 10 units further along +x gives a
  // quarter turn. When dx is 0 the result is picked by hand as 0 or half a turn.
  o->m_vRotation[1] = dx != 0.0f ? std::atan2(dx, dz) : (dz >= 0.0f ? 0.0f : D3DX_PI);
  o->m_vRotation[0] = o->m_vRotation[2] = 0.0f;
  o->m_bWorldValid = 0;
}

void FollowGround() {
  for (int i = 0; i < g_nSceneObjectsEnd; ++i) {
    CSceneObject& o = g_GameApp.m_aObjects[i];
    if (!o.m_bInUse || !(o.m_dwFlags & SCENEOBJ_FOLLOW_GROUND)) continue;
    // The ground lookup of this pass gives no height: the object keeps its own.
    o.m_vShadowPosition = o.m_vPosition;
  }
}

void SetObjectLink(int index, int slot, int value) {
  if (CSceneObject* o = Record(index))
    if (slot >= 0 && slot < 10) o->m_nLinks[slot] = value;
}

int GetObjectLink(int index, int slot) {
  const CSceneObject* o = Record(index);
  return o && slot >= 0 && slot < 10 ? o->m_nLinks[slot] : -1;
}

bool SpheresOverlap(const CSceneObject* a, const CSceneObject* b) {
  D3DXVECTOR3 d = a->m_vPosition - b->m_vPosition;
  return D3DXVec3Length(&d) <= a->m_fRadius + b->m_fRadius;
}

int PointSideOfPlane(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  D3DXVECTOR3 n;
  TriangleNormal(&n, a, b, c);
  D3DXVECTOR3 d = p - a;
  const float s = D3DXVec3Dot(&d, &n);
  // Distances within 0.001 count as on the plane. Which side gives 1 depends on the order of a, b
  // and c.
  return s > 0.001f ? 1 : s < -0.001f ? -1 : 0;
}

int PointSideOfVerticalPlane(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  // The third point sits 10 above a, which makes the plane upright, so the height of p does not
  // matter. The points a and b must differ in x or z to define it.
  return PointSideOfPlane(p, a, b, a + D3DXVECTOR3(0.0f, 10.0f, 0.0f));
}

// Looks for a side-triangle point of a inside the four side planes of b; b's points are not tried
// against a, so the argument order matters. There is no plane for top or bottom. Both objects'
// world sides must be current. On contact b receives the side nearest to a, while a is only reset
// to 255.
int TestObjectContact(CSceneObject* a, CSceneObject* b) {
  if (!a || !b || !SpheresOverlap(a, b)) return 0;
  a->m_nContactSide = 255;
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 3; ++k) {
      const D3DXVECTOR3& p = a->m_WorldSides[s].m_avPoints[k];
      bool inside = true;
      for (int plane = 0; plane < 4 && inside; ++plane) {
        const CSideTriangle& t = b->m_WorldSides[plane];
        D3DXVECTOR3 n;
        TriangleNormal(&n, t.m_avPoints[0], t.m_avPoints[1], t.m_avPoints[2]);
        D3DXVECTOR3 d = p - t.m_avPoints[0];
        // Dropping the fraction gives a tolerance of almost one unit: a point 0.9 outside a plane
        // still counts as inside, one 1.2 outside does not.
        const float distance = std::trunc(D3DXVec3Dot(&d, &n));
        if (distance > 0.001f) inside = false;
      }
      if (!inside) continue;
      int nearest = 0;
      float best = 0.0f;
      for (int side = 0; side < 4; ++side) {
        const CSideTriangle& t = b->m_WorldSides[side];
        // Each side is represented by the middle of its base edge, and the one closest to a's
        // position wins; on a tie the lower number stays.
        D3DXVECTOR3 mid = (t.m_avPoints[1] + t.m_avPoints[2]) * 0.5f - a->m_vPosition;
        const float dist = D3DXVec3Length(&mid);
        if (side == 0 || dist < best) {
          best = dist;
          nearest = side;
        }
      }
      b->m_nContactSide = static_cast<BYTE>(nearest);
      return 1;
    }
  return 0;
}
