// The sound manager's start-up in the application object's constructor, on the audio
// devices a machine may have, and without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <dmusic_hooks.h>

#include "app/gameapp.h"
#include "audio/sound.h"
#include "audio/sound_slots.h"
#include "audio_fixture.h"
#include <string>

#include "frontend/options.h"
#include "ui/screens.h"

namespace {

namespace fs = std::filesystem;

// Polls as the main loop does until the slot's end notification, for at most `limit`.
bool EndsWithin(int slot, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    PollSound();
    for (const auto& n : audio_test::Notices())
      if (n.param == DMUS_NOTIFICATION_SEGEND && n.slot == slot) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// What the application object's constructor had started when main began: a test may shut
// it down, and all of them may run in one process.
struct StartUp {
  bool performance = false, audioPath = false, event = false;
  int loaded = 0;
  std::string driver;
};
StartUp g_startUp;

class StartUpSnapshot : public testing::Environment {
 public:
  void SetUp() override {
    g_startUp.performance = g_pPerformance != nullptr;
    g_startUp.audioPath = g_pAudioPath != nullptr;
    g_startUp.event = g_hSoundEvent != nullptr;
    for (IDirectMusicSegment8* segment : g_pSoundSegment) g_startUp.loaded += segment != nullptr;
    g_startUp.driver = dmusic_hooks::AudioDriver();
  }
};
[[maybe_unused]] testing::Environment* const g_snapshot = testing::AddGlobalTestEnvironment(new StartUpSnapshot);

// The tests run with SDL's dummy audio driver and in the run directory.
TEST(SoundStartUp, ApplicationObjectStartsTheSoundBeforeMain) {
  EXPECT_EQ(nullptr, g_GameApp.m_hMainWnd);  // no window yet: only the constructor ran
  EXPECT_TRUE(g_startUp.performance);
  EXPECT_TRUE(g_startUp.audioPath);
  EXPECT_TRUE(g_startUp.event);
  EXPECT_EQ(NUM_SOUNDS, g_startUp.loaded);
  EXPECT_EQ("dummy", g_startUp.driver);
}

// SDL's dummy driver; its disk writer standing in for a real device; and a driver that
// cannot be opened, after which the layer plays into the dummy driver. Each mixes in real
// time on the audio thread and reports the horn's end through the event.
TEST(SoundStartUp, StartsOnADeviceAndFallsBackWithoutOne) {
  struct Case {
    const char* driver;
    const char* expected;
  };
  if (g_pPerformance || g_pMusicLoader) ShutdownSound();  // what the application object started
  const std::string before = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
  char tmpl[] = "/tmp/audio-disk-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path raw = dir / "out.raw";
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  g_Options.m_bSoundEffects = 1;
  g_Options.m_nVolume = 100;
  g_pfnMessageHook = audio_test::RecordingHook;
  for (const Case& c : {Case{"dummy", "dummy"}, Case{"disk", "disk"}, Case{"nosuchdriver", "dummy"}}) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    audio_test::Notices().clear();
    InitSound();
    LoadSounds();
    EXPECT_EQ(c.expected, dmusic_hooks::AudioDriver());
    for (int slot = 0; slot < NUM_SOUNDS; ++slot) EXPECT_NE(nullptr, g_pSoundSegment[slot]);
    PlaySoundSlot(SOUND_HORN, false);
    EXPECT_TRUE(EndsWithin(SOUND_HORN, std::chrono::seconds(5)));
    EXPECT_EQ(0, IsSoundPlaying(SOUND_HORN));
    ShutdownSound();
    EXPECT_EQ("", dmusic_hooks::AudioDriver());
  }
  g_pfnMessageHook = DefaultMessageHook;
  if (before.empty()) unsetenv("SDL_AUDIODRIVER");
  else setenv("SDL_AUDIODRIVER", before.c_str(), 1);

  // What the disk device played: 32-bit float stereo.
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> written;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) written.push_back(v);
  fs::remove_all(dir);
  EXPECT_GT(audio_test::PeakLevel(written), 0.02);
}

}  // namespace
