// Writes the seed inputs of each scene fuzz target into <dir>/<target>/: `seeds <dir> <run dir>`.
#include "fuzz_seeds.h"
#include "scene_inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  return fuzzseeds::Write(argv[1], {{"fuzz_scene_textx", scenefuzz::TextXSeeds()},
                                    {"fuzz_scene_tga", scenefuzz::TgaSeeds()},
                                    {"fuzz_scene_list", scenefuzz::ListSeeds()},
                                    {"fuzz_scene_keyframe", scenefuzz::KeyframeSeeds()}});
}
