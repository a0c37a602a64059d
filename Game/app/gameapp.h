// The game application class: the framework with the game's device resources, frame
// update and drawing, and the pools that every subsystem uses.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

#include "d3dapp.h"
#include "scene/mesh.h"
#include "scene/sceneobject.h"
#include "scene/scene.h"
#include "ui/font.h"
#include "ui/sprite.h"

class CGameApp : public CD3DAppFramework {
 public:
  CGameApp();

  HRESULT CheckDeviceCaps(const D3DCAPS8* caps, DWORD behavior, D3DFORMAT format) override;
  HRESULT InitOnce() override;
  HRESULT CreateDeviceResources() override;
  HRESULT ResetDeviceResources() override;
  HRESULT Update() override;
  HRESULT DrawFrame() override;
  HRESULT LoseDeviceResources() override;
  HRESULT FreeDeviceResources() override;
  HRESULT Shutdown() override;
  LRESULT HandleWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  // The viewport and the projection's aspect: mode 1 keeps a 192-pixel strip on the
  // right free of the scene, any other mode uses the whole back-buffer width.
  void SetSceneViewport(int mode);

  // Of the scene engine and the screen interface.
  void FreeAllMeshes();
  void DrawScene();
  void DrawSprites3D();
  void DrawSprites2D();
  void LoadCursors();
  void UpdateMousePosition();

  HCURSOR m_hPointerCursor;
  HCURSOR m_hArrowCursor;
  UINT m_nDrawCalls;
  UINT m_nTrianglesDrawn;
  CTextureFont* m_apFonts[MAX_FONTS];
  CSprite* m_apSprites[MAX_SPRITES];
  CSprite* m_apCursorSprites[2];
  int m_nCurrentCursor;
  D3DXMATRIX m_matView;
  D3DXMATRIX m_matProjection;
  CD3DFile_Mesh* m_apMeshes[MAX_MESHES];
  int m_nMeshesLoaded;
  CSceneObject m_aObjects[MAX_SCENE_OBJECTS];
  BYTE m_bMultiTextureCard;
  BYTE m_bStencilAvailable;
  D3DFORMAT m_DepthStencilFormat;
  CStencilShadowBuffer* m_pShadowBuffer;
  IDirect3DVertexBuffer8* m_pShadowQuadVB;
  int m_nLoadItemsTotal;
  BYTE m_bLoadingDone;
  int m_nLoadItemsDone;
  int m_nListsPending;
  BYTE m_bLoaderGo;
};

// Set by every device reset: the next frame reads the pointer again, so that the hit test
// sees where the pointer is once the window has its place back, and puts up the cursor
// the screen chose.
extern BYTE g_bReadPointerAgain;

// The one application object, constructed before WinMain and never destroyed.
extern CGameApp g_GameApp;

// Registers the program's icon, cursor, accelerator table and "Select Device" dialog with
// the window layer; the entry point does it before WinMain.
void RegisterProgramResources();

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
