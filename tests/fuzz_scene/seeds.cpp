// Writes the seed inputs of each scene fuzz target into <dir>/<target>/: `seeds <dir> <run dir>`.
#include "fuzz_seeds.h"
#include "scene_inputs.h"

// Gathers the seeds of each target, built-in ones first and then files found under the optional
// run directory, and passes them to a single Write call whose result becomes the exit status.
// Without a target directory it returns 1 before building anything.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path run = argc > 2 ? argv[2] : "";
  std::vector<scenefuzz::Bytes> textx = scenefuzz::TextXSeeds(), lists = scenefuzz::ListSeeds();
  std::vector<scenefuzz::Bytes> images = scenefuzz::ImageTextureSeeds();
  fuzzseeds::Append(textx, fuzzseeds::ContentFiles(run, "xdata", ".x", 6));
  fuzzseeds::Append(lists, fuzzseeds::ContentFiles(run, "level", "_mesh.txt"));
  fuzzseeds::Append(lists, fuzzseeds::ContentFiles(run, "level", "_tex.txt"));
  for (const char* folder : {"textures", "interface"})
    for (int tga = 0; tga < 2; ++tga)
      for (scenefuzz::Bytes b : fuzzseeds::ContentFiles(run, folder, tga ? ".tga" : ".jpg", 3)) {
        // The seed begins with one byte naming the format, 1 for .tga and 0 for .jpg, followed by
        // the file's unchanged content.
        b.insert(b.begin(), static_cast<uint8_t>(tga));
        images.push_back(b);
      }
  return fuzzseeds::Write(argv[1], {{"fuzz_scene_textx", textx},
                                    {"fuzz_scene_tga", scenefuzz::TgaSeeds()},
                                    {"fuzz_scene_image", images},
                                    {"fuzz_scene_frames", textx},
                                    {"fuzz_scene_list", lists},
                                    {"fuzz_scene_keyframe", scenefuzz::KeyframeSeeds()}});
}
