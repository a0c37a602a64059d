// Writes the seed inputs of each network fuzz target into <dir>/<target>/.
#include "fuzz_seeds.h"
#include "net_inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  return fuzzseeds::Write(argv[1], {{"fuzz_net_match", {netfuzz::MatchSeed()}},
                                    {"fuzz_net_stage", {netfuzz::StageSeed(), netfuzz::GuestStageSeed()}},
                                    {"fuzz_net_hosts", {netfuzz::HostSeed()}},
                                    {"fuzz_net_lobby", {netfuzz::LobbySeed(), netfuzz::LobbySeed(true)}}});
}
