// Stencil shadow volumes: the volume of the object being drawn, its two stencil passes
// and the once-per-frame darkening of the pixels inside any volume.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

struct ID3DXMesh;
struct Vertex3D;

constexpr UINT SHADOW_MAX_VERTICES = 32000;

// Usable from zeroed memory without a constructor (the application makes it so).
class CStencilShadowBuffer {
 public:
  void Clear() { m_nVertices = 0; }
  HRESULT ExtrudeFromMesh(ID3DXMesh* mesh, D3DXVECTOR3 light);
  HRESULT ExtrudeFromArrays(int meshIndex, int level, const Vertex3D* vertices, float lightX, float lightY,
                            float lightZ);
  void Draw(IDirect3DDevice8* device);

  D3DXVECTOR3 m_avVertices[SHADOW_MAX_VERTICES];
  UINT m_nVertices;

 private:
  // The quads of the edges of the triangles facing away from the light, extruded away
  // from it; a volume that would pass the buffer's capacity keeps the quads that fit.
  void Extrude(const BYTE* positions, UINT stride, UINT vertexCount, const WORD* indices, UINT triangles,
               const D3DXVECTOR3& light);
};

extern D3DXVECTOR3 g_vShadowLight;
extern D3DXMATRIX g_matShadowWorld;
extern BYTE g_bShadowVolumeDrawn;

void AppendEdge(WORD* edges, int* count, WORD a, WORD b);
HRESULT DrawShadowStencil();
HRESULT DarkenShadowedPixels();
