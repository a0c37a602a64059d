// The techniques the game never switches on, drawn on the real device through the test
// switch: the shader draw kinds 2 to 6 and the shader lighting against a CPU evaluation of
// the shader files with the constants each kind is given; stencil shadow volumes and flat
// shadows against the shadow they must cast; and billboards turned toward the eye.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <d3dx8.h>

#include "scene/shadows.h"
#include "scene_fixture.h"
#include "techniques.h"
#include "vs_eval.h"

namespace {

using vseval::Vec;

struct Rgb {
  int r, g, b;
};

// The four corners of a square face of half size `half` around `centre`, facing along
// `normal`, clockwise as seen from the side it faces (the side the device draws).
std::vector<D3DXVECTOR3> Face(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const D3DXVECTOR3& up,
                              float half) {
  const D3DXVECTOR3 forward = -normal;
  D3DXVECTOR3 right, square;
  D3DXVec3Cross(&right, &up, &forward);
  D3DXVec3Normalize(&right, &right);
  D3DXVec3Cross(&square, &forward, &right);
  const D3DXVECTOR3 r = right * half, u = square * half;
  return {centre - r - u, centre - r + u, centre + r + u, centre + r - u};
}

// A mesh of the given faces (two triangles each), each vertex with its face's normal.
std::string FacesX(const std::vector<std::pair<std::vector<D3DXVECTOR3>, D3DXVECTOR3>>& faces) {
  std::vector<D3DXVECTOR3> positions, normals;
  std::vector<int> triangles;
  for (const auto& [corners, normal] : faces) {
    const int base = static_cast<int>(positions.size());
    for (const D3DXVECTOR3& c : corners) {
      positions.push_back(c);
      normals.push_back(normal);
    }
    for (int k : {0, 1, 2, 0, 2, 3}) triangles.push_back(base + k);
  }
  return PlainX(positions, triangles, normals);
}

// A square of half size `half` facing along n (toward an eye at -z by default).
std::string SquareX(float half, const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0),
                    const D3DXVECTOR3& n = D3DXVECTOR3(0, 0, -1)) {
  return FacesX({{Face(at, n, D3DXVECTOR3(0, 1, 0), half), n}});
}

// The fixed-function colour of a surface of white material with the normal under light 0.
int LitByLightZero(const D3DXVECTOR3& normal) {
  const D3DLIGHT8& l = g_aLights[0];
  D3DXVECTOR3 toLight = -D3DXVECTOR3(l.Direction), n = normal;
  D3DXVec3Normalize(&toLight, &toLight);
  D3DXVec3Normalize(&n, &n);
  const float lit = l.Ambient.r + l.Diffuse.r * std::max(0.0f, D3DXVec3Dot(&n, &toLight));
  return static_cast<int>(std::lround(std::min(lit, 1.0f) * 255));
}

// A cube of half size `half` around `centre`, its faces outward.
std::string CubeX(const D3DXVECTOR3& centre, float half) {
  std::vector<std::pair<std::vector<D3DXVECTOR3>, D3DXVECTOR3>> faces;
  const D3DXVECTOR3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const D3DXVECTOR3& n : normals) {
    const D3DXVECTOR3 up = n.y != 0 ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
    faces.push_back({Face(centre + n * half, n, up, half), n});
  }
  return FacesX(faces);
}

// A horizontal square facing up (or down) at height y.
std::string LevelSquareX(float half, float y, bool up = true) {
  const D3DXVECTOR3 n(0, up ? 1.0f : -1.0f, 0);
  return FacesX({{Face(D3DXVECTOR3(0, y, 0), n, D3DXVECTOR3(0, 0, 1), half), n}});
}

// A flat grid of cells x cells squares facing up, two triangles each.
std::string GridX(int cells, float size) {
  std::vector<D3DXVECTOR3> positions;
  std::vector<int> triangles;
  for (int z = 0; z <= cells; ++z)
    for (int x = 0; x <= cells; ++x) positions.emplace_back(x * size / cells, 0.0f, z * size / cells);
  for (int z = 0; z < cells; ++z)
    for (int x = 0; x < cells; ++x) {
      const int a = z * (cells + 1) + x, b = a + 1, c = a + cells + 1, d = c + 1;
      for (int k : {a, c, d, a, d, b}) triangles.push_back(k);
    }
  return PlainX(positions, triangles);
}

// The assembled tokens of a shader file of the run directory, as the game assembles it.
std::vector<DWORD> ShaderTokens(const std::string& name) {
  std::ifstream in(std::string(std::getenv("GAME_RUN_DIR")) + "/shader/" + name + ".nvv", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<DWORD> tokens;
  LPD3DXBUFFER code = nullptr;
  if (SUCCEEDED(D3DXAssembleShader(text.data(), static_cast<UINT>(text.size() - 1), 0, nullptr, &code, nullptr)) &&
      code) {
    const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
    tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  return tokens;
}

using Registers = std::array<Vec, 96>;

void PutVector(Registers& c, int reg, float x, float y, float z, float w) { c[reg] = {x, y, z, w}; }
// A matrix as the shaders read it: transposed, one column per register.
void PutTransposed(Registers& c, int first, const D3DXMATRIX& m) {
  for (int i = 0; i < 4; ++i) c[first + i] = {m.m[0][i], m.m[1][i], m.m[2][i], m.m[3][i]};
}
void PutRows(Registers& c, int first, const D3DXMATRIX& m) {
  for (int i = 0; i < 4; ++i) c[first + i] = {m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]};
}

// The object-space direction toward light 0.
D3DXVECTOR3 TowardLight(const D3DXMATRIX& world) {
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &world);
  D3DXVECTOR3 d(g_aLights[0].Direction), local;
  D3DXVec3TransformNormal(&local, &d, &inverse);
  D3DXVec3Normalize(&local, &local);
  return -local;
}

// One vertex as the shader sees it: up to two streams of the 32-byte mesh vertex.
struct Input {
  Vertex3D a, b;
};

struct Shaded {
  float sx, sy, z, w;  // screen position, depth and the clip w
  Vec d0;
};

Shaded Shade(const std::vector<DWORD>& tokens, const Registers& c, const Input& in) {
  vseval::Machine m;
  for (size_t i = 0; i < c.size(); ++i) m.c[i] = c[i];
  m.v[0] = {in.a.x, in.a.y, in.a.z, 1};
  m.v[1] = {in.a.nx, in.a.ny, in.a.nz, 1};
  m.v[2] = {in.a.tu, in.a.tv, 0, 1};
  m.v[3] = {in.b.x, in.b.y, in.b.z, 1};
  m.v[4] = {in.b.nx, in.b.ny, in.b.nz, 1};
  m.v[5] = {in.b.tu, in.b.tv, 0, 1};
  EXPECT_TRUE(m.Run(tokens.data(), tokens.size()));
  const float w = m.oPos[3];
  return {(m.oPos[0] / w + 1) * 400, (1 - m.oPos[1] / w) * 300, m.oPos[2] / w, w, m.oD[0]};
}

// The colour the rasteriser gives a pixel centre from shaded triangles: the nearest
// clockwise triangle that holds the centre well inside its edges, its vertex colours
// interpolated with perspective; none for a centre near an edge or outside.
std::optional<Rgb> Raster(const std::vector<Shaded>& v, const std::vector<WORD>& indices, int px, int py) {
  const float x = px + 0.5f, y = py + 0.5f;
  std::optional<Rgb> best;
  float bestZ = 2.0f;
  bool nearEdge = false;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const Shaded &a = v[indices[t]], &b = v[indices[t + 1]], &c = v[indices[t + 2]];
    const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
    if (area <= 0) continue;  // counter-clockwise on screen: culled
    const float l0 = ((b.sx - x) * (c.sy - y) - (b.sy - y) * (c.sx - x)) / area;
    const float l1 = ((c.sx - x) * (a.sy - y) - (c.sy - y) * (a.sx - x)) / area;
    const float l2 = 1 - l0 - l1;
    const float margin = 2.0f / std::sqrt(area);  // about a pixel from each edge
    if (l0 < -margin || l1 < -margin || l2 < -margin) continue;
    if (l0 < margin || l1 < margin || l2 < margin) {
      nearEdge = true;
      continue;
    }
    const float z = l0 * a.z + l1 * b.z + l2 * c.z;
    if (z >= bestZ) continue;
    bestZ = z;
    const float p0 = l0 / a.w, p1 = l1 / b.w, p2 = l2 / c.w, sum = p0 + p1 + p2;
    // Colours are clamped at the vertices, before they are interpolated.
    auto at = [](const Shaded& s, int k) { return std::clamp(s.d0[k], 0.0f, 1.0f); };
    auto channel = [&](int k) {
      const float f = (p0 * at(a, k) + p1 * at(b, k) + p2 * at(c, k)) / sum;
      return static_cast<int>(std::lround(f * 255));
    };
    best = Rgb{channel(0), channel(1), channel(2)};
  }
  if (nearEdge) return std::nullopt;
  return best;
}

// Whether the shaded triangles (either winding) cover the pixel centre and the points two
// pixels around it: 1 all of them, -1 none, 0 some (an edge runs there).
int Coverage(const std::vector<Shaded>& v, const std::vector<WORD>& indices, int px, int py) {
  auto covered = [&](float x, float y) {
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const Shaded &a = v[indices[t]], &b = v[indices[t + 1]], &c = v[indices[t + 2]];
      const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
      if (area == 0) continue;
      const float l0 = ((b.sx - x) * (c.sy - y) - (b.sy - y) * (c.sx - x)) / area;
      const float l1 = ((c.sx - x) * (a.sy - y) - (c.sy - y) * (a.sx - x)) / area;
      if (l0 >= 0 && l1 >= 0 && l0 + l1 <= 1) return true;
    }
    return false;
  };
  int in = 0, all = 0;
  for (int dy = -2; dy <= 2; dy += 2)
    for (int dx = -2; dx <= 2; dx += 2, ++all) in += covered(px + 0.5f + dx, py + 0.5f + dy);
  return in == all ? 1 : in == 0 ? -1 : 0;
}

class TechniqueTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    const char* run = std::getenv("GAME_RUN_DIR");
    ASSERT_NE(run, nullptr);
    std::filesystem::create_directories("shader");
    for (const char* n : {"membrane", "stand", "halo1", "morph", "fishm"})
      std::filesystem::copy_file(std::string(run) + "/shader/" + n + ".nvv", std::string("shader/") + n + ".nvv");
    CGameApp& app = g_GameApp;
    if (!app.m_pShadowBuffer) app.InitOnce();
    ASSERT_NE(app.m_pShadowBuffer, nullptr);
    ASSERT_EQ(real_->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED,
                                        &app.m_pShadowQuadVB),
              D3D_OK);
    app.m_bStencilAvailable = 1;
    app.m_bWindowedMode = 1;
    app.m_bMultiTextureCard = 0;
    for (int slot = 1; slot < MAX_LIGHTS; ++slot) g_abLightEnabled[slot] = 0;
    for (int i = 0; i < 3; ++i) {
      g_anShaderLightSlots[i] = g_anShaderLights[i] = 0;
      g_avShaderLightAtten[i] = D3DXVECTOR4(0, 0, 0, 0);
    }
    g_vMembranePhase = D3DXVECTOR4(0, 0, 0, 0);
    g_nFishMeshA = 0;
    g_nFishMeshB = 1;
    g_fFishBlend = 0.0f;
    g_bShaderLighting = 0;
    g_dwClearColor = 0;
    g_fFieldOfView = D3DX_PI / 4;
    g_fFarPlane = 1000.0f;
    g_fDrawDistance = 1000.0f;
    g_vUp = D3DXVECTOR3(0, 1, 0);
    SetEye(D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0));
    SceneOptions().m_bShadows = 0;
    g_bScene3D = 1;
    app.ResetDeviceResources();  // lights, shaders, the darkening quad
    IDirect3DDevice8* d = real_;
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_FOGENABLE, FALSE},        {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_STENCILENABLE, FALSE},    {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_ZBIAS, 0},                {D3DRS_LIGHTING, TRUE},        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}};
    for (const auto& [state, value] : states) d->SetRenderState(state, value);
    g_nBlendMode = BLEND_OFF;
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  }

  void TearDown() override {
    CGameApp& app = g_GameApp;
    for (CSceneObject& o : app.m_aObjects) {
      if (o.m_pPlanarShadowVB) o.m_pPlanarShadowVB->Release();
      o.m_pPlanarShadowVB = nullptr;
      o.m_bInUse = 0;
    }
    FreePlanarShadowScratch();
    FreeAllKeyframes();
    DisableShaderLighting();
    app.LoseDeviceResources();
    if (app.m_pShadowQuadVB) app.m_pShadowQuadVB->Release();
    app.m_pShadowQuadVB = nullptr;
    ResetLights();
    for (int slot = 1; slot < MAX_LIGHTS; ++slot) g_abLightEnabled[slot] = 0;
    real_->SetRenderState(D3DRS_FOGENABLE, FALSE);
    SceneOptions().m_bShadows = 1;
    SceneTest::TearDown();
  }

  static void SetEye(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
    g_vEye = eye;
    g_vLookAt = at;
  }

  // An object of the mesh, untextured, of draw kind 1.
  static int Object(int mesh, float x, float y, float z, float ry = 0, float scale = 1) {
    char none[] = "";
    const int i = CreateSceneObject(g_GameApp.m_apMeshes[mesh]->m_szName, none, x, y, z, 0, ry, 0, scale);
    EXPECT_LT(i, MAX_SCENE_OBJECTS);
    if (i < MAX_SCENE_OBJECTS) g_GameApp.m_aObjects[i].m_nTextureMesh = MAX_MESHES;
    return i;
  }
  static CSceneObject& O(int i) { return g_GameApp.m_aObjects[i]; }

  // One frame through the application's frame drawing (a full visibility pass), presented
  // and read back.
  void Frame() {
    g_vLastLookAt = D3DXVECTOR3(-5789.17f, 789.19f, -17789.17f);
    g_GameApp.DrawFrame();
    spy_->Present(nullptr, nullptr, nullptr, nullptr);
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(real_, frame_, &w, &h));
    ASSERT_EQ(w, 800u);
    ASSERT_EQ(h, 600u);
  }
  Rgb Pixel(int x, int y) const {
    const uint8_t* p = frame_.data() + (static_cast<size_t>(y) * 800 + x) * 4;
    return {p[0], p[1], p[2]};
  }

  // The mesh's level-0 vertices, each with its own copy for the second stream.
  static std::vector<Input> Inputs(int mesh, int second = -1) {
    const CD3DFile_Mesh* m = g_GameApp.m_apMeshes[mesh];
    const CD3DFile_Mesh* s = second >= 0 ? g_GameApp.m_apMeshes[second] : m;
    std::vector<Input> in;
    for (int i = 0; i < m->m_nLodVertexCount[0]; ++i) in.push_back({m->m_pLodVertices[0][i], s->m_pLodVertices[0][i]});
    return in;
  }
  static std::vector<WORD> Indices(int mesh) {
    const CD3DFile_Mesh* m = g_GameApp.m_apMeshes[mesh];
    return std::vector<WORD>(m->m_pLodIndices[0], m->m_pLodIndices[0] + m->m_nLodIndexCount[0]);
  }

  // Compares every third pixel for which the expectation has a colour; the number
  // compared.
  template <class Expectation>
  int ExpectPixels(Expectation expected, const std::string& what, int tolerance = 3) {
    int compared = 0, wrong = 0;
    for (int y = 0; y < 600; y += 3)
      for (int x = 0; x < 800; x += 3) {
        const std::optional<Rgb> e = expected(x, y);
        if (!e) continue;
        ++compared;
        const Rgb got = Pixel(x, y);
        if (std::abs(got.r - e->r) > tolerance || std::abs(got.g - e->g) > tolerance ||
            std::abs(got.b - e->b) > tolerance) {
          if (++wrong <= 5)
            ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << got.r << "," << got.g << "," << got.b
                          << " expected " << e->r << "," << e->g << "," << e->b;
        }
      }
    EXPECT_EQ(wrong, 0) << what;
    return compared;
  }

  // The shaded triangles of the vertices through the shader with the constants.
  static std::vector<Shaded> ShadeAll(const std::vector<DWORD>& tokens, const Registers& c,
                                      const std::vector<Input>& in) {
    std::vector<Shaded> v;
    for (const Input& i : in) v.push_back(Shade(tokens, c, i));
    return v;
  }

  // The constants the kinds share, from the object's world matrix and this frame's view
  // and projection.
  static void PutObject(Registers& c, const CSceneObject& o, bool inverseAndEye) {
    const D3DXMATRIX wvp = o.m_matWorld * g_GameApp.m_matView * g_GameApp.m_matProjection;
    PutTransposed(c, 0, wvp);
    const D3DXVECTOR3 l = TowardLight(o.m_matWorld);
    PutVector(c, 4, l.x, l.y, l.z, 0);
    if (inverseAndEye) {
      D3DXMATRIX inverse;
      D3DXMatrixInverse(&inverse, nullptr, &o.m_matWorld);
      PutRows(c, 5, inverse);
      PutVector(c, 10, g_vEye.x, g_vEye.y, g_vEye.z, 0);
      PutTransposed(c, 11, o.m_matWorld);
    }
  }
  // The stand and fish kinds' lighting registers.
  static void PutLit(Registers& c, const CSceneObject& o) {
    PutVector(c, 4, 0, 0.5f, 1.0f, -1.0f);
    PutVector(c, 5, 0.5f, 0.5f, 0.5f, 0);
    const D3DXVECTOR3 l = TowardLight(o.m_matWorld);
    PutVector(c, 6, l.x, l.y, l.z, 0);
    const D3DCOLORVALUE& d = g_aLights[0].Diffuse;
    PutVector(c, 7, d.r, d.g, d.b, d.a);
    PutVector(c, 23, g_fShaderFogStart, g_fShaderFogEnd, g_fShaderFogRange, 0.5f);
    PutTransposed(c, 27, o.m_matWorld);
  }

  // The stand kind's three point-light register sets for the light slots named; each on
  // (y 1, w 1 / range) or off.
  static void PutShaderLights(Registers& c, const int (&slots)[3], bool on) {
    for (int l = 0; l < 3; ++l) {
      const D3DLIGHT8& light = g_aLights[slots[l]];
      PutVector(c, 8 + 3 * l, light.Position.x, light.Position.y, light.Position.z, 0);
      PutVector(c, 9 + 3 * l, light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a);
      PutVector(c, 10 + 3 * l, 0, on ? 1.0f : 0.0f, 0, on ? 1.0f / light.Range : 0.0f);
    }
  }

  std::vector<uint8_t> frame_;
};

TEST_F(TechniqueTest, ShadowVolumeOfAMeshIsReadAtItsOwnVertexSize) {
  const int mesh = AddMesh("tri.x", PlainX({{0, 0, 0}, {0, 5, 0}, {5, 0, 0}}, {0, 1, 2}));
  ID3DXMesh* source = g_GameApp.m_apMeshes[mesh]->GetD3DXMesh();
  ASSERT_NE(source, nullptr);
  const struct {
    DWORD fvf;
    UINT bytes;
  } formats[] = {{D3DFVF_XYZ, 12}, {D3DFVF_XYZ | D3DFVF_NORMAL, 24}, {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32}};
  const D3DXVECTOR3 corners[3] = {{0, 0, 0}, {0, 5, 0}, {5, 0, 0}};
  auto buffer = std::make_unique<CStencilShadowBuffer>();
  for (const auto& f : formats) {
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(source->CloneMeshFVF(D3DXMESH_SYSTEMMEM, f.fvf, real_, &mesh), D3D_OK);
    ASSERT_EQ(D3DXGetFVFVertexSize(mesh->GetFVF()), f.bytes);
    // The one triangle faces one of the two lights: three edges of two triangles each.
    int selected = 0;
    for (const D3DXVECTOR3& light : {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -1)}) {
      buffer->Clear();
      EXPECT_EQ(buffer->ExtrudeFromMesh(mesh, light), S_OK);
      selected += buffer->m_nVertices != 0;
      EXPECT_EQ(buffer->m_nVertices % 18, 0u) << f.bytes;
      EXPECT_LE(buffer->m_nVertices, 18u) << f.bytes;
      for (UINT i = 0; i < buffer->m_nVertices; ++i) {
        const D3DXVECTOR3& p = buffer->m_avVertices[i];
        bool known = false;
        for (const D3DXVECTOR3& c : corners) known |= p == c || p == c - light * 10.0f;
        EXPECT_TRUE(known) << f.bytes << "-byte vertex " << i << ": " << p.x << ", " << p.y << ", " << p.z;
      }
    }
    EXPECT_EQ(selected, 1) << f.bytes;
    mesh->Release();
  }
}

// Keyframe file of two frames of the given positions, one second each.
std::string KeyframeFile(const std::vector<D3DXVECTOR3>& first, const std::vector<D3DXVECTOR3>& second) {
  std::string s;
  auto put = [&](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
  const int header[7] = {7, static_cast<int>(first.size()), 0, 2, 1, 1, 0};
  put(header, sizeof header);
  for (const auto* frame : {&first, &second})
    for (const D3DXVECTOR3& p : *frame) put(&p, sizeof p);
  return s;
}

// Each shader kind draws an object of the square's shape where and in the colours the
// shader file gives it with the kind's constants, and counts its draws: once, the halo
// twice (its shell through the shader, then the object lit by the device).
TEST_F(TechniqueTest, ShaderKindsDrawWhatTheirProgramsGive) {
  // The square faces up and to the left toward the eye and a third of the way toward
  // light 0, over a grey clear colour that shows which kinds blend additively.
  const float half = 2.0f;
  const D3DXVECTOR3 facing(-0.57735f, 0.57735f, -0.57735f);
  const int square = AddMesh("xdata\\square.x", SquareX(half, D3DXVECTOR3(0, 0, 0), facing));
  const D3DXVECTOR3 shift(1.0f, 0.5f, 0.0f);
  const int moved = AddMesh("xdata\\moved.x", SquareX(half, shift, facing));
  const int cube = AddMesh("xdata\\cube.x", CubeX(D3DXVECTOR3(0, 0, 0), 1.0f));
  ASSERT_EQ(square, 0);
  ASSERT_EQ(moved, 1);
  SetEye(facing * 10.0f, D3DXVECTOR3(0, 0, 0));
  g_dwClearColor = 0x00202020;
  std::vector<D3DXVECTOR3> keyA, keyB;
  for (const Input& i : Inputs(square)) {
    keyA.emplace_back(i.a.x, i.a.y, i.a.z);
    keyB.push_back(keyA.back() + shift);
  }
  WriteTestFile("anim.kf", KeyframeFile(keyA, keyB));
  ASSERT_EQ(LoadKeyframeFile("anim.kf", square, 0), 1);

  const struct {
    Technique technique;
    const char* file;
    int calls;
    bool additive;
  } kinds[] = {{Technique::Membrane, "membrane", 1, true}, {Technique::Stand, "stand", 1, false},
               {Technique::Halo, "halo1", 2, true},        {Technique::Morph, "morph", 1, false},
               {Technique::Fish, "fishm", 1, false}};
  for (const auto& k : kinds) {
    for (CSceneObject& o : g_GameApp.m_aObjects) o.m_bInUse = 0;
    const int i = Object(k.technique == Technique::Fish ? cube : square, 0, 0, 0, 0.3f);
    MarkTechnique(i, k.technique);
    CSceneObject& o = O(i);
    g_vMembranePhase = D3DXVECTOR4(0.3f, 0, 0, 0);
    o.m_nAnimSlot = 0;
    o.m_nAnimFrame[0] = 0;
    o.m_nAnimNextFrame[0] = 1;
    o.m_fAnimBlend[0] = 0.25f;
    g_fFishBlend = 0.25f;
    Frame();
    if (k.technique == Technique::Stand) {
      PrepareShaderLighting();  // the stand kind projects with the cached product
      Frame();
    }
    EXPECT_EQ(g_GameApp.m_nDrawCalls, static_cast<UINT>(k.calls)) << k.file;
    EXPECT_EQ(g_GameApp.m_nTrianglesDrawn, static_cast<UINT>(2 * k.calls)) << k.file;
    // The membrane and halo leave the draw list to set blending again for the next object.
    EXPECT_EQ(g_nLastBlendMode, k.additive ? -1 : BLEND_OFF) << k.file;

    Registers c{};
    std::vector<Input> in = Inputs(square);
    switch (k.technique) {
      case Technique::Membrane:
        PutObject(c, o, true);
        PutVector(c, 9, 0, 0.5f, 1.0f, -1.0f);
        PutVector(c, 20, 0.3f, 0, 0, 0);
        break;
      case Technique::Halo:
        PutObject(c, o, true);
        PutVector(c, 9, 0, 0.2f, 1.0f, 30.0f);
        PutVector(c, 15, 13.0f, 0, 0, 0);
        PutVector(c, 16, 0, 0.5f, 0, 0);
        PutVector(c, 30, 1.0f, 0, -1.0f, 0);
        break;
      case Technique::Stand: {
        PutLit(c, o);
        PutTransposed(c, 0, o.m_matWorld * g_GameApp.m_matView * g_GameApp.m_matProjection);
        PutShaderLights(c, {0, 0, 0}, false);  // three lights, all naming slot 0 and switched off
        break;
      }
      case Technique::Morph:
        PutObject(c, o, false);
        PutVector(c, 5, 1, 1, 1, 0);
        PutVector(c, 6, 0.917f, 0.917f, 0.917f, 0.917f);
        PutVector(c, 8, 0.25f, 0.75f, 0, 0);
        for (size_t v = 0; v < in.size(); ++v) {
          in[v].b = in[v].a;
          in[v].b.x += shift.x;
          in[v].b.y += shift.y;
        }
        break;
      case Technique::Fish:
        PutObject(c, o, false);
        PutLit(c, o);
        PutVector(c, 31, 0.25f, 0.75f, 0, 0);
        in = Inputs(square, moved);
        break;
      default: break;
    }
    const std::vector<Shaded> shaded = ShadeAll(ShaderTokens(k.file), c, in);
    const std::vector<WORD> indices = Indices(square);
    // The halo's object covers the shell's middle, lit by the device.
    const int lit = LitByLightZero(facing);
    std::vector<Shaded> body = ShadeAll(ShaderTokens("morph"), c, Inputs(square));  // placement only
    if (k.technique == Technique::Halo) {
      Registers plain{};
      PutTransposed(plain, 0, o.m_matWorld * g_GameApp.m_matView * g_GameApp.m_matProjection);
      PutVector(plain, 5, 1, 1, 1, 1);
      PutVector(plain, 8, 1, 0, 0, 0);
      body = ShadeAll(ShaderTokens("morph"), plain, Inputs(square));
    }
    const int compared = ExpectPixels(
        [&](int x, int y) -> std::optional<Rgb> {
          if (k.technique == Technique::Halo) {
            const int inside = Coverage(body, indices, x, y);
            if (inside == 1) return Rgb{lit, lit, lit};
            if (inside == 0) return std::nullopt;  // the object's own edge
          }
          std::optional<Rgb> e = Raster(shaded, indices, x, y);
          if (!e && Coverage(shaded, indices, x, y) == -1) return Rgb{32, 32, 32};  // nothing drawn here
          if (e && k.additive) *e = {std::min(e->r + 32, 255), std::min(e->g + 32, 255), std::min(e->b + 32, 255)};
          return e;
        },
        k.file);
    EXPECT_GT(compared, 500) << k.file;
  }
}

// With shader lighting on, an object of draw kind 1 is drawn once through the stand
// shader, lit by light 0 and the three shader lights that the light list names: the two
// point lights added, the last one twice.
TEST_F(TechniqueTest, ShaderLightingLightsKindOneByTheStandShader) {
  const D3DXVECTOR3 facing(-0.57735f, 0.57735f, -0.57735f);
  const int square = AddMesh("xdata\\square.x", SquareX(2.0f, D3DXVECTOR3(0, 0, 0), facing));
  SetEye(facing * 10.0f, D3DXVECTOR3(0, 0, 0));
  SwitchShaderLighting(true);
  const int first = AddPointLight(-2, -5, -2, 20, 0), second = AddPointLight(3, -8, -1, 15, 0);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  const int i = Object(square, 0, 0, 0);
  ASSERT_EQ(O(i).m_nDrawKind, 1);
  Frame();
  EXPECT_EQ(g_anShaderLights[0], 1);
  EXPECT_EQ(g_anShaderLights[1], 2);
  EXPECT_EQ(g_anShaderLights[2], 2);
  EXPECT_EQ(O(i).m_nDrawKind, 1);
  EXPECT_EQ(g_GameApp.m_nDrawCalls, 1u);
  EXPECT_EQ(g_GameApp.m_nTrianglesDrawn, 2u);

  Registers c{};
  PutLit(c, O(i));
  PutTransposed(c, 0, O(i).m_matWorld * g_GameApp.m_matView * g_GameApp.m_matProjection);
  PutShaderLights(c, {1, 2, 2}, true);
  const std::vector<Shaded> shaded = ShadeAll(ShaderTokens("stand"), c, Inputs(square));
  const std::vector<WORD> indices = Indices(square);
  EXPECT_GT(ExpectPixels([&](int x, int y) -> std::optional<Rgb> {
              if (Coverage(shaded, indices, x, y) == -1) return Rgb{0, 0, 0};
              return Raster(shaded, indices, x, y);
            }, "shader lighting"),
            5000);
  // The point lights make the square brighter toward them than light 0 alone.
  Registers dark = c;
  PutShaderLights(dark, {1, 2, 2}, false);
  const std::vector<Shaded> unlit = ShadeAll(ShaderTokens("stand"), dark, Inputs(square));
  int brighter = 0;
  for (size_t v = 0; v < shaded.size(); ++v) brighter += shaded[v].d0[0] > unlit[v].d0[0] + 0.05f;
  EXPECT_GE(brighter, 2);
}

// The ray through a pixel centre (plus an offset) from the eye, in the world.
D3DXVECTOR3 RayThrough(float px, float py) {
  D3DXMATRIX inverseView;
  D3DXMatrixInverse(&inverseView, nullptr, &g_GameApp.m_matView);
  const float x = (2.0f * px / 800 - 1.0f) / g_GameApp.m_matProjection._11;
  const float y = (1.0f - 2.0f * py / 600) / g_GameApp.m_matProjection._22;
  D3DXVECTOR3 d(x, y, 1.0f), world;
  D3DXVec3TransformNormal(&world, &d, &inverseView);
  D3DXVec3Normalize(&world, &world);
  return world;
}

// Whether the ray from the origin along the direction meets the box.
bool RayHitsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
  float near = 0.0f, far = 1e9f;
  for (int k = 0; k < 3; ++k) {
    const float o = (&origin.x)[k], d = (&dir.x)[k], a = (&lo.x)[k], b = (&hi.x)[k];
    if (std::fabs(d) < 1e-9f) {
      if (o < a || o > b) return false;
      continue;
    }
    float t0 = (a - o) / d, t1 = (b - o) / d;
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
  }
  return near <= far;
}

// Where each sampled pixel must stand against the frame without the technique: the same,
// or darkened; pixels on an edge of the shadow or on the caster are not judged. Returns
// the numbers of pixels found darkened and found unchanged as expected.
struct Judged {
  int darkened = 0, unchanged = 0;
};

class ShadowJudge {
 public:
  // classify(x, y): 1 in the shadow, 0 not, -1 not judged, for a point of the screen.
  template <class Classify>
  static Judged Check(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, Classify classify,
                      float keep, const char* what) {
    Judged j;
    int wrong = 0;
    for (int y = 1; y < 599; y += 3)
      for (int x = 1; x < 799; x += 3) {
        int in = 0, out = 0;
        for (const auto& [dx, dy] : {std::pair{0.5f, 0.5f}, {-1.0f, -1.0f}, {2.0f, -1.0f}, {-1.0f, 2.0f}, {2.0f, 2.0f}}) {
          const int c = classify(x + dx, y + dy);
          if (c < 0) {
            in = out = 1;
            break;
          }
          (c ? in : out) += 1;
        }
        if (in && out) continue;
        const uint8_t* b = before.data() + (static_cast<size_t>(y) * 800 + x) * 4;
        const uint8_t* a = after.data() + (static_cast<size_t>(y) * 800 + x) * 4;
        bool ok = true, darker = false;
        for (int k = 0; k < 3; ++k) {
          const int expected = in ? static_cast<int>(std::lround(b[k] * keep)) : b[k];
          ok &= std::abs(a[k] - expected) <= (in ? 2 : 0);
          darker |= b[k] - expected > 2;
        }
        // A pixel too dark for the shadow to change it shows nothing either way.
        if (ok && in && !darker) continue;
        if (ok) {
          (in ? j.darkened : j.unchanged) += 1;
        } else if (++wrong <= 5) {
          ADD_FAILURE() << what << " at (" << x << ", " << y << ") " << (in ? "in" : "out of") << " the shadow: was "
                        << int(b[0]) << ", now " << int(a[0]);
        }
      }
    EXPECT_EQ(wrong, 0) << what;
    return j;
  }
};

// A cube over a lit floor casts a volume away from its light point: the darkening halves
// the floor's pixels inside the volume and leaves every other pixel as it was. A square
// that faces its light selects no triangle: the darkening runs and darkens nothing.
TEST_F(TechniqueTest, StencilVolumeDarkensItsShadowAndNothingElse) {
  const int floorMesh = AddMesh("xdata\\floor.x", LevelSquareX(100.0f, 0.0f));
  const int cubeMesh = AddMesh("xdata\\cube.x", CubeX(D3DXVECTOR3(0, 0, 0), 10.0f));
  const int squareMesh = AddMesh("xdata\\lid.x", LevelSquareX(10.0f, 0.0f));
  SetEye(D3DXVECTOR3(0, 150, -250), D3DXVECTOR3(0, 0, 0));
  g_dwClearColor = 0x00304050;
  const D3DXVECTOR3 lo(-10, 20, -10), hi(10, 40, 10);
  // The volume runs from the cube away from the point 500 to -x, +y and +z of it: a floor
  // point is in it when the way from it toward that point meets the cube.
  D3DXVECTOR3 towardLight(-1, 1, 1);
  D3DXVec3Normalize(&towardLight, &towardLight);
  auto classify = [&](float x, float y) {
    const D3DXVECTOR3 d = RayThrough(x, y);
    if (RayHitsBox(g_vEye, d, lo, hi)) return -1;  // the caster itself
    if (d.y >= 0) return 0;
    const D3DXVECTOR3 p = g_vEye + d * (-g_vEye.y / d.y);
    if (std::fabs(p.x) > 100 || std::fabs(p.z) > 100) return 0;  // beyond the floor
    return RayHitsBox(p, towardLight, lo, hi) ? 1 : 0;
  };
  const float keep = 1.0f - 127.0f / 255.0f;  // under the half-transparent black rectangle

  const struct {
    const char* what;
    int caster;
    UINT volume;
    bool shadow;
  } cases[] = {{"a cube", cubeMesh, 0, true}, {"a square facing its light", squareMesh, 0, false}};
  for (const auto& c : cases) {
    for (CSceneObject& o : g_GameApp.m_aObjects) o.m_bInUse = 0;
    Object(floorMesh, 0, 0, 0);
    const int caster = Object(c.caster, 0, 30, 0);
    Frame();
    const std::vector<uint8_t> before = frame_;
    MarkTechnique(caster, Technique::VolumeShadow);
    Frame();
    EXPECT_EQ(g_bShadowVolumeDrawn, 1) << c.what;
    const UINT vertices = g_GameApp.m_pShadowBuffer->m_nVertices;
    if (c.shadow) {
      // Each of the six triangles facing away from the light gives its three edges.
      EXPECT_EQ(vertices, 6u * 18u) << c.what;
      const Judged j = ShadowJudge::Check(before, frame_, classify, keep, c.what);
      EXPECT_GT(j.darkened, 300) << c.what;
      EXPECT_GT(j.unchanged, 10000) << c.what;
    } else {
      EXPECT_EQ(vertices, 0u) << c.what;
      EXPECT_EQ(frame_, before) << c.what;
    }
  }
}

// A volume never holds more than 32000 vertices: of 2048 selected triangles (36864
// vertices) the quads that fit are kept, 5333 of them.
TEST_F(TechniqueTest, StencilVolumeKeepsWithinItsLimit) {
  const int grid = AddMesh("xdata\\grid.x", GridX(32, 64.0f));
  const CD3DFile_Mesh* m = g_GameApp.m_apMeshes[grid];
  ASSERT_EQ(m->m_nLodIndexCount[0], 2048 * 3);
  CStencilShadowBuffer& buffer = *g_GameApp.m_pShadowBuffer;
  const D3DXVECTOR3 below(0, -1, 0);  // every triangle of the grid faces away from it
  buffer.Clear();
  buffer.ExtrudeFromArrays(grid, 0, m->m_pLodVertices[0], below.x, below.y, below.z);
  EXPECT_EQ(buffer.m_nVertices, 31998u);
  buffer.Clear();
  buffer.ExtrudeFromMesh(m->GetD3DXMesh(), below);
  EXPECT_EQ(buffer.m_nVertices, 31998u);
  const D3DXVECTOR3 last = buffer.m_avVertices[31997];
  EXPECT_NEAR(last.y, 10.0f, 1e-4f) << "the last vertex is an extruded corner";
  buffer.Clear();
}

// A 2 x 2 TGA of one colour with alpha (blue, green, red, alpha bytes).
std::string Tga32(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = 2;
  s[14] = 2;
  s[16] = 32;
  s[17] = 8;
  for (int i = 0; i < 4; ++i) s += std::string{char(b), char(g), char(r), char(a)};
  return s;
}

class PlanarShadowTest : public TechniqueTest {
 protected:
  void SetUp() override {
    TechniqueTest::SetUp();
    // Pool slot 0, whose texture the flat shadows take: black at half cover.
    WriteTestFile("xdata\\dummy.x", QuadX());
    WriteTestFile("textures\\shadow.tga", Tga32(0, 0, 0, 128));
    CD3DFile_Mesh* slot = g_GameApp.m_apMeshes[0];
    ASSERT_EQ(slot->LoadTexturedQuad(real_, "textures\\shadow.tga"), 0);
    ASSERT_NE(slot->m_ppTextures[0], nullptr);
    g_GameApp.m_nMeshesLoaded = 1;
    floor_ = AddMesh("xdata\\floor.x", LevelSquareX(100.0f, 0.0f));
    lid_ = AddMesh("xdata\\lid.x", LevelSquareX(10.0f, kLidHeight));
    SetEye(D3DXVECTOR3(0, 150, -250), D3DXVECTOR3(0, 0, 0));
    g_dwClearColor = 0x00304050;
    g_fLastShadowEyeHeight = 0.0f;
  }

  // The scene: the floor and the lid (a square 20 above its object's origin) at (x, 0, z)
  // turned by ry; the index of the lid.
  int Scene(float x, float z, float ry, float aboveGround) {
    for (CSceneObject& o : g_GameApp.m_aObjects) {
      if (o.m_pPlanarShadowVB) o.m_pPlanarShadowVB->Release();
      o.m_pPlanarShadowVB = nullptr;
      o.m_bInUse = 0;
    }
    // The floor and the lid have no texture of their own and are drawn with whatever is
    // bound: after a frame with a shadow that is the black shadow texture.
    real_->SetTexture(0, nullptr);
    Object(floor_, 0, 0, 0);
    const int lid = Object(lid_, x, 0, z, ry);
    O(lid).m_fHeightAboveGround = aboveGround;
    return lid;
  }

  // 1 where the flat shadow of the lid falls on the floor, 0 where not, -1 on the lid: in
  // a frame turned by the lid's yaw plus 2.1, each point moves by its height (and the
  // height above the ground) along (-1, 0, -1) and drops to the plane.
  static int InShadow(float px, float py, const CSceneObject& lid) {
    const D3DXVECTOR3 d = RayThrough(px, py);
    const D3DXVECTOR3 centre = lid.m_vPosition;
    auto onLid = [&](const D3DXVECTOR3& p) {
      D3DXMATRIX back;
      D3DXMatrixRotationY(&back, -lid.m_vRotation[1]);
      D3DXVECTOR3 local, offset = p - centre;
      D3DXVec3TransformCoord(&local, &offset, &back);
      return std::fabs(local.x) <= 10 && std::fabs(local.z) <= 10;
    };
    if (onLid(g_vEye + d * ((kLidHeight - g_vEye.y) / d.y))) return -1;
    const float plane = g_fPlanarShadowHeight;
    const D3DXVECTOR3 q = g_vEye + d * ((plane - g_vEye.y) / d.y);
    const float drop = kLidHeight + lid.m_fHeightAboveGround;
    D3DXMATRIX turnBack;
    D3DXMatrixRotationY(&turnBack, -g_fShadowShearAngle);
    D3DXVECTOR3 shift, along(-drop, 0, -drop);
    D3DXVec3TransformCoord(&shift, &along, &turnBack);
    return onLid(q - shift) ? 1 : 0;
  }

  static constexpr float kLidHeight = 20.0f;
  int floor_ = 0, lid_ = 0;
};

// The three values of the shadow option: 0 no pass at all; 1 only for objects at most
// 0.1 above the ground; 2 for every casting object. A shadow halves the floor under it
// (black at half cover) where the lid's sheared outline falls, turned with the lid's yaw,
// and no other pixel.
TEST_F(PlanarShadowTest, TheOptionDecidesWhoCastsAndTheShadowFallsSheared) {
  const float keep = 1.0f - 128.0f / 255.0f;
  const struct {
    int option;
    float aboveGround, ry;
    bool casts;
  } cases[] = {{0, 0.0f, 0.0f, false}, {1, 0.1f, 0.0f, true}, {1, 0.2f, 0.0f, false},
               {2, 0.2f, 0.0f, true},  {2, 3.0f, 0.7f, true}};
  for (const auto& c : cases) {
    const std::string what = "option " + std::to_string(c.option) + ", " + std::to_string(c.aboveGround) +
                             " above the ground, yaw " + std::to_string(c.ry);
    SceneOptions().m_bShadows = c.option;
    const int lid = Scene(10, -20, c.ry, c.aboveGround);
    Frame();
    const std::vector<uint8_t> before = frame_;
    MarkTechnique(lid, Technique::FlatShadow);
    spy_->ClearLog();
    Frame();
    EXPECT_EQ(spy_->CountState(D3DRS_ZBIAS), c.option ? 2 : 0) << what;
    if (!c.casts) {
      EXPECT_EQ(frame_, before) << what;
      EXPECT_EQ(O(lid).m_pPlanarShadowVB, nullptr) << what;
      continue;
    }
    EXPECT_EQ(g_fPlanarShadowHeight, 0.1f);
    const Judged j = ShadowJudge::Check(
        before, frame_, [&](float x, float y) { return InShadow(x, y, O(lid)); }, keep, what.c_str());
    EXPECT_GT(j.darkened, 100) << what;
    EXPECT_GT(j.unchanged, 10000) << what;
  }
}

// The plane's height follows the eye's: 0.1 up to 420, rising linearly to 3.1 at 1000,
// 3.1 above. The shadow's vertices are refilled only when the eye's height changes inside
// 420..1000; moving it between 300 and 400 refills nothing.
TEST_F(PlanarShadowTest, ThePlaneHeightFollowsTheEyeAndRefillsInItsBand) {
  SceneOptions().m_bShadows = 2;
  g_fFarPlane = g_fDrawDistance = 3000.0f;  // the lid stays in view from every height
  const int lid = Scene(0, 0, 0, 0);
  MarkTechnique(lid, Technique::FlatShadow);
  // The height of the shadow's vertices as last filled.
  auto filled = [&]() {
    BYTE* data = nullptr;
    EXPECT_EQ(O(lid).m_pPlanarShadowVB->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const float y = reinterpret_cast<const Vertex3D*>(data)->y;
    O(lid).m_pPlanarShadowVB->Unlock();
    return y;
  };
  const struct {
    float eye, plane, filledAt;
  } steps[] = {{300, 0.1f, 0.1f},   {400, 0.1f, 0.1f},    {420, 0.1f, 0.1f},   {710, 1.6f, 1.6f},
               {380, 0.1f, 1.6f},   {1000, 3.1f, 1.6f},   {999, 3.09483f, 3.09483f}, {1200, 3.1f, 3.09483f}};
  for (const auto& s : steps) {
    g_vEye = D3DXVECTOR3(0, s.eye, -250);
    Frame();
    EXPECT_NEAR(g_fPlanarShadowHeight, s.plane, 1e-4f) << "eye at " << s.eye;
    ASSERT_NE(O(lid).m_pPlanarShadowVB, nullptr);
    EXPECT_NEAR(filled(), s.filledAt, 1e-4f) << "eye at " << s.eye;
    EXPECT_EQ(O(lid).m_bPlanarShadowDirty, 0);
  }
  EXPECT_EQ(g_fLastShadowEyeHeight, 999.0f);
}

// The billboard pass turns every visible billboard about y toward the eye (the yaw of
// atan2(dx, dz) of its offset from the eye, x and z turns dropped) and leaves the others.
TEST_F(TechniqueTest, BillboardPassTurnsVisibleBillboardsTowardTheEye) {
  const int square = AddMesh("xdata\\square.x", SquareX(5.0f));
  g_vEye = D3DXVECTOR3(10, 0, 10);
  const float pi = D3DX_PI;
  const struct {
    float x, z;
    bool billboard, visible;
    float yaw;
  } cases[] = {{110, 110, true, true, pi / 4},       {-90, 110, true, true, -pi / 4},
               {110, -90, true, true, 3 * pi / 4},    {-90, -90, true, true, -3 * pi / 4},
               {10, -90, true, true, pi},             {110, 10, false, true, 0.5f},
               {110, 10, true, false, 0.5f}};
  std::vector<int> objects;
  for (const auto& c : cases) {
    const int i = Object(square, c.x, 0, c.z, 0.5f);
    O(i).m_vRotation[0] = 0.2f;
    O(i).m_bVisible = c.visible;
    if (c.billboard) MarkTechnique(i, Technique::Billboard);
    O(i).m_bWorldValid = 1;
    objects.push_back(i);
  }
  FaceObjectsToCamera(0);
  for (int i : objects) EXPECT_FLOAT_EQ(O(i).m_vRotation[1], 0.5f) << "a pass that is off turns nothing";
  FaceObjectsToCamera(1);
  for (size_t k = 0; k < objects.size(); ++k) {
    const CSceneObject& o = O(objects[k]);
    const bool turned = cases[k].billboard && cases[k].visible;
    EXPECT_NEAR(o.m_vRotation[1], cases[k].yaw, 1e-5f) << k;
    EXPECT_EQ(o.m_vRotation[0], turned ? 0.0f : 0.2f) << k;
    EXPECT_EQ(o.m_bWorldValid, turned ? 0 : 1) << k;
  }
}

// A billboard that faces away from the eye (and so would be culled) is turned toward it by
// the visibility pass and drawn face on, lit as its turned normal gives.
TEST_F(TechniqueTest, BillboardIsDrawnFacingTheEye) {
  const int square = AddMesh("xdata\\square.x", SquareX(5.0f));
  SetEye(D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0));
  g_dwClearColor = 0x00304050;
  const int i = Object(square, 30, 0, 0, D3DX_PI);
  Frame();
  for (int y = 0; y < 600; y += 5)
    for (int x = 0; x < 800; x += 5) ASSERT_EQ(Pixel(x, y).b, 0x50) << "turned away, the square is culled";
  MarkTechnique(i, Technique::Billboard);
  Frame();
  const float yaw = std::atan2(30.0f, 100.0f);
  EXPECT_NEAR(O(i).m_vRotation[1], yaw, 1e-5f);
  D3DXMATRIX world, turn;
  D3DXMatrixRotationY(&turn, yaw);
  D3DXMatrixTranslation(&world, 30, 0, 0);
  world = turn * world;
  D3DXVECTOR3 normal(0, 0, -1);
  D3DXVec3TransformNormal(&normal, &normal, &world);
  const int lit = LitByLightZero(normal);
  Registers c{};
  PutTransposed(c, 0, world * g_GameApp.m_matView * g_GameApp.m_matProjection);
  PutVector(c, 5, 1, 1, 1, 1);
  PutVector(c, 8, 1, 0, 0, 0);
  const std::vector<Shaded> placed = ShadeAll(ShaderTokens("morph"), c, Inputs(square));  // positions only
  const std::vector<WORD> indices = Indices(square);
  const int compared = ExpectPixels(
      [&](int x, int y) -> std::optional<Rgb> {
        const int inside = Coverage(placed, indices, x, y);
        if (inside == 1) return Rgb{lit, lit, lit};
        if (inside == -1) return Rgb{0x30, 0x40, 0x50};
        return std::nullopt;
      },
      "billboard");
  EXPECT_GT(compared, 1000);
}

// The match's table scene with every technique on still draws: three volumes, the flat
// shadows, the shader kinds and the shader-lit table, each changing the picture.
TEST_F(TechniqueTest, TheTableSceneRunsWithEveryTechniqueOn) {
  std::filesystem::current_path(std::getenv("GAME_RUN_DIR"));
  ASSERT_EQ(LoadBothLists(), 17);
  ASSERT_EQ(BuildTableScene(), 13);
  Frame();
  const std::vector<uint8_t> plain = frame_;
  const UINT plainCalls = g_GameApp.m_nDrawCalls;
  SetTableSceneTechniques(true);
  for (int i = 0; i < 5; ++i) {
    g_vEye.y += 10.0f;  // a full pass every frame, the billboards turning with the eye
    Frame();
  }
  EXPECT_EQ(g_bShadowVolumeDrawn, 1);
  for (int i = 1; i <= 3; ++i) EXPECT_NE(O(i).m_pPlanarShadowVB, nullptr) << i;
  EXPECT_EQ(O(10).m_vRotation[0], 0.0f) << "a billboard stands up to face the eye";
  // The halo is counted twice, the flat shadows once each.
  EXPECT_GE(g_GameApp.m_nDrawCalls, plainCalls + 1 + 3);
  EXPECT_NE(frame_, plain);
  int changed = 0;
  for (size_t k = 0; k < plain.size(); k += 4) changed += plain[k] != frame_[k] || plain[k + 1] != frame_[k + 1];
  EXPECT_GT(changed, 10000);
  SetTableSceneTechniques(false);
  Frame();
  EXPECT_EQ(g_bShadowVolumeDrawn, 0);
  EXPECT_EQ(g_GameApp.m_nDrawCalls, plainCalls);
}

}  // namespace
