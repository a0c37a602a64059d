// The vs.1.1 assembler: accepted and refused programs, the token stream, and what
// the assembled programs compute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <d3dx8.h>

#include "d3dx8_vstokens.h"
#include "vs_eval.h"

namespace {

// Feeds vertex shader source to the D3DX assembler and checks it at three depths: the return code
// and error text, the exact tokens, and the registers left after vseval::Machine runs those
// tokens. Assemble copies the returned buffers into a Result, so tests that use it have nothing to
// release. Tests about refusal, text length and files call the library directly, because they need
// the raw pointers or control of the length.
struct Result {
  HRESULT hr;
  std::vector<uint32_t> tokens;
  std::string error;
};

// Copies everything out of the buffers before releasing them, since the memory goes with the last
// reference. The constants pointer starts as a non-null dummy to prove that the call itself writes
// null there.
Result Assemble(const std::string& text) {
  ID3DXBuffer *code = nullptr, *errors = nullptr, *constants = reinterpret_cast<ID3DXBuffer*>(1);
  Result r;
  r.hr = D3DXAssembleShader(text.data(), UINT(text.size()), 0, &constants, &code, &errors);
  EXPECT_EQ(nullptr, constants);
  if (code) {
    const uint32_t* p = static_cast<const uint32_t*>(code->GetBufferPointer());
    r.tokens.assign(p, p + code->GetBufferSize() / 4);
    EXPECT_EQ(0u, code->Release());
  }
  if (errors) {
    r.error = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return r;
}

// The long program also touches the upper limits: m3x4 from c92 reads c92 to c95, and m3x2 from
// r10 reads r10 and r11, the last registers of each kind.
TEST(Assembler, WellFormedProgramsAssemble) {
  const char* programs[] = {
      "vs.1.1\nmov oPos, v0\n",
      "vs.1.0\r\nm4x4 oPos, v0, c0\r\nmov oD0, c4\r\n",
      "; a comment first\n  VS.1.1 // version\n\nm4x4 oPos, v0, c[0]\nmov oT0.xy, v2\nmov oT7, -v2.yxzw\n",
      "vs.1.1\nmov a0.x, v1.x\nmov oD1, c[a0.x + 10]\nmov oD0, -c[ 3 + a0.x ].wzyx\nmov r0, c[a0.x]\n",
      "vs.1.1\nrcp r0.w, v0.x\nrsq r1, r0.w\nexp r2.x, r1.y\nexpp r2, r1.z\nlog r3, v0.w\nlogp r3.yz, v0\n"
      "lit r4, v1\ndst r5, r4, r3\nfrc r6.xy, v0\nmin r7, r6, c95\nmax r8, r7, v15\nslt r9, r8, r7\n"
      "sge r10, r9, r8\nmad r11, r10, r9, r8\nsub r0, r11, v0\nadd r1, r0, r1\nmul r2, r1, r2\n"
      "dp3 r3, r2, c1\ndp4 oFog, r3, c2\nmov oPts.x, c3.x\nm4x3 r4.xyz, v0, c10\nm3x4 r5, v0, c92\n"
      "m3x3 r6, v0, c5\nm3x2 r7.xy, v0, r10\nmov oPos, r6\n",
      "vs.1.1\n",
  };
  for (const char* text : programs) {
    Result r = Assemble(text);
    EXPECT_EQ(S_OK, r.hr) << text << "\n" << r.error;
    EXPECT_TRUE(r.error.empty());
    ASSERT_GE(r.tokens.size(), 2u);
    EXPECT_TRUE(VSTOK_IS_HEADER(r.tokens.front()));
    EXPECT_EQ(VSTOK_END, r.tokens.back());
  }
}

TEST(Assembler, TokenStreamLayout) {
  Result r = Assemble("vs.1.1\n\nmad r1.xz, -v3.y, c[a0.x + 7], r2.wzyx\nrcp r0, v1\n");
  ASSERT_EQ(S_OK, r.hr);
  const uint32_t expected[] = {
      VSTOK_HEADER(1u, 1u),
      VsMakeInstr(VSOP_MAD, 4, 3),
      VsMakeDst(VSREG_TEMP, 1, VSMASK_X | VSMASK_Z),
      VsMakeSrc(VSREG_INPUT, 3, 0x55 /* yyyy */, true, false),
      VsMakeSrc(VSREG_CONST, 7, VSSWIZZLE_IDENTITY, false, true),
      VsMakeSrc(VSREG_TEMP, 2, 3 | (2 << 2) | (1 << 4) | (0 << 6), false, false),
      VsMakeInstr(VSOP_RCP, 2, 4),
      VsMakeDst(VSREG_TEMP, 0, VSMASK_ALL),
      VsMakeSrc(VSREG_INPUT, 1, 0xFF /* wwww: a scalar source without swizzle */, false, false),
      VSTOK_END,
  };
  EXPECT_EQ(std::vector<uint32_t>(std::begin(expected), std::end(expected)), r.tokens);
  // Output registers and the implied masks of the scalar outputs and matrix operations.
  r = Assemble("vs.1.1\nmov oFog, v0\nm4x3 oT2, v0, c4\nmov oD1, v0\n");
  ASSERT_EQ(S_OK, r.hr);
  // Index 2 follows the header and the mov token. That mov ends at 3, m4x3 takes 4 to 7 with its
  // destination at 5, and the last mov starts at 8 with its destination at 9.
  EXPECT_EQ(VsMakeDst(VSREG_RASTOUT, VSRASTOUT_FOG, VSMASK_X), r.tokens[2]);
  EXPECT_EQ(VsMakeDst(VSREG_TEXOUT, 2, VSMASK_X | VSMASK_Y | VSMASK_Z), r.tokens[5]);
  EXPECT_EQ(VsMakeDst(VSREG_ATTROUT, 1, VSMASK_ALL), r.tokens[9]);
}

TEST(Assembler, MalformedProgramsNameTheLineOfTheFirstError) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"", 1},
      {"; only a comment\n", 2},
      {"mov oPos, v0\nvs.1.1\n", 1},
      {"vs.1.1\nvs.1.1\n", 2},
      {"vs.2.0\n", 1},
      {"vs.1.1\nmov oPos, v0\nfoo r0, v0\nbar\n", 3},
      {"vs.1.1\nmov oPos\n", 2},
      {"vs.1.1\nadd r0, v0\n", 2},
      {"vs.1.1\nmov r0, v0, v1\n", 2},
      {"vs.1.1\nmov r12, v0\n", 2},
      {"vs.1.1\nmov r0, v16\n", 2},
      {"vs.1.1\nmov r0, c96\n", 2},
      {"vs.1.1\nmov r0, c[a0.x + 96]\n", 2},
      {"vs.1.1\nmov oT8, v0\n", 2},
      {"vs.1.1\nmov oD2, v0\n", 2},
      {"vs.1.1\nmov v0, r0\n", 2},
      {"vs.1.1\nmov c0, r0\n", 2},
      {"vs.1.1\nmov r0, oPos\n", 2},
      {"vs.1.1\nmov -r0, v0\n", 2},
      {"vs.1.1\nmov r0.yx, v0\n", 2},
      {"vs.1.1\nmov r0.xx, v0\n", 2},
      {"vs.1.1\nmov r0.q, v0\n", 2},
      {"vs.1.1\nmov r0, v0.xyzwx\n", 2},
      {"vs.1.1\nmov r0, v0.\n", 2},
      {"vs.1.1\nmov r0, v\n", 2},
      {"vs.1.1\nmov r0, q0\n", 2},
      {"vs.1.1\nmov r0, v0 v1\n", 2},
      {"vs.1.1\nmov r0, c[a0.y]\n", 2},
      {"vs.1.1\nmov r0, c[a0.x + a0.x]\n", 2},
      {"vs.1.1\nmov r0, c[a0.x + 1\n", 2},
      {"vs.1.1\nmov r0, v[a0.x]\n", 2},
      {"vs.1.1\nadd a0.x, v0, v0\n", 2},
      {"vs.1.1\nmov a0.y, v0\n", 2},
      {"vs.1.1\nmov oFog.y, v0\n", 2},
      {"vs.1.1\nrcp r0, v0.xy\n", 2},
      {"vs.1.1\nm4x3 r0.w, v0, c0\n", 2},
      {"vs.1.1\nm4x4 r0, v0, c93\n", 2},
      {"vs.1.1\nm3x3 r0, v0, r10\n", 2},
      {"vs.1.1\nmov oPos, v0\nmov oD0, v0 ; fine\n\n  mov r0, r99  // the error\nmov r0, r100\n", 5},
  };
  for (const Case& c : cases) {
    // code starts non-null to show that a failing call clears it; the null constants argument
    // below shows that this output is optional.
    ID3DXBuffer *code = reinterpret_cast<ID3DXBuffer*>(1), *errors = nullptr;
    HRESULT hr = D3DXAssembleShader(c.text, UINT(std::strlen(c.text)), 0, nullptr, &code, &errors);
    EXPECT_EQ(D3DXERR_INVALIDDATA, hr) << c.text;
    EXPECT_EQ(nullptr, code) << c.text;
    ASSERT_NE(nullptr, errors) << c.text;
    std::string message = static_cast<const char*>(errors->GetBufferPointer());
    EXPECT_EQ(0u, message.rfind("line " + std::to_string(c.line) + ":", 0)) << c.text << " -> " << message;
    errors->Release();
  }
}

TEST(Assembler, TextEndsAtTheGivenLength) {
  // The game hands over a file's bytes less the last one: without a final line end the
  // last instruction loses its last character.
  std::string text = "vs.1.1\nmov oPos, v0\nmov oD0, v1";
  // The cut leaves "mov oD0, v", a register without a number. Null for all three outputs must be
  // accepted even on failure.
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXAssembleShader(text.data(), UINT(text.size() - 1), 0, nullptr, nullptr, nullptr));
  text += "\n";
  ID3DXBuffer* code = nullptr;
  // Now the cut takes only the added line end, so the last instruction is whole and must assemble
  // without a line end after it.
  EXPECT_EQ(S_OK, D3DXAssembleShader(text.data(), UINT(text.size() - 1), 0, nullptr, &code, nullptr));
  ASSERT_NE(nullptr, code);
  code->Release();
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXAssembleShader(nullptr, 5, 0, nullptr, nullptr, nullptr));
}

TEST(Assembler, FromFile) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vsasm_" + std::to_string(::getpid()));
  fs::create_directories(dir / "shader");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(dir / "shader" / "a.nvv") << "vs.1.1\nm4x4 oPos, v0, c0\n";
  std::ofstream(dir / "shader" / "bad.nvv") << "vs.1.1\n\nmov oPos, x0\n";
  ID3DXBuffer *code = nullptr, *errors = nullptr;
  EXPECT_EQ(S_OK, D3DXAssembleShaderFromFileA((dir.string() + "\\shader\\a.nvv").c_str(), 0, nullptr, &code, &errors));
  ASSERT_NE(nullptr, code);
  EXPECT_EQ(nullptr, errors);
  code->Release();
  EXPECT_EQ(D3DXERR_INVALIDDATA,
            D3DXAssembleShaderFromFileA((dir / "shader" / "bad.nvv").c_str(), 0, nullptr, &code, &errors));
  ASSERT_NE(nullptr, errors);
  EXPECT_STREQ("line 3: unknown register 'x0'", static_cast<const char*>(errors->GetBufferPointer()));
  errors->Release();
  EXPECT_EQ(D3DERR_NOTFOUND, D3DXAssembleShaderFromFileA((dir / "none.nvv").c_str(), 0, nullptr, &code, nullptr));
  fs::remove_all(dir);
}

// The program of the drawing test, evaluated on the CPU: a transform by a matrix in
// four constants, a diffuse term from dp3 and mad, a colour picked from a table of
// constants by relative addressing, and texture coordinates passed through.
constexpr const char* kLitProgram =
    "vs.1.1\n"
    "m4x4 oPos, v0, c0        ; transform\n"
    "dp3 r0.x, v1, c4         ; n . l\n"
    "max r0.x, r0.x, c5.x     // clamp at 0\n"
    "mov a0.x, v2.z\n"
    "mad oD0, r0.x, c[a0.x + 8], c6\n"
    "mov oT0.xy, v2\n"
    "rcp r1.w, c5.w\n"
    "mul oT0.zw, r1.w, v2.xxxy\n";

TEST(Assembler, AssembledProgramComputesWhatItSays) {
  Result r = Assemble(kLitProgram);
  ASSERT_EQ(S_OK, r.hr) << r.error;
  // The expected path through the program: dp3 gives 0.6, and max with c5.x = 0 keeps it. v2.z =
  // 1.5 puts 1 in a0, so the table entry is c9 and oD0 = 0.6 * (0, 1, 0, 1) + (0.1, 0.1, 0.1, 0) =
  // (0.1, 0.7, 0.1, 0.6).
  vseval::Machine m;
  // A translation by (1, 2, 3) in rows of the transposed matrix, one register per column.
  m.c[0] = {1, 0, 0, 1};
  m.c[1] = {0, 1, 0, 2};
  m.c[2] = {0, 0, 1, 3};
  m.c[3] = {0, 0, 0, 1};
  m.c[4] = {0, 0.6f, 0.8f, 0};   // light direction
  m.c[5] = {0, 0, 0, 4};
  m.c[6] = {0.1f, 0.1f, 0.1f, 0};
  m.c[8] = {1, 0, 0, 1};
  m.c[9] = {0, 1, 0, 1};
  m.v[0] = {5, 6, 7, 1};
  m.v[1] = {0, 1, 0, 0};
  m.v[2] = {0.25f, 0.75f, 1.5f, 0};  // z selects the table entry c[8 + 1]
  ASSERT_TRUE(m.Run(r.tokens.data(), r.tokens.size()));
  EXPECT_EQ((vseval::Vec{6, 8, 10, 1}), m.oPos);
  EXPECT_EQ(1, m.a0);
  EXPECT_FLOAT_EQ(0.1f, m.oD[0][0]);
  EXPECT_FLOAT_EQ(0.6f + 0.1f, m.oD[0][1]);
  EXPECT_FLOAT_EQ(0.6f, m.oD[0][3]);
  // rcp turns c5.w = 4 into 0.25, which scales x and y into z and w: 0.25 * 0.25 = 0.0625 and 0.25
  // * 0.75 = 0.1875. These values are exact in binary, so plain equality holds.
  EXPECT_EQ((vseval::Vec{0.25f, 0.75f, 0.0625f, 0.1875f}), m.oT[0]);
}

TEST(Assembler, ScalarAndLightingOperations) {
  // logp works on the absolute value: -3 gives 3 = 1.5 * 2^1, hence exponent 1 and mantissa 1.5.
  // expp of 0.5 gives 2^0, the fraction 0.5 and the full 2^0.5. For lit the swizzle xwzy supplies
  // (2, 8, -3, 0.5), so z is 8^0.5. The y component of slt and sge compares 0.5 with itself, which
  // checks how equal values are treated.
  struct Case {
    const char* program;  // computes r0 from v0 = (2, 0.5, -3, 8)
    vseval::Vec expected;
  } cases[] = {
      {"rcp r0, v0.x", {0.5f, 0.5f, 0.5f, 0.5f}},
      {"rsq r0, v0.w", {1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f), 1 / std::sqrt(8.0f)}},
      {"exp r0, v0.z", {0.125f, 0.125f, 0.125f, 0.125f}},
      {"log r0, v0.w", {3, 3, 3, 3}},
      {"expp r0, v0.y", {1, 0.5f, std::sqrt(2.0f), 1}},
      {"logp r0, v0.z", {1, 1.5f, std::log2(3.0f), 1}},
      {"lit r0, v0.xwzy", {1, 2, std::pow(8.0f, 0.5f), 1}},
      {"dst r0, v0, v0.wzyx", {1, 0.5f * -3, -3, 2}},
      {"frc r0, v0.zyxw", {0, 0.5f, 0, 0}},
      {"slt r0, v0, v0.yyyy", {0, 0, 1, 0}},
      {"sge r0, v0, v0.yyyy", {1, 1, 0, 1}},
      {"m3x2 r0.xy, v0, c0\nmov r0.zw, c2", {2, 0.5f, 9, 9}},
  };
  for (const Case& c : cases) {
    Result r = Assemble(std::string("vs.1.1\nmov r0, c3\n") + c.program + "\n");
    ASSERT_EQ(S_OK, r.hr) << c.program << ": " << r.error;
    vseval::Machine m;
    m.v[0] = {2, 0.5f, -3, 8};
    m.c[0] = {1, 0, 0, 0};
    m.c[1] = {0, 1, 0, 0};
    m.c[2] = {9, 9, 9, 9};
    ASSERT_TRUE(m.Run(r.tokens.data(), r.tokens.size()));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.expected[k], m.r[0][k], 1e-6f) << c.program << " component " << k;
  }
}

}  // namespace

namespace {

// The game's own shader files assemble the way the game hands them over: the file's
// bytes less the last one.
TEST(Assembler, TheGamesShaderFilesAssemble) {
  const char* source = D3DX_TEST_SOURCE_DIR;
  for (const char* name : {"membrane", "stand", "halo1", "morph", "fishm"}) {
    std::string path = std::string(source) + "/content/files/shader/" + name + ".nvv";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With an empty text, size() - 1 below would wrap round to a huge length.
    ASSERT_FALSE(text.empty());
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    EXPECT_EQ(S_OK, D3DXAssembleShader(text.data(), UINT(text.size() - 1), 0, nullptr, &code, &errors))
        << name << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (code) code->Release();
    if (errors) errors->Release();
  }
}

}  // namespace
