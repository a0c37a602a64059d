// Vector geometry helpers and the keyframe vertex-animation file with its two slots.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

struct Vertex3D;

float AngleBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
float PointDistance(float x1, float y1, float z1, float x2, float y2, float z2);
D3DXVECTOR3 VectorCross(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

// Never called by the game.
void TriangleNormalRaw(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
void TriangleNormal(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
int PlaneSide(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
float PlaneSignedDistance(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
float PlaneDistance(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
bool SegmentHitsPlane(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                      const D3DXVECTOR3& c, D3DXVECTOR3* out);
bool SegmentHitsTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& a,
                         const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DXVECTOR3* out);

constexpr int KEYFRAME_SLOTS = 2;
constexpr int MAX_KEYFRAMES = 100;

extern int g_anKeyframeVertexCount[KEYFRAME_SLOTS];
extern int g_anKeyframeCount[KEYFRAME_SLOTS];
extern int g_anKeyframeDuration[MAX_KEYFRAMES][KEYFRAME_SLOTS];
extern Vertex3D* g_apKeyframeVertices[MAX_KEYFRAMES][KEYFRAME_SLOTS];
extern IDirect3DVertexBuffer8* g_apKeyframeVB[MAX_KEYFRAMES][KEYFRAME_SLOTS];
extern int g_anKeyframeReserved[2][KEYFRAME_SLOTS];

// Fills a slot from a keyframe file whose vertices take their normals and texture
// coordinates from pool mesh `mesh`: 1 filled, 0 otherwise (nothing calls it).
int LoadKeyframeFile(const char* path, int mesh, int slot);
void FreeKeyframeSlot(int slot);
void FreeAllKeyframes();
void ClearKeyframePointers();
