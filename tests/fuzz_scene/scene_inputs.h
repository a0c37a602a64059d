// Seeds and mutations for the scene engine's readers of outside data (the text .x
// reader, the TGA decoder, the resource-list loader and the keyframe reader), and the
// calls that feed one input to each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/gameapp.h"
#include "scene/imagetex.h"
#include "scene/mesh.h"
#include "scene/frametree.h"
#include "scene/scene.h"
#include "fake_device.h"
#include "jpeg_testing.h"

namespace scenefuzz {

using Bytes = std::vector<uint8_t>;

inline Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::vector<Bytes> TextXSeeds() {
  const std::string plain =
      "xof 0302txt 0032\nHeader {\n 1;\n 0;\n 1;\n}\nMesh {\n 3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n 1;\n3;0,1,2;;\n"
      "MeshMaterialList {\n 1;\n 1;\n 0;;\nMaterial {\n 1;1;1;1;;\n6;\n 0;0;0;;\n 0;0;0;;\n }\n}\n"
      "MeshNormals {\n 1;\n0;0;-1;;\n 1;\n3;0,0,0;;\n}\nMeshTextureCoords {\n 3;\n0;0;,\n1;0;,\n0;1;;\n}\n}\n";
  std::string lws = plain;
  lws.insert(17, "LWS2X Header\n");
  std::string poly = plain;
  poly.insert(17, "PolyTrans Header vertices texture coords faces\n");
  return {FromString(plain), FromString(lws), FromString(poly)};
}

inline std::vector<Bytes> TgaSeeds() {
  auto tga = [](uint8_t type, uint8_t depth, const Bytes& data) {
    Bytes b(18, 0);
    b[2] = type;
    b[12] = 2;
    b[14] = 2;
    b[16] = depth;
    b[17] = 0x20;
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  return {tga(2, 24, Bytes(12, 0x40)), tga(2, 32, Bytes(16, 0x80)), tga(10, 24, {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}),
          tga(10, 32, {0x81, 1, 2, 3, 4, 0x81, 5, 6, 7, 8}), tga(11, 24, {0x83, 9, 9, 9}), tga(123, 32, {0x83, 1, 2, 3, 4})};
}

inline std::vector<Bytes> ListSeeds() {
  return {FromString("xdata\\a.x\r\ntextures\\b.jpg\r\n"), FromString("\r\n\r\na.x\rb.tga\r\nc"),
          FromString("textures\\t.tga\r\n")};
}

inline std::vector<Bytes> KeyframeSeeds() {
  auto ints = [](std::initializer_list<int32_t> v) {
    Bytes b;
    for (int32_t i : v) b.insert(b.end(), reinterpret_cast<const uint8_t*>(&i), reinterpret_cast<const uint8_t*>(&i) + 4);
    return b;
  };
  Bytes one = ints({7, 3, 0, 0, 0});
  one.resize(one.size() + 36, 0x3F);
  Bytes two = ints({7, 3, 0, 2, 5, 6, 0});
  two.resize(two.size() + 72, 0x40);
  return {one, two};
}

// A seed with a few bytes changed, inserted, removed, or cut short.
inline Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits; ++e) {
    const size_t at = b.empty() ? 0 : rng() % b.size();
    switch (rng() % 5) {
      case 0: if (!b.empty()) b[at] = static_cast<uint8_t>(rng()); break;
      case 1: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
      case 2: if (!b.empty()) b.erase(b.begin() + static_cast<long>(at)); break;
      case 3: b.resize(at); break;
      default: if (!b.empty()) b[at] = "0123456789;,{}-\r\n"[rng() % 17]; break;
    }
  }
  return b;
}

inline Bytes Random(std::mt19937& rng) {
  Bytes b(rng() % 300);
  for (uint8_t& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// A private folder for the files the readers open.
inline const std::filesystem::path& WorkFolder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("scene_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = (WorkFolder() / name).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

inline void TextX(const uint8_t* data, size_t size) {
  const std::string path = WriteInput("in.x", data, size);
  CD3DFile_Mesh* mesh = g_GameApp.m_apMeshes[1];
  mesh->ParseTextX(path.c_str());
  mesh->FreeResources();
}

// Decodes into a texture of the header's size, kept to at most 256 x 256 texels: the
// decoder must clip to whatever texture it is given.
inline void Tga(const uint8_t* data, size_t size) {
  TgaHeader h;
  if (!ReadTgaHeader(data, size, h)) {
    DecodeTga(data, size, nullptr, 0, 0, 0);
    return;
  }
  const int w = h.width < 256 ? h.width : 256, hh = h.height < 256 ? h.height : 256;
  const int bytes = h.depth > 24 ? 4 : 2;
  std::vector<uint8_t> texels(static_cast<size_t>(w) * hh * bytes + 1);
  DecodeTga(data, size, texels.data(), w * bytes, w, hh);
}

// Both passes with no device: every item fails to load or loads without device objects.
inline void ResourceList(const uint8_t* data, size_t size) {
  const std::string path = WriteInput("list.txt", data, size);
  CGameApp& app = g_GameApp;
  IDirect3DDevice8* device = app.m_pDevice;
  app.m_pDevice = nullptr;
  app.m_nListsPending = 1;
  LoadResourceList(path.c_str(), 1);
  app.m_nListsPending = 1;
  app.m_nMeshesLoaded = 0;
  LoadResourceList(path.c_str(), 0);
  app.FreeAllMeshes();
  app.m_pDevice = device;
}

// The keyframe reader against a three-vertex mesh in slot 0.
inline void Keyframe(const uint8_t* data, size_t size) {
  CD3DFile_Mesh* mesh = g_GameApp.m_apMeshes[0];
  if (mesh->m_nLodVertexCount[0] != 3 || !mesh->m_pLodVertices[0]) {
    const Bytes seed = TextXSeeds()[0];
    const std::string path = WriteInput("base.x", seed.data(), seed.size());
    mesh->ParseTextX(path.c_str());
  }
  const std::string path = WriteInput("in.kf", data, size);
  LoadKeyframeFile(path.c_str(), 0, 0);
  FreeAllKeyframes();
}

// Inputs of ImageTexture: a JPEG in colour and in grey behind 0, the TGA seeds behind 1.
inline std::vector<Bytes> ImageTextureSeeds() {
  std::vector<Bytes> seeds;
  const std::vector<uint8_t> grey(8 * 4, 0x80);
  for (Bytes jpeg : {jpegtest::Encode(jpegtest::Gradient(8, 4), 8, 4, 3), jpegtest::Encode(grey, 8, 4, 1)}) {
    jpeg.insert(jpeg.begin(), 0);
    seeds.push_back(jpeg);
  }
  for (Bytes tga : TgaSeeds()) {
    tga.insert(tga.begin(), 1);
    seeds.push_back(tga);
  }
  return seeds;
}

// The scene's image texture reader on a texture of a device in memory: the first byte picks
// the JPEG path (through the JPEG library stand-in) or the TGA path, the rest is the file.
inline void ImageTexture(const uint8_t* data, size_t size) {
  if (!size) return;
  const std::string path = WriteInput(data[0] & 1 ? "in.tga" : "in.jpg", data + 1, size - 1);
  static fake::Device* device = new fake::Device;
  ImageTextureInfo info;
  if (LoadImageTextureFile(device, path.c_str(), info) == 0 && !info.pTexture) __builtin_trap();
  if (info.pTexture) info.pTexture->Release();
}

// The frame tree read from an .x file through the file objects, its meshes on a device in
// memory; every frame it holds is found by its name.
inline void FrameTree(const uint8_t* data, size_t size) {
  const std::string path = WriteInput("frames.x", data, size);
  static fake::Device* device = new fake::Device;
  CD3DFile_Frame root("root");
  if (SUCCEEDED(root.LoadFromXFile(device, path.c_str()))) {
    for (CD3DFile_Frame* f = root.m_pChild; f; f = f->m_pNext)
      if (root.FindFrame(f->m_szName) == nullptr) __builtin_trap();
    root.Render(device);
  }
}

}  // namespace scenefuzz
