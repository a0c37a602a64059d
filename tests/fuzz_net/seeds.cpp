// Writes the seed input of each network fuzz target into <dir>/<target>/.
#include <cstdio>
#include <filesystem>

#include "net_inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path root = argv[1];
  const struct {
    const char* target;
    netfuzz::Bytes seed;
  } sets[] = {{"fuzz_net_match", netfuzz::MatchSeed()},
              {"fuzz_net_stage", netfuzz::StageSeed()},
              {"fuzz_net_hosts", netfuzz::HostSeed()},
              {"fuzz_net_lobby", netfuzz::LobbySeed()}};
  for (const auto& set : sets) {
    std::filesystem::create_directories(root / set.target);
    FILE* f = std::fopen((root / set.target / "seed0").string().c_str(), "wb");
    if (!f) return 1;
    std::fwrite(set.seed.data(), 1, set.seed.size(), f);
    std::fclose(f);
  }
  return 0;
}
