// Writes the seed files of the fuzz targets into a folder per target.
#include <filesystem>
#include <fstream>

#include "inputs.h"

int main(int argc, char** argv) {
  // Without exactly one argument, the output root, nothing is written and the exit code is 2.
  if (argc != 2) return 2;
  namespace fs = std::filesystem;
  struct Set {
    const char* name;
    std::vector<fuzzinputs::Bytes> seeds;
  } sets[] = {{"fuzz_tga", fuzzinputs::TgaSeeds()}, {"fuzz_xmesh", fuzzinputs::MeshSeeds()},
              {"fuzz_vsasm", fuzzinputs::ShaderSeeds()}};
  for (const Set& s : sets) {
    fs::path dir = fs::path(argv[1]) / s.name;
    // Creates missing parents and accepts an existing folder, so a rerun overwrites seed0, seed1
    // and so on in place.
    fs::create_directories(dir);
    int n = 0;
    for (const auto& b : s.seeds)
      std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  return 0;
}
