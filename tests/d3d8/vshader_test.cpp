// Vertex shaders on the Direct3D layer: the game's shader files assemble and create with
// their declarations, a program draws the pixels a CPU evaluation of it gives (on every
// draw path, with one and two streams), constants around a reset, and the refusal of
// malformed token streams and declarations.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <d3dx8.h>

#include "d3d8_fixture.h"
#include "d3dx8_vstokens.h"
#include "vs_eval.h"

namespace {

// The game's declarations: the 32-byte mesh vertex in v0-v2, and for a morph the second
// key's vertex from stream 1 in v3-v5.
const DWORD kDeclOneStream[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_END()};
// Stream 1 continues the numbering at v3, because a register may be named once in a whole
// declaration, whichever stream it comes from.
const DWORD kDeclTwoStreams[] = {D3DVSD_STREAM(0),
                                 D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                 D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                 D3DVSD_REG(2, D3DVSDT_FLOAT2),
                                 D3DVSD_STREAM(1),
                                 D3DVSD_REG(3, D3DVSDT_FLOAT3),
                                 D3DVSD_REG(4, D3DVSDT_FLOAT3),
                                 D3DVSD_REG(5, D3DVSDT_FLOAT2),
                                 D3DVSD_END()};

// Returns the assembled token words, or an empty vector when assembly fails. The failure is
// reported with the assembler's messages but does not stop the test, so a caller that goes on to
// use the tokens should assert that they are not empty.
std::vector<DWORD> Assemble(const std::string& text) {
  ID3DXBuffer *code = nullptr, *errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text.data(), (UINT)text.size(), 0, nullptr, &code, &errors);
  std::vector<DWORD> tokens;
  EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "") << "\n" << text;
  if (code) {
    const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
    // The buffer size is in bytes and a token is four bytes. The words are copied out because the
    // buffer is released next.
    tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  if (errors) errors->Release();
  return tokens;
}

// The program drawn: a transform by c0-c3 of the position plus the second stream's offset
// (v3 is zero when undeclared), a clamped dot product with c4, a palette entry picked by
// a0 from the texture coordinate's u, and a texture coordinate from its v.
const char* kProgram =
    "vs.1.1\n"
    "add r3, v0, v3\n"
    "mov r3.w, c5.y\n"
    "m4x4 oPos, r3, c0\n"
    "dp3 r0.x, v1, c4\n"
    "max r0.x, r0.x, c5.x\n"
    "mov a0.x, v2.x\n"
    "mov r1, c[a0.x + 10]\n"
    "mad oD0, r1, r0.x, c6\n"
    "mul r2.xy, v2.y, c7\n"
    "add oT0.xy, r2, c8\n";

// A shader file of the game's content, whole.
std::string ShaderFile(const char* name) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
  // string rather than an error, so callers have to check for it.
  std::ifstream in(std::string(VSHADER_TEST_SOURCE_DIR) + "/content/files/shader/" + name + ".nvv", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using Constants = std::vector<std::array<float, 4>>;

// c0-c8: the screen transform, the light direction, (0, 1), the ambient colour and the
// texture coordinate's scale and offset; c10-c12 the palette; c95 bright, so that a read
// past the file that wraps or clamps shows.
Constants ProgramConstants() {
  // All 96 registers start at zero, so a register not named below contributes nothing when it is
  // read.
  Constants c(96, std::array<float, 4>{});
  // Rows c0 and c1 map an 800 by 600 screen to clip space: x / 400 - 1 and 1 - y / 300. The small
  // cross terms skew the picture, so at y = 195 the 0.0003 adds 0.0585 to clip x, about 23 pixels.
  // With rows and columns mixed up, the quads would land elsewhere.
  c[0] = {1 / 400.f, 0.0003f, 0, -1};
  c[1] = {0.0002f, -1 / 300.f, 0, 1};
  c[2] = {0, 0, 0, 0.5f};
  c[3] = {0, 0, 0, 1};
  // A unit vector, so the dot product with a quad's normal is easy to follow: (1, 0, 0) gives 0.6,
  // (0, 1, 0) gives 0.8 and (0.6, 0.8, 0) gives 1.
  c[4] = {0.6f, 0.8f, 0, 0};
  c[5] = {0, 1, 0, 0};
  c[6] = {0.1f, 0.05f, 0.15f, 1};
  // With c8 this turns v into v * 0.25 + 0.125. The values 0, 1, 2 and 3 become 0.125, 0.375,
  // 0.625 and 0.875, the centres of the four texels, where a neighbouring texel has no influence.
  c[7] = {0.25f, 0, 0, 0};
  c[8] = {0.125f, 0.5f, 0, 0};
  c[10] = {1, 0.2f, 0.1f, 1};
  c[11] = {0.1f, 0.9f, 0.3f, 1};
  c[12] = {0.3f, 0.4f, 1, 1};
  c[95] = {0.9f, 0.8f, 0.7f, 1};
  return c;
}

// One quad per palette pick: in range, and before and past the constant file (zero).
struct QuadInput {
  // The normal, u and v belong to the whole quad, so its colour is flat and any pixel well inside
  // it can be compared.
  float x, normal[3], u, v;
};
const QuadInput kQuads[] = {
    {40, {1, 0, 0}, 0.5f, 0},     {180, {0.6f, 0.8f, 0}, 1.9f, 1}, {320, {0, 1, 0}, 2.0f, 2},
    {460, {0.6f, 0.8f, 0}, 90.5f, 3},   {600, {0.8f, 0.6f, 0}, -10.5f, 1},
};
// The left edges are 140 apart, which leaves a gap of 50 between neighbours. Changing either size
// also moves the sampled centres, as they are computed from the corners.
constexpr float kQuadSize = 90, kQuadTop = 150;
const uint32_t kTexels[4] = {0xFFFFFFFF, 0xFFFFFF40, 0xFF40FFFF, 0xFF808080};  // A8R8G8B8
// Only the position matters here, since the program reads v3 and not v4 or v5.
const MeshVertex kOffset = {20, 30, 0, 0, 0, 0, 0, 0};                          // stream 1

// Corners run clockwise on the screen from the top left: 0 top left, 1 top right, 2 bottom right,
// 3 bottom left. The index pattern 0, 1, 2, 0, 2, 3 used for both triangles relies on this order.
MeshVertex Corner(const QuadInput& q, int corner) {
  const float x = q.x + (corner == 1 || corner == 2 ? kQuadSize : 0.f);
  const float y = kQuadTop + (corner >= 2 ? kQuadSize : 0.f);
  return {x, y, 0, q.normal[0], q.normal[1], q.normal[2], q.u, q.v};
}

// A pixel position in the 800 by 600 picture and the colour it should have.
struct Expected {
  int x, y;
  Rgba colour;
};

// What the program gives at the centre of each quad, on the CPU.
std::vector<Expected> Evaluate(const std::vector<DWORD>& tokens, const Constants& constants, bool offset) {
  // The program runs once per corner. The screen positions are averaged into the centre, while the
  // colour and texture coordinate come from the last corner, which is enough because they are
  // equal at all four.
  std::vector<Expected> out;
  for (const QuadInput& q : kQuads) {
    float sx = 0, sy = 0;
    vseval::Machine m;
    for (int corner = 0; corner < 4; ++corner) {
      // Each vertex starts from a fresh machine, so nothing a previous corner left in the
      // registers can reach this one.
      m = vseval::Machine{};
      for (size_t i = 0; i < constants.size(); ++i) m.c[i] = constants[i];
      const MeshVertex v = Corner(q, corner);
      // Components the vertex does not supply are filled as Direct3D does it: y and z with 0, w
      // with 1.
      m.v[0] = {v.x, v.y, v.z, 1};
      m.v[1] = {v.nx, v.ny, v.nz, 1};
      m.v[2] = {v.u, v.v, 0, 1};
      // With a w of 1 here as well, the sum v0 + v3 has a w of 2. The program sets r3.w back to
      // c5.y, which is 1, before the transform.
      if (offset) m.v[3] = {kOffset.x, kOffset.y, kOffset.z, 1};
      EXPECT_TRUE(m.Run(tokens.data(), tokens.size()));
      // Divide by w, map -1..1 to pixels, and add a quarter per corner. Quad 0 without the offset
      // has its centre at (85, 195). That gives clip x = 0.2125 + 0.0585 - 1 = -0.729 and clip y =
      // 0.017 - 0.65 + 1 = 0.367, so the pixel is (108, 189). Screen y grows downwards, hence the
      // flipped sign.
      sx += (m.oPos[0] / m.oPos[3] + 1) / 2 * 800 / 4;
      sy += (1 - m.oPos[1] / m.oPos[3]) / 2 * 600 / 4;
    }
    // The texture is four texels wide: a coordinate of 0.375 times 4 is 1.5, which is texel 1.
    const int texel = std::clamp((int)std::floor(m.oT[0][0] * 4), 0, 3);
    const uint32_t t = kTexels[texel];
    // The vertex colour is clamped to 0..1 and multiplied by the texel's channel. For quad 1
    // without damage to its inputs, blue is 0.3 * 1 + 0.15 = 0.45, and texel 1 has 0x40 = 64
    // there, so 29 is expected.
    auto channel = [&](int k, int shift) {
      return (int)std::lround(std::clamp(m.oD[0][k], 0.f, 1.f) * ((t >> shift) & 0xFF));
    };
    out.push_back({(int)sx, (int)sy, {channel(0, 16), channel(1, 8), channel(2, 0), 255}});
  }
  return out;
}

// Owns the four-texel texture and has the helpers the tests share. A test calls BeginFrame, sets
// the shader and constants, draws, ends the scene itself, and calls PresentAndRead before
// ExpectPixels.
class VertexShaderTest : public DeviceTest {
 public:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_NE(device_, nullptr);
    // A managed texture keeps its contents through a device reset, so the reset test can bind it
    // again without filling it anew.
    ASSERT_EQ(device_->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture_->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The texture is a single row, so one copy is enough and the pitch plays no part.
    std::memcpy(lr.pBits, kTexels, sizeof kTexels);
    ASSERT_EQ(texture_->UnlockRect(0), D3D_OK);
  }
  void TearDown() override {
    // This runs even when an assertion in SetUp ended it early, so both the device and the texture
    // may still be null. Bindings are cleared first because the device holds references to what is
    // bound.
    if (device_) {
      device_->SetTexture(0, nullptr);
      device_->SetStreamSource(0, nullptr, 0);
      device_->SetStreamSource(1, nullptr, 0);
      device_->SetIndices(nullptr, 0);
    }
    if (texture_) texture_->Release();
    DeviceTest::TearDown();
  }

  // Sets registers first to first + count - 1 from the same indices of c, stopping at the end of
  // c. The default count means everything from first on, and is tested separately because adding
  // it to a nonzero first would wrap around. A failed assertion here leaves this helper, not the
  // calling test.
  void SetConstants(const Constants& c, DWORD first = 0, DWORD count = ~0u) {
    for (DWORD i = first; i < std::min<DWORD>(count == ~0u ? (DWORD)c.size() : first + count, (DWORD)c.size()); ++i)
      ASSERT_EQ(device_->SetVertexShaderConstant(i, c[i].data(), 1), D3D_OK);
  }

  // Leaves the scene open: the caller must call EndScene. Culling and the texture are set for
  // every frame, which also restores them after a reset.
  void BeginFrame() {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    device_->BeginScene();
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTexture(0, texture_);
  }

  // Compares the picture last read back, so PresentAndRead has to come first. The tolerance of 3
  // allows for rounding differences between the device and the CPU.
  void ExpectPixels(const std::vector<Expected>& expected, const char* what) {
    for (size_t i = 0; i < expected.size(); ++i) {
      const std::string label = std::string(what) + ", quad " + std::to_string(i);
      ExpectNear(Pixel(expected[i].x, expected[i].y), expected[i].colour, 3, label.c_str());
    }
  }

  // A vertex buffer of the given vertices.
  IDirect3DVertexBuffer8* Buffer(const std::vector<MeshVertex>& v) {
    // The caller owns the returned reference and must release it. The result is null if creation
    // failed, which is reported as a test failure but does not stop the test.
    IDirect3DVertexBuffer8* vb = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer((UINT)(v.size() * sizeof(MeshVertex)), D3DUSAGE_WRITEONLY, 0,
                                          D3DPOOL_MANAGED, &vb),
              D3D_OK);
    BYTE* p = nullptr;
    if (vb && vb->Lock(0, 0, &p, 0) == D3D_OK) {
      std::memcpy(p, v.data(), v.size() * sizeof(MeshVertex));
      vb->Unlock();
    }
    return vb;
  }

  // Six vertices per quad in the order of kQuads, 30 in all. The first two triangles are therefore
  // quad 0.
  static std::vector<MeshVertex> TriangleList() {
    std::vector<MeshVertex> v;
    for (const QuadInput& q : kQuads)
      for (int corner : {0, 1, 2, 0, 2, 3}) v.push_back(Corner(q, corner));
    return v;
  }

  // Draws the quads with UP from user memory (stream 0 only).
  HRESULT DrawUp() {
    // The vector has to live only until the call returns, as the device takes the vertices during
    // the call. Afterwards stream 0 is unset, so a later buffer draw must set it again.
    const std::vector<MeshVertex> v = TriangleList();
    return device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)v.size() / 3, v.data(), sizeof(MeshVertex));
  }

  IDirect3DTexture8* texture_ = nullptr;
};

// Checks that each program is accepted, can draw and is gone after deletion. The pixels are not
// compared.
TEST_F(VertexShaderTest, GameShaderFilesCreateWithTheirDeclarationsAndDraw) {
  const struct {
    const char* file;
    const DWORD* declaration;
  } cases[] = {
      {"membrane", kDeclOneStream}, {"stand", kDeclOneStream},    {"halo1", kDeclOneStream},
      {"morph", kDeclTwoStreams},   {"fishm", kDeclTwoStreams},
  };
  // One buffer serves both streams, since the two halves of the morph declaration have the same
  // 32-byte layout.
  IDirect3DVertexBuffer8* vb = Buffer(TriangleList());
  ASSERT_NE(vb, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text = ShaderFile(c.file);
    ASSERT_FALSE(text.empty());
    text.pop_back();  // the game's loader hands over all but the last byte
    const std::vector<DWORD> tokens = Assemble(text);
    ASSERT_FALSE(tokens.empty());
    DWORD handle = 0;
    ASSERT_EQ(device_->CreateVertexShader(c.declaration, tokens.data(), &handle, 0), D3D_OK);
    // A draw compiles the translated program.
    BeginFrame();
    ASSERT_EQ(device_->SetVertexShader(handle), D3D_OK);
    SetConstants(Constants(96, std::array<float, 4>{0.5f, 0.25f, 1, 1}));
    device_->SetStreamSource(0, vb, sizeof(MeshVertex));
    device_->SetStreamSource(1, vb, sizeof(MeshVertex));
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    device_->EndScene();
    // The shader is still the current one when it is deleted. Setting the handle again must then
    // be refused.
    EXPECT_EQ(device_->DeleteVertexShader(handle), D3D_OK);
    EXPECT_EQ(device_->SetVertexShader(handle), D3DERR_INVALIDCALL);
  }
  vb->Release();
}

TEST_F(VertexShaderTest, ProgramDrawsWhatItsCpuEvaluationGives) {
  enum class Path { Primitive, Indexed, UserMemory };
  const struct {
    const char* name;
    Path path;
    bool twoStreams;
    bool paletteInDeclaration;  // c10-c12 given by the declaration instead of set
  } cases[] = {
      {"DrawPrimitive, one stream", Path::Primitive, false, false},
      {"DrawIndexedPrimitive, two streams", Path::Indexed, true, false},
      {"DrawPrimitive, two streams", Path::Primitive, true, true},
      {"DrawPrimitiveUP, palette from the declaration", Path::UserMemory, false, true},
  };
  const std::vector<DWORD> tokens = Assemble(kProgram);
  ASSERT_FALSE(tokens.empty());
  const Constants constants = ProgramConstants();

  // Four corners per quad, with indices that start at the quad's first corner: quad 1 has base 4
  // and the indices 4, 5, 6, 4, 6, 7.
  std::vector<MeshVertex> corners;
  std::vector<uint16_t> indices;
  for (const QuadInput& q : kQuads) {
    const uint16_t base = (uint16_t)corners.size();
    for (int corner = 0; corner < 4; ++corner) corners.push_back(Corner(q, corner));
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back((uint16_t)(base + k));
  }
  const std::vector<MeshVertex> list = TriangleList();
  IDirect3DVertexBuffer8* listVb = Buffer(list);
  IDirect3DVertexBuffer8* cornerVb = Buffer(corners);
  // As long as the triangle list, 30 vertices, so it also covers the 20 corners of the indexed
  // draw. Both streams are read with the same vertex index.
  IDirect3DVertexBuffer8* offsetVb = Buffer(std::vector<MeshVertex>(list.size(), kOffset));
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer((UINT)(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                       D3DPOOL_MANAGED, &ib),
            D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, indices.data(), indices.size() * 2);
  ib->Unlock();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DWORD> declaration(c.twoStreams ? std::begin(kDeclTwoStreams) : std::begin(kDeclOneStream),
                                   c.twoStreams ? std::end(kDeclTwoStreams) : std::end(kDeclOneStream));
    if (c.paletteInDeclaration) {
      // The end token has to stay last, so it is taken off, the constants are appended, and it is
      // put back. D3DVSD_CONST(10, 3) must be followed by exactly 12 words, the raw bits of three
      // registers.
      declaration.pop_back();
      declaration.push_back(D3DVSD_CONST(10, 3));
      for (int r = 10; r <= 12; ++r)
        for (float f : constants[r]) declaration.push_back(FloatBits(f));
      declaration.push_back(D3DVSD_END());
    }
    DWORD handle = 0;
    ASSERT_EQ(device_->CreateVertexShader(declaration.data(), tokens.data(), &handle, 0), D3D_OK);
    BeginFrame();
    // Registers keep what an earlier case set: the palette starts at zero, and setting
    // the shader loads what its declaration gives.
    SetConstants(Constants(13, std::array<float, 4>{}), 10, 3);
    ASSERT_EQ(device_->SetVertexShader(handle), D3D_OK);
    // When the declaration gives the palette, c0-c9 and then c13-c95 are set, leaving out c10-c12.
    // Setting those too would hide a declaration whose constants were not loaded.
    SetConstants(constants, 0, c.paletteInDeclaration ? 10 : 96);
    if (c.paletteInDeclaration) SetConstants(constants, 13, 83);
    HRESULT hr = D3D_OK;
    if (c.path == Path::UserMemory) {
      hr = DrawUp();
    } else {
      const bool indexed = c.path == Path::Indexed;
      device_->SetStreamSource(0, indexed ? cornerVb : listVb, sizeof(MeshVertex));
      // Bound in the one-stream case too, where the declaration does not name stream 1 and the
      // expected picture has no offset.
      device_->SetStreamSource(1, offsetVb, sizeof(MeshVertex));
      device_->SetIndices(ib, 0);
      const UINT triangles = (UINT)indices.size() / 3;
      hr = indexed ? device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)corners.size(), 0, triangles)
                   : device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
    }
    EXPECT_EQ(hr, D3D_OK);
    device_->EndScene();
    PresentAndRead();
    ExpectPixels(Evaluate(tokens, constants, c.twoStreams), c.name);
    // Outside the quads nothing was drawn.
    ExpectNear(Pixel(10, 10), {0, 0, 0, 255}, 0, c.name);
    EXPECT_EQ(device_->DeleteVertexShader(handle), D3D_OK);
  }
  device_->SetStreamSource(0, nullptr, 0);
  device_->SetStreamSource(1, nullptr, 0);
  device_->SetIndices(nullptr, 0);
  listVb->Release();
  cornerVb->Release();
  offsetVb->Release();
  ib->Release();
}

TEST_F(VertexShaderTest, ShaderSurvivesResetAndConstantsSetAfterItApply) {
  const std::vector<DWORD> tokens = Assemble(kProgram);
  DWORD handle = 0;
  ASSERT_EQ(device_->CreateVertexShader(kDeclOneStream, tokens.data(), &handle, 0), D3D_OK);
  Constants constants = ProgramConstants();
  BeginFrame();
  ASSERT_EQ(device_->SetVertexShader(handle), D3D_OK);
  SetConstants(constants);
  EXPECT_EQ(DrawUp(), D3D_OK);
  device_->EndScene();
  PresentAndRead();
  ExpectPixels(Evaluate(tokens, constants, false), "before the reset");

  device_->SetTexture(0, nullptr);
  ASSERT_EQ(device_->Reset(&pp_), D3D_OK);
  // Starts at a value other than the expected 0, so the check below shows that the call really
  // wrote it.
  DWORD bound = 1;
  ASSERT_EQ(device_->GetVertexShader(&bound), D3D_OK);
  EXPECT_EQ(bound, 0u);
  // The reset cleared the registers: only what is set now counts. c11 stays zero.
  constants[10] = {0.2f, 1, 0.6f, 1};
  Constants afterReset = constants;
  // Quad 1 picks c11, so it tells the two outcomes apart: with the register cleared its green is
  // 0.05 * 255, about 13, and with the old value it would be 0.95 * 255, about 242.
  afterReset[11] = {0, 0, 0, 0};
  BeginFrame();
  ASSERT_EQ(device_->SetVertexShader(handle), D3D_OK);
  // c0-c10 here and c12-c95 in the next call, so c11 is the one register left as the reset made
  // it.
  SetConstants(constants, 0, 11);
  SetConstants(constants, 12, 84);
  EXPECT_EQ(DrawUp(), D3D_OK);
  device_->EndScene();
  PresentAndRead();
  ExpectPixels(Evaluate(tokens, afterReset, false), "after the reset");
  EXPECT_EQ(device_->DeleteVertexShader(handle), D3D_OK);
}

TEST_F(VertexShaderTest, ConstantsSetBetweenDrawsApplyToTheNext) {
  const std::vector<DWORD> tokens = Assemble(kProgram);
  DWORD handle = 0;
  ASSERT_EQ(device_->CreateVertexShader(kDeclOneStream, tokens.data(), &handle, 0), D3D_OK);
  const Constants first = ProgramConstants();
  Constants second = first;
  second[1][3] -= 1.f;  // 300 pixels lower
  // Quad 0 alone picks c10, while the change to c6 below shows on all five quads.
  second[10] = {0.5f, 0.5f, 1, 1};
  second[6] = {0.3f, 0, 0, 1};
  BeginFrame();
  ASSERT_EQ(device_->SetVertexShader(handle), D3D_OK);
  SetConstants(first);
  EXPECT_EQ(DrawUp(), D3D_OK);
  // Only the three changed registers are sent, and the rest must carry over from the first draw.
  // Both draws belong to one scene, so the first must keep the constants that were current when it
  // was issued.
  SetConstants(second, 1, 1);
  SetConstants(second, 6, 1);
  SetConstants(second, 10, 1);
  EXPECT_EQ(DrawUp(), D3D_OK);
  device_->EndScene();
  PresentAndRead();
  ExpectPixels(Evaluate(tokens, first, false), "first draw");
  ExpectPixels(Evaluate(tokens, second, false), "second draw");
  EXPECT_EQ(device_->DeleteVertexShader(handle), D3D_OK);
}

TEST_F(VertexShaderTest, ConstantRegistersOutsideTheFileAreRefused) {
  const float v[8] = {};
  // In the last case the sum of register and count wraps around to 1 in 32 bits, so a range check
  // on the sum alone would let it through.
  const struct {
    DWORD reg, count;
    HRESULT hr;
  } cases[] = {
      {0, 96, D3D_OK}, {95, 1, D3D_OK}, {96, 1, D3DERR_INVALIDCALL}, {95, 2, D3DERR_INVALIDCALL},
      {0xFFFFFFFFu, 2, D3DERR_INVALIDCALL},
  };
  // The array v holds two registers, enough for counts up to 2. The case with 96 registers needs
  // this larger source.
  std::vector<float> data(96 * 4);
  for (const auto& c : cases)
    EXPECT_EQ(device_->SetVertexShaderConstant(c.reg, c.count <= 2 ? v : data.data(), c.count), c.hr)
        << c.reg << " + " << c.count;
}

// A well-formed stream: mov r0, v0; m4x4 oPos, r0, c0; end.
std::vector<DWORD> BaseStream() {
  // The malformed cases address these words by index: 0 header, 1 mov, 2 its destination, 3 its
  // source, 4 m4x4, 5 its destination, 6 the vector, 7 the first matrix row, 8 the end. Adding or
  // moving a word here shifts them all.
  return {VSTOK_HEADER(1u, 1u),
          VsMakeInstr(VSOP_MOV, 2, 1),
          VsMakeDst(VSREG_TEMP, 0, VSMASK_ALL),
          VsMakeSrc(VSREG_INPUT, 0, VSSWIZZLE_IDENTITY, false, false),
          VsMakeInstr(VSOP_M4X4, 3, 2),
          VsMakeDst(VSREG_RASTOUT, VSRASTOUT_POSITION, VSMASK_ALL),
          VsMakeSrc(VSREG_TEMP, 0, VSSWIZZLE_IDENTITY, false, false),
          VsMakeSrc(VSREG_CONST, 0, VSSWIZZLE_IDENTITY, false, false),
          VSTOK_END};
}

TEST_F(VertexShaderTest, MalformedStreamsAreRefused) {
  const DWORD id = VSSWIZZLE_IDENTITY;
  const struct {
    const char* what;
    // Index of the word in BaseStream that is replaced. A matrix operand covers four registers, so
    // c93 at index 7 reaches c96 and r9 reaches r12, each one past the last.
    size_t at;
    DWORD word;
  } cases[] = {
      {"a version other than 1.0 and 1.1", 0, VSTOK_HEADER(2u, 0u)},
      {"no header", 0, VsMakeInstr(VSOP_MOV, 2, 1)},
      {"operation 0", 1, VsMakeInstr(0, 2, 1)},
      {"an operation past the last", 1, VsMakeInstr(VSOP_M3X2 + 1, 2, 1)},
      {"too few operands", 1, VsMakeInstr(VSOP_MOV, 1, 1)},
      {"too many operands", 4, VsMakeInstr(VSOP_M4X4, 4, 2)},
      {"unused instruction bits", 1, VsMakeInstr(VSOP_MOV, 2, 1) | 0x1000u},
      {"r12", 2, VsMakeDst(VSREG_TEMP, 12, VSMASK_ALL)},
      {"a write to an input", 2, VsMakeDst(VSREG_INPUT, 0, VSMASK_ALL)},
      {"a write to a constant", 2, VsMakeDst(VSREG_CONST, 0, VSMASK_ALL)},
      {"an empty write mask", 2, VsMakeDst(VSREG_TEMP, 0, 0)},
      {"v16", 3, VsMakeSrc(VSREG_INPUT, 16, id, false, false)},
      {"c96", 3, VsMakeSrc(VSREG_CONST, 96, id, false, false)},
      {"a read of oD0", 3, VsMakeSrc(VSREG_ATTROUT, 0, id, false, false)},
      {"a read of a0", 3, VsMakeSrc(VSREG_ADDR, 0, id, false, false)},
      {"a relative temporary", 3, VsMakeSrc(VSREG_TEMP, 0, id, false, true)},
      {"register file 7", 3, VsMakeSrc(7, 0, id, false, false)},
      {"reserved source bits", 3, VsMakeSrc(VSREG_INPUT, 0, id, false, false) | (1u << 26)},
      {"oT8", 5, VsMakeDst(VSREG_TEXOUT, 8, VSMASK_ALL)},
      {"oD2", 5, VsMakeDst(VSREG_ATTROUT, 2, VSMASK_ALL)},
      {"output register 3 of the position file", 5, VsMakeDst(VSREG_RASTOUT, 3, VSMASK_ALL)},
      {"oFog beyond .x", 5, VsMakeDst(VSREG_RASTOUT, VSRASTOUT_FOG, VSMASK_ALL)},
      {"a0 written by m4x4", 5, VsMakeDst(VSREG_ADDR, 0, VSMASK_X)},
      {"reserved destination bits", 5, VsMakeDst(VSREG_TEMP, 1, VSMASK_ALL) | (1u << 20)},
      {"a matrix past c95", 7, VsMakeSrc(VSREG_CONST, 93, id, false, false)},
      {"a matrix past r11", 7, VsMakeSrc(VSREG_TEMP, 9, id, false, false)},
  };
  DWORD handle = 0;
  // The unchanged stream must be accepted first. Only then does a refusal below point to the one
  // replaced word.
  ASSERT_EQ(device_->CreateVertexShader(kDeclOneStream, BaseStream().data(), &handle, 0), D3D_OK);
  EXPECT_EQ(device_->DeleteVertexShader(handle), D3D_OK);
  for (const auto& c : cases) {
    std::vector<DWORD> tokens = BaseStream();
    tokens[c.at] = c.word;
    tokens.insert(tokens.end(), 6, VSTOK_END);  // keeps any reading within the buffer
    // A marker value: a refused call must leave the caller's handle untouched.
    handle = 0x1234;
    EXPECT_EQ(device_->CreateVertexShader(kDeclOneStream, tokens.data(), &handle, 0), D3DERR_INVALIDCALL)
        << c.what;
    EXPECT_EQ(handle, 0x1234u) << c.what;
  }
}

TEST_F(VertexShaderTest, MalformedDeclarationsAreRefused) {
  const struct {
    const char* what;
    std::vector<DWORD> declaration;
  } cases[] = {
      {"v0 named twice",
       {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()}},
      {"v1 in two streams",
       {D3DVSD_STREAM(0), D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_STREAM(1), D3DVSD_REG(1, D3DVSDT_FLOAT2),
        D3DVSD_END()}},
      {"an unknown type", {D3DVSD_STREAM(0), D3DVSD_REG(0, 8), D3DVSD_END()}},
      {"v16", {D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()}},
      {"a register before any stream", {D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()}},
      {"constants past c95", {D3DVSD_STREAM(0), D3DVSD_CONST(95, 2), 0, 0, 0, 0, 0, 0, 0, 0, D3DVSD_END()}},
  };
  for (const auto& c : cases) {
    DWORD handle = 0x1234;
    EXPECT_EQ(device_->CreateVertexShader(c.declaration.data(), BaseStream().data(), &handle, 0),
              D3DERR_INVALIDCALL)
        << c.what;
    // Without a program the declaration stands alone, and it must be refused for the same fault.
    EXPECT_EQ(device_->CreateVertexShader(c.declaration.data(), nullptr, &handle, 0), D3DERR_INVALIDCALL)
        << c.what << " (declaration only)";
    EXPECT_EQ(handle, 0x1234u) << c.what;
  }
}

// Damaged copies of the game's programs and random words: the device never crashes, and
// what it accepts is a stream the CPU evaluation can run and that compiles for a draw.
TEST_F(VertexShaderTest, RandomStreamsAreRefusedOrTranslated) {
  std::vector<std::vector<DWORD>> seeds;
  for (const char* file : {"membrane", "stand", "halo1", "morph", "fishm"}) {
    seeds.push_back(Assemble(ShaderFile(file)));
    ASSERT_FALSE(seeds.back().empty()) << file;
  }
  seeds.push_back(Assemble(kProgram));
  // A fixed seed gives the same rounds on every run, so a round number in a failure message can be
  // reproduced. Adding or removing a draw from the generator changes all the rounds after it.
  std::mt19937 random(20261218u);
  int accepted = 0, drawn = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<DWORD> tokens = seeds[random() % seeds.size()];
    // Every tenth round is 1 to 40 words of noise behind the seed program's own first word.
    // Keeping that header lets the noise get past the version check.
    if (round % 10 == 0) {
      tokens.resize(1 + random() % 40);
      for (size_t i = 1; i < tokens.size(); ++i) tokens[i] = (DWORD)random();
    } else {
      const int changes = 1 + (int)(random() % 3);
      for (int k = 0; k < changes; ++k) {
        DWORD& w = tokens[random() % tokens.size()];
        if (random() % 2) w ^= 1u << (random() % 32);
        else w = (DWORD)random();
      }
    }
    // The damage may have hit the program's own end token, so several more follow it to stop a
    // reader inside the buffer.
    tokens.insert(tokens.end(), 6, VSTOK_END);
    DWORD handle = 0;
    // Refusal is a valid outcome here. What follows applies to accepted streams.
    if (device_->CreateVertexShader(kDeclTwoStreams, tokens.data(), &handle, 0) != D3D_OK) continue;
    ++accepted;
    vseval::Machine m;
    EXPECT_TRUE(m.Run(tokens.data(), tokens.size())) << "round " << round;
    // The first 25 accepted streams are also drawn; later ones are run on the CPU evaluation
    // alone.
    if (drawn < 25) {
      ++drawn;
      BeginFrame();
      ASSERT_EQ(device_->SetVertexShader(handle), D3D_OK);
      const std::vector<MeshVertex> v = TriangleList();
      IDirect3DVertexBuffer8* vb = Buffer(v);
      device_->SetStreamSource(0, vb, sizeof(MeshVertex));
      device_->SetStreamSource(1, vb, sizeof(MeshVertex));
      EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK) << "round " << round;
      device_->EndScene();
      device_->SetStreamSource(0, nullptr, 0);
      device_->SetStreamSource(1, nullptr, 0);
      vb->Release();
    }
    EXPECT_EQ(device_->DeleteVertexShader(handle), D3D_OK);
  }
  // Single damaged words leave many programs valid: the accepted side was exercised.
  EXPECT_GT(accepted, 100);
}

}  // namespace
