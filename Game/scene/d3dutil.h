// Direct3D utility functions, a mouse trackball and a look-at camera. Nothing in the game
// calls them; the game's camera is the set of camera globals.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

void FillMaterial(D3DMATERIAL8* material, float r, float g, float b, float a);
void FillLight(D3DLIGHT8* light, D3DLIGHTTYPE type, float x, float y, float z);
HRESULT LoadTextureFromMediaFile(IDirect3DDevice8* device, const char* file, IDirect3DTexture8** texture,
                                 D3DFORMAT format);
// Texels of level 0 equal to the colour (in the level's format) become transparent black.
HRESULT ApplyColourKey(IDirect3DTexture8* texture, D3DCOLOR colour);
HRESULT AssembleVertexShaderFile(IDirect3DDevice8* device, const char* file, const DWORD* declaration,
                                 DWORD* handle);
// The view from the origin through face 0..5 of a cube map (+x, -x, +y, -y, +z, -z).
D3DXMATRIX* BuildCubeFaceView(D3DXMATRIX* out, int face);
D3DXQUATERNION* CursorToRotation(D3DXQUATERNION* out, HWND window, float radius);

class CTrackball {
 public:
  CTrackball();
  void SetWindowSize(int width, int height, float radius);
  void SetTranslationScale(float scale) { m_fShiftScale = scale; }
  D3DXVECTOR3 ScreenToSphere(int x, int y) const;
  LRESULT HandleMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  int m_nWindowWidth, m_nWindowHeight;
  float m_fSphereRadius;
  float m_fShiftScale;
  D3DXQUATERNION m_qAtPress;
  D3DXQUATERNION m_qCurrent;
  D3DXMATRIX m_matTurn, m_matTurnStep;
  D3DXMATRIX m_matShift, m_matShiftStep;
  int m_bTurning;
};

class CLookCamera {
 public:
  CLookCamera();
  void SetView(D3DXVECTOR3 eye, D3DXVECTOR3 target, D3DXVECTOR3 up);
  void SetProjection(float fov, float aspect, float nearDist, float farDist);

  D3DXVECTOR3 m_vEyePoint, m_vTargetPoint, m_vUpVector, m_vViewDir, m_vSideDir;
  D3DXMATRIX m_matViewing, m_matFacing;
  float m_fFov, m_fAspectRatio, m_fNearDist, m_fFarDist;
  D3DXMATRIX m_matProjecting;
};
