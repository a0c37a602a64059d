// The scene-object record's fields that the match reads and writes.
#pragma once

#include <windows.h>
#include <d3dx8math.h>

constexpr int MAX_SCENE_OBJECTS = 10000;

class CSceneObject {
 public:
  BYTE m_bInUse;
  D3DXVECTOR3 m_vPosition;
  float m_vRotation[3];
  D3DXVECTOR3 m_vScale;
  char m_szMeshName[260];
  char m_szTextureName[260];
  BYTE m_bWorldValid;
  BYTE m_bAlphaBlended;
};
