/*
 * Plays up to two DirectMusic segments, each on an audio path of its own, through one loader and
 * one performance. LegacyInitMusic has to run first because it creates both objects; loading then
 * fills a slot's segment and path, and the play, stop and fade calls work on those. A call that
 * finds its slot empty or out of range does nothing, so a failed load leads to silence. The volume
 * is kept in g_lLegacyVolume, which looped playback and fading read again when they set a path's
 * volume. Events are turned into slot numbers and take the same route as direct play calls.
 */
#include "audio/legacy_music.h"

#include <objbase.h>
#include <utils.h>

#include "audio/music_objects.h"
#include "frontend/options.h"

IDirectMusicLoader8* g_pLegacyLoader;
IDirectMusicPerformance8* g_pLegacyPerformance;
IDirectMusicSegment8* g_pLegacySegment[LEGACY_SLOTS];
IDirectMusicAudioPath8* g_pLegacyAudioPath[LEGACY_SLOTS];
char g_szLegacyFile[LEGACY_SLOTS][40];
long g_lLegacyVolume;
int g_nLegacyMusic;

namespace {

// A secondary segment sounds along with whatever is playing instead of replacing the primary
// segment.
constexpr DWORD kSecondary = DMUS_SEGF_DEFAULT | DMUS_SEGF_SECONDARY;
constexpr DWORD kFadeMs = 3000;

// The cast turns a negative slot into a very large number, so one comparison refuses both ends of
// the range.
bool ValidSlot(int slot) { return static_cast<unsigned>(slot) < LEGACY_SLOTS; }

}  // namespace

void LegacyInitMusic() {
  for (int i = 0; i < LEGACY_SLOTS; ++i) {
    g_pLegacySegment[i] = nullptr;
    g_pLegacyAudioPath[i] = nullptr;
  }
  // COM has to be running before CreateMusicObjects can create anything.
  CoInitialize(nullptr);
  CreateMusicObjects(&g_pLegacyLoader, &g_pLegacyPerformance);
  if (g_pLegacyPerformance)
    g_pLegacyPerformance->InitAudio(nullptr, nullptr, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB, 16,
                                    DMUS_AUDIOF_ALL, nullptr);
  SearchCurrentDirectory(g_pLegacyLoader);
}

// The performance is stopped and closed down before its release, and CoUninitialize comes last
// because the releases above it still need COM.
void LegacyShutdownMusic() {
  if (g_pLegacyPerformance) {
    g_pLegacyPerformance->Stop(nullptr, nullptr, 0, 0);
    g_pLegacyPerformance->CloseDown();
  }
  ReleaseAndClear(g_pLegacyLoader);
  ReleaseAndClear(g_pLegacyPerformance);
  for (int i = 0; i < LEGACY_SLOTS; ++i) {
    ReleaseAndClear(g_pLegacySegment[i]);
    ReleaseAndClear(g_pLegacyAudioPath[i]);
  }
  CoUninitialize();
}

void LegacyLoadMusic() {
  for (int i = 0; i < LEGACY_SLOTS; ++i) {
    WCHAR wide[40];
    CopyAnsiToWide(wide, g_szLegacyFile[i], 40);
    LegacyLoadSegment(wide, i);
  }
}

void LegacyLoadSegment(WCHAR* name, int slot) {
  if (!ValidSlot(slot)) return;
  if (!g_pLegacyLoader || !g_pLegacyPerformance ||
      FAILED(g_pLegacyLoader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8, name,
                                                 reinterpret_cast<void**>(&g_pLegacySegment[slot]))) ||
      !g_pLegacySegment[slot]) {
    // The null slot is what later makes the play and stop calls skip it.
    g_pLegacySegment[slot] = nullptr;
    TraceMessage("WAV not loaded");
    return;
  }
  // The path is created already active. The segment's instrument and wave data are then downloaded
  // to that same path, the one it will be played on.
  g_pLegacyPerformance->CreateStandardAudioPath(DMUS_APATH_DYNAMIC_STEREO, 1, TRUE, &g_pLegacyAudioPath[slot]);
  if (g_pLegacyAudioPath[slot]) g_pLegacySegment[slot]->Download(g_pLegacyAudioPath[slot]);
}

void LegacyPlaySegment(int slot, bool bOnlyIfIdle) {
  if (!ValidSlot(slot) || !g_pLegacyPerformance || !g_pLegacySegment[slot]) return;
  // IsPlaying answers S_OK only while the segment is sounding, so with bOnlyIfIdle a repeated
  // event does not pile up copies of one sound.
  if (bOnlyIfIdle && g_pLegacyPerformance->IsPlaying(g_pLegacySegment[slot], nullptr) == S_OK) return;
  g_pLegacyPerformance->PlaySegmentEx(g_pLegacySegment[slot], nullptr, nullptr, kSecondary, 0, nullptr, nullptr,
                                      g_pLegacyAudioPath[slot]);
}

// Unlike LegacyPlaySegment this needs the slot's audio path as well, since it sets the volume
// there before starting.
void LegacyPlayLooped(int slot) {
  if (!ValidSlot(slot) || !g_pLegacyPerformance || !g_pLegacySegment[slot] || !g_pLegacyAudioPath[slot]) return;
  g_pLegacySegment[slot]->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
  g_pLegacyAudioPath[slot]->SetVolume(g_lLegacyVolume, 0);
  g_pLegacyPerformance->PlaySegmentEx(g_pLegacySegment[slot], nullptr, nullptr, kSecondary, 0, nullptr, nullptr,
                                      g_pLegacyAudioPath[slot]);
}

void LegacyStopSegment(int slot) {
  if (ValidSlot(slot) && g_pLegacyPerformance && g_pLegacySegment[slot])
    g_pLegacyPerformance->StopEx(g_pLegacySegment[slot], 0, 0);
}

void LegacyFadeSegment(int slot) {
  if (ValidSlot(slot) && g_pLegacyAudioPath[slot]) g_pLegacyAudioPath[slot]->SetVolume(g_lLegacyVolume, kFadeMs);
}

// Halfway through a range of 0 to 100, value 50 scales to 5000, and (5000 - 10000) / 3 gives
// -1666, the fraction being dropped. The range is worked out in double so that extreme limits
// cannot overflow an int.
void LegacySetVolume(int, int min, int max, int value) {
  const double range = static_cast<double>(max) - static_cast<double>(min);
  if (range == 0.0) return;  // the division has no value
  const double scaled = static_cast<double>(value) / range * 10000.0;
  g_lLegacyVolume = (static_cast<long>(scaled) - 10000) / 3;
  for (IDirectMusicAudioPath8* path : g_pLegacyAudioPath)
    if (path) path->SetVolume(g_lLegacyVolume, 0);
}

void LegacyPlayMusic(int slot) {
  // Cleared before the option check, so no slot counts as current when music is switched off.
  g_nLegacyMusic = 0;
  if (!g_Options.m_bMusic) return;
  LegacyPlayLooped(slot);
  g_nLegacyMusic = slot;
}

void LegacyFadeMusic() {
  LegacyFadeSegment(1);
  g_nLegacyMusic = 0;
}

void LegacyStopMusic() {
  LegacyStopSegment(1);
  g_nLegacyMusic = 0;
}

// With music switched off the answer is 1 for any slot.
int LegacyIsMusicCurrent(int slot) { return !g_Options.m_bMusic || g_nLegacyMusic == slot ? 1 : 0; }

// The events form two groups, each with its own option; a number in neither group passes the check
// and ends in the default case.
void LegacyEventSound(int event) {
  const bool effects = event == 1 || event == 2 || event == 3 || event == 10 || event == 11 || event == 12;
  const bool extra = (event >= 4 && event <= 9) || event == 13;
  if ((effects && !g_Options.m_bSoundEffects) || (extra && !g_Options.m_bExtraSounds)) return;
  switch (event) {
    case 1: LegacyPlaySegment(RandomBelow(4), true); break;
    case 2: LegacyPlaySegment(4 + RandomBelow(3), true); break;
    case 3: LegacyPlaySegment(7 + RandomBelow(5), true); break;
    // Events 4 to 9 map straight to sounds 12 to 17, for example 4 to 8 + 4 = 12.
    // LegacyPlaySegment turns these away, as they lie beyond its slots.
    case 4: case 5: case 6: case 7: case 8: case 9: LegacyPlaySegment(8 + event, true); break;
    case 10:
      LegacyPlaySegment(21, true);
      LegacyPlaySegment(19 + RandomBelow(2), true);
      break;
    case 11:
      LegacyPlaySegment(21, true);
      LegacyPlaySegment(21 + RandomBelow(3), true);
      break;
    case 12:
      LegacyPlaySegment(21, true);
      LegacyPlaySegment(24, true);
      break;
    case 13: LegacyPlaySegment(18, true); break;
    default: break;
  }
}
