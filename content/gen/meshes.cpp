// The .x meshes: the table, mallet, puck, room square, shadow square, textured-quad
// mesh and the two letter-block meshes of the intro.
#include "content_layout.h"
#include "generators.h"
#include "xmesh.h"

#include <array>
#include <cmath>
#include <stdexcept>

namespace {

constexpr float kPi = 3.14159265358979f;
using namespace layout;

// --- helpers --------------------------------------------------------------------------

// A triangle whose winding is made to agree with the outward direction `out`.
void OrientedTriangle(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 out, float u, float v)
{
    const Vec3 n = Normalised(out);
    if (Dot(Cross(b - a, c - a), n) < 0)
        std::swap(b, c);
    m.Triangle(m.Add(a, n, u, v), m.Add(b, n, u, v), m.Add(c, n, u, v));
}

void OrientedQuad(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 out, float u, float v)
{
    OrientedTriangle(m, a, b, c, out, u, v);
    OrientedTriangle(m, a, c, d, out, u, v);
}

// Texture rectangle of a patch of the table atlas, inset so that JPEG blocks of the
// neighbouring patches do not bleed in.
struct UvRect {
    float u0, v0, u1, v1;
};
UvRect TablePatchUv(TablePatch p)
{
    const float t = static_cast<float>(kTableTex);
    const float x0 = kSurfaceTexWidth + 24.0f, x1 = kTableTex - 24.0f;
    const float y0 = p * kPatchHeight + 24.0f, y1 = (p + 1) * kPatchHeight - 24.0f;
    return {x0 / t, y0 / t, x1 / t, y1 / t};
}

void PatchBox(MeshData& m, Vec3 lo, Vec3 hi, TablePatch p, unsigned faces = 63)
{
    const UvRect r = TablePatchUv(p);
    m.Box(lo, hi, r.u0, r.v0, r.u1, r.v1, faces);
}

// A surface of revolution about the y axis from a profile of (radius, height) points,
// listed from the bottom centre up over the outside to the top centre. `hard` marks
// the profile points where the surface has an edge (normals are not shared there).
void Lathe(MeshData& m, const std::vector<std::array<float, 2>>& profile, const std::vector<bool>& hard,
           int segments, float vTop, float vBottom)
{
    const size_t n = profile.size();
    // Arc length for v.
    std::vector<float> len(n, 0.0f);
    for (size_t i = 1; i < n; ++i)
        len[i] = len[i - 1] + std::hypot(profile[i][0] - profile[i - 1][0], profile[i][1] - profile[i - 1][1]);
    auto segNormal = [&](size_t i) { // 2D outward normal of segment i -> i+1, as (radial, y)
        const float dr = profile[i + 1][0] - profile[i][0], dy = profile[i + 1][1] - profile[i][1];
        const float l = std::hypot(dr, dy);
        return std::array<float, 2>{dy / l, -dr / l};
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        // Normals at both ends of this band: averaged with the neighbour band unless hard.
        auto endNormal = [&](size_t point, size_t otherSeg, bool valid) {
            std::array<float, 2> a = segNormal(i);
            if (valid && !hard[point]) {
                const std::array<float, 2> b = segNormal(otherSeg);
                a = {a[0] + b[0], a[1] + b[1]};
            }
            return a;
        };
        const std::array<float, 2> n0 = endNormal(i, i - 1, i > 0);
        const std::array<float, 2> n1 = endNormal(i + 1, i + 1, i + 2 < n);
        const float v0 = vBottom + (vTop - vBottom) * (len[i] / len[n - 1]);
        const float v1 = vBottom + (vTop - vBottom) * (len[i + 1] / len[n - 1]);
        std::vector<uint16_t> ring0, ring1;
        for (int s = 0; s <= segments; ++s) {
            const float a = 2 * kPi * s / segments;
            const float c = std::cos(a), sn = std::sin(a);
            const float u = static_cast<float>(s) / segments;
            ring0.push_back(m.Add({profile[i][0] * c, profile[i][1], profile[i][0] * sn},
                                  {n0[0] * c, n0[1], n0[0] * sn}, u, v0));
            ring1.push_back(m.Add({profile[i + 1][0] * c, profile[i + 1][1], profile[i + 1][0] * sn},
                                  {n1[0] * c, n1[1], n1[0] * sn}, u, v1));
        }
        for (int s = 0; s < segments; ++s) {
            // Skip the degenerate triangles at the axis.
            const bool axis0 = profile[i][0] == 0.0f, axis1 = profile[i + 1][0] == 0.0f;
            // Angle grows from +x toward +z, which seen from outside runs to the right:
            // with the profile rising, (ring0[s], ring1[s], ring1[s+1]) is clockwise.
            if (!axis1)
                m.Triangle(ring0[s], ring1[s], ring1[s + 1]);
            if (!axis0)
                m.Triangle(ring0[s], ring1[s + 1], ring0[s + 1]);
        }
    }
}

// --- the table ------------------------------------------------------------------------

MeshData BuildTable()
{
    MeshData m;
    const float y = kSurfaceY;
    const float railTop = 13.0f, slotTop = 11.0f;
    const float outerX = 80.0f, outerZ = 140.0f, slotBack = 137.0f;
    const float cabinetBottom = -90.0f, floorY = -200.0f;

    // Playing surface: x across, z along, the far (GOLD) end at the top of the picture.
    const float su = static_cast<float>(kSurfaceTexWidth) / kTableTex;
    m.Quad({-kWallX, y, -kWallZ}, {-kWallX, y, kWallZ}, {kWallX, y, kWallZ}, {kWallX, y, -kWallZ}, 0.0f, 1.0f, su, 0.0f);

    // Side rails: cushion face toward the puck, top, and the outside down to the cabinet.
    for (int side = -1; side <= 1; side += 2) {
        const float xi = side * kWallX, xo = side * outerX;
        const float lo = std::min(xi, xo), hi = std::max(xi, xo);
        PatchBox(m, {lo, y, -kWallZ}, {hi, railTop, kWallZ}, kPatchCushion, side < 0 ? 2u : 1u);
        PatchBox(m, {lo, y, -outerZ}, {hi, railTop, outerZ}, kPatchRailTop, 8u);
    }
    // End rails with the goal slot in the middle of each.
    for (int end = -1; end <= 1; end += 2) {
        const float zi = end * kWallZ, zo = end * outerZ, zb = end * slotBack;
        const float lo = std::min(zi, zo), hi = std::max(zi, zo);
        const unsigned inner = end < 0 ? 32u : 16u;   // the face toward the table's centre
        for (int part = -1; part <= 1; part += 2) {   // the two blocks beside the mouth
            const float a = part * kGoalHalfWidth, b = part * kWallX;
            const float x0 = std::min(a, b), x1 = std::max(a, b);
            PatchBox(m, {x0, y, lo}, {x1, railTop, hi}, kPatchCushion, inner);
            PatchBox(m, {x0, y, lo}, {x1, railTop, hi}, kPatchRailTop, 8u);
        }
        // Corner caps above the side rails' ends are covered by the side rails' tops.
        // Lintel over the mouth.
        PatchBox(m, {-kGoalHalfWidth, slotTop, lo}, {kGoalHalfWidth, railTop, hi}, kPatchCushion, inner);
        PatchBox(m, {-kGoalHalfWidth, slotTop, lo}, {kGoalHalfWidth, railTop, hi}, kPatchRailTop, 8u);
        // The slot: a dark pocket seen from the table, faces looking inward.
        const UvRect s = TablePatchUv(kPatchSlot);
        const float su0 = s.u0, sv0 = s.v0, su1 = s.u1, sv1 = s.v1;
        const float zin = std::min(zi, zb), zout = std::max(zi, zb);
        const Vec3 toCentre{0, 0, -static_cast<float>(end)};
        auto slotQuad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 out) {
            OrientedQuad(m, a, b, c, d, out, (su0 + su1) * 0.5f, (sv0 + sv1) * 0.5f);
        };
        slotQuad({-kGoalHalfWidth, y, zin}, {-kGoalHalfWidth, y, zout}, {kGoalHalfWidth, y, zout},
                 {kGoalHalfWidth, y, zin}, {0, 1, 0});                                   // floor
        slotQuad({-kGoalHalfWidth, slotTop, zin}, {-kGoalHalfWidth, slotTop, zout}, {kGoalHalfWidth, slotTop, zout},
                 {kGoalHalfWidth, slotTop, zin}, {0, -1, 0});                            // ceiling
        slotQuad({-kGoalHalfWidth, y, zb}, {-kGoalHalfWidth, slotTop, zb}, {kGoalHalfWidth, slotTop, zb},
                 {kGoalHalfWidth, y, zb}, toCentre);                                     // back
        for (int part = -1; part <= 1; part += 2) {
            const float x = part * kGoalHalfWidth;
            slotQuad({x, y, zin}, {x, slotTop, zin}, {x, slotTop, zout}, {x, y, zout}, {-static_cast<float>(part), 0, 0});
        }
    }

    // Cabinet under the rails: sides with the art panels, ends with the end panels.
    PatchBox(m, {-outerX, cabinetBottom, -outerZ}, {outerX, railTop, outerZ}, kPatchCabinet, 1u | 2u);
    PatchBox(m, {-outerX, cabinetBottom, -outerZ}, {outerX, railTop, outerZ}, kPatchCabinetEnd, 16u | 32u);
    PatchBox(m, {-outerX, cabinetBottom, -outerZ}, {outerX, railTop, outerZ}, kPatchUnder, 4u);
    // A trim band round the cabinet's foot.
    PatchBox(m, {-outerX - 2, cabinetBottom, -outerZ - 2}, {outerX + 2, cabinetBottom + 8, outerZ + 2}, kPatchTrim, 1u | 2u | 16u | 32u | 4u | 8u);

    // Four legs with feet.
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sz = -1; sz <= 1; sz += 2) {
            const float cx = sx * 64.0f, cz = sz * 124.0f;
            PatchBox(m, {cx - 7, floorY + 6, cz - 7}, {cx + 7, cabinetBottom, cz + 7}, kPatchLeg, 1u | 2u | 16u | 32u);
            PatchBox(m, {cx - 10, floorY, cz - 10}, {cx + 10, floorY + 6, cz + 10}, kPatchTrim, 1u | 2u | 8u | 16u | 32u);
        }
    return m;
}

// --- mallet and puck ------------------------------------------------------------------

MeshData BuildMallet()
{
    // Base radius 12 resting on y = -1, so that at y = 7 it stands on the surface
    // and meets the puck (radius 8) at 20 between centres.
    MeshData m;
    const std::vector<std::array<float, 2>> profile = {
        {0, -1}, {12, -1}, {12, 2.2f}, {11.4f, 3.4f}, {9.5f, 4.0f}, {6.5f, 4.6f}, {5.0f, 6.0f},
        {4.3f, 8.5f}, {4.3f, 11.5f}, {5.2f, 13.2f}, {6.6f, 15.0f}, {7.0f, 17.0f}, {6.4f, 19.0f},
        {4.8f, 20.5f}, {2.6f, 21.4f}, {0, 21.7f}};
    std::vector<bool> hard(profile.size(), false);
    hard[1] = true; // the bottom edge
    hard[2] = true; // the base's rim
    Lathe(m, profile, hard, 32, 0.02f, 0.98f);
    return m;
}

MeshData BuildPuck()
{
    // Radius 8, from y = -1 to 3: at y = 7 it lies on the surface.
    MeshData m;
    const int segments = 32;
    const float r = 8.0f, bottom = -1.0f, top = 3.0f, bevel = 0.6f;
    // Top and bottom discs map the round picture of puck.jpg (radius 0.42 of the texture).
    for (int face = 0; face < 2; ++face) {
        const float yy = face == 0 ? top : bottom;
        const float rr = face == 0 ? r - bevel : r;
        const Vec3 n{0, face == 0 ? 1.0f : -1.0f, 0};
        const uint16_t centre = m.Add({0, yy, 0}, n, 0.5f, 0.5f);
        std::vector<uint16_t> ring;
        for (int s = 0; s <= segments; ++s) {
            const float a = 2 * kPi * s / segments;
            const float x = rr * std::cos(a), z = rr * std::sin(a);
            ring.push_back(m.Add({x, yy, z}, n, 0.5f + 0.42f * x / rr, 0.5f - 0.42f * z / rr));
        }
        for (int s = 0; s < segments; ++s) {
            // Seen from above, angle growing from +x to +z runs counter-clockwise.
            if (face == 0)
                m.Triangle(centre, ring[s + 1], ring[s]);
            else
                m.Triangle(centre, ring[s], ring[s + 1]);
        }
    }
    // Side band and bevel from the band of the texture below the disc.
    const std::vector<std::array<float, 2>> side = {{r, bottom}, {r, top - bevel}, {r - bevel, top}};
    std::vector<bool> hard(side.size(), false);
    hard[0] = true;
    Lathe(m, side, hard, segments, 0.955f, 0.985f);
    return m;
}

// --- squares ----------------------------------------------------------------------------

// The room square: the unit square from its bottom-left corner at the origin to (1, 1)
// in the xy plane, facing -z. The room objects turn it about y (walls) and x (floor
// and ceiling) and scale it by 400, which makes every copy face into the room.
MeshData BuildRoomSquare()
{
    MeshData m;
    m.Quad({0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, 0.001f, 0.999f, 0.999f, 0.001f);
    return m;
}

// The centred unit square in the xy plane, facing -z: a turn of pi/2 about x makes it
// face up (the blob shadows); unturned it is the textured-quad mesh.
MeshData BuildCentredSquare()
{
    MeshData m;
    m.Quad({-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, 0.0f, 1.0f, 1.0f, 0.0f);
    return m;
}

// --- letter blocks ----------------------------------------------------------------------

struct Mat3 {
    float m[3][3];
};
Mat3 Mul(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
// Row-vector rotations of a left-handed system (v' = v * M).
Mat3 RotX(float a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
Mat3 RotY(float a) { return {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}}; }
Mat3 RotZ(float a) { return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
// v * transpose(M): the inverse turn of a rotation.
Vec3 MulTransposed(Vec3 v, const Mat3& r)
{
    return {v.x * r.m[0][0] + v.y * r.m[0][1] + v.z * r.m[0][2],
            v.x * r.m[1][0] + v.y * r.m[1][1] + v.z * r.m[1][2],
            v.x * r.m[2][0] + v.y * r.m[2][1] + v.z * r.m[2][2]};
}
Vec3 Rounded(Vec3 v) { return {std::round(v.x), std::round(v.y), std::round(v.z)}; }

struct BlockStart {
    int mesh; // 0 bvoster, 1 bbrandle
    float rx, ry, rz;
};
// The intro's eleven blocks: mesh and start angles. At rest the blocks have turned
// whole turns, so these angles decide which face looks at the camera (along +z).
const std::array<BlockStart, 11> kBlocks = {{
    {0, 0, 0, 0}, {0, kPi, 0, kPi}, {0, 0, kPi / 2, 0}, {0, 0, 3 * kPi / 2, 0}, {0, kPi / 2, 0, kPi},
    {1, 0, kPi / 2, -kPi / 2}, {1, 0, kPi, 0}, {1, 0, kPi / 2, 0}, {1, 0, 0, 0}, {0, kPi / 2, 0, kPi},
    {1, 3 * kPi / 2, 0, kPi},
}};

Mat3 BlockRotation(const BlockStart& b)
{
    // A vertex is turned about z, then x, then y; only y when x and z are 0.
    if (b.rx == 0 && b.rz == 0)
        return RotY(b.ry);
    return Mul(Mul(RotZ(b.rz), RotX(b.rx)), RotY(b.ry));
}

int GlyphCell(char c)
{
    for (int i = 0; kBlockGlyphs[i]; ++i)
        if (kBlockGlyphs[i] == c)
            return i;
    throw std::runtime_error("block letter without a texture cell");
}

// A chamfered cube of side 100 centred on the origin (10 units at the intro's scale of
// 0.1). Each face shows one texture cell, turned so that the block that shows it at
// rest presents it upright to the camera.
MeshData BuildBlock(int meshIndex)
{
    struct Face {
        Vec3 n, right, up;
        int cell = kPlainCell;
        bool set = false;
    };
    const Vec3 axes[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    Face faces[6];
    for (int i = 0; i < 6; ++i) {
        faces[i].n = axes[i];
        // Default frame with right x up = -normal (clockwise from the front).
        const Vec3 helper = std::fabs(axes[i].y) > 0.5f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        faces[i].up = helper;
        faces[i].right = Cross(faces[i].n, faces[i].up);
    }
    for (size_t b = 0; b < kBlocks.size(); ++b) {
        if (kBlocks[b].mesh != meshIndex)
            continue;
        const Mat3 r = BlockRotation(kBlocks[b]);
        const Vec3 n = Rounded(MulTransposed({0, 0, -1}, r));
        const Vec3 right = Rounded(MulTransposed({1, 0, 0}, r));
        const Vec3 up = Rounded(MulTransposed({0, 1, 0}, r));
        for (Face& f : faces)
            if (Dot(f.n, n) > 0.5f) {
                const int cell = GlyphCell(kMakerName[b]);
                if (f.set && (f.cell != cell || Dot(f.up, up) < 0.5f))
                    throw std::runtime_error("two intro blocks want different letters on one face");
                f.right = right;
                f.up = up;
                f.cell = cell;
                f.set = true;
            }
    }

    MeshData m;
    const float h = 50.0f, in = 44.0f;
    const float cellUv = static_cast<float>(kBlockCell) / kBlockTex;
    for (const Face& f : faces) {
        const float u0 = (f.cell % 4) * cellUv, v0 = (f.cell / 4) * cellUv;
        const Vec3 c = f.n * h;
        const Vec3 bl = c - f.right * in - f.up * in, tl = c - f.right * in + f.up * in;
        const Vec3 tr = c + f.right * in + f.up * in, br = c + f.right * in - f.up * in;
        // The letter is drawn inside the cell with a margin; the whole cell maps the face.
        const uint16_t ia = m.Add(bl, f.n, u0 + 0.004f, v0 + cellUv - 0.004f);
        const uint16_t ib = m.Add(tl, f.n, u0 + 0.004f, v0 + 0.004f);
        const uint16_t ic = m.Add(tr, f.n, u0 + cellUv - 0.004f, v0 + 0.004f);
        const uint16_t id = m.Add(br, f.n, u0 + cellUv - 0.004f, v0 + cellUv - 0.004f);
        m.Triangle(ia, ib, ic);
        m.Triangle(ia, ic, id);
    }
    // Chamfers along the twelve edges and at the eight corners, in the chamfer colour.
    const float cu = (kChamferCell % 4 + 0.5f) * cellUv, cv = (kChamferCell / 4 + 0.5f) * cellUv;
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b) {
            const Vec3 na = axes[a], nb = axes[b];
            if (std::fabs(Dot(na, nb)) > 0.5f)
                continue;
            const Vec3 t = Cross(na, nb);
            const Vec3 p0 = na * h + nb * in - t * in, p1 = na * h + nb * in + t * in;
            const Vec3 p2 = nb * h + na * in + t * in, p3 = nb * h + na * in - t * in;
            OrientedQuad(m, p0, p1, p2, p3, na + nb, cu, cv);
        }
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                const float x = static_cast<float>(sx), y = static_cast<float>(sy), z = static_cast<float>(sz);
                OrientedTriangle(m, {x * h, y * in, z * in}, {x * in, y * h, z * in}, {x * in, y * in, z * h},
                                 {x, y, z}, cu, cv);
            }
    return m;
}

} // namespace

void GenerateMeshes(const std::filesystem::path& runDir)
{
    const std::filesystem::path dir = runDir / "xdata";
    WriteXFile(dir / "table.x", BuildTable());
    WriteXFile(dir / "mallet.x", BuildMallet());
    WriteXFile(dir / "puck.x", BuildPuck());
    WriteXFile(dir / "squarebl.x", BuildRoomSquare());
    WriteXFile(dir / "squarec.x", BuildCentredSquare());
    WriteXFile(dir / "dummy.x", BuildCentredSquare());
    WriteXFile(dir / "bvoster.x", BuildBlock(0));
    WriteXFile(dir / "bbrandle.x", BuildBlock(1));
}
