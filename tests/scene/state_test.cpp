// Camera zoom, blend modes, lights, fog, the geometry helpers and the keyframe file.
#include <cmath>
#include <cstring>

#include "scene/d3dutil.h"
#include "scene_fixture.h"

namespace {

using StateTest = SceneTest;

TEST_F(StateTest, ZoomKeepsTheEyeHeightWithinLimits) {
  // Fixes the distance moved per call, so a permitted zoom changes the distance to the target by
  // exactly 1.
  g_fZoomStep = 1.0f;
  const struct {
    const char* what;
    D3DXVECTOR3 eye, target;
    int toward;
    // False means that the step is refused.
    bool moves;
  } cases[] = {
      {"match camera toward", {0, 102, -220}, {0, 0, 0}, 1, true},
      {"height would fall below 10", {0, 10.05f, -100}, {0, 0, 0}, 1, false},
      {"away past 2000 in height", {0, 1999.9f, -1}, {0, 0, 0}, 0, false},
      {"far away but low: kept", {0, 50, -3000}, {0, 0, 0}, 0, true},
      {"eye on the target", {5, 5, 5}, {5, 5, 5}, 1, false},
  };
  // Height changes in proportion to distance. From (0, 10.05, -100) the distance is about 100.5,
  // so a step toward the target would lower the eye by 0.1 to 9.95, below 10. From (0, 50, -3000)
  // a step away raises it by less than 0.02, so it is allowed despite the distance.
  for (const auto& c : cases) {
    g_vEye = c.eye;
    g_vLookAt = c.target;
    ZoomCamera(c.toward);
    if (!c.moves) {
      // A refused step leaves the whole eye position unchanged; it is not moved part of the way to
      // the limit.
      EXPECT_EQ(g_vEye, c.eye) << c.what;
      continue;
    }
    D3DXVECTOR3 before = c.eye - c.target, after = g_vEye - c.target;
    EXPECT_NEAR(D3DXVec3Length(&after) - D3DXVec3Length(&before), c.toward ? -1.0f : 1.0f, 1e-3) << c.what;
  }
  // Repeated zooms toward the target stop once the height would fall below 10.
  g_vEye = D3DXVECTOR3(0, 102, -220);
  g_vLookAt = D3DXVECTOR3(0, 0, 0);
  // The start distance is about 242.5, so each step lowers the eye by 102 / 242.5 = 0.42. Some 218
  // steps are enough, and the rest must be refused. The last height therefore lies less than one
  // step above 10, which fits the bound of 10.5.
  for (int i = 0; i < 1000; ++i) ZoomCamera(1);
  EXPECT_GE(g_vEye.y, 10.0f);
  EXPECT_LT(g_vEye.y, 10.5f);
}

TEST_F(StateTest, BlendModeMemory) {
  // A copy, so the capability bits can be switched without changing the application's own record.
  D3DCAPS8 caps = g_GameApp.m_DeviceCaps;
  // Set by hand so that the first part does not depend on what the device reports.
  caps.AlphaCmpCaps |= D3DPCMPCAPS_GREATEREQUAL;
  g_nBlendMode = BLEND_OFF;
  SetBlendMode(spy_, &caps, BLEND_OFF);
  EXPECT_TRUE(spy_->states.empty()) << "the first request for mode 0 sets nothing";
  SetBlendMode(spy_, &caps, BLEND_ALPHA);
  // The repeated request must send nothing, which is why the counts below are 1 and not 2.
  SetBlendMode(spy_, &caps, BLEND_ALPHA);
  EXPECT_EQ(spy_->CountState(D3DRS_ALPHABLENDENABLE), 1);
  EXPECT_EQ(spy_->CountState(D3DRS_ALPHAREF), 1);
  SetBlendMode(spy_, &caps, BLEND_ADDITIVE);
  DWORD test = 0, ref = 0, src = 0;
  // Read from the real device, because the question is what remains in force. The alpha test and
  // its reference were set by BLEND_ALPHA and must survive the change to BLEND_ADDITIVE.
  real_->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
  real_->GetRenderState(D3DRS_ALPHAREF, &ref);
  real_->GetRenderState(D3DRS_SRCBLEND, &src);
  EXPECT_EQ(test, TRUE) << "mode 2 leaves the alpha test on";
  EXPECT_EQ(ref, 8u);
  EXPECT_EQ(src, static_cast<DWORD>(D3DBLEND_ONE));
  SetBlendMode(spy_, &caps, 7);  // any other value is mode 0
  real_->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
  EXPECT_EQ(test, FALSE);
  // The value is remembered as it was passed, although it acts as mode 0.
  EXPECT_EQ(g_nBlendMode, 7);

  caps.AlphaCmpCaps &= ~D3DPCMPCAPS_GREATEREQUAL;
  // The remembered mode is 7 here, so the next request counts as a change, and the counts start
  // again from zero.
  spy_->ClearLog();
  SetBlendMode(spy_, &caps, BLEND_ALPHA);
  EXPECT_EQ(spy_->CountState(D3DRS_ALPHATESTENABLE), 0) << "no alpha test without the capability";
  EXPECT_EQ(spy_->CountState(D3DRS_ALPHABLENDENABLE), 1);
  // The device is shared by the whole suite, so blending is switched off before the next test.
  SetBlendMode(spy_, &caps, BLEND_OFF);
}

TEST_F(StateTest, ResetLightsLeavesOneDirectionalLight) {
  // An extra light that ResetLights has to switch off again.
  real_->LightEnable(3, TRUE);
  // The second pass starts from the result of the first, so resetting twice must give the same
  // state.
  for (int pass = 0; pass < 2; ++pass) {
    ResetLights();
    D3DLIGHT8 light;
    ASSERT_EQ(real_->GetLight(0, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Diffuse.r, 0.91f);
    EXPECT_FLOAT_EQ(light.Ambient.g, 0.7f);
    EXPECT_FLOAT_EQ(light.Specular.b, 0.0f);
    // The length is about 0.87; the direction is expected exactly as given.
    EXPECT_EQ(D3DXVECTOR3(light.Direction), D3DXVECTOR3(0.5f, -0.5f, -0.5f)) << "not normalised";
    BOOL on = FALSE;
    real_->GetLightEnable(0, &on);
    EXPECT_TRUE(on);
    real_->GetLightEnable(3, &on);
    EXPECT_FALSE(on);
    // Both start at values other than the expected ones, so a read that fills in nothing fails the
    // test.
    DWORD lighting = 0, ambient = 1;
    real_->GetRenderState(D3DRS_LIGHTING, &lighting);
    real_->GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(lighting, TRUE);
    EXPECT_EQ(ambient, 0u);
    EXPECT_EQ(g_nLightCount, 1);
    EXPECT_EQ(g_nPointLights, 0);
  }
  // The result is the new light's index; index 0 belongs to the directional light.
  EXPECT_EQ(AddPointLight(1, 2, 3, 50, 0), 1);
  EXPECT_EQ(g_nLightCount, 2);
  // The height was passed as 2 and is stored as 7, so the light is placed 5 higher than asked.
  EXPECT_FLOAT_EQ(g_aLights[1].Position.y, 7.0f);
  RemovePointLight(1);
  // Index 0 is the directional light, and the count of 1 below shows that it stayed.
  RemovePointLight(0);  // ignored
  EXPECT_EQ(g_nLightCount, 1);
  ResetLights();
}

TEST_F(StateTest, FogSetUpValues) {
  const struct {
    const char* what;
    // Copied to the spy's two capability fields; between them they force W-fog on or off whatever
    // the real device supports.
    DWORD rasterMask, rasterAdd;
    int fogMode;
    int fogOn, tableFog;
    float start, end;
  } cases[] = {
      {"W-fog, table fog", 0xFFFFFFFF, D3DPRASTERCAPS_WFOG, 0, 1, 1, 820.59f, 1740.13f},
      {"no W-fog, vertex fog", ~DWORD(D3DPRASTERCAPS_WFOG), 0, 1, 1, 0, 0.41f, 0.87f},
      {"fog kind 2 is off", 0xFFFFFFFF, D3DPRASTERCAPS_WFOG, 2, 0, 1, 820.59f, 1740.13f},
  };
  for (const auto& c : cases) {
    // The masks take effect at the next GetDeviceCaps call, so they must be set before InitFog.
    spy_->rasterCapsMask = c.rasterMask;
    spy_->rasterCapsAdd = c.rasterAdd;
    SceneOptions().m_nFogMode = c.fogMode;
    // Cleared so that a 1 afterwards comes from InitFog; for fog kind 2 it has to remain 0.
    g_bFogOn = 0;
    InitFog();
    EXPECT_EQ(g_bFogOn, c.fogOn) << c.what;
    EXPECT_EQ(g_bTableFog, c.tableFog) << c.what;
    // The range depends on the capability: 820.59 to 1740.13 with W-fog, 0.41 to 0.87 without it.
    EXPECT_NEAR(g_fFogStart, c.start, 0.01f) << c.what;
    EXPECT_NEAR(g_fFogEnd, c.end, 0.01f) << c.what;
    EXPECT_EQ(g_dwFogColour, 0x00526BA5u);
    EXPECT_EQ(g_dwFogMode, static_cast<DWORD>(D3DFOG_LINEAR));
  }
  // Applied as per-vertex fog with the values as float bits.
  g_bTableFog = 0;
  g_fFogStart = 0.41f;
  ApplyFog();
  // The table mode starts at 1 so that the expected D3DFOG_NONE, which is 0, cannot come from a
  // failed read.
  DWORD start = 0, vertexMode = 0, tableMode = 1;
  real_->GetRenderState(D3DRS_FOGSTART, &start);
  real_->GetRenderState(D3DRS_FOGVERTEXMODE, &vertexMode);
  real_->GetRenderState(D3DRS_FOGTABLEMODE, &tableMode);
  // SetRenderState takes a DWORD, so Direct3D expects the float's bit pattern here and not a
  // converted number.
  EXPECT_EQ(start, FloatBits(0.41f));
  EXPECT_EQ(vertexMode, static_cast<DWORD>(D3DFOG_LINEAR));
  EXPECT_EQ(tableMode, static_cast<DWORD>(D3DFOG_NONE));
  // Fog would otherwise stay on in the shared device for the tests that follow.
  g_bFogOn = 0;
  real_->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// Plain arithmetic, so no fixture and no device are needed.
TEST(Geometry, AnglesDistancesAndTriangles) {
  const struct {
    D3DXVECTOR3 a, b;
    float angle;
  } angles[] = {{{1, 0, 0}, {0, 0, 1}, D3DX_PI / 2}, {{2, 0, 0}, {0, 0, -3}, D3DX_PI / 2}, {{1, 0, 0}, {-1, 0, 0}, D3DX_PI},
                {{3, 3, 0}, {1, 1, 0}, 0.0f}};
  // The vectors have different lengths on purpose, as the angle must not depend on them. The
  // parallel pair must give 0 even if rounding pushes the cosine slightly off 1.
  for (const auto& c : angles) EXPECT_NEAR(AngleBetweenVectors(c.a, c.b), c.angle, 1e-5);
  EXPECT_FLOAT_EQ(PointDistance(0, 0, 0, 3, 4, 0), 5.0f);
  EXPECT_EQ(VectorCross({1, 0, 0}, {0, 1, 0}), D3DXVECTOR3(0, 0, 1));
  // The triangle lies in the plane y = 0 and covers x + z up to 10, so (2, 2) is inside and (20,
  // 20) is outside.
  const D3DXVECTOR3 a(0, 0, 0), b(0, 0, 10), c(10, 0, 0);
  D3DXVECTOR3 hit;
  EXPECT_TRUE(SegmentHitsTriangle({2, 5, 2}, {2, -5, 2}, a, b, c, &hit));
  EXPECT_NEAR(hit.y, 0.0f, 1e-5);
  EXPECT_FALSE(SegmentHitsTriangle({20, 5, 20}, {20, -5, 20}, a, b, c, &hit)) << "outside the triangle";
  // This segment runs from y = 5 down to y = 1 and never reaches the plane.
  EXPECT_FALSE(SegmentHitsTriangle({2, 5, 2}, {2, 1, 2}, a, b, c, &hit)) << "the segment stops short";
  EXPECT_FALSE(SegmentHitsPlane({0, 1, 0}, {5, 1, 0}, a, b, c, &hit)) << "parallel";
}

// Builds keyframe files from raw numbers, so a single field can be made wrong at a time.
class KeyframeTest : public SceneTest {
 protected:
  // Appends the four bytes of each number in the machine's own byte order.
  static std::string Ints(std::initializer_list<int> v) {
    std::string s;
    for (int i : v) s.append(reinterpret_cast<const char*>(&i), 4);
    return s;
  }
  // Gives base, base + 1, base + 2 and so on, so a value that was read back reveals its place in
  // the file.
  static std::string Floats(int n, float base) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const float f = base + static_cast<float>(i);
      s.append(reinterpret_cast<const char*>(&f), 4);
    }
    return s;
  }
  // The keyframes are freed before the base class empties the pool with the mesh they were loaded
  // for.
  void TearDown() override {
    FreeAllKeyframes();
    SceneTest::TearDown();
  }
};

TEST_F(KeyframeTest, FilesAndTheirLimits) {
  // Three vertices, so one frame takes 9 floats; a file that states 4 vertices must be refused.
  const int mesh = AddMesh("tri.x", PlainX({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
  const struct {
    const char* what;
    std::string file;
    int result, frames;
  } cases[] = {
      {"no frame count: one frame", Ints({7, 3, 0, 0}) + Ints({9}) + Floats(9, 10), 1, 0},
      {"two frames with durations", Ints({7, 3, 0, 2, 5, 6}) + Ints({9}) + Floats(18, 20), 1, 2},
      {"wrong version", Ints({6, 3, 0, 0, 9}) + Floats(9, 0), 0, -1},
      {"more vertices than the mesh", Ints({7, 4, 0, 0, 9}) + Floats(12, 0), 0, -1},
      {"more than 100 frames", Ints({7, 3, 0, 101}), 0, -1},
      {"shorter than its counts", Ints({7, 3, 0, 0, 9}) + Floats(5, 0), 0, -1},
  };
  for (const auto& c : cases) {
    FreeAllKeyframes();
    // A marker outside the range of real counts: a refused file has to leave it at -1, while an
    // accepted one with no frame count sets it to 0.
    g_anKeyframeCount[0] = -1;
    WriteTestFile("anim.kf", c.file);
    EXPECT_EQ(LoadKeyframeFile("anim.kf", mesh, 0), c.result) << c.what;
    EXPECT_EQ(g_anKeyframeCount[0], c.frames) << c.what;
    if (c.result) {
      ASSERT_NE(g_apKeyframeVertices[0][0], nullptr) << c.what;
      ASSERT_NE(g_apKeyframeVB[0][0], nullptr) << c.what;
      const Vertex3D& v = g_apKeyframeVertices[0][0][2];
      // Vertex 2 starts at the seventh float of the first frame, so x is base + 6: 10 + 6 = 16 in
      // the first case and 20 + 6 = 26 in the second.
      EXPECT_EQ(v.x, c.frames ? 26.0f : 16.0f) << c.what;
      EXPECT_EQ(v.ny, 1.0f) << "normals come from the mesh";
    } else {
      EXPECT_EQ(g_apKeyframeVertices[0][0], nullptr) << c.what;
    }
  }
}

}  // namespace

namespace {

// The key works on a format with alpha and must be refused for one without.
TEST_F(StateTest, ColourKeyByTextureFormat) {
  const struct {
    D3DFORMAT format;
    HRESULT result;
  } cases[] = {{D3DFMT_A8R8G8B8, S_OK}, {D3DFMT_R5G6B5, E_FAIL}};
  for (const auto& c : cases) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(real_->CreateTexture(2, 1, 1, 0, c.format, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const DWORD texels[2] = {0xFF00FF00, 0xFF112233};
    // The texture is a single row of two 32-bit texels, so one copy of 8 bytes fills it and the
    // pitch does not matter. The 16-bit texture is left unfilled, since its contents play no part
    // in the result.
    if (c.format == D3DFMT_A8R8G8B8) std::memcpy(locked.pBits, texels, 8);
    texture->UnlockRect(0);
    EXPECT_EQ(ApplyColourKey(texture, 0xFF00FF00), c.result);
    if (c.result == S_OK) {
      ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
      const DWORD* got = static_cast<const DWORD*>(locked.pBits);
      // The texel that matches the key loses its colour as well as its alpha; the other one must
      // stay untouched.
      EXPECT_EQ(got[0], 0u);
      EXPECT_EQ(got[1], 0xFF112233u);
      texture->UnlockRect(0);
    }
    texture->Release();
  }
}

TEST(CubeFaces, EachFaceLooksAlongItsAxis) {
  // Listed in Direct3D's order of cube faces, so the index is the face number.
  const D3DXVECTOR3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int face = 0; face < 6; ++face) {
    D3DXMATRIX view;
    BuildCubeFaceView(&view, face);
    D3DXVECTOR3 seen;
    // The view looks along +z, so the face's own axis must come out with z = 1.
    D3DXVec3TransformCoord(&seen, &axes[face], &view);
    EXPECT_NEAR(seen.z, 1.0f, 1e-5) << face;
  }
}

}  // namespace

namespace {

// The five shader files: a missing first file stops the loading; a file that does not
// assemble leaves its own handle empty and the rest are still made.
TEST_F(StateTest, VertexShaderFiles) {
  // Names the folder that holds the shader sources; the test fails if the variable is not set.
  const char* run = std::getenv("GAME_RUN_DIR");
  ASSERT_NE(run, nullptr);
  const char* names[] = {"membrane", "stand", "halo1", "morph", "fishm"};
  // The files are copied into the private folder, so the changes below leave the originals
  // untouched.
  std::filesystem::create_directories("shader");
  for (const char* n : names)
    std::filesystem::copy_file(std::string(run) + "/shader/" + n + ".nvv", std::string("shader/") + n + ".nvv");
  EXPECT_EQ(LoadVertexShaders(), 1);
  DeleteVertexShaders();
  // Deleting also zeroes the handles, which the later checks for 0 depend on.
  for (DWORD h : g_adwVertexShaders) EXPECT_EQ(h, 0u);

  // Replaces the copy of the second file; its handle is index 1, in the order of the names above.
  WriteTestFile("shader\\stand.nvv", "vs.1.1\nnot an instruction\n");
  ::testing::internal::CaptureStderr();
  // One broken file does not count as failure: the result is still 1 and the problem is reported
  // on stderr.
  EXPECT_EQ(LoadVertexShaders(), 1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_adwVertexShaders[1], 0u);
  EXPECT_NE(log.find("Failed to assemble Shader shader\\stand.nvv"), std::string::npos) << log;
  DeleteVertexShaders();

  // membrane is the first file in the list, so nothing may have been loaded when its absence is
  // noticed.
  std::filesystem::remove("shader/membrane.nvv");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadVertexShaders(), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Could not find Shader shader\\membrane.nvv"),
            std::string::npos);
  for (DWORD h : g_adwVertexShaders) EXPECT_EQ(h, 0u);
}

}  // namespace
