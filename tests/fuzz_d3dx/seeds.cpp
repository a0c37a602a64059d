// Writes the seed files of the fuzz targets into a folder per target: `seeds <dir> <run dir>`.
#include "fuzz_seeds.h"
#include "inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  return fuzzseeds::Write(argv[1], {{"fuzz_tga", fuzzinputs::TgaSeeds()},
                                    {"fuzz_xmesh", fuzzinputs::MeshSeeds()},
                                    {"fuzz_vsasm", fuzzinputs::ShaderSeeds()}});
}
