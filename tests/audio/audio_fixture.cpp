/*
 * Lets sound tests hear exactly the stretch of mix they ask for. RestartSound puts the manager and
 * its options in a known state, Pull advances the mix, and the level functions measure the
 * samples. Notices gather in one shared list until a restart empties it.
 */
#include "audio_fixture.h"

#include <cmath>

#include <dmusic_hooks.h>

#include <utils.h>

#include "audio/sound.h"
#include "audio/sound_slots.h"
#include "frontend/options.h"
#include "ui/screens.h"

namespace audio_test {
std::vector<Notice>& Notices() {
  static std::vector<Notice> notices;
  return notices;
}

void RecordingHook(UINT code) { Notices().push_back({code, g_dwLastParam, g_nLastNotifiedSlot}); }

size_t Frames(double seconds) { return size_t(std::lround(seconds * dmusic_hooks::MixRate())); }

std::vector<float> Pull(double seconds) {
  std::vector<float> out(Frames(seconds) * 2);
  dmusic_hooks::PullMix(out.data(), Frames(seconds));
  return out;
}

double Level(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

double PeakLevel(const std::vector<float>& s) {
  // Twice the frames, as samples are stereo. A tail shorter than a window goes unmeasured: 0.12 s
  // gives two windows and drops 20 ms.
  const size_t window = Frames(0.05) * 2;
  double peak = 0;
  for (size_t at = 0; at + window <= s.size(); at += window)
    peak = std::max(peak, Level(std::vector<float>(s.begin() + long(at), s.begin() + long(at + window))));
  return peak;
}

void RestartSound(const std::string& soundFont) {
  if (g_pPerformance || g_pMusicLoader || g_hSoundEvent) ShutdownSound();
  dmusic_hooks::SetCapture(true);
  dmusic_hooks::SetSoundFontPath(soundFont);
  g_Options.m_bMusic = 1;
  g_Options.m_bSoundEffects = 1;
  g_Options.m_bExtraSounds = 1;
  g_Options.m_nVolume = 100;
  g_nMusicTempo = 100;
  // One past the last slot, so no real slot looks notified beforehand.
  g_nLastNotifiedSlot = NUM_SOUNDS;
  Notices().clear();
  g_pfnMessageHook = RecordingHook;
  InitSound();
}

void StopSound() {
  ShutdownSound();
  dmusic_hooks::SetCapture(false);
  dmusic_hooks::SetSoundFontPath("");
  g_pfnMessageHook = DefaultMessageHook;
}

void SoundFixture::SetUp() {
  ASSERT_TRUE(FileExists("wav\\horn.wav")) << "the tests run in the run directory";
  // RestartSound loads no files, so a test calling it directly can load from another directory.
  RestartSound(soundFont_);
  LoadSounds();
}

}  // namespace audio_test
