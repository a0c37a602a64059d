// The 3D scene engine's shared declarations: the visibility pass and the draw list, the
// pool's lookup and level buffers, the resource-list loader, and the render state,
// shader, shadow and keyframe calls the application makes.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

#include "scene/geometry.h"
#include "scene/renderstate.h"
#include "scene/shaders.h"
#include "scene/shadows.h"

class CSceneObject;
struct Vertex3D;

// The mesh-pool slot whose file name equals `name` byte for byte, or 1000. With the
// low-resolution option at 1 a name beginning "tex" first gets '2' as its eighth
// character (in the caller's buffer).
int FindMesh(char* name);
// The same rule on its own (the loader stores image names under the changed name).
void ApplyLowResTextureName(char* name);

// Vertex and index buffers of one level of a pool mesh from its arrays: S_OK or E_FAIL.
HRESULT BuildMeshLodBuffers(int mesh, BYTE rebuild, int level);
// Never called: the level-0 variant (an existing vertex buffer answers S_OK unless
// rebuilt), and the buffers of an object's mesh, after which the object draws from them.
HRESULT BuildMeshLevelZeroBuffers(int mesh, BYTE rebuild);
HRESULT BuildObjectMeshBuffers(CSceneObject* object, BYTE rebuild, int level);
HRESULT BuildObjectMeshLevelZeroBuffers(CSceneObject* object, BYTE rebuild);

// Reads a resource list: with countOnly, adds 2 to the load total per name; otherwise
// loads every name into the pool, one frame drawn after each. 0, or APPERR_MEDIA_MISSING
// when the list cannot be read.
HRESULT LoadResourceList(const char* listFile, int countOnly);

// The visibility pass and the draw list.
extern D3DXVECTOR3 g_vLastEye, g_vLastLookAt;
extern BYTE g_bFullVisibilityPass;
extern int g_anVisibleObjects[10000];
extern int g_nVisibleObjects;
extern int g_anDrawQueue[10000];
extern int g_nDrawQueue;
extern int g_nLastBlendMode;
extern int g_nLastTextureMesh;
extern D3DXMATRIX g_matFrustumViewProj;
extern D3DXPLANE g_FrustumPlanes[6];

void UpdateFrustum();
void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& m, BYTE normalise);
void TestObjectInFrustum(int index);
void QueueObjectForDraw(int index);
void DrawObjectList();
void DrawObject(CSceneObject* object);

// Planar shadows and billboards.
extern float g_fPlanarShadowHeight;
extern float g_fShadowShearAngle;
extern float g_fLastShadowEyeHeight;
extern int g_nPlanarShadowTextureMesh;
extern Vertex3D* g_pPlanarShadowScratch;
void DrawPlanarShadows();
void DrawPlanarShadow(CSceneObject* object);
void FreePlanarShadowScratch();
void FaceObjectsToCamera(int enable);
