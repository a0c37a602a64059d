// Writes the seed inputs of each platform fuzz target into <dir>/<target>/: `seeds <dir> <run dir>`.
#include "fuzz_seeds.h"
#include "platform_inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path run = argc > 2 ? argv[2] : "";
  std::vector<platformfuzz::Bytes> waves = platformfuzz::WaveSeeds(), midis = platformfuzz::MidiSeeds();
  std::vector<platformfuzz::Bytes> shaders = platformfuzz::ShaderSeeds();
  fuzzseeds::Append(waves, fuzzseeds::ContentFiles(run, "wav", ".wav", 6));
  fuzzseeds::Append(midis, fuzzseeds::ContentFiles(run, "wav", ".mid", 6));
  // The game's own shader sources, assembled as a compiled file would hold them.
  for (const auto& source : fuzzseeds::ContentFiles(run, "shader", ".nvv")) {
    platformfuzz::Bytes tokens = platformfuzz::Assemble(std::string(source.begin(), source.end()));
    if (!tokens.empty()) shaders.push_back(tokens);
  }
  return fuzzseeds::Write(argv[1], {{"fuzz_wave", waves},
                                    {"fuzz_midi", midis},
                                    {"fuzz_vstokens", shaders},
                                    {"fuzz_lobbywire", platformfuzz::LobbySeeds()}});
}
