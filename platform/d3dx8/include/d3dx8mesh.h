// Meshes of the utility library stand-in: text .x files read into an indexed triangle
// list with one attribute (material number) per face.
#pragma once

#include <d3d8.h>

#include "d3dx8core.h"

enum _D3DXMESH {
  D3DXMESH_32BIT = 0x001,         // 32-bit indices
  D3DXMESH_VB_SYSTEMMEM = 0x010,
  D3DXMESH_VB_MANAGED = 0x020,
  D3DXMESH_IB_SYSTEMMEM = 0x100,
  D3DXMESH_IB_MANAGED = 0x200,
  D3DXMESH_SYSTEMMEM = 0x110,
  D3DXMESH_MANAGED = 0x220,
};

// A material of a mesh file with the name of its texture file (null when it has none).
typedef struct _D3DXMATERIAL {
  D3DMATERIAL8 MatD3D;
  LPSTR pTextureFilename;
} D3DXMATERIAL, *LPD3DXMATERIAL;

struct ID3DXMesh;
typedef ID3DXMesh* LPD3DXMESH;

// The vertices live in the mesh object itself; the first draw puts them into managed
// device buffers, refreshed after a lock that may have written. Locks hand out that
// memory: vertices at the stride of the vertex format, indices as 16-bit values (32-bit
// with D3DXMESH_32BIT), three per face.
struct ID3DXBaseMesh : public IUnknown {
  // Draws the faces whose attribute is AttribId, with the mesh's vertex format as the
  // vertex shader, stream 0 and the indices set on the mesh's device.
  virtual HRESULT STDMETHODCALLTYPE DrawSubset(DWORD AttribId) = 0;
  virtual DWORD STDMETHODCALLTYPE GetNumFaces() = 0;
  virtual DWORD STDMETHODCALLTYPE GetNumVertices() = 0;
  virtual DWORD STDMETHODCALLTYPE GetFVF() = 0;
  // A copy with another vertex format (components the source lacks are zero) and
  // index size, drawn on the given device.
  virtual HRESULT STDMETHODCALLTYPE CloneMeshFVF(DWORD Options, DWORD FVF, IDirect3DDevice8* pD3DDevice,
                                                 LPD3DXMESH* ppCloneMesh) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockVertexBuffer(DWORD Flags, BYTE** ppData) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockVertexBuffer() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockIndexBuffer(DWORD Flags, BYTE** ppData) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockIndexBuffer() = 0;
};
typedef ID3DXBaseMesh* LPD3DXBASEMESH;

struct ID3DXMesh : public ID3DXBaseMesh {};

// Reads a text .x file (with or without templates) into one mesh: every mesh of the
// file's frame tree with its frame transforms applied, in the file's vertex order
// (a vertex whose corners name different normals is repeated once per further normal),
// faces of more than three corners split into fans, the file's winding kept. The faces
// come ordered by material, in file order within each; subset n is the faces of
// material n. A file without materials gives none (and no material buffer); in a
// file with materials, a mesh without any gets a white one. ppMaterials
// (when asked for) receives *pNumMaterials D3DXMATERIAL records, the texture names
// stored in the same buffer; ppAdjacency three DWORDs per face, the neighbour across
// each edge (0xFFFFFFFF for none). Results: D3DERR_INVALIDCALL for a missing argument,
// D3DERR_NOTFOUND for a file that cannot be read, D3DXERR_INVALIDDATA for one that is
// not a readable text mesh (any count or index that does not fit, binary and
// compressed files, a file without faces), D3DXERR_INVALIDMESH
// for more than 65535 vertices without D3DXMESH_32BIT.
HRESULT WINAPI D3DXLoadMeshFromX(LPCSTR pFilename, DWORD Options, IDirect3DDevice8* pDevice,
                                 LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                                 LPD3DXMESH* ppMesh);

// The same for one Mesh data object of an opened .x file, as if it stood alone in a file
// of its own with the file's named top-level materials: no frame transform is applied.
// D3DERR_INVALIDCALL for a missing argument or an object not made by DirectXFileCreate's
// objects, D3DXERR_INVALIDDATA for an object that is not a readable mesh.
struct IDirectXFileData;
HRESULT WINAPI D3DXLoadMeshFromXof(IDirectXFileData* pXofObjMesh, DWORD Options, IDirect3DDevice8* pDevice,
                                   LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                                   LPD3DXMESH* ppMesh);

// Replaces each vertex normal with the normalised sum of the (area-weighted) normals
// of the faces that use it; clockwise faces face the viewer. D3DERR_INVALIDCALL for a
// mesh without normals. The adjacency is not needed and may be null.
HRESULT WINAPI D3DXComputeNormals(LPD3DXBASEMESH pMesh, const DWORD* pAdjacency);

// The bytes of one vertex of a vertex format; 0 for a format without a position or with
// bits this layer does not know.
UINT WINAPI D3DXGetFVFVertexSize(DWORD FVF);
