// Writes the seed inputs of each scene fuzz target into <dir>/<target>/.
#include <cstdio>
#include <filesystem>
#include <string>

#include "scene_inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path root = argv[1];
  const struct {
    const char* target;
    std::vector<scenefuzz::Bytes> seeds;
  } sets[] = {{"fuzz_scene_textx", scenefuzz::TextXSeeds()},
              {"fuzz_scene_tga", scenefuzz::TgaSeeds()},
              {"fuzz_scene_list", scenefuzz::ListSeeds()},
              {"fuzz_scene_keyframe", scenefuzz::KeyframeSeeds()}};
  for (const auto& set : sets) {
    // Creates missing parent folders too and accepts ones that already exist, so a second run into
    // the same root works.
    std::filesystem::create_directories(root / set.target);
    int n = 0;
    for (const auto& s : set.seeds) {
      // The name is fixed by the seed's position: the three text .x seeds become seed0 to seed2.
      // Opening with "wb" replaces a file left by an earlier run.
      FILE* f = std::fopen((root / set.target / ("seed" + std::to_string(n++))).string().c_str(), "wb");
      if (!f) return 1;
      std::fwrite(s.data(), 1, s.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
