// Measures the share of one core that mixing takes with a match's load through the sound
// manager: the looping crowd, the title music and ten effects that overlap all the time.
//   audio_bench [seconds of audio, default 30]   (run in the run directory)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dmusic_hooks.h>

#include "app/gameapp.h"
#include "audio/sound.h"
#include "audio/sound_slots.h"
#include "frontend/options.h"
#include "ui/screens.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int g_nEffectsPlaying = 0;
bool g_bTitleEnded = false;

void CountEnds(UINT) {
  if (g_dwLastParam != DMUS_NOTIFICATION_SEGEND) return;
  if (g_nLastNotifiedSlot == SOUND_TITLE) g_bTitleEnded = true;
  else if (g_nLastNotifiedSlot != SOUND_CROWD) --g_nEffectsPlaying;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  // The application object's constructor started the sound on the device: start again
  // mixing only when pulled.
  if (g_GameApp.m_hMainWnd) return 1;
  ShutdownSound();
  dmusic_hooks::SetCapture(true);
  InitSound();
  LoadSounds();
  for (IDirectMusicSegment8* segment : g_pSoundSegment)
    if (!segment) {
      std::fprintf(stderr, "audio_bench: run it in the run directory (a sound did not load)\n");
      return 1;
    }
  g_Options.m_bMusic = 1;
  g_Options.m_bSoundEffects = 1;
  g_Options.m_nVolume = 100;
  g_nMusicTempo = 150;
  g_pfnMessageHook = CountEnds;

  const int effects[] = {SOUND_GASP, SOUND_HORN, SOUND_GOAL, SOUND_SIDE, SOUND_MALLET,
                         SOUND_BOO, SOUND_CHEER, SOUND_HORNLONG, SOUND_MALLET2};
  const size_t block = 1024;
  const size_t total = size_t(seconds * dmusic_hooks::MixRate());
  std::vector<float> out(block * 2);
  size_t next = 0;
  float peak = 0;

  const double start = CpuSeconds();
  PlayMusicSlot(SOUND_CROWD, true);
  PlaySoundSlot(SOUND_TITLE, false);
  for (size_t done = 0; done < total; done += block) {
    for (; g_nEffectsPlaying < 10; ++g_nEffectsPlaying) PlaySoundSlot(effects[next++ % 9], true);
    if (g_bTitleEnded) {
      g_bTitleEnded = false;
      PlaySoundSlot(SOUND_TITLE, true);
    }
    dmusic_hooks::PullMix(out.data(), block);
    for (float v : out) peak = std::max(peak, std::abs(v));
    PollSound();
  }
  const double cpu = CpuSeconds() - start;
  ShutdownSound();
  std::printf("audio_bench: %.1f s of audio mixed in %.3f s of CPU: %.2f%% of one core (peak level %.2f)\n", seconds,
              cpu, 100.0 * cpu / seconds, peak);
  return 0;
}
