// Weak stand-ins for the sound manager's calls, so that the program links and runs,
// silent, while the sound manager's own definitions are not part of the build; the real
// definitions take their place as soon as they are linked.
#include "frontend/frontendint.h"

__attribute__((weak)) BYTE g_bSoundPlaying[12];
__attribute__((weak)) int g_nMusicTempo = 100;
__attribute__((weak)) void ApplyVolume() {}
__attribute__((weak)) void MusicOptionChanged() {}
__attribute__((weak)) void PlayMusicSlot(int, bool) {}
__attribute__((weak)) void PlaySoundSlot(int, bool) {}
__attribute__((weak)) int StopSoundSlot(int) { return 0; }
