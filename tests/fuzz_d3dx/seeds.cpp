// Writes the seed files of the fuzz targets into a folder per target: `seeds <dir> <run dir>`.
#include "fuzz_seeds.h"
#include "inputs.h"

int main(int argc, char** argv) {
  // Only the output folder is required; without it nothing is written and the exit status is 2.
  if (argc < 2) return 2;
  const std::filesystem::path run = argc > 2 ? argv[2] : "";
  std::vector<fuzzinputs::Bytes> images = fuzzinputs::ImageSeeds();
  // Two folders times four extensions give eight lookups, all added to the one list that already
  // holds the generated images.
  for (const char* folder : {"textures", "interface"})
    for (const char* kind : {".jpg", ".tga", ".bmp", ".png"}) fuzzseeds::Append(images, fuzzseeds::ContentFiles(run, folder, kind, 3));
  std::vector<fuzzinputs::Bytes> meshes = fuzzinputs::MeshSeeds();
  fuzzseeds::Append(meshes, fuzzseeds::ContentFiles(run, "xdata", ".x", 6));
  std::vector<fuzzinputs::Bytes> shaders = fuzzinputs::ShaderSeeds();
  fuzzseeds::Append(shaders, fuzzseeds::ContentFiles(run, "shader", ".nvv"));
  // The TGA target gets generated seeds alone: .tga content files went into the images list, which
  // only fuzz_image receives.
  return fuzzseeds::Write(argv[1], {{"fuzz_tga", fuzzinputs::TgaSeeds()},
                                    {"fuzz_image", images},
                                    {"fuzz_xmesh", meshes},
                                    {"fuzz_vsasm", shaders}});
}
