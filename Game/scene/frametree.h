// A tree of named frames read from an .x file through the file objects: each frame has
// a transformation matrix, at most one mesh of its own (outside the pool), a first child
// and a next sibling. Never used by the game.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8.h>

class CD3DFile_Mesh;
struct IDirectXFileData;

class CD3DFile_Frame {
 public:
  explicit CD3DFile_Frame(const char* name);
  virtual ~CD3DFile_Frame();  // the mesh, the children and the next siblings with it

  // Builds the tree under this frame from a file (resolved under the media folder when it
  // does not open as given) after registering the standard templates: the file's
  // top-level frames and meshes become children of this frame. S_OK, or the failure
  // code of the file objects or of a mesh; a failed load takes away what it added.
  HRESULT LoadFromXFile(IDirect3DDevice8* device, const char* file);

  // The first frame of this tree (this frame, its descendants, then its next siblings
  // and theirs) with the name, or with a mesh of that name; null when none has it.
  CD3DFile_Frame* FindFrame(const char* name);
  CD3DFile_Mesh* FindMesh(const char* name);

  // The meshes' device steps, down the tree and along the siblings.
  HRESULT ResetDeviceResources(IDirect3DDevice8* device);
  HRESULT LoseDeviceResources();
  HRESULT FreeResources();

  // Draws every mesh of the tree with each frame's matrix applied after its children's:
  // the world transform of a frame is its matrix times its parent's, set before its
  // mesh is drawn (all subsets); `parent` null means the identity.
  HRESULT Render(IDirect3DDevice8* device, const D3DXMATRIX* parent = nullptr);

  char m_szName[512];
  D3DXMATRIX m_mat;
  CD3DFile_Mesh* m_pMesh;
  CD3DFile_Frame* m_pChild;
  CD3DFile_Frame* m_pNext;

 private:
  HRESULT LoadObject(IDirect3DDevice8* device, IDirectXFileData* data);
  void AddChild(CD3DFile_Frame* frame);
};
