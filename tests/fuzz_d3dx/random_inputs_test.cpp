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

}  // namespace
