// Scene objects: creation, bounds, world matrices and the table's limits.
#include <cmath>

#include "scene_fixture.h"
#include "utils.h"

namespace {

// Starts each test with two loaded meshes and no objects.
class SceneObjectTest : public SceneTest {
 protected:
  void SetUp() override {
    // Must come first: it creates the folder that AddMesh writes to and empties the pool that
    // AddMesh fills.
    SceneTest::SetUp();
    // A box-like mesh from (1, 2, -3) to (5, 6, 3) and one wholly below y = 0.
    box_ = AddMesh("box.x", PlainX({{1, 2, -3}, {5, 2, -3}, {5, 6, 3}, {1, 6, 3}}, {0, 1, 2, 0, 2, 3}));
    low_ = AddMesh("low.x", PlainX({{-2, -4, 0}, {2, -4, 0}, {0, -1, 1}}, {0, 1, 2}));
    // AddMesh reports a failed load as MAX_MESHES, so this catches a mesh that did not load.
    ASSERT_LT(box_, MAX_MESHES);
    ASSERT_LT(low_, MAX_MESHES);
  }
  // The name sits in a writable array because CreateSceneObject may rewrite it, as the last test
  // shows. The position is fixed at (10, 20, 30), which WorldMatrixOrder repeats in its
  // translation.
  int Create(const char* mesh, float scale = 1.0f, float rx = 0, float ry = 0, float rz = 0) {
    char texture[] = "none.tga";
    return CreateSceneObject(mesh, texture, 10, 20, 30, rx, ry, rz, scale);
  }
  int box_ = 0, low_ = 0;
};

TEST_F(SceneObjectTest, BoundsFromTheLevelZeroVertices) {
  const int i = Create("box.x");
  ASSERT_EQ(i, 0);
  const CSceneObject& o = g_GameApp.m_aObjects[i];
  EXPECT_EQ(o.m_vLocalBoxMin, D3DXVECTOR3(1, 2, -3));
  EXPECT_EQ(o.m_vLocalBoxMax, D3DXVECTOR3(5, 6, 3));
  // Centre: the mean of the six triangle corners (vertex 0 and 2 count twice).
  EXPECT_NEAR(o.m_vCentreOffset.y, (2 + 2 + 6 + 2 + 6 + 6) / 6.0f, 1e-5);
  // The mean of the corners in x would be 18 / 6 = 3, but x is expected to stay 0; the height in y
  // is 24 / 6 = 4.
  EXPECT_EQ(o.m_vCentreOffset.x, 0.0f);
  EXPECT_EQ(o.m_nTextureMesh, MAX_MESHES) << "a texture the pool lacks";
  EXPECT_EQ(o.m_nDrawKind, 1) << "the mesh has level buffers";
  EXPECT_EQ(o.m_bVisible, 1);
  EXPECT_EQ(o.m_bWorldValid, 1);

  // The heights here are -4, -4 and -1, so none can lower the minimum from 1000 or raise the
  // maximum from 0, while x is still measured as usual.
  const int j = Create("low.x");
  const CSceneObject& l = g_GameApp.m_aObjects[j];
  EXPECT_EQ(l.m_vLocalBoxMin.y, 1000.0f) << "no vertex at y >= 0";
  EXPECT_EQ(l.m_vLocalBoxMax.y, 0.0f);
  EXPECT_EQ(l.m_vLocalBoxMax.x, 2.0f);
  EXPECT_GT(l.m_fRadius, 0.0f);
}

TEST_F(SceneObjectTest, ScaleTwoDoublesBoundsButNotTheLocalBox) {
  // The first reference stays valid, because the second object goes into another record of the
  // same table.
  const CSceneObject& a = g_GameApp.m_aObjects[Create("box.x", 1.0f)];
  const CSceneObject& b = g_GameApp.m_aObjects[Create("box.x", 2.0f)];
  EXPECT_FLOAT_EQ(b.m_fRadius, 2 * a.m_fRadius);
  EXPECT_FLOAT_EQ(b.m_vCentreOffset.y, 2 * a.m_vCentreOffset.y);
  EXPECT_EQ(b.m_vBoxMax, a.m_vBoxMax * 2.0f);
  EXPECT_EQ(b.m_vLocalBoxMax, a.m_vLocalBoxMax);
  EXPECT_EQ(b.m_vScale, D3DXVECTOR3(2, 2, 2));
}

// World matrices: turned about z, then x, then y, scaled, then moved.
TEST_F(SceneObjectTest, WorldMatrixOrder) {
  // Single rotations and a combined one are tried, since a wrong order of multiplication shows up
  // only when several angles are non-zero.
  const struct {
    const char* what;
    float rx, ry, rz;
  } cases[] = {{"no rotation", 0, 0, 0}, {"yaw only", 0, 0.7f, 0}, {"all three", 0.3f, 0.7f, -1.1f},
               {"pitch only", 0.5f, 0, 0}};
  for (const auto& c : cases) {
    // Earlier objects stay in use, so each case gets a new record.
    const int i = Create("box.x", 2.0f, c.rx, c.ry, c.rz);
    ASSERT_LT(i, MAX_SCENE_OBJECTS);
    D3DXMATRIX rx, ry, rz, s, t;
    BuildRotationX(rx, c.rx);
    BuildRotationY(ry, c.ry);
    BuildRotationZ(rz, c.rz);
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixTranslation(&t, 10, 20, 30);
    // D3DX multiplies row vectors from the left, so the leftmost matrix acts first.
    const D3DXMATRIX expected = rz * rx * ry * s * t;
    const D3DXMATRIX& m = g_GameApp.m_aObjects[i].m_matWorld;
    // The sixteen entries lie one after another from _11, so they can be walked as an array.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR((&m._11)[k], (&expected._11)[k], 1e-4) << c.what << " entry " << k;
    // The world side triangles are the local ones through that matrix, y at least 0.
    D3DXVECTOR3 apex;
    // Only x is compared afterwards, because the world triangles have y raised to at least 0 and
    // may differ there.
    D3DXVec3TransformCoord(&apex, &g_GameApp.m_aObjects[i].m_LocalSides[1].m_avPoints[0], &expected);
    EXPECT_NEAR(g_GameApp.m_aObjects[i].m_WorldSides[1].m_avPoints[0].x, apex.x, 1e-3) << c.what;
  }
}

TEST_F(SceneObjectTest, SideTrianglesOfTheLocalBox) {
  const CSceneObject& o = g_GameApp.m_aObjects[Create("box.x")];
  // The box runs from (1, 2, -3) to (5, 6, 3). Side 0 has its apex at the lowest x, at the top and
  // at the middle of z, (-3 + 3) / 2 = 0.
  EXPECT_EQ(o.m_LocalSides[0].m_avPoints[0], D3DXVECTOR3(1, 6, 0));
  // Side 1 has its apex at the highest z and at the middle of x, (1 + 5) / 2 = 3.
  EXPECT_EQ(o.m_LocalSides[1].m_avPoints[0], D3DXVECTOR3(3, 6, 3));
  EXPECT_EQ(o.m_LocalSides[2].m_avPoints[1], D3DXVECTOR3(5, 2, 3));
  EXPECT_EQ(o.m_LocalSides[3].m_avPoints[2], D3DXVECTOR3(1, 2, -3));
}

TEST_F(SceneObjectTest, TableLimitsAndMissingMeshes) {
  // MAX_SCENE_OBJECTS is the result for failure, both for an unknown mesh and for a full table.
  EXPECT_EQ(Create("nothing.x"), MAX_SCENE_OBJECTS);
  EXPECT_EQ(g_GameApp.m_aObjects[0].m_bInUse, 0) << "no record taken";
  EXPECT_EQ(Create("box.x"), 0) << "the next creation takes the same record";
  // Records are handed out in index order; record 0 is already taken by the creation above.
  for (int i = 1; i < MAX_SCENE_OBJECTS; ++i) ASSERT_EQ(Create("box.x"), i);
  const D3DXVECTOR3 last = g_GameApp.m_aObjects[MAX_SCENE_OBJECTS - 1].m_vPosition;
  EXPECT_EQ(Create("box.x"), MAX_SCENE_OBJECTS) << "the 10001st object";
  EXPECT_EQ(g_GameApp.m_aObjects[MAX_SCENE_OBJECTS - 1].m_vPosition, last);
  for (CSceneObject& o : g_GameApp.m_aObjects) o.m_bInUse = 0;  // as a screen change does
  EXPECT_EQ(Create("box.x"), 0);
}

TEST_F(SceneObjectTest, TexturesFoundByNameWithTheLowResolutionRule) {
  WriteTestFile("xdata\\dummy.x", QuadX());
  // box.x and low.x hold slots 0 and 1, so the quad goes into slot 2.
  g_GameApp.m_nMeshesLoaded = 2;
  ASSERT_EQ(g_GameApp.m_apMeshes[2]->LoadTexturedQuad(spy_, "texture2\\wood.tga"), 0);
  SceneOptions().m_bLowResTextures = 1;
  // Must be writable: with low-resolution textures on, the folder "textures" is replaced by
  // "texture2" in the caller's own array.
  char texture[] = "textures\\wood.tga";
  const int i = CreateSceneObject("box.x", texture, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(g_GameApp.m_aObjects[i].m_nTextureMesh, 2);
  EXPECT_STREQ(texture, "texture2\\wood.tga");
  // A null name is accepted and reported as 0, with the object's texture left in place.
  EXPECT_EQ(SetObjectTexture(i, nullptr), 0);
  EXPECT_EQ(g_GameApp.m_aObjects[i].m_nTextureMesh, 2) << "an empty name changes nothing";
}

}  // namespace
