// Geometry helpers and the keyframe file.
#include "scene/geometry.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/gameapp.h"
#include "scene/mesh.h"

// Provides vector, plane and triangle calculations, and loads vertex animation into two slots of
// global tables. The plane functions build on one another: the triangle's normal gives a signed
// distance, from which side and plain distance follow, and the segment tests use the same normal.
// The loader reads and checks a whole file in local storage before it touches a slot, then frees
// the slot's old frames and fills in a vertex array and a vertex buffer per frame. The slot owns
// both until it is freed.
int g_anKeyframeVertexCount[KEYFRAME_SLOTS];
int g_anKeyframeCount[KEYFRAME_SLOTS];
// Indexed by frame first and slot second, like the two pointer tables below.
int g_anKeyframeDuration[MAX_KEYFRAMES][KEYFRAME_SLOTS];
Vertex3D* g_apKeyframeVertices[MAX_KEYFRAMES][KEYFRAME_SLOTS];
IDirect3DVertexBuffer8* g_apKeyframeVB[MAX_KEYFRAMES][KEYFRAME_SLOTS];
// Two header numbers kept as read: row 0 is the one before the frame count, row 1 the one after
// the durations.
int g_anKeyframeReserved[2][KEYFRAME_SLOTS];

// Gives the unsigned angle in radians, from 0 to pi; the lengths of the vectors do not matter.
float AngleBetweenVectors(const D3DXVECTOR3& first, const D3DXVECTOR3& second) {
  D3DXVECTOR3 a, b;
  D3DXVec3Normalize(&a, &first);
  D3DXVec3Normalize(&b, &second);
  // Rounding can take the dot product of unit vectors just past 1; clamped, a valid
  // result is unchanged and parallel vectors give 0 or pi instead of no number.
  float dot = D3DXVec3Dot(&a, &b);
  if (dot > 1.0f) dot = 1.0f;
  if (dot < -1.0f) dot = -1.0f;
  return std::acos(dot);
}

float PointDistance(float x1, float y1, float z1, float x2, float y2, float z2) {
  D3DXVECTOR3 d(x2 - x1, y2 - y1, z2 - z1);
  return D3DXVec3Length(&d);
}

D3DXVECTOR3 VectorCross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  // The order of the arguments sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and
  // swapping them gives (0, 0, -1).
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

void TriangleNormalRaw(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  *out = VectorCross(b - a, c - a);
}

// The winding decides the direction: (0, 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0, 1), and
// exchanging the last two points flips it.
void TriangleNormal(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  TriangleNormalRaw(out, a, b, c);
  D3DXVec3Normalize(out, out);
}

float PlaneSignedDistance(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  D3DXVECTOR3 n;
  TriangleNormal(&n, a, b, c);
  // Taken from the point to the plane, so the result is negative on the side the normal points to.
  // With the normal (0, 0, 1) through the origin, the point (0, 0, 2) gives -2.
  D3DXVECTOR3 d = a - p;
  return D3DXVec3Dot(&d, &n);
}

int PlaneSide(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  const float s = PlaneSignedDistance(p, a, b, c);
  // Turns that sign round: 1 on the normal's side, -1 behind it, and 0 only for an exact zero,
  // with no tolerance.
  return s < 0.0f ? 1 : s > 0.0f ? -1 : 0;
}

float PlaneDistance(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  return std::fabs(PlaneSignedDistance(p, a, b, c));
}

bool SegmentHitsPlane(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                      const D3DXVECTOR3& c, D3DXVECTOR3* out) {
  D3DXVECTOR3 n;
  TriangleNormal(&n, a, b, c);
  D3DXVECTOR3 d = p1 - p0;
  const float dn = D3DXVec3Dot(&d, &n);
  // Refuses segments parallel to the plane, which would divide by almost zero. The direction is
  // not normalised, so a very short segment can be refused too.
  if (std::fabs(dn) < 1e-5f) return false;
  D3DXVECTOR3 ap = a - p0;
  // The fraction of the segment at which it meets the plane. From (0, 0, 2) to (0, 0, -2) against
  // z = 0 this is -2 / -4 = 0.5. Both end points count as hits.
  const float t = D3DXVec3Dot(&ap, &n) / dn;
  if (t < 0.0f || t > 1.0f) return false;
  *out = p0 + d * t;
  return true;
}

bool SegmentHitsTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& a,
                         const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DXVECTOR3* out) {
  D3DXVECTOR3 q;
  if (!SegmentHitsPlane(p0, p1, a, b, c, &q)) return false;
  // Seen from a point inside the triangle, the three corners span a full turn; from a point
  // outside, less. At the centre of an equilateral triangle three angles of 120 degrees add up to
  // about 6.283, within 0.01 of 6.28.
  D3DXVECTOR3 qa = a - q, qb = b - q, qc = c - q;
  D3DXVec3Normalize(&qa, &qa);
  D3DXVec3Normalize(&qb, &qb);
  D3DXVec3Normalize(&qc, &qc);
  const float sum = AngleBetweenVectors(qa, qb) + AngleBetweenVectors(qb, qc) + AngleBetweenVectors(qc, qa);
  // Written as soon as the plane is hit, even if the point then proves to be outside the triangle,
  // so callers must go by the return value.
  if (out) *out = q;
  return std::fabs(sum - 6.28f) < 0.01f;
}

void FreeKeyframeSlot(int slot) {
  if (slot < 0 || slot >= KEYFRAME_SLOTS) return;
  // Covers the whole table instead of the stored count, because the loader changes that count
  // before calling this and fills entry 0 even for a count of 0.
  for (int f = 0; f < MAX_KEYFRAMES; ++f) {
    FreeLockedGlobal(g_apKeyframeVertices[f][slot]);
    g_apKeyframeVertices[f][slot] = nullptr;
    if (g_apKeyframeVB[f][slot]) g_apKeyframeVB[f][slot]->Release();
    g_apKeyframeVB[f][slot] = nullptr;
  }
}

void FreeAllKeyframes() {
  // One call per slot; a larger KEYFRAME_SLOTS would need more calls here.
  FreeKeyframeSlot(0);
  FreeKeyframeSlot(1);
}

// Forgets the pointers without freeing anything, so whatever the slots still own at this point is
// leaked.
void ClearKeyframePointers() {
  std::memset(g_apKeyframeVertices, 0, sizeof g_apKeyframeVertices);
  std::memset(g_apKeyframeVB, 0, sizeof g_apKeyframeVB);
}

int LoadKeyframeFile(const char* path, int mesh, int slot) {
  if (slot < 0 || slot >= KEYFRAME_SLOTS || mesh < 0 || mesh >= MAX_MESHES || !g_GameApp.m_apMeshes[mesh]) return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // A short read counts as a failure, so a truncated header never passes on a half-filled number.
  auto readInt = [file](int* value) {
    DWORD read = 0;
    return ReadFile(file, value, 4, &read, nullptr) && read == 4;
  };
  int version = 0, vertexCount = 0, frameCount = 0, reserved0 = 0, reserved1 = 0;
  if (!readInt(&version) || version != 7) {
    CloseHandle(file);
    return 0;
  }
  const CD3DFile_Mesh& source = *g_GameApp.m_apMeshes[mesh];
  // The file is outside input: a header that promises more frames than the tables hold,
  // more vertices than the mesh gives normals to, or more than the file holds, is refused
  // with the slot unchanged.
  bool sound = readInt(&vertexCount) && readInt(&reserved0) && readInt(&frameCount);
  sound = sound && vertexCount > 0 && vertexCount <= source.m_nLodVertexCount[0] && source.m_pLodVertices[0] &&
          frameCount >= 0 && frameCount <= MAX_KEYFRAMES;
  int durations[MAX_KEYFRAMES] = {};
  // The frame count has been checked against MAX_KEYFRAMES by now, which keeps the index inside
  // the local array; the first failed read ends the loop.
  for (int f = 0; sound && f < frameCount; ++f) sound = readInt(&durations[f]);
  sound = sound && readInt(&reserved1);
  // A count of 0 still means that one set of positions follows in the file.
  const int frames = frameCount > 0 ? frameCount : 1;
  std::vector<float> positions;
  if (sound) {
    // Three floats per vertex and frame: 10 vertices in 2 frames make 60 floats, or 240 bytes.
    positions.resize(static_cast<size_t>(vertexCount) * 3 * frames);
    DWORD read = 0;
    const DWORD bytes = static_cast<DWORD>(positions.size() * sizeof(float));
    sound = ReadFile(file, positions.data(), bytes, &read, nullptr) && read == bytes;
  }
  CloseHandle(file);
  if (!sound) return 0;

  // From here on the slot is changed; every refusal above left it as it was.
  g_anKeyframeVertexCount[slot] = vertexCount;
  g_anKeyframeReserved[0][slot] = reserved0;
  g_anKeyframeCount[slot] = frameCount;
  for (int f = 0; f < frameCount; ++f) g_anKeyframeDuration[f][slot] = durations[f];
  g_anKeyframeReserved[1][slot] = reserved1;
  FreeKeyframeSlot(slot);
  const SIZE_T frameBytes = static_cast<SIZE_T>(vertexCount) * sizeof(Vertex3D);
  for (int f = 0; f < frames; ++f) {
    Vertex3D* vertices = static_cast<Vertex3D*>(AllocLockedGlobal(frameBytes));
    if (!vertices) {
      FreeKeyframeSlot(slot);
      return 0;
    }
    g_apKeyframeVertices[f][slot] = vertices;
    // Frames follow each other without gaps: with 10 vertices, frame 1 starts at float 30.
    const float* p = positions.data() + static_cast<size_t>(f) * vertexCount * 3;
    for (int i = 0; i < vertexCount; ++i) {
      // The whole vertex is copied first, then its position replaced, which keeps the mesh's
      // normal and texture coordinates.
      vertices[i] = source.m_pLodVertices[0][i];
      vertices[i].x = p[i * 3];
      vertices[i].y = p[i * 3 + 1];
      vertices[i].z = p[i * 3 + 2];
    }
  }
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  for (int f = 0; f < frames; ++f) {
    IDirect3DVertexBuffer8* vb = nullptr;
    // Without a device the load fails as well, and the arrays already filled are released with the
    // slot.
    if (!device || FAILED(device->CreateVertexBuffer(static_cast<UINT>(frameBytes), D3DUSAGE_WRITEONLY,
                                                     D3DFVF_VERTEX3D, D3DPOOL_MANAGED, &vb)) || !vb) {
      FreeKeyframeSlot(slot);
      return 0;
    }
    g_apKeyframeVB[f][slot] = vb;
    BYTE* data = nullptr;
    if (SUCCEEDED(vb->Lock(0, 0, &data, 0)) && data) {
      std::memcpy(data, g_apKeyframeVertices[f][slot], frameBytes);
      vb->Unlock();
    }
  }
  return 1;
}
