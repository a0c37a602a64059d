#pragma once

#include <filesystem>

namespace snd {

// The intro's fanfare: about eight seconds at 120 beats a minute, so that it has
// rung out before the logo gives way to the title after 11.7 s.
void WriteIntroJingle(const std::filesystem::path& file);

// The title theme: 37 bars at 150 beats a minute, just under a minute. Its own tempo
// is the one the options screen forces on it, so it sounds the same from both starts.
void WriteTitleTheme(const std::filesystem::path& file);

inline constexpr int kTitleThemeTempo = 150;

}  // namespace snd
