// A few thousand random and edited inputs through the TGA and other image readers,
// the .x loading path and the shader assembler: none may crash, hang or read out of
// bounds (the sanitizer build watches the last).
#include <gtest/gtest.h>

#include "inputs.h"
#include "readers.h"

namespace {

using fuzzinputs::Bytes;

void Feed(const std::vector<Bytes>& seeds, int rounds, const std::string& prefix, void (*reader)(const uint8_t*, size_t)) {
  std::mt19937 rng(20240611);
  for (const Bytes& s : seeds) reader(s.data(), s.size());
  for (int i = 0; i < rounds; ++i) {
    Bytes b = i % 8 == 7 ? fuzzinputs::Random(rng, i % 16 == 15 ? prefix : "")
                         : fuzzinputs::Mutate(seeds[i % seeds.size()], rng);
    reader(b.data(), b.size());
  }
}

TEST(RandomInputs, TgaReader) {
  Feed(fuzzinputs::TgaSeeds(), 3000, "", [](const uint8_t* d, size_t n) { fuzzreaders::Image(d, n, true); });
}

TEST(RandomInputs, ImageReaders) {
  Feed(fuzzinputs::ImageSeeds(), 2000, "BM", [](const uint8_t* d, size_t n) { fuzzreaders::Image(d, n, false); });
}

TEST(RandomInputs, MeshLoading) {
  Feed(fuzzinputs::MeshSeeds(), 2000, "xof 0302txt 0032\n", fuzzreaders::Mesh);
}

TEST(RandomInputs, ShaderAssembler) {
  Feed(fuzzinputs::ShaderSeeds(), 3000, "vs.1.1\n", fuzzreaders::Shader);
}

// An address register loaded from an infinite value (the reciprocal of zero) addresses no
// constant: the relative read gives zero, and the program still runs to its end.
TEST(RandomInputs, AnInfiniteAddressReadsNoRegister) {
  const std::string text = "vs.1.1\nrcp r0.x, c0.x\nmov a0.x, r0.x\nmov oPos, c[a0.x + 1]\n";
  ID3DXBuffer *code = nullptr, *errors = nullptr;
  ASSERT_EQ(D3D_OK, D3DXAssembleShader(text.data(), UINT(text.size()), 0, nullptr, &code, &errors));
  vseval::Machine m;
  m.c[1] = {1, 2, 3, 4};
  EXPECT_TRUE(m.Run(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize() / 4));
  EXPECT_EQ(m.oPos[0], 0.0f);
  EXPECT_EQ(m.oPos[3], 0.0f);
  code->Release();
  if (errors) errors->Release();
}

}  // namespace
