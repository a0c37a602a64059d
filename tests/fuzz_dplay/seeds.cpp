// Writes the seed inputs of each network-layer fuzz target into <dir>/<target>/.
#include "dplay_inputs.h"
#include "fuzz_seeds.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  return fuzzseeds::Write(argv[1], {{"fuzz_dplay_host", dplayfuzz::GuestSeeds()},
                                    {"fuzz_dplay_guest", dplayfuzz::HostSeeds()},
                                    {"fuzz_dplay_enum", dplayfuzz::EnumSeeds()}});
}
