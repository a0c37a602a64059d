// The mesh class and the mesh pool: .x meshes loaded through the utility library and
// again by our own text reader (the arrays the draw path uses), and textured quads that
// carry one image texture. Slots are filled in load order and found by file name.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8.h>

struct IDirectXFileData;

constexpr int MAX_MESHES = 1000;          // pool size; the index MAX_MESHES means none
constexpr int MESH_LOD_LEVELS = 3;
constexpr DWORD D3DFVF_VERTEX3D = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 0x112

// The mesh vertex: position, normal, texture coordinates; 32 bytes.
struct Vertex3D {
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;

  Vertex3D() = default;
  Vertex3D(const D3DXVECTOR3& p, const D3DXVECTOR3& n, float u, float v)
      : x(p.x), y(p.y), z(p.z), nx(n.x), ny(n.y), nz(n.z), tu(u), tv(v) {}
  Vertex3D(float px, float py, float pz, float qx, float qy, float qz, float u, float v)
      : x(px), y(py), z(pz), nx(qx), ny(qy), nz(qz), tu(u), tv(v) {}
};
static_assert(sizeof(Vertex3D) == 32);

class CD3DFile_Mesh {
 public:
  explicit CD3DFile_Mesh(const char* name);
  virtual ~CD3DFile_Mesh();

  // Loads an .x file into this mesh; must be called on the pool slot m_nMeshesLoaded,
  // whose level buffers it builds. 0 or the utility library's failure code.
  HRESULT LoadFromXFile(IDirect3DDevice8* device, const char* file);
  // The text .x reader: 1 on success, 0 on failure.
  int ParseTextX(const char* file);
  // xdata\dummy.x carrying the image as its texture: 0, -1 (no material) or the
  // library's failure code.
  HRESULT LoadTexturedQuad(IDirect3DDevice8* device, const char* imageFile);
  // Our own JPEG / TGA reader into entry 0 of m_ppTextures: 0 ok, 1 failure.
  int LoadImageTexture(IDirect3DDevice8* device, const char* file);

  HRESULT ResetDeviceResources(IDirect3DDevice8* device);
  HRESULT LoseDeviceResources();
  HRESULT FreeResources();

  HRESULT ApplyTextureOf(IDirect3DDevice8* device, const CD3DFile_Mesh* source);
  HRESULT ApplyMaterial(IDirect3DDevice8* device);
  HRESULT DrawFirstSubset();
  ID3DXMesh* GetD3DXMesh() const { return m_pSystemMesh; }

  // Never called by the game: the utility-library-only loader with the file's own
  // texture, a texture replacement and a change of vertex format.
  HRESULT LoadWithFileTexture(IDirect3DDevice8* device, const char* file);
  HRESULT ReplaceTexture(IDirect3DDevice8* device, const char* imageFile);
  HRESULT ChangeVertexFormat(IDirect3DDevice8* device, DWORD fvf);
  // Never called: every subset, opaque materials (diffuse alpha 1 or more) first and the
  // others in a second pass; subset 0 with this mesh's own material and texture; subset
  // 0 with another mesh's first texture.
  HRESULT DrawAllSubsets(IDirect3DDevice8* device);
  HRESULT DrawWithOwnTexture(IDirect3DDevice8* device);
  HRESULT DrawWithTextureOf(IDirect3DDevice8* device, const CD3DFile_Mesh* source);
  // Never called: the utility-library-only loader from a Mesh data object of an opened
  // .x file; the mesh takes the object's name (frametree.cpp).
  HRESULT LoadFromXof(IDirect3DDevice8* device, IDirectXFileData* data);

  char m_szName[512];
  ID3DXMesh* m_pSystemMesh;
  ID3DXMesh* m_pDeviceMesh;
  DWORD m_nMaterialCount;
  D3DMATERIAL8* m_pMaterialList;
  IDirect3DTexture8** m_ppTextures;
  DWORD m_bApplyMaterials;
  DWORD m_bUserFlag;
  DWORD m_bTexPadded;
  int m_nImageTexWidth, m_nImageTexHeight;
  UINT m_nImageTexLevels;
  D3DFORMAT m_ImageTexFormat;
  float m_fTexScaleU, m_fTexScaleV;
  DWORD m_nSourceKind;
  // The per-level vertex counts, under both names the code uses for them.
  union {
    int m_nLodVertexCount[MESH_LOD_LEVELS];
    int m_anLodVertexCount[MESH_LOD_LEVELS];
  };
  Vertex3D* m_pLodVertices[MESH_LOD_LEVELS];
  int m_nLodIndexCount[MESH_LOD_LEVELS];
  WORD* m_pLodIndices[MESH_LOD_LEVELS];
  D3DXVECTOR3 m_vExtentMin, m_vExtentMax;
  int m_bHasLodBuffers;
  IDirect3DVertexBuffer8* m_pLodVB[MESH_LOD_LEVELS];
  IDirect3DIndexBuffer8* m_pLodIB[MESH_LOD_LEVELS];

 private:
  HRESULT LoadMeshFile(IDirect3DDevice8* device, const char* path, const char* name, DWORD kind,
                       LPD3DXBUFFER* materials);
  void FreeLodArrays();
};

// The pool entry at index 0..999 (callers test FindMesh's result against 1000 first).
CD3DFile_Mesh* GetMesh(int index);

// Never called: puts the puck (pair 0) or, for any other pair, the mallet with its own
// texture into the first free scene object at the origin and sets m_bUserFlag of that
// mesh to 0 or 1; the object's index, or 10000 when the mesh is not loaded or no record
// is free.
int AddFixedMeshObject(int pair);

// Writes the level-0 arrays of pool mesh `index` as a plain text .x file: 1 written, 0
// when the file cannot be created (or the mesh holds no triangle).
int SaveMeshAsX(const char* file, int index);

// Level buffers of a pool slot: code 0 level 2, code 1 level 1, any other level 0, each
// rebuilt; always 1.
int BuildMeshDetailBuffers(int mesh, int code);

// Fixed, zero-filled global memory, locked; and its release through the pointer.
void* AllocLockedGlobal(SIZE_T bytes);
void FreeLockedGlobal(void* pointer);
