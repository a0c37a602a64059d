// Scene objects: one mesh of the pool placed in the world with its texture, position,
// rotation, scale, cached world matrix, bounds and the flags the visibility pass and the
// draw list read. All of them are records of the table m_aObjects of the application.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

constexpr int MAX_SCENE_OBJECTS = 10000;  // table size; an index of 10000 means none

// One past the last record that may be in use: no record from here on is in use, so the
// per-frame passes over the table stop here. Raised when a record is taken, lowered when
// the last ones are freed.
extern int g_nSceneObjectsEnd;

// Bits of m_dwFlags.
constexpr DWORD SCENEOBJ_NO_CENTRE_OFFSET = 0x8;  // the world matrix ignores m_vCentreOffset
constexpr DWORD SCENEOBJ_FOLLOW_GROUND = 0x10;

// One triangle on a vertical side of an object's box: the apex, then two base corners.
struct CSideTriangle {
  D3DXVECTOR3 m_avPoints[3];
};

class CSceneObject {
 public:
  CSceneObject() {}  // the table lives in zeroed storage; no value is set here

  BYTE m_bInUse;
  int m_nDrawKind;             // 0 D3DX subset 0, 1 level buffers, 2..6 the vertex-shader kinds
  int m_nMesh;
  int m_nTextureMesh;          // 1000 = none
  BYTE m_bCastsVolumeShadow;
  int m_bCastsPlanarShadow;
  D3DXVECTOR3 m_vPosition;
  float m_vRotation[3];        // radians about x, y and z
  D3DXVECTOR3 m_vScale;
  char m_szMeshName[260];
  char m_szTextureName[260];
  D3DXMATRIX m_matWorld;
  BYTE m_bWorldValid;
  BYTE m_bMoved;
  int m_nIndex;
  int m_nTag;
  int m_nPlanarShadowKind;     // 1 = never a flat shadow
  BYTE m_bAlphaBlended;
  BYTE m_bVisible;
  BYTE m_bAlwaysVisible;
  BYTE m_bAnimating;
  int m_nAnimSlot;
  int m_nAnimFrame[2];
  int m_nAnimNextFrame[2];
  float m_fAnimBlend[2];
  float m_fAnimTime[2];
  float m_fAnimSpeed[2];
  int m_nLodCount;
  float m_fRadius;
  D3DXVECTOR3 m_vCentreOffset;
  D3DXVECTOR3 m_vBoxMin, m_vBoxMax;
  D3DXVECTOR3 m_vLocalBoxMin, m_vLocalBoxMax;
  float m_fHeightOffset;
  DWORD m_dwFlags;
  int m_nLinks[10];
  int m_nLod;
  CSideTriangle m_LocalSides[4];
  CSideTriangle m_WorldSides[4];
  IUnknown* m_pAuxInterface;
  IDirect3DVertexBuffer8* m_pPlanarShadowVB;
  BYTE m_nContactSide;         // 255 = none
  int m_bPlanarShadowDirty;
  float m_fShadowScale;
  D3DXVECTOR3 m_vShadowPosition;
  float m_fHeightAboveGround;
  BYTE m_bFaceCamera;
  BYTE m_bEnabled;
};

// A new object of the named mesh with the named texture (a writable string: the
// low-resolution rule may change it), placed, turned and scaled; its index, or 10000
// when the table is full or the mesh is not in the pool.
int CreateSceneObject(const char* meshName, char* textureName, float x, float y, float z, float rx, float ry,
                      float rz, float scale);
void InitSceneObject(int index, int mesh, const char* meshName);
int SetObjectTexture(int index, char* textureName);
void ShowObject(CSceneObject* object);
void ScaleObjectBounds(int index, float scale);
void MeasureMeshBounds(D3DXVECTOR3* centre, float* radius, int mesh);
void ComputeObjectWorldMatrix(int index, BOOL keepHeight);
HRESULT SetObjectWorldTransform(CSceneObject* object, BOOL keepHeight);
void SelectObjectLod(CSceneObject* object, int level);
void BuildSideTriangles(CSceneObject* object);
void TransformSideTriangles(CSceneObject* object);
void SceneSetupHookA(int);
void SceneSetupHookB(int);

// Never called by the game.
int FreeSceneObject(int index);
int FindObjectByTag(int tag);
int FindObjectByMeshName(const char* name);
void ShowObjectByTag(int tag, BOOL show);
void HideObject(CSceneObject* object);
void SetObjectPosition(int index, float x, float y, float z);
void SetObjectRotation(int index, float rx, float ry, float rz);
HRESULT SetObjectWorldTransformByIndex(int index, BOOL keepHeight);
void SetObjectEnabled(int index, BOOL enabled);
int AttachLowerDetailMesh(int index);
void SelectLodForAllObjects(int level);
void SelectLodByDistance(CSceneObject* object);
void TurnObjectToFace(CSceneObject* object, const D3DXVECTOR3& point);
void FollowGround();
void SetObjectLink(int index, int slot, int value);
int GetObjectLink(int index, int slot);
bool SpheresOverlap(const CSceneObject* a, const CSceneObject* b);
int TestObjectContact(CSceneObject* a, CSceneObject* b);
int PointSideOfPlane(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
int PointSideOfVerticalPlane(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b);
