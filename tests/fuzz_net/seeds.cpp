// Writes the seed inputs of each network fuzz target into <dir>/<target>/.
#include <cstdio>
#include <filesystem>
#include <string>

#include "net_inputs.h"

// Returns 1 without a folder argument, or at the first file that cannot be opened; files written
// before that stay in place.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path root = argv[1];
  const struct {
    const char* target;
    std::vector<netfuzz::Bytes> seeds;
  } sets[] = {{"fuzz_net_match", {netfuzz::MatchSeed()}},
              {"fuzz_net_stage", {netfuzz::StageSeed(), netfuzz::GuestStageSeed()}},
              {"fuzz_net_hosts", {netfuzz::HostSeed()}},
              {"fuzz_net_lobby", {netfuzz::LobbySeed(), netfuzz::LobbySeed(true)}}};
  for (const auto& set : sets) {
    std::filesystem::create_directories(root / set.target);
    // Numbering restarts for each target, so the two lobby seeds become fuzz_net_lobby/seed0 and
    // fuzz_net_lobby/seed1, while the single match seed is fuzz_net_match/seed0.
    int n = 0;
    for (const auto& seed : set.seeds) {
      FILE* f = std::fopen((root / set.target / ("seed" + std::to_string(n++))).string().c_str(), "wb");
      if (!f) return 1;
      std::fwrite(seed.data(), 1, seed.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}
