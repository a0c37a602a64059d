// Stencil shadow volumes.
#include "scene/shadows.h"

#include <vector>

#include <d3dx8.h>

#include "app/gameapp.h"
#include "scene/mesh.h"

// Marks shadowed pixels in the stencil buffer and then darkens them with one quad. The Extrude
// methods append wall triangles to the buffer's vertex array, which keeps growing until Clear.
// DrawShadowStencil places the array with g_matShadowWorld, so that matrix must be set first, and
// draws it twice: one pass counts up, the other down. DarkenShadowedPixels then tests the counts,
// so it must follow the volumes of the frame.
D3DXVECTOR3 g_vShadowLight;
D3DXMATRIX g_matShadowWorld;
BYTE g_bShadowVolumeDrawn;

void AppendEdge(WORD* edges, int* count, WORD a, WORD b) {
  edges[*count * 2] = a;
  edges[*count * 2 + 1] = b;
  *count += 1;
}

// Adds walls for a triangle's edges without looking for the silhouette. An edge shared by two
// chosen triangles is added twice in opposite directions, so one copy is counted up and the other
// down, and the pair cancels in the stencil.
void CStencilShadowBuffer::Extrude(const BYTE* positions, UINT stride, UINT vertexCount, const WORD* indices,
                                   UINT triangles, const D3DXVECTOR3& light) {
  // Three edges of two indices is the most a triangle can add, hence six words each.
  std::vector<WORD> edges(static_cast<size_t>(triangles) * 6 + 2);
  int count = 0;
  auto at = [&](WORD i) { return D3DXVECTOR3(reinterpret_cast<const float*>(positions + static_cast<size_t>(i) * stride)); };
  for (UINT t = 0; t < triangles; ++t) {
    const WORD i0 = indices[t * 3], i1 = indices[t * 3 + 1], i2 = indices[t * 3 + 2];
    // An index outside the vertex array would read foreign memory, so the whole triangle is
    // dropped.
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
    const D3DXVECTOR3 p0 = at(i0), p1 = at(i1), p2 = at(i2);
    D3DXVECTOR3 a = p2 - p1, b = p1 - p0, n;
    D3DXVec3Cross(&n, &a, &b);
    if (D3DXVec3Dot(&n, &light) >= 0.0f) {
      AppendEdge(edges.data(), &count, i0, i1);
      AppendEdge(edges.data(), &count, i1, i2);
      AppendEdge(edges.data(), &count, i2, i0);
    }
  }
  // The walls' length follows the length of the light vector: with light (0, 1, 0) the point (2,
  // 3, 4) is carried to (2, -7, 4).
  const D3DXVECTOR3 x = light * 10.0f;
  for (int e = 0; e < count; ++e) {
    // Only whole quads are added. 5333 quads fill 31998 of the 32000 places, and the next one ends
    // the loop.
    if (m_nVertices + 6 > SHADOW_MAX_VERTICES) break;
    const D3DXVECTOR3 p = at(edges[e * 2]), q = at(edges[e * 2 + 1]);
    const D3DXVECTOR3 pe = p - x, qe = q - x;
    D3DXVECTOR3* out = m_avVertices + m_nVertices;
    // Both triangles must wind the same way, or the two culling passes would count the halves of
    // one wall differently.
    out[0] = p;
    out[1] = q;
    out[2] = pe;
    out[3] = q;
    out[4] = qe;
    out[5] = pe;
    m_nVertices += 6;
  }
}

// The indices are read as 16-bit, so the mesh must use that format. A failed lock adds nothing and
// still returns S_OK.
HRESULT CStencilShadowBuffer::ExtrudeFromMesh(ID3DXMesh* mesh, D3DXVECTOR3 light) {
  if (!mesh) return S_OK;
  BYTE* vertices = nullptr;
  BYTE* indices = nullptr;
  if (SUCCEEDED(mesh->LockVertexBuffer(0, &vertices)) && vertices) {
    if (SUCCEEDED(mesh->LockIndexBuffer(0, &indices)) && indices) {
      // Positions are the first 12 bytes of each vertex, at the stride of the mesh's own
      // vertex format: a mesh of 12- or 24-byte vertices is read within its buffer.
      const UINT stride = D3DXGetFVFVertexSize(mesh->GetFVF());
      if (stride >= sizeof(D3DXVECTOR3))
        Extrude(vertices, stride, mesh->GetNumVertices(), reinterpret_cast<const WORD*>(indices), mesh->GetNumFaces(),
                light);
      mesh->UnlockIndexBuffer();
    }
    mesh->UnlockVertexBuffer();
  }
  return S_OK;
}

// Positions come from the caller's array but indices and counts from the mesh level, so the array
// must hold at least m_nLodVertexCount[level] vertices in the mesh's order. The cast needs the
// position to lead each Vertex3D.
HRESULT CStencilShadowBuffer::ExtrudeFromArrays(int meshIndex, int level, const Vertex3D* vertices, float lightX,
                                                float lightY, float lightZ) {
  const CD3DFile_Mesh* mesh = GetMesh(meshIndex);
  if (!mesh || !vertices || level < 0 || level >= MESH_LOD_LEVELS || !mesh->m_pLodIndices[level]) return S_OK;
  Extrude(reinterpret_cast<const BYTE*>(vertices), sizeof(Vertex3D), static_cast<UINT>(mesh->m_nLodVertexCount[level]),
          mesh->m_pLodIndices[level], static_cast<UINT>(mesh->m_nLodIndexCount[level] / 3),
          D3DXVECTOR3(lightX, lightY, lightZ));
  return S_OK;
}

// DrawPrimitiveUP leaves stream 0 unset, so a later draw from a vertex buffer must set its stream
// again.
void CStencilShadowBuffer::Draw(IDirect3DDevice8* device) {
  device->SetVertexShader(D3DFVF_XYZ);
  if (m_nVertices / 3 > 0) device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, m_nVertices / 3, m_avVertices, sizeof(D3DXVECTOR3));
}

HRESULT DrawShadowStencil() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  CStencilShadowBuffer* buffer = g_GameApp.m_pShadowBuffer;
  if (!device || !buffer) return S_OK;
  // The walls are tested against the scene's depth but must not enter it, or they would hide later
  // drawing.
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // Where the scene hides a wall the count stays, so only walls in front of the visible surface
  // are counted.
  device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  device->SetRenderState(D3DRS_STENCILREF, 1);
  device->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
  device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // Zero times source plus one times destination leaves the colours as they are; only the stencil
  // changes.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device->SetTransform(D3DTS_WORLD, &g_matShadowWorld);
  // This pass runs in the cull mode already set. It has to be D3DCULL_CCW, the mode put back
  // below, for the two passes to draw opposite faces.
  buffer->Draw(device);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  // A surface behind a front wall only stays at 1 and is in shadow; one behind both front and back
  // wall goes 1, then 0, and is lit.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
  device->SetTransform(D3DTS_WORLD, &g_matShadowWorld);
  buffer->Draw(device);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  return S_OK;
}

HRESULT DarkenShadowedPixels() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (!device) return S_OK;
  // The quad has to reach every marked pixel whatever its depth, and fog would change its colour.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_STENCILREF, 1);
  // The test is reference <= stencil, so any count from 1 up passes. A pixel inside three volumes
  // is darkened once, like a pixel inside one.
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // Four floats of screen position and a 4-byte colour make the 20-byte stride.
  device->SetStreamSource(0, g_GameApp.m_pShadowQuadVB, 20);
  if (g_GameApp.m_pShadowQuadVB) device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  // These are fixed values, not the earlier ones: depth test and fog are on afterwards even if the
  // caller had them off.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  return S_OK;
}
