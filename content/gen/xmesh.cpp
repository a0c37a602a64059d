/*
 * Builds triangle meshes from flat quads and boxes and saves them as text .x files. Box is made of
 * Quad calls; Quad works out one normal from its corners, adds four vertices and joins them with
 * two triangles. Corner order decides both the winding and the normal, so the two agree.
 * WriteXFile reads the finished mesh and formats the whole text in memory before it touches the
 * disk.
 */
#include "xmesh.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero-length vector comes back unchanged rather than divided by zero, so a quad with no area
// gets a zero normal.
Vec3 Normalised(Vec3 v)
{
    const float l = std::sqrt(Dot(v, v));
    return l > 0 ? v * (1.0f / l) : v;
}

uint16_t MeshData::Add(Vec3 p, Vec3 n, float u, float v)
{
    // Checked before the push, so a full mesh stays as it was. The last vertex accepted gets index
    // 65534.
    if (vertices.size() >= 65535)
        throw std::runtime_error("mesh has too many vertices for 16-bit indices");
    vertices.push_back({p, Normalised(n), u, v});
    return static_cast<uint16_t>(vertices.size() - 1);
}

void MeshData::Triangle(uint16_t a, uint16_t b, uint16_t c)
{
    indices.insert(indices.end(), {a, b, c});
}

void MeshData::Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, float ua, float va, float uc, float vc)
{
    // Left-handed, clockwise from the front: the normal is (b - a) x (c - a).
    const Vec3 n = Normalised(Cross(b - a, c - a));
    // Corners are not shared with neighbouring quads, because a vertex holds a single normal.
    const uint16_t ia = Add(a, n, ua, va);
    const uint16_t ib = Add(b, n, ua, vc);
    const uint16_t ic = Add(c, n, uc, vc);
    const uint16_t id = Add(d, n, uc, va);
    Triangle(ia, ib, ic);
    Triangle(ia, ic, id);
}

void MeshData::Box(Vec3 lo, Vec3 hi, float u0, float v0, float u1, float v1, unsigned faces)
{
    // Corner a is bottom-left and takes v1, so v0 lies along the top edge. For the -z face, b - a
    // is (0, h, 0) and c - a is (w, h, 0), whose cross product (0, 0, -hw) points outwards.
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    // Each face: corners bottom-left, top-left, top-right, bottom-right as seen from outside.
    if (faces & 16) Quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, u0, v1, u1, v0);
    if (faces & 32) Quad({x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, u0, v1, u1, v0);
    if (faces & 1) Quad({x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, u0, v1, u1, v0);
    if (faces & 2) Quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, u0, v1, u1, v0);
    if (faces & 8) Quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, u0, v1, u1, v0);
    if (faces & 4) Quad({x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, u0, v1, u1, v0);
}

void WriteXFile(const std::filesystem::path& path, const MeshData& mesh)
{
    const size_t nv = mesh.vertices.size();
    const size_t ni = mesh.indices.size();
    if (nv == 0 || ni < 3 || ni % 3 != 0)
        throw std::runtime_error("empty or broken mesh for " + path.string());
    const size_t nf = ni / 3;

    std::string s;
    // Room for the longest line: FLT_MAX prints as 46 characters with %f, 47 with a sign, so three
    // of them and the separators need under 150.
    char buf[160];
    auto put = [&](const char* text) {
        for (const char* c = text; *c; ++c) {
            if (*c == '\n')
                s += '\r';
            s += *c;
        }
    };
    auto fmt = [&](const char* f, auto... args) {
        std::snprintf(buf, sizeof buf, f, args...);
        put(buf);
    };
    auto faces = [&]() {
        // Stops one triangle short because the last entry of a list ends differently. With 6
        // indices the loop writes 0 to 2 and the line after it 3 to 5; the check at the top
        // guarantees that a last triangle exists.
        for (size_t k = 0; k + 3 < ni; k += 3)
            fmt("3;%d,%d,%d;,\n", mesh.indices[k], mesh.indices[k + 1], mesh.indices[k + 2]);
        fmt("3;%d,%d,%d;;\n", mesh.indices[ni - 3], mesh.indices[ni - 2], mesh.indices[ni - 1]);
    };
    auto vectors = [&](auto pick) {
        for (size_t k = 0; k < nv; ++k) {
            const Vec3 v = pick(mesh.vertices[k]);
            fmt(k + 1 < nv ? "%f;%f;%f;,\n" : "%f;%f;%f;;\n \n", static_cast<double>(v.x),
                static_cast<double>(v.y), static_cast<double>(v.z));
        }
    };

    put("xof 0302txt 0032\nHeader {\n 1;\n 0;\n 1;\n}\nMesh ");
    put("{\n");
    fmt(" %d;\n", static_cast<int>(nv));
    vectors([](const MeshData::Vertex& v) { return v.p; });
    fmt(" %d;\n", static_cast<int>(nf));
    faces();
    put("MeshMaterialList {\n 1;\n");
    fmt(" %d;\n", static_cast<int>(nf));
    for (size_t k = 0; k + 1 < nf; ++k)
        put(" 0,\n");
    put(" 0;;\nMaterial {\n 1.000000;1.000000;1.000000;1.000000;;\n6.000000;\n"
        " 0.500000;0.500000;0.500000;;\n 0.023529;0.023529;0.023529;;\n }\n}\n \n");
    put("MeshNormals {\n");
    fmt(" %d;\n", static_cast<int>(nv));
    vectors([](const MeshData::Vertex& v) { return v.n; });
    fmt(" %d;\n", static_cast<int>(nf));
    // Normals have a face list of their own in the .x format; here normal k belongs to vertex k,
    // so both lists are the same.
    faces();
    put("}\n");
    put("MeshTextureCoords {\n");
    fmt(" %d;\n", static_cast<int>(nv));
    for (size_t k = 0; k < nv; ++k)
        fmt(k + 1 < nv ? "%f;%f;,\n" : "%f;%f;;\n", static_cast<double>(mesh.vertices[k].u),
            static_cast<double>(mesh.vertices[k].v));
    put("}\n}\n");

    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}
