// The frame tree and the mesh loader from an opened .x data object.
#include "scene/frametree.h"

#include <cstring>
#include <string>

#include <dxfile.h>

#include "scene/mesh.h"
#include "utils.h"

namespace {

// Copies a name into a fixed buffer, cut to fit.
void CopyName(char* out, size_t size, const char* name) {
  // strncpy writes no terminator when it cuts a name, so the last byte is set by hand: a 512-byte
  // buffer holds at most 511 characters. The size must be at least 1.
  std::strncpy(out, name ? name : "", size - 1);
  out[size - 1] = '\0';
}

// A data object's name ("" when it has none) into a fixed buffer, cut to fit.
void ObjectName(IDirectXFileData* data, char* out, size_t size) {
  DWORD needed = 0;
  std::string name;
  // Asked without a buffer, GetName reports the length it needs, terminator included; the second
  // call fetches the text. The extra terminator in the string does no harm, as c_str is read only
  // up to the first one.
  if (SUCCEEDED(data->GetName(nullptr, &needed)) && needed > 0) {
    name.resize(needed);
    if (FAILED(data->GetName(name.data(), &needed))) name.clear();
  }
  CopyName(out, size, name.c_str());
}

// Takes the pointer by reference and clears it, so a loop can use the same variable for the next
// object. Null is accepted.
template <class T>
void ReleaseOf(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// Loads into local variables first, so a failed read leaves the mesh's present contents alone.
// After success the old resources are freed and this object takes over the new system-memory mesh.
HRESULT CD3DFile_Mesh::LoadFromXof(IDirect3DDevice8* device, IDirectXFileData* data) {
  if (!data) return E_FAIL;
  LPD3DXBUFFER materials = nullptr;
  DWORD count = 0;
  ID3DXMesh* mesh = nullptr;
  const HRESULT hr = D3DXLoadMeshFromXof(data, D3DXMESH_SYSTEMMEM, device, nullptr, &materials, &count, &mesh);
  if (FAILED(hr)) return hr;
  FreeResources();
  m_pSystemMesh = mesh;
  m_nSourceKind = 0;
  ObjectName(data, m_szName, sizeof m_szName);
  // Only the first material, with its ambient colour taken from the diffuse one.
  if (materials && count != 0) {
    const auto* first = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    m_nMaterialCount = 1;
    m_pMaterialList = new D3DMATERIAL8[1];
    // The material is copied by value, which allows the D3DX buffer to be released below.
    m_pMaterialList[0] = first->MatD3D;
    m_pMaterialList[0].Ambient = m_pMaterialList[0].Diffuse;
    m_ppTextures = new IDirect3DTexture8*[1];
    // No texture is loaded here; the entry starts as null.
    m_ppTextures[0] = nullptr;
  }
  ReleaseOf(materials);
  return S_OK;
}

CD3DFile_Frame::CD3DFile_Frame(const char* name) : m_pMesh(nullptr), m_pChild(nullptr), m_pNext(nullptr) {
  CopyName(m_szName, sizeof m_szName, name);
  // With the identity, a frame whose file object has no matrix simply passes on its parent's
  // transform.
  D3DXMatrixIdentity(&m_mat);
}

CD3DFile_Frame::~CD3DFile_Frame() {
  // The frame owns its mesh and its first child; that child's destructor takes its own siblings
  // along.
  delete m_pMesh;
  delete m_pChild;
  // Siblings one after another, so that a long list does not nest destructors.
  while (CD3DFile_Frame* next = m_pNext) {
    // The sibling is unhooked before it is deleted, or its destructor would delete the rest of the
    // list too. For A, B, C, deleting A first links A to C and deletes B alone, then deletes C
    // alone.
    m_pNext = next->m_pNext;
    next->m_pNext = nullptr;
    delete next;
  }
}

// Appends at the end so that children keep the file's order, and takes ownership of the frame.
void CD3DFile_Frame::AddChild(CD3DFile_Frame* frame) {
  CD3DFile_Frame** at = &m_pChild;
  while (*at) at = &(*at)->m_pNext;
  *at = frame;
}

HRESULT CD3DFile_Frame::LoadFromXFile(IDirect3DDevice8* device, const char* file) {
  char path[MAX_PATH];
  ResolveMediaFile(path, file);
  IDirectXFile* dx = nullptr;
  HRESULT hr = DirectXFileCreate(&dx);
  if (FAILED(hr)) return hr;
  // What this load adds, taken away again if it fails.
  CD3DFile_Frame** added = &m_pChild;
  while (*added) added = &(*added)->m_pNext;
  // Tells a mesh loaded earlier, which must survive a failure, from one that this load puts into
  // the frame.
  const bool hadMesh = m_pMesh != nullptr;
  IDirectXFileEnumObject* objects = nullptr;
  // The templates must be known before the file is opened, since the file objects parse its
  // contents by them.
  hr = dx->RegisterTemplates(const_cast<BYTE*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
  if (SUCCEEDED(hr)) hr = dx->CreateEnumObject(path, DXFILELOAD_FROMFILE, &objects);
  IDirectXFileData* data = nullptr;
  // The enumerator also reports the end of the file as a failure code. That code is not stored in
  // hr, so running out of objects ends the loop without failing the load.
  while (SUCCEEDED(hr) && SUCCEEDED(objects->GetNextDataObject(&data))) {
    hr = LoadObject(device, data);
    ReleaseOf(data);
  }
  ReleaseOf(objects);
  ReleaseOf(dx);
  if (FAILED(hr)) {
    // This slot was the empty end of the child list before loading, so it now holds the first
    // added frame. Deleting that one also deletes the siblings added after it.
    delete *added;
    *added = nullptr;
    if (!hadMesh) {
      delete m_pMesh;
      m_pMesh = nullptr;
    }
  }
  return hr;
}

// Handles one object and, for a frame, everything nested in it. A mesh or matrix applies to this
// frame; a nested frame becomes a new child that receives its own contents by recursion.
HRESULT CD3DFile_Frame::LoadObject(IDirect3DDevice8* device, IDirectXFileData* data) {
  const GUID* type = nullptr;
  HRESULT hr = data->GetType(&type);
  if (FAILED(hr)) return hr;
  if (*type == TID_D3DRMMesh) {
    CD3DFile_Mesh* mesh = new CD3DFile_Mesh("");
    if (FAILED(hr = mesh->LoadFromXof(device, data))) {
      delete mesh;
      return hr;
    }
    if (!m_pMesh) {
      m_pMesh = mesh;
    } else {  // a further mesh of the frame hangs from a child frame of its own
      CD3DFile_Frame* holder = new CD3DFile_Frame(mesh->m_szName);
      holder->m_pMesh = mesh;
      AddChild(holder);
    }
    return S_OK;
  }
  if (*type == TID_D3DRMFrameTransformMatrix) {
    DWORD size = 0;
    void* matrix = nullptr;
    if (FAILED(hr = data->GetData(nullptr, &size, &matrix))) return hr;
    // The matrix needs 16 floats, or 64 bytes; a shorter block would make the copy read past its
    // end. The data belongs to the file object, hence the copy.
    if (size < sizeof m_mat) return E_FAIL;
    std::memcpy(&m_mat, matrix, sizeof m_mat);
    return S_OK;
  }
  if (*type != TID_D3DRMFrame) return S_OK;  // other objects carry nothing for the tree

  char name[sizeof m_szName];
  ObjectName(data, name, sizeof name);
  CD3DFile_Frame* frame = new CD3DFile_Frame(name);
  // Attached before its contents are read, so that a failure further down leaves it in the tree,
  // where LoadFromXFile's cleanup can find it.
  AddChild(frame);
  IDirectXFileObject* child = nullptr;
  while (SUCCEEDED(data->GetNextObject(&child))) {
    IDirectXFileData* childData = nullptr;
    hr = child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData));
    // The query took a reference of its own, so the first interface can go whether or not the
    // query succeeded.
    ReleaseOf(child);
    if (FAILED(hr)) continue;  // not a data object
    hr = frame->LoadObject(device, childData);
    ReleaseOf(childData);
    if (FAILED(hr)) return hr;
  }
  // Returns S_OK rather than hr, which may still hold the harmless failure of a skipped object
  // that was not a data object.
  return S_OK;
}

// Goes depth first: a root with children A and B, where A has a child A1, is searched as root, A,
// A1, B. Names must match exactly, including case, and the first match wins.
CD3DFile_Frame* CD3DFile_Frame::FindFrame(const char* name) {
  if (!name) return nullptr;
  for (CD3DFile_Frame* f = this; f; f = f->m_pNext) {
    if (std::strcmp(f->m_szName, name) == 0) return f;
    if (f->m_pChild)
      if (CD3DFile_Frame* found = f->m_pChild->FindFrame(name)) return found;
  }
  return nullptr;
}

// Searches in the same order as FindFrame. The mesh found still belongs to its frame, so the
// caller must not delete it.
CD3DFile_Mesh* CD3DFile_Frame::FindMesh(const char* name) {
  if (!name) return nullptr;
  for (CD3DFile_Frame* f = this; f; f = f->m_pNext) {
    if (f->m_pMesh && std::strcmp(f->m_pMesh->m_szName, name) == 0) return f->m_pMesh;
    if (f->m_pChild)
      if (CD3DFile_Mesh* found = f->m_pChild->FindMesh(name)) return found;
  }
  return nullptr;
}

// Siblings are handled by the loop and only children by recursion, so stack depth follows the
// depth of the tree. The results of the single meshes are not passed on.
HRESULT CD3DFile_Frame::ResetDeviceResources(IDirect3DDevice8* device) {
  for (CD3DFile_Frame* f = this; f; f = f->m_pNext) {
    if (f->m_pMesh) f->m_pMesh->ResetDeviceResources(device);
    if (f->m_pChild) f->m_pChild->ResetDeviceResources(device);
  }
  return S_OK;
}

HRESULT CD3DFile_Frame::LoseDeviceResources() {
  for (CD3DFile_Frame* f = this; f; f = f->m_pNext) {
    if (f->m_pMesh) f->m_pMesh->LoseDeviceResources();
    if (f->m_pChild) f->m_pChild->LoseDeviceResources();
  }
  return S_OK;
}

// Frees what the meshes hold; the mesh objects and frames themselves stay until the destructor
// runs.
HRESULT CD3DFile_Frame::FreeResources() {
  for (CD3DFile_Frame* f = this; f; f = f->m_pNext) {
    if (f->m_pMesh) f->m_pMesh->FreeResources();
    if (f->m_pChild) f->m_pChild->FreeResources();
  }
  return S_OK;
}

HRESULT CD3DFile_Frame::Render(IDirect3DDevice8* device, const D3DXMATRIX* parent) {
  if (!device) return E_FAIL;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  if (!parent) parent = &identity;
  for (CD3DFile_Frame* f = this; f; f = f->m_pNext) {
    // With row vectors the frame's own matrix acts first. A frame moved by (1, 0, 0) under a
    // parent moved by (0, 2, 0) puts its origin at (1, 2, 0). Siblings all start from the same
    // parent matrix, not from each other's result.
    const D3DXMATRIX world = f->m_mat * *parent;
    if (f->m_pMesh) {
      device->SetTransform(D3DTS_WORLD, &world);
      f->m_pMesh->DrawWithOwnTexture(device);
    }
    if (f->m_pChild) f->m_pChild->Render(device, &world);
  }
  return S_OK;
}
