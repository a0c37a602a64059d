// The user's options: eleven 32-bit words kept between runs in saves\tolvane.opt.
#pragma once

#include <cstdint>

#include <windows.h>

struct GameOptions {
  int32_t m_bMusic;            // the music slots may play
  int32_t m_bSoundEffects;     // the effect slots may play
  int32_t m_bExtraSounds;      // the second sound switch of the event sounds
  int32_t m_nReserved3;
  int32_t m_nFogMode;          // fog kind
  int32_t m_nReserved5;
  int32_t m_nVolume;           // sound volume in percent, 0..100
  int32_t m_bLowResTextures;   // texture names of the low-resolution folder
  int32_t m_nReserved8;
  int32_t m_bShadows;          // draw planar shadows
  int32_t m_bShowBackground;   // build the room around the table
};
static_assert(sizeof(GameOptions) == 44, "the options file holds exactly the eleven words");

extern GameOptions g_Options;

// The options file, relative to the working directory; the saves folder is never created.
constexpr const char* OPTIONS_FILE = "saves\\tolvane.opt";
constexpr DWORD OPTIONS_FILE_SIZE = 44;

// Fills g_Options with the defaults (shadows off on a D16 depth buffer), then LoadOptions.
void SetDefaultOptions();
// Reads up to 44 bytes of the options file over g_Options and brings every word into its
// range (an on/off word not 0 becomes 1): 1 when the file was opened, 0 when it was not
// (the options stay as they were). A file that cannot be used as it is (unreadable, of
// the wrong size, a word out of its range) writes one line "Cannot read
// saves/tolvane.opt: <reason>" to standard error; a missing file, the first start, none.
int LoadOptions();
// Writes the 44 bytes to saves\tolvane.opt.tmp and renames that over the options file
// once it is complete: 1 when the file was written, 0 when it could not be, with the old
// file kept and one line "Cannot save saves/tolvane.opt: <reason>" on standard error.
int SaveOptions();

// The options screen.
void OptionsInit();
void OptionsMessage(UINT code);
void RefreshOptionTexts();
extern int g_nVolumeSliderX;     // the knob's last x, 400..560
extern float g_fVolumeSetting;   // the volume before truncation
