#pragma once

#include <filesystem>

// Writes the wave and MIDI files of the sound slots into the run directory.
void GenerateSounds(const std::filesystem::path& runDir);
