// The meshes read back as the game reads them: triangles only, wound to agree with their
// normals, with the dimensions that the match and the intro place them by.
#include "readers.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace content_test;

namespace {

constexpr float kPi = 3.14159265358979f;

// Sub, Cross and Dot are plain component arithmetic that normalises nothing, so the length of a
// Cross result carries the triangle's size.
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Names without folder or extension, which Load adds. The two tests that loop over this list apply
// to a new mesh as soon as its name is entered here.
const char* const kMeshes[] = {"table", "mallet", "puck", "squarebl", "squarec", "dummy", "bvoster", "bbrandle"};

// A failed read is not reported here: the mesh comes back with ok false and the reason in error,
// which callers can assert on with the mesh's name in the trace.
XMesh Load(const char* name)
{
    return ReadXMesh(RunDir() / "xdata" / (std::string(name) + ".x"));
}

// Starts inside out, lo above hi, so that the first vertex sets both corners. A mesh without
// vertices leaves it that way.
struct Box {
    Vec lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};
Box Bounds(const XMesh& m)
{
    Box b;
    for (const XVertex& v : m.vertices) {
        b.lo = {std::min(b.lo.x, v.p.x), std::min(b.lo.y, v.p.y), std::min(b.lo.z, v.p.z)};
        b.hi = {std::max(b.hi.x, v.p.x), std::max(b.hi.y, v.p.y), std::max(b.hi.z, v.p.z)};
    }
    return b;
}

// Distance along the ray to the first triangle it meets from the front, if any.
std::optional<float> Cast(const XMesh& m, Vec o, Vec d)
{
    // Stays empty until a triangle is hit, so callers must test the result before they dereference
    // it.
    std::optional<float> best;
    for (const auto& t : m.triangles) {
        const Vec a = m.vertices[t[0]].p, b = m.vertices[t[1]].p, c = m.vertices[t[2]].p;
        // e1 x e2 points out of the front of a clockwise triangle in this left-handed system. Its
        // length does not matter here, since only the sign of its product with d is used.
        const Vec e1 = Sub(b, a), e2 = Sub(c, a), n = Cross(e1, e2);
        if (Dot(n, d) >= 0) // seen from behind (or edge on)
            continue;
        const Vec p = Cross(d, e2);
        // Algebraically det is -Dot(n, d), so the test above also leaves it positive and the
        // divisions below have no zero divisor.
        const float det = Dot(e1, p);
        const Vec s = Sub(o, a);
        const float u = Dot(s, p) / det;
        const Vec q = Cross(s, e1);
        const float v = Dot(d, q) / det, dist = Dot(e2, q) / det;
        // u and v are the hit point's weights along e1 and e2. The inclusive limits count a hit on
        // an edge, so a ray through the seam of two triangles is not lost. dist counts lengths of
        // d and is a true distance only for a unit d; above zero means ahead of the origin.
        if (u >= 0 && v >= 0 && u + v <= 1 && dist > 0 && (!best || dist < *best))
            best = dist;
    }
    return best;
}

} // namespace

TEST(Meshes, AreTrianglesWoundToAgreeWithTheirNormals)
{
    for (const char* name : kMeshes) {
        SCOPED_TRACE(name);
        const XMesh m = Load(name);
        ASSERT_TRUE(m.ok) << m.error;
        ASSERT_FALSE(m.triangles.empty());
        for (size_t f = 0; f < m.triangles.size(); ++f) {
            // ReadXMesh stores three corners for a face whatever its count says, so a face written
            // with more shows only here. It adds one count and one triangle per face, which lets f
            // index both.
            ASSERT_EQ(m.cornerCounts[f], 3) << "face " << f;
            const auto& t = m.triangles[f];
            const Vec a = m.vertices[t[0]].p, b = m.vertices[t[1]].p, c = m.vertices[t[2]].p;
            // Clockwise seen from the front in a left-handed system: (b - a) x (c - a) is the front.
            const Vec n = Cross(Sub(b, a), Sub(c, a));
            // Dot(n, n) is the squared length of n, and that length is twice the area. The limit
            // therefore asks for a length above 1e-5, an area above 5e-6.
            ASSERT_GT(Dot(n, n), 1e-10f) << "degenerate face " << f;
            // A positive product allows corner normals that are smoothed across faces, as long as
            // they lean less than 90 degrees from the flat one.
            for (int k = 0; k < 3; ++k)
                ASSERT_GT(Dot(n, m.vertices[t[k]].n), 0.0f) << "face " << f << " corner " << k;
        }
    }
}

TEST(Meshes, AssimpReadsTheSameTrianglesAndOneMaterial)
{
    for (const char* name : kMeshes) {
        SCOPED_TRACE(name);
        const XMesh own = Load(name);
        Assimp::Importer importer;
        // The importer owns the scene, so the pointers taken from it hold only within this pass.
        // Assimp works right-handed by default; the conversion flag brings its result back to the
        // system of the file and of ReadXMesh.
        const aiScene* scene = importer.ReadFile(
            (RunDir() / "xdata" / (std::string(name) + ".x")).string(),
            aiProcess_ConvertToLeftHanded | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        // Assimp splits geometry by material, so a single mesh means that all faces share one.
        ASSERT_EQ(scene->mNumMeshes, 1u);
        const aiMesh* mesh = scene->mMeshes[0];
        // Faces are compared by number and vertices are not, because joining identical vertices
        // may change how many there are.
        EXPECT_EQ(mesh->mNumFaces, own.triangles.size());
        EXPECT_TRUE(mesh->HasNormals());
        EXPECT_TRUE(mesh->HasTextureCoords(0));
        EXPECT_GE(scene->mNumMaterials, 1u);
        const Box b = Bounds(own);
        // Joined vertices cannot be paired with our own by index, so each is only required to lie
        // within our bounds in x and z.
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            const aiVector3D& p = mesh->mVertices[i];
            ASSERT_TRUE(p.x >= b.lo.x - 1e-3f && p.x <= b.hi.x + 1e-3f && p.z >= b.lo.z - 1e-3f &&
                        p.z <= b.hi.z + 1e-3f)
                << "vertex " << i << " outside the file's own bounds";
        }
    }
}

TEST(Meshes, PiecesStandOnTheSurfaceAndTouchAtTwenty)
{
    struct Piece {
        const char* name;
        float radius;
    };
    // The two radii add up to 20, the distance between centres at which mallet and puck touch.
    for (const Piece& p : {Piece{"mallet", 12.0f}, Piece{"puck", 8.0f}}) {
        SCOPED_TRACE(p.name);
        const XMesh m = Load(p.name);
        ASSERT_TRUE(m.ok) << m.error;
        const Box b = Bounds(m);
        EXPECT_NEAR(b.lo.y, -1.0f, 1e-4f) << "at y 7 the base must be at 6";
        float baseRadius = 0;
        // Only vertices below y 0 count as the base. hypot gives the distance from the y axis, so
        // the radius is right in whichever direction the vertex lies.
        for (const XVertex& v : m.vertices)
            if (v.p.y < 0.0f)
                baseRadius = std::max(baseRadius, std::hypot(v.p.x, v.p.z));
        EXPECT_NEAR(baseRadius, p.radius, 1e-3f);
        // Nothing higher up may reach past the base along +x or +z, or the pieces would seem to
        // overlap before they touch.
        EXPECT_LE(std::max(b.hi.x, b.hi.z), p.radius + 1e-3f);
    }
}

TEST(Meshes, TableHasItsSurfaceCushionsAndGoalMouths)
{
    const XMesh m = Load("table");
    ASSERT_TRUE(m.ok) << m.error;
    // The surface lies just below the pieces' base (y 6) wherever the puck can be.
    for (auto [x, z] : {std::pair{0.0f, 0.0f}, {62.0f, 118.0f}, {-62.0f, -118.0f}, {0.0f, 125.0f}, {69.0f, -125.0f}}) {
        // The ray starts at y 100 and goes straight down, so the surface height is 100 minus the
        // distance: 94.5 means y 5.5. Cast ignores faces seen from behind, so an underside cannot
        // answer for the surface.
        const auto d = Cast(m, {x, 100, z}, {0, -1, 0});
        ASSERT_TRUE(d) << x << "," << z;
        EXPECT_GT(100 - *d, 5.0f);
        EXPECT_LT(100 - *d, 6.0f);
    }
    // Cushions at puck height: x +-70 across, z +-126 along outside the mouths.
    struct Ray {
        Vec o, d;
        float wall; // expected distance, or 0 for an open mouth (hit beyond 126)
    };
    // The starts at y 8 are above the surface and below the cushion tops. Toward +z, x 28 must
    // meet a cushion while x 26 must pass, which pins the edge of the mouth between the two.
    const Ray rays[] = {
        {{0, 8, 0}, {1, 0, 0}, 70},      {{0, 8, 0}, {-1, 0, 0}, 70},     {{0, 8, 100}, {1, 0, 0}, 70},
        {{28, 8, 0}, {0, 0, 1}, 126},    {{-28, 8, 0}, {0, 0, -1}, 126},  {{60, 8, 0}, {0, 0, 1}, 126},
        {{26, 8, 0}, {0, 0, 1}, 0},      {{-26, 8, 0}, {0, 0, 1}, 0},     {{0, 8, 0}, {0, 0, -1}, 0},
        {{19, 8, 0}, {0, 0, -1}, 0},
    };
    for (const Ray& r : rays) {
        SCOPED_TRACE(testing::Message() << "from " << r.o.x << "," << r.o.z << " toward " << r.d.x << "," << r.d.z);
        const auto d = Cast(m, r.o, r.d);
        ASSERT_TRUE(d) << "nothing stops the ray";
        if (r.wall > 0) {
            // Adding the start's own position along the ray makes the wall distance count from the
            // table's centre. The ray from z 100 toward +x adds 0 * 1 + 100 * 0 = 0, so it must
            // measure 70 by itself.
            EXPECT_NEAR(*d + r.o.x * r.d.x + r.o.z * r.d.z, r.wall, 1e-3f);
        }
        else
            EXPECT_GT(*d, 126.5f) << "the goal mouth is closed";
    }
}

TEST(Meshes, SquaresLieWhereTheirObjectsNeedThem)
{
    struct Square {
        const char* name;
        Vec lo, hi;
    };
    // squarebl has a corner at its origin, so it turns about that corner; the other two are
    // centred and turn about their middle.
    for (const Square& s : {Square{"squarebl", {0, 0, 0}, {1, 1, 0}}, Square{"squarec", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
                            Square{"dummy", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}}) {
        SCOPED_TRACE(s.name);
        const XMesh m = Load(s.name);
        ASSERT_TRUE(m.ok) << m.error;
        const Box b = Bounds(m);
        EXPECT_NEAR(b.lo.x, s.lo.x, 1e-5f);
        EXPECT_NEAR(b.lo.y, s.lo.y, 1e-5f);
        EXPECT_NEAR(b.hi.x, s.hi.x, 1e-5f);
        EXPECT_NEAR(b.hi.y, s.hi.y, 1e-5f);
        // With both z limits at 0 the square is flat in the xy plane.
        EXPECT_NEAR(b.lo.z, 0, 1e-5f);
        EXPECT_NEAR(b.hi.z, 0, 1e-5f);
    }
    // The blob shadow square faces up after its quarter turn about x.
    const XMesh shadow = Load("squarec");
    for (const XVertex& v : shadow.vertices) {
        // For a turn of pi / 2 about x, Turn gives y = -z. A normal of (0, 0, -1) thus becomes (0,
        // 1, 0), and one facing +z would end at y -1.
        const Vec n = Turn(v.n, ObjectTurn(kPi / 2, 0, 0));
        EXPECT_NEAR(n.y, 1.0f, 1e-5f);
    }
}

TEST(Meshes, RoomSquaresCloseTheRoomAndFaceIntoIt)
{
    const XMesh m = Load("squarebl");
    ASSERT_TRUE(m.ok) << m.error;
    struct Wall {
        Vec pos;
        float rx, ry;
        Vec inward; // toward the room's centre
    };
    // Each entry places the corner that the square turns about. For the second wall, a quarter
    // turn about y sends x 1 to z -1, so the square runs from z 200 to 200 - 400 = -200 at x 200.
    const Wall walls[] = {
        {{-200, -200, 200}, 0, 0, {0, 0, -1}},         {{200, -200, 200}, 0, kPi / 2, {-1, 0, 0}},
        {{200, -200, -200}, 0, kPi, {0, 0, 1}},        {{-200, -200, -200}, 0, 3 * kPi / 2, {1, 0, 0}},
        {{-200, -200, -200}, kPi / 2, 0, {0, 1, 0}},   {{-200, 200, 200}, 3 * kPi / 2, 0, {0, -1, 0}},
    };
    for (size_t w = 0; w < std::size(walls); ++w) {
        SCOPED_TRACE(testing::Message() << "room object " << w);
        const M3 r = ObjectTurn(walls[w].rx, walls[w].ry, 0);
        Box b;
        for (const XVertex& v : m.vertices) {
            const Vec p = Turn(v.p, r);
            // The position is added after the turn and the scaling, otherwise it would be turned
            // and enlarged too.
            const Vec q{p.x * 400 + walls[w].pos.x, p.y * 400 + walls[w].pos.y, p.z * 400 + walls[w].pos.z};
            b.lo = {std::min(b.lo.x, q.x), std::min(b.lo.y, q.y), std::min(b.lo.z, q.z)};
            b.hi = {std::max(b.hi.x, q.x), std::max(b.hi.y, q.y), std::max(b.hi.z, q.z)};
            const Vec n = Turn(v.n, r);
            EXPECT_GT(Dot(n, walls[w].inward), 0.99f);
        }
        // The square covers the whole face of the cube (-200..200) in its plane.
        const Vec in = walls[w].inward;
        for (int axis = 0; axis < 3; ++axis) {
            const float lo = axis == 0 ? b.lo.x : axis == 1 ? b.lo.y : b.lo.z;
            const float hi = axis == 0 ? b.hi.x : axis == 1 ? b.hi.y : b.hi.z;
            const float nAxis = axis == 0 ? in.x : axis == 1 ? in.y : in.z;
            // Along the wall's normal both limits must meet at the wall itself: an inward -1 in z
            // gives -200 * -1 = 200. The other two axes must span the whole room.
            if (std::fabs(nAxis) > 0.5f) {
                EXPECT_NEAR(lo, -200 * nAxis, 1e-2f);
                EXPECT_NEAR(hi, -200 * nAxis, 1e-2f);
            } else {
                EXPECT_NEAR(lo, -200, 1e-2f);
                EXPECT_NEAR(hi, 200, 1e-2f);
            }
        }
    }
}

// At rest the intro blocks have turned whole turns, so their start angles decide the
// face that looks at the camera (toward -z); it must carry the block's letter upright.
TEST(Meshes, IntroBlocksSpellTheMakerName)
{
    const char* kName = "QUERA&JOVAK";
    // A cell's index here is its column plus 4 times its row. A stands once though the name uses
    // it twice.
    const char* kCells = "QUERA&JOVK"; // letter cells of blocktex.jpg, 4 x 4 of 128 pixels
    struct Block {
        const char* mesh;
        float rx, ry, rz;
    };
    // Entries follow kName by index. Blocks 4 and 9 both show A, so they have the same mesh and
    // angles.
    const Block blocks[11] = {
        {"bvoster", 0, 0, 0},           {"bvoster", kPi, 0, kPi},         {"bvoster", 0, kPi / 2, 0},
        {"bvoster", 0, 3 * kPi / 2, 0}, {"bvoster", kPi / 2, 0, kPi},     {"bbrandle", 0, kPi / 2, -kPi / 2},
        {"bbrandle", 0, kPi, 0},        {"bbrandle", 0, kPi / 2, 0},      {"bbrandle", 0, 0, 0},
        {"bvoster", kPi / 2, 0, kPi},   {"bbrandle", 3 * kPi / 2, 0, kPi},
    };
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i << " '" << kName[i] << "'");
        const XMesh m = Load(blocks[i].mesh);
        ASSERT_TRUE(m.ok) << m.error;
        const Box b = Bounds(m);
        EXPECT_NEAR(b.hi.x - b.lo.x, 100, 1e-3f) << "10 units wide at the scale of 0.1";
        const M3 r = ObjectTurn(blocks[i].rx, blocks[i].ry, blocks[i].rz);
        int facing = 0;
        for (const auto& t : m.triangles) {
            Vec p[3];
            float tv[3], tu[3];
            bool front = true;
            for (int k = 0; k < 3; ++k) {
                p[k] = Turn(m.vertices[t[k]].p, r);
                tu[k] = m.vertices[t[k]].u;
                tv[k] = m.vertices[t[k]].v;
                // All three turned normals must point within about 2.6 degrees of -z, which picks
                // out the face toward the camera.
                front = front && Turn(m.vertices[t[k]].n, r).z < -0.999f;
            }
            if (!front)
                continue;
            ++facing;
            // The average of the corners lies inside the cell, where corners on its border could
            // round into a neighbour. Corners with u 0.25, 0.5, 0.5 and v 0, 0, 0.25 average 0.417
            // and 0.083, giving column 1, row 0 and the letter U.
            const int cell = static_cast<int>((tu[0] + tu[1] + tu[2]) / 3 * 4) +
                             4 * static_cast<int>((tv[0] + tv[1] + tv[2]) / 3 * 4);
            ASSERT_GE(cell, 0);
            // kCells has ten letters; the assertion ends the test before a later cell could index
            // past them.
            ASSERT_LT(cell, 10);
            EXPECT_EQ(kCells[cell], kName[i]);
            // Upright and not mirrored: v falls as y rises, u grows with x.
            for (int a = 0; a < 3; ++a)
                for (int c = 0; c < 3; ++c) {
                    // The margin of 1 skips corners at the same height, which rounding in the turn
                    // may set slightly apart.
                    if (p[a].y > p[c].y + 1) {
                        EXPECT_LT(tv[a], tv[c]);
                    }
                    if (p[a].x > p[c].x + 1) {
                        EXPECT_GT(tu[a], tu[c]);
                    }
                }
        }
        // The checks above run only for front triangles, so without this count a block with none
        // would pass.
        EXPECT_EQ(facing, 2) << "one square face toward the camera";
    }
}
