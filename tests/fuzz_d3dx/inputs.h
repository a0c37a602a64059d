// Seeds and a mutator for the readers' random-input tests and fuzz targets: valid
// files of each kind, and random edits of them (bytes changed, inserted, removed,
// runs repeated, the end cut off).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image_files.h"
#include "xfiles.h"

namespace fuzzinputs {

using Bytes = std::vector<uint8_t>;

inline Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::vector<Bytes> TgaSeeds() {
  using namespace imagefiles;
  Picture pic = Sample();
  return {Tga(pic, {.depth = 24}), Tga(pic, {.depth = 32, .rle = true, .topDown = true}),
          Tga(pic, {.depth = 16, .rle = true}), Tga(pic, {.rle = true, .mapped = true}),
          Tga(pic, {.grey = true}), Tga(pic, {.depth = 32, .skippedMap = true, .idLength = 3})};
}

inline std::vector<Bytes> ImageSeeds() {
  using namespace imagefiles;
  Picture pic = Sample();
  std::vector<Bytes> seeds = TgaSeeds();
  seeds.push_back(Bmp(pic, {.bits = 8}));
  seeds.push_back(Bmp(pic, {.bits = 32}));
  seeds.push_back(Bmp(pic, {.bits = 4, .topDown = true}));
  seeds.push_back(Png(pic, PngKind::Rgba));
  return seeds;
}

inline std::vector<Bytes> MeshSeeds() {
  std::vector<xfiles::Vertex> v = {
      {-1, -1, 0, 0, 0, -1, 0, 1}, {-1, 1, 0, 0, 0, -1, 0, 0}, {1, 1, 0, 0, 0, -1, 1, 0}, {1, -1, 0, 0, 0, -1, 1, 1}};
  return {FromText(xfiles::GameWriterLayout(v, {0, 1, 2, 0, 2, 3})), FromText(xfiles::FramesAndMaterials(false)),
          FromText(xfiles::FramesAndMaterials(true))};
}

inline std::vector<Bytes> ShaderSeeds() {
  return {FromText("vs.1.1\nm4x4 oPos, v0, c0\ndp3 r0.x, v1, c4\nmax r0.x, r0.x, c5.x\nmov a0.x, v2.z\n"
                   "mad oD0, r0.x, c[a0.x + 8], c6\nmov oT0.xy, v2\n"),
          FromText("vs.1.1 ; comment\nrcp r1.w, v0.x // more\nexpp r2, r1.w\nlit r3, -r2.yxzw\n"
                   "m3x2 r4.xy, v0, c[a0.x]\nmov oFog, r4.y\nlogp oPts, c95.z\n")};
}

// One random edit of a seed.
inline Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  const int edits = 1 + int(pick(4));
  for (int e = 0; e < edits; ++e) {
    switch (pick(6)) {
      case 0:  // change a byte, often to a boundary value
        if (!b.empty()) {
          static const uint8_t kValues[] = {0, 1, 0x7F, 0x80, 0xFF, '{', '}', ';', ',', '.', '[', ']', '-', '9'};
          b[pick(b.size())] = pick(2) ? kValues[pick(sizeof kValues)] : uint8_t(rng());
        }
        break;
      case 1:  // insert bytes
        b.insert(b.begin() + pick(b.size() + 1), 1 + pick(8), uint8_t(rng()));
        break;
      case 2:  // remove a run
        if (!b.empty()) {
          size_t at = pick(b.size());
          b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + pick(16)));
        }
        break;
      case 3:  // repeat a run
        if (!b.empty()) {
          size_t at = pick(b.size()), n = std::min(b.size() - at, 1 + pick(32));
          Bytes run(b.begin() + at, b.begin() + at + n);
          b.insert(b.begin() + pick(b.size() + 1), run.begin(), run.end());
        }
        break;
      case 4:  // cut the end off
        b.resize(pick(b.size() + 1));
        break;
      default:  // a little-endian number at a header offset set to an extreme
        if (b.size() > 20) {
          size_t at = pick(20);
          uint16_t v = pick(2) ? 0xFFFF : uint16_t(pick(3));
          b[at] = uint8_t(v);
          b[at + 1] = uint8_t(v >> 8);
        }
        break;
    }
  }
  return b;
}

// Plain random bytes, sometimes behind a valid-looking start.
inline Bytes Random(std::mt19937& rng, const std::string& prefix = "") {
  Bytes b(prefix.begin(), prefix.end());
  size_t n = std::uniform_int_distribution<size_t>(0, 300)(rng);
  for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(rng()));
  return b;
}

}  // namespace fuzzinputs
