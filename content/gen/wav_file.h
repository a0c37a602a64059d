#pragma once

#include <filesystem>
#include <vector>

namespace snd {

// Writes mono samples (nominally -1..1, clamped) as a 16-bit PCM RIFF WAVE file.
// Throws std::runtime_error when the file cannot be written.
void WriteWaveFile(const std::filesystem::path& file, const std::vector<float>& samples,
                   int sampleRate);

}  // namespace snd
