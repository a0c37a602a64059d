// One call into each reader with outside bytes, as the fuzz targets and the random
// input test make it. Each copies the input into a buffer of exactly its size, so
// that the address sanitizer sees any read past the end.
#pragma once

#include <cstdint>
#include <vector>

#include <d3dx8.h>

#include "d3dx8_internal.h"
#include "d3dx8_vstokens.h"
#include "fake_device.h"
#include "image.h"
#include "vs_eval.h"

namespace fuzzreaders {

inline void Image(const uint8_t* data, size_t size, bool tgaOnly) {
  std::vector<uint8_t> copy(data, data + size);
  d3dx::Image img;
  bool ok = tgaOnly ? d3dx::DecodeTga(copy.data(), copy.size(), &img) : d3dx::DecodeImage(copy.data(), copy.size(), &img);
  if (ok && (img.width <= 0 || img.height <= 0 || img.pixels.size() != size_t(img.width) * img.height)) __builtin_trap();
}

inline void Mesh(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  fake::Device* device = new fake::Device;
  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer *materials = nullptr, *adjacency = nullptr;
  DWORD count = 0;
  if (SUCCEEDED(d3dx::LoadMeshFromMemory(copy.data(), copy.size(), D3DXMESH_SYSTEMMEM, device, &adjacency, &materials,
                                         &count, &mesh))) {
    for (DWORD i = 0; i <= count; ++i) mesh->DrawSubset(i);
    // Every index the mesh hands out addresses one of its vertices.
    BYTE* ib = nullptr;
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &ib);
    for (DWORD k = 0; k < mesh->GetNumFaces() * 3; ++k) {
      uint16_t index;
      __builtin_memcpy(&index, ib + k * 2, 2);
      if (index >= mesh->GetNumVertices()) __builtin_trap();
    }
    mesh->UnlockIndexBuffer();
    D3DXComputeNormals(mesh, nullptr);
    mesh->Release();
    if (materials) materials->Release();
    if (adjacency) adjacency->Release();
  }
  device->Release();
}

inline void Shader(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  ID3DXBuffer *code = nullptr, *errors = nullptr;
  if (SUCCEEDED(D3DXAssembleShader(copy.data(), UINT(copy.size()), 0, nullptr, &code, &errors))) {
    // An accepted program is a well-formed stream the evaluator runs to its end.
    vseval::Machine m;
    if (!m.Run(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize() / 4)) __builtin_trap();
    code->Release();
  } else if (!errors) {
    __builtin_trap();  // a refusal always says why
  }
  if (errors) errors->Release();
}

}  // namespace fuzzreaders
