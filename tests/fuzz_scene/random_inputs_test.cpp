// A few thousand random and edited inputs through the scene engine's readers of outside
// data: none may crash, hang or read out of bounds (the sanitizer build watches that).
#include <gtest/gtest.h>

#include "scene_inputs.h"

namespace {

void Feed(const std::vector<scenefuzz::Bytes>& seeds, int rounds, void (*reader)(const uint8_t*, size_t)) {
  std::mt19937 rng(20261218);
  for (const auto& s : seeds) reader(s.data(), s.size());
  for (int i = 0; i < rounds; ++i) {
    const scenefuzz::Bytes b = i % 8 == 7 ? scenefuzz::Random(rng) : scenefuzz::Mutate(seeds[i % seeds.size()], rng);
    reader(b.data(), b.size());
  }
}

TEST(SceneRandomInputs, TextXReader) { Feed(scenefuzz::TextXSeeds(), 3000, scenefuzz::TextX); }
TEST(SceneRandomInputs, TgaDecoder) { Feed(scenefuzz::TgaSeeds(), 4000, scenefuzz::Tga); }
TEST(SceneRandomInputs, ImageTextures) { Feed(scenefuzz::ImageTextureSeeds(), 1500, scenefuzz::ImageTexture); }
TEST(SceneRandomInputs, FrameTree) { Feed(scenefuzz::TextXSeeds(), 1500, scenefuzz::FrameTree); }
TEST(SceneRandomInputs, ResourceList) { Feed(scenefuzz::ListSeeds(), 300, scenefuzz::ResourceList); }
TEST(SceneRandomInputs, KeyframeFile) { Feed(scenefuzz::KeyframeSeeds(), 2000, scenefuzz::Keyframe); }

}  // namespace
