// Pieces shared by the utility library's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <d3dx8.h>

namespace d3dx {

// A new buffer holding the bytes, with one reference; null when memory runs out.
ID3DXBuffer* MakeBuffer(std::vector<uint8_t> bytes);
ID3DXBuffer* MakeBuffer(const void* data, size_t size);

// QueryInterface of an object that answers only for IUnknown.
inline HRESULT QueryUnknown(IUnknown* self, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) {
    self->AddRef();
    *ppv = self;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// D3DXLoadMeshFromX on the bytes of a .x file.
HRESULT LoadMeshFromMemory(const void* data, size_t size, DWORD options, IDirect3DDevice8* device,
                           LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                           LPD3DXMESH* ppMesh);

// Reads a whole file named in the game's form ('\' separators allowed).
bool ReadFileBytes(const char* name, std::vector<uint8_t>* bytes);

// What D3DXGetLastFileFault answers on this thread: each file load forgets the last
// fault when it starts and records the offset a reader found its file damaged at.
// kNoFaultOffset: none, or a reader that cannot tell where.
constexpr size_t kNoFaultOffset = SIZE_MAX;
void ForgetFileFault();
void RecordFileFault(size_t offset);

}  // namespace d3dx
