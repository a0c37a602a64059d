// The visibility pass and the draw list: full and incremental passes, the draw
// distance, billboards, the scan limit, the blend and texture memory and the counters.
#include <cmath>

#include "scene_fixture.h"

namespace {

class DrawListTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    WriteTestFile("xdata\\dummy.x", QuadX());
    mesh_ = AddMesh("tri.x", PlainX({{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
    ASSERT_EQ(mesh_, 0);
    for (const char* t : {"t1.tga", "t2.tga"}) {
      WriteTestFile(t, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\30\40\0\0\377", 21));
      ASSERT_EQ(g_GameApp.m_apMeshes[g_GameApp.m_nMeshesLoaded]->LoadTexturedQuad(spy_, t), 0);
      g_GameApp.m_apMeshes[g_GameApp.m_nMeshesLoaded]->ResetDeviceResources(spy_);
      g_GameApp.m_nMeshesLoaded += 1;
    }
    // The camera looks from the origin along +z.
    g_vEye = D3DXVECTOR3(0, 0, 0);
    g_vLookAt = D3DXVECTOR3(0, 0, 1);
    g_vUp = D3DXVECTOR3(0, 1, 0);
    g_fDrawDistance = 2000.0f;
    g_nObjectScanLimit = 1200;
    g_vLastLookAt = D3DXVECTOR3(-5789.17f, 789.19f, -17789.17f);  // as a screen change leaves it
    SetMatrices();
  }
  void SetMatrices() {
    D3DXMatrixLookAtLH(&g_GameApp.m_matView, &g_vEye, &g_vLookAt, &g_vUp);
    D3DXMatrixPerspectiveFovLH(&g_GameApp.m_matProjection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 5000.0f);
  }
  int Object(float x, float y, float z, const char* texture = "t1.tga") {
    char name[32];
    std::snprintf(name, sizeof name, "%s", texture);
    return CreateSceneObject("tri.x", name, x, y, z, 0, 0, 0, 1);
  }
  // One frame's scene pass; the indices drawn, in order.
  std::vector<int> Frame() {
    g_GameApp.m_nDrawCalls = 0;
    g_GameApp.m_nTrianglesDrawn = 0;
    spy_->ClearLog();
    g_GameApp.DrawScene();
    return std::vector<int>(g_anDrawQueue, g_anDrawQueue + g_nDrawQueue);
  }
  int mesh_ = 0;
};

TEST_F(DrawListTest, DrawDistanceAndFrustum) {
  g_fDrawDistance = 300.0f;
  const int at = Object(0, 0, 300);       // exactly at the distance
  const int beyond = Object(0, 0, 300.5f);
  const int behind = Object(0, 0, -50);
  const int side = Object(200, 0, 50);    // outside the left-right planes
  EXPECT_EQ(Frame(), std::vector<int>{at});
  EXPECT_EQ(g_bFullVisibilityPass, 1);
  EXPECT_EQ(g_GameApp.m_aObjects[beyond].m_bVisible, 0);
  EXPECT_EQ(g_GameApp.m_aObjects[behind].m_bVisible, 0);
  EXPECT_EQ(g_GameApp.m_aObjects[side].m_bVisible, 0);
  g_GameApp.m_aObjects[side].m_bAlwaysVisible = 1;
  g_vEye.x += 0.001f;
  SetMatrices();
  EXPECT_EQ(Frame(), (std::vector<int>{at, side})) << "always visible skips the frustum, not the distance";
}

TEST_F(DrawListTest, BillboardsUseTheirOwnDistanceAndFaceTheEye) {
  const struct {
    float drawDistance, z;
    bool drawn;
  } cases[] = {{300, 450, true}, {2000, 520, false}, {2000, 499, true}};
  for (const auto& c : cases) {
    for (CSceneObject& o : g_GameApp.m_aObjects) o.m_bInUse = 0;
    g_fDrawDistance = c.drawDistance;
    const int i = Object(10, 0, c.z);
    g_GameApp.m_aObjects[i].m_bFaceCamera = 1;
    g_vEye.y += 0.001f;  // a new full pass
    SetMatrices();
    EXPECT_EQ(Frame().size(), c.drawn ? 1u : 0u) << c.z;
    if (c.drawn) { EXPECT_NEAR(g_GameApp.m_aObjects[i].m_vRotation[1], std::atan2(10.0f, c.z), 1e-5); }
  }
}

TEST_F(DrawListTest, OnlyTheFirst1200RecordsAreScanned) {
  for (int i = 0; i < 1201; ++i) ASSERT_EQ(Object(0, 0, 100), i);
  const std::vector<int> drawn = Frame();
  EXPECT_EQ(drawn.size(), 1200u);
  EXPECT_EQ(drawn.back(), 1199);
}

TEST_F(DrawListTest, IncrementalPassKeepsTheSetUntilTheCameraMoves) {
  const int a = Object(0, 0, 100);
  const int hidden = Object(0, 0, -100);
  EXPECT_EQ(Frame(), std::vector<int>{a});
  // A new object while the camera stands still is not drawn, even when flagged: it
  // starts visible, so the incremental pass does not test it.
  const int late = Object(0, 0, 120);
  g_GameApp.m_aObjects[late].m_bMoved = 1;
  EXPECT_EQ(Frame(), std::vector<int>{a});
  EXPECT_EQ(g_bFullVisibilityPass, 0);
  // An object that leaves the frustum stays in the list.
  g_GameApp.m_aObjects[a].m_vPosition.z = -500;
  g_GameApp.m_aObjects[a].m_bWorldValid = 0;
  EXPECT_EQ(Frame(), std::vector<int>{a});
  // A hidden object that moves in is found only when its mover flags it, frustum only.
  g_GameApp.m_aObjects[hidden].m_vPosition.z = 4000;
  g_GameApp.m_aObjects[hidden].m_bWorldValid = 0;
  EXPECT_EQ(Frame(), std::vector<int>{a});
  g_GameApp.m_aObjects[hidden].m_bMoved = 1;
  EXPECT_EQ(Frame(), (std::vector<int>{a, hidden})) << "beyond the draw distance, yet drawn";
  EXPECT_EQ(g_GameApp.m_aObjects[hidden].m_bMoved, 0);
  EXPECT_EQ(g_GameApp.m_aObjects[hidden].m_matWorld._43, 4000.0f) << "the matrix follows the move";
  // The next camera move makes a full pass again.
  g_vEye.x += 1;
  g_vLookAt.x += 1;
  SetMatrices();
  EXPECT_EQ(Frame(), std::vector<int>{late});
  EXPECT_EQ(g_bFullVisibilityPass, 1);
}

TEST_F(DrawListTest, BlendAndTextureMemoryAndCounters) {
  Object(0, 0, 100, "t1.tga");
  const int b1 = Object(0, 0, 101, "t2.tga");
  const int b2 = Object(0, 0, 102, "t2.tga");
  Object(0, 0, 103, "none.tga");  // texture mesh 1000
  g_GameApp.m_aObjects[b1].m_bAlphaBlended = 1;
  g_GameApp.m_aObjects[b2].m_bAlphaBlended = 1;
  g_nBlendMode = BLEND_ALPHA;  // left blended by whatever drew before
  EXPECT_EQ(Frame().size(), 4u);
  // Off at the start of the list, alpha once for the two blended objects, off again.
  EXPECT_EQ(spy_->CountState(D3DRS_ALPHABLENDENABLE), 3);
  EXPECT_EQ(spy_->CountState(D3DRS_SRCBLEND), 1);
  IDirect3DTexture8* t1 = g_GameApp.m_apMeshes[1]->m_ppTextures[0];
  IDirect3DTexture8* t2 = g_GameApp.m_apMeshes[2]->m_ppTextures[0];
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(spy_->textures, (std::vector<IDirect3DBaseTexture8*>{t1, t2}))
      << "each texture set once; texture mesh 1000 keeps the last";
  EXPECT_EQ(g_GameApp.m_nDrawCalls, 4u);
  EXPECT_EQ(g_GameApp.m_nTrianglesDrawn, 4u);
  EXPECT_EQ(spy_->drawIndexed, 4);
}

TEST_F(DrawListTest, KindZeroObjectsAreNotCounted) {
  const int i = Object(0, 0, 100);
  g_GameApp.m_aObjects[i].m_nDrawKind = 0;
  EXPECT_EQ(Frame().size(), 1u);
  EXPECT_EQ(g_GameApp.m_nDrawCalls, 0u);
  EXPECT_EQ(g_GameApp.m_nTrianglesDrawn, 0u);
}

TEST_F(DrawListTest, NothingWhileTheScreenIsNotReady) {
  Object(0, 0, 100);
  g_bScreenReady = 0;
  Frame();
  EXPECT_EQ(spy_->drawIndexed, 0);
  EXPECT_TRUE(spy_->states.empty());
}

TEST_F(DrawListTest, LevelBuffersHoldTheArrays) {
  const CD3DFile_Mesh& m = *g_GameApp.m_apMeshes[mesh_];
  EXPECT_EQ(m.m_bHasLodBuffers, 1);
  for (int l = 0; l < 3; ++l) {
    ASSERT_NE(m.m_pLodVB[l], nullptr) << l;
    ASSERT_NE(m.m_pLodIB[l], nullptr) << l;
  }
  EXPECT_EQ(BuildMeshLodBuffers(MAX_MESHES - 1, 1, 0), E_FAIL) << "an empty level";
  EXPECT_EQ(BuildMeshLodBuffers(mesh_, 0, 0), S_OK);
}

TEST(Frustum, PlanesOfAProjection) {
  D3DXMATRIX view, projection, m;
  const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
  m = view * projection;
  D3DXPLANE planes[6];
  ExtractFrustumPlanes(planes, m, 1);
  const D3DXVECTOR3 inside(0, 0, 50), left(-60, 0, 50), nearPoint(0, 0, 0.5f), farPoint(0, 0, 150);
  for (const D3DXPLANE& p : planes) EXPECT_GT(D3DXPlaneDotCoord(&p, &inside), 0.0f);
  EXPECT_LT(D3DXPlaneDotCoord(&planes[0], &left), 0.0f);
  EXPECT_LT(D3DXPlaneDotCoord(&planes[4], &nearPoint), 0.0f);
  EXPECT_LT(D3DXPlaneDotCoord(&planes[5], &farPoint), 0.0f);
  EXPECT_NEAR(D3DXPlaneDotCoord(&planes[5], &inside), 50.0f, 1e-3) << "normalised: a distance in units";
}

}  // namespace
