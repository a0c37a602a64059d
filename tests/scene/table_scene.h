// The match's table scene built from the generated content through the real pool,
// objects and draw list, as the match screen builds it; shared by the rendering test
// and the benchmark. The working directory must be the run directory.
#pragma once

#include "../support/test_device.h"

#include <cmath>
#include <cstdio>

#include <d3d8.h>

#include "app/gameapp.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "ui/screens.h"

// An 800 x 600 windowed device on a hidden window, with depth and stencil.
inline HRESULT CreateSceneDevice(IDirect3D8* d3d, IDirect3DDevice8** device) {
  D3DPRESENT_PARAMETERS pp = WindowedPresentParameters();
  return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                           &pp, device);
}

// Both resource lists, counted and loaded as the loading screen does; the meshes loaded.
inline int LoadBothLists(const char* meshList = "level\\e_mesh.txt", const char* textureList = "level\\e_tex.txt") {
  CGameApp& app = g_GameApp;
  app.m_nLoadItemsTotal = 0;
  app.m_nListsPending = 2;
  LoadResourceList(meshList, 1);
  LoadResourceList(textureList, 1);
  app.m_nListsPending = 2;
  app.m_bLoadingDone = 0;
  app.m_nLoadItemsDone = 0;
  app.m_nMeshesLoaded = 0;
  LoadResourceList(meshList, 0);
  LoadResourceList(textureList, 0);
  return app.m_nMeshesLoaded;
}

// The table, the mallets and the puck at their start places, the six room walls and the
// three blended blob shadows; the match camera. The number of objects made.
inline int BuildTableScene() {
  struct Item {
    const char* mesh;
    const char* texture;
    float x, y, z, rx, ry, scale;
    bool blended;
  };
  const float pi = D3DX_PI;
  const Item items[] = {
      {"xdata\\table.x", "textures\\table.jpg", 0, 0, 0, 0, 0, 1, false},
      {"xdata\\mallet.x", "textures\\mallet.jpg", 0, 7, -100, 0, 0, 1, false},
      {"xdata\\mallet.x", "textures\\mallet2.jpg", 0, 7, 100, 0, 0, 1, false},
      {"xdata\\puck.x", "textures\\puck.jpg", 0, 7, 0, 0, 0, 1, false},
      {"xdata\\squarebl.x", "textures\\sb1.jpg", -200, -200, 200, 0, 0, 400, false},
      {"xdata\\squarebl.x", "textures\\sb2.jpg", 200, -200, 200, 0, pi / 2, 400, false},
      {"xdata\\squarebl.x", "textures\\sb3.jpg", 200, -200, -200, 0, pi, 400, false},
      {"xdata\\squarebl.x", "textures\\sb4.jpg", -200, -200, -200, 0, 3 * pi / 2, 400, false},
      {"xdata\\squarebl.x", "textures\\sbfloor.jpg", -200, -200, -200, pi / 2, 0, 400, false},
      {"xdata\\squarebl.x", "textures\\sbroof.jpg", -200, 200, 200, 3 * pi / 2, 0, 400, false},
      {"xdata\\squarec.x", "textures\\sshadow.tga", 0, 5, -100, pi / 2, 0, 25, true},
      {"xdata\\squarec.x", "textures\\sshadow.tga", 0, 5, 100, pi / 2, 0, 25, true},
      {"xdata\\squarec.x", "textures\\sshadow.tga", 0, 5, 0, pi / 2, 0, 15, true},
  };
  g_dwClearColor = 0x003E6FFA;
  ResetLights();
  g_fZoomStep = 1.0f;
  g_fFieldOfView = pi / 4;
  g_vLookAt = D3DXVECTOR3(0, 0, 0);
  g_vEye = D3DXVECTOR3(0, 102, -220);
  g_vUp = D3DXVECTOR3(0, 1, 0);
  g_fFarPlane = 2000.0f;
  g_fDrawDistance = 2000.0f;
  g_fAspect = 800.0f / 600.0f;
  int made = 0;
  for (const Item& item : items) {
    char texture[260];
    std::snprintf(texture, sizeof texture, "%s", item.texture);
    const int i = CreateSceneObject(item.mesh, texture, item.x, item.y, item.z, item.rx, item.ry, 0, item.scale);
    if (i >= MAX_SCENE_OBJECTS) continue;
    g_GameApp.m_aObjects[i].m_bAlphaBlended = item.blended ? 1 : 0;
    ++made;
  }
  g_vLastLookAt = D3DXVECTOR3(-5789.17f, 789.19f, -17789.17f);
  g_bScene3D = 1;
  g_bScreenReady = 1;
  return made;
}
