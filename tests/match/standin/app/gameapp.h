// The application object as the match's tests need it: the scene-object records, the
// frame delta, the matrices and no device. The match's sources compile against this in
// place of the game's own class, so that the rules run without a window or a device.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

#include "scene/sceneobject.h"

class CGameApp {
 public:
  void SetSceneViewport(int mode);

  IDirect3DDevice8* m_pDevice = nullptr;
  float m_fFrameDelta = 0.04f;
  D3DXMATRIX m_matView;
  D3DXMATRIX m_matProjection;
  CSceneObject m_aObjects[MAX_SCENE_OBJECTS];
};

extern CGameApp g_GameApp;
