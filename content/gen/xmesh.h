#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float s);
float Dot(Vec3 a, Vec3 b);
Vec3 Cross(Vec3 a, Vec3 b);
Vec3 Normalised(Vec3 v);

// A triangle mesh with one position, normal and texture-coordinate pair per vertex.
// Triangles are wound clockwise as seen from the side their normal points to, the
// front-face rule of a left-handed renderer that culls counter-clockwise faces.
struct MeshData {
    struct Vertex {
        Vec3 p, n;
        float u = 0, v = 0;
    };
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;

    uint16_t Add(Vec3 p, Vec3 n, float u, float v);
    void Triangle(uint16_t a, uint16_t b, uint16_t c);
    // A flat quad: corners in clockwise order seen from the front, with their
    // texture coordinates; the normal comes from the corners.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, float ua, float va, float uc, float vc);
    // An axis-aligned box; faces whose bit is clear in `faces` are left out
    // (bits: 1 -x, 2 +x, 4 -y, 8 +y, 16 -z, 32 +z). Every face maps the same
    // texture rectangle (u0, v0)-(u1, v1).
    void Box(Vec3 lo, Vec3 hi, float u0, float v0, float u1, float v1, unsigned faces = 63);
};

// Writes the mesh as a text .x file: the header, one unnamed Mesh with its vertices
// and triangles, one white material for all faces, per-vertex normals and one
// texture-coordinate pair per vertex, with CR LF line ends.
void WriteXFile(const std::filesystem::path& path, const MeshData& mesh);
