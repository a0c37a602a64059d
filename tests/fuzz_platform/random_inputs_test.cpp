// Random and edited inputs through the platform layer's readers of outside bytes: none may
// crash, read out of bounds (the sanitizer build watches that) or break its promises.
#include <gtest/gtest.h>

#include "fuzz_seeds.h"
#include "platform_inputs.h"

namespace {

TEST(PlatformRandomInputs, WaveDecoder) { fuzzseeds::Feed(platformfuzz::WaveSeeds(), 3000, platformfuzz::Wave); }
TEST(PlatformRandomInputs, MidiDecoder) { fuzzseeds::Feed(platformfuzz::MidiSeeds(), 3000, platformfuzz::Midi); }
TEST(PlatformRandomInputs, ShaderTokens) { fuzzseeds::Feed(platformfuzz::ShaderSeeds(), 3000, platformfuzz::ShaderTokens); }
TEST(PlatformRandomInputs, LobbyWire) { fuzzseeds::Feed(platformfuzz::LobbySeeds(), 2000, platformfuzz::LobbyWire); }

}  // namespace
