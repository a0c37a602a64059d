#pragma once

// Readers for the generated content, written from the file formats and independent of
// the generator: JPEG through libjpeg, TGA by its header rules, the text .x files by
// the marker-and-number walk that the game's own mesh reader makes, and a PNG writer
// for contact sheets.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace content_test {

std::filesystem::path RunDir();

struct Picture {
    int width = 0, height = 0, depth = 0;  // depth: bits per pixel in the file (JPEG: 24)
    bool ok = false;
    std::vector<uint8_t> rgba;              // row 0 at the top
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Picture ReadJpeg(const std::filesystem::path& path);
Picture ReadTga(const std::filesystem::path& path);
Picture ReadPicture(const std::filesystem::path& path); // by extension
bool WritePng(const std::filesystem::path& path, const Picture& picture);

struct Vec {
    float x = 0, y = 0, z = 0;
};
struct XVertex {
    Vec p, n;
    float u = 0, v = 0;
};
// Row-vector rotations of a left-handed system and the scene objects' turn rule: a
// vertex is turned about z, then x, then y; only about y when x and z are both 0.
using M3 = std::array<std::array<float, 3>, 3>;
M3 ObjectTurn(float rx, float ry, float rz);
Vec Turn(Vec v, const M3& m);

struct XMesh {
    bool ok = false;
    std::string error;
    std::vector<XVertex> vertices;
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> cornerCounts; // corner count of each face as written
};
XMesh ReadXMesh(const std::filesystem::path& path);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

} // namespace content_test
