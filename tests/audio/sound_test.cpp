// The sound manager on the DirectMusic stand-in, heard through the mixer's capture hook,
// with the game's own sound files in the run directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dmusic_hooks.h>

#include "audio/sound.h"
#include "audio/sound_slots.h"
#include "audio_fixture.h"
#include "frontend/options.h"
#include "ui/screens.h"

namespace {

namespace fs = std::filesystem;
using audio_test::Frames;
using audio_test::Level;
using audio_test::Notices;
using audio_test::PeakLevel;
using audio_test::Pull;

constexpr UINT kSoundNotify = 1124;

class SoundTest : public audio_test::SoundFixture {};

TEST_F(SoundTest, EverySlotPlaysItsFileAndIsHeard) {
  for (int slot = 0; slot < NUM_SOUNDS; ++slot) {
    SCOPED_TRACE(g_szSoundFile[slot]);
    ASSERT_NE(nullptr, g_pSoundSegment[slot]);
    EXPECT_EQ(0, IsSoundPlaying(slot));
    PlaySoundSlot(slot, false);
    EXPECT_EQ(1, IsSoundPlaying(slot));
    EXPECT_GT(PeakLevel(Pull(1.0)), 0.02);
    EXPECT_EQ(1, StopSoundSlot(slot));
    EXPECT_EQ(0.0, Level(Pull(0.05)));
  }
}

TEST_F(SoundTest, LoopedPrimaryPlaysOnUntilAnotherPrimaryReplacesIt) {
  PlayMusicSlot(SOUND_CROWD, true);
  // The crowd file lasts 8 seconds; every half second of 20 is heard.
  for (int i = 0; i < 40; ++i) {
    ASSERT_GT(Level(Pull(0.5)), 0.005) << "at " << i * 0.5 << " s";
    PollSound();
  }
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(1, IsSoundPlaying(SOUND_CROWD));

  PlayMusicSlot(SOUND_HORN, false);
  Pull(0.05);
  PollSound();
  ASSERT_EQ(1u, Notices().size());
  EXPECT_EQ(kSoundNotify, Notices()[0].code);
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGABORT), Notices()[0].param);
  EXPECT_EQ(SOUND_CROWD, g_nLastNotifiedSlot);
  EXPECT_EQ(0, IsSoundPlaying(SOUND_CROWD));
  EXPECT_EQ(S_FALSE, g_pPerformance->IsPlaying(g_pSoundSegment[SOUND_CROWD], nullptr));
  EXPECT_EQ(1, IsSoundPlaying(SOUND_HORN));
}

// A second start with bAgain plays beside the first, so the same samples add up; without
// it a slot that plays is not started again.
TEST_F(SoundTest, SecondStartOverlapsOnlyWhenAskedAgain) {
  struct Case {
    int slot;
    bool again;
    double ratio;
  };
  for (const Case& c : {Case{SOUND_GOAL, true, 2.0}, Case{SOUND_SIDE, true, 2.0}, Case{SOUND_HORN, false, 1.0}}) {
    SCOPED_TRACE(g_szSoundFile[c.slot]);
    PlaySoundSlot(c.slot, c.again);
    const double once = Level(Pull(0.1));
    StopSoundSlot(c.slot);
    PlaySoundSlot(c.slot, c.again);
    PlaySoundSlot(c.slot, c.again);
    const double twice = Level(Pull(0.1));
    StopSoundSlot(c.slot);
    ASSERT_GT(once, 0.0);
    EXPECT_NEAR(c.ratio, twice / once, 0.01);
  }
}

TEST_F(SoundTest, StopSilencesEveryInstanceAtOnce) {
  for (int i = 0; i < 3; ++i) {
    PlaySoundSlot(SOUND_GOAL, true);
    Pull(0.05);
  }
  EXPECT_EQ(1, StopSoundSlot(SOUND_GOAL));
  EXPECT_EQ(0, IsSoundPlaying(SOUND_GOAL));
  EXPECT_EQ(0.0, Level(Pull(0.2)));
  PollSound();
  ASSERT_EQ(3u, Notices().size());
  for (const auto& n : Notices()) EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGABORT), n.param);
  EXPECT_EQ(0, IsSoundPlaying(SOUND_GOAL));

  for (int bad : {-1, NUM_SOUNDS, 1000}) {
    EXPECT_EQ(0, StopSoundSlot(bad)) << bad;
    PlaySoundSlot(bad, true);
    PlayMusicSlot(bad, true);
    EXPECT_EQ(0, IsSoundPlaying(bad)) << bad;
  }
  EXPECT_EQ(0.0, Level(Pull(0.1)));
}

// Records the volumes set on it, in place of the real audio path.
class RecordingPath final : public IDirectMusicAudioPath8 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetVolume(long volume, DWORD duration) override {
    set.push_back({volume, duration});
    return S_OK;
  }
  std::vector<std::pair<long, DWORD>> set;
};

TEST_F(SoundTest, VolumeOptionSetsThePathInHundredthsOfADecibel) {
  struct Case {
    int percent;
    long centibels;
  };
  const Case cases[] = {{100, 0}, {50, -1250}, {0, -2500}, {99, -25}, {150, 0}, {-20, -2500}};
  PlaySoundSlot(SOUND_CROWD, true);
  const double full = Level(Pull(0.5));
  StopSoundSlot(SOUND_CROWD);
  ASSERT_GT(full, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    RecordingPath fake;
    IDirectMusicAudioPath8* real = g_pAudioPath;
    g_pAudioPath = &fake;
    g_Options.m_nVolume = c.percent;
    EXPECT_EQ(1, SetSoundVolume(12345, c.percent));
    ApplyVolume();
    g_pAudioPath = real;
    ASSERT_EQ(2u, fake.set.size());
    for (const auto& [volume, duration] : fake.set) {
      EXPECT_EQ(c.centibels, volume);
      EXPECT_EQ(0u, duration);
    }
    // Every start applies the option again; the captured level follows it.
    SetSoundVolume(0, 100);
    PlaySoundSlot(SOUND_CROWD, true);
    const double level = Level(Pull(0.5));
    StopSoundSlot(SOUND_CROWD);
    EXPECT_NEAR(c.centibels / 100.0, 20.0 * std::log10(level / full), 0.1);
  }
}

// Pulls the mix in small steps, polling as the main loop does, until the slot's end
// notification reaches the hook; the time it took, in seconds.
double SecondsToEnd(int slot) {
  const size_t step = Frames(0.02);
  for (size_t frames = 0; frames < Frames(300.0); frames += step) {
    Pull(0.02);
    PollSound();
    for (const auto& n : Notices())
      if (n.param == DMUS_NOTIFICATION_SEGEND && n.slot == slot)
        return double(frames + step) / dmusic_hooks::MixRate();
  }
  return 0.0;
}

TEST_F(SoundTest, EndNotificationReachesTheScreenHookAndClearsThePlayingFlag) {
  PlaySoundSlot(SOUND_HORN, false);
  const double seconds = SecondsToEnd(SOUND_HORN);
  EXPECT_NEAR(0.9, seconds, 0.03);
  ASSERT_EQ(2u, Notices().size());
  EXPECT_EQ(kSoundNotify, Notices()[0].code);
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGALMOSTEND), Notices()[0].param);
  EXPECT_EQ(kSoundNotify, Notices()[1].code);
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGEND), Notices()[1].param);
  EXPECT_EQ(SOUND_HORN, g_nLastNotifiedSlot);
  EXPECT_EQ(0, IsSoundPlaying(SOUND_HORN));

  PlaySoundSlot(SOUND_HORN, false);
  EXPECT_EQ(1, IsSoundPlaying(SOUND_HORN));
  EXPECT_GT(Level(Pull(0.3)), 0.01);
}

// The crowd is stopped and started again before the loop polls: the stopped instance's
// abort notice arrives while the new one plays and must not clear the slot's flag.
TEST_F(SoundTest, AbortOfAStoppedInstanceLeavesTheRestartedSlotPlaying) {
  PlayMusicSlot(SOUND_CROWD, true);
  Pull(0.1);
  StopSoundSlot(SOUND_CROWD);
  PlayMusicSlot(SOUND_CROWD, true);
  Pull(0.1);
  PollSound();
  ASSERT_EQ(1u, Notices().size());
  EXPECT_EQ(DWORD(DMUS_NOTIFICATION_SEGABORT), Notices()[0].param);
  EXPECT_EQ(1, IsSoundPlaying(SOUND_CROWD));
  // Still playing, so another start is refused and nothing is aborted.
  PlayMusicSlot(SOUND_CROWD, true);
  Pull(0.1);
  PollSound();
  EXPECT_EQ(1u, Notices().size());
}

TEST_F(SoundTest, MusicAndEffectSwitchesGateTheirSlots) {
  struct Case {
    BOOL music, effects;
    bool primary;
    int slot;
    bool plays;
  };
  const Case cases[] = {
      {0, 1, true, SOUND_CROWD, false},  // the crowd loop is music
      {0, 1, false, SOUND_TITLE, false},  {0, 1, false, SOUND_JINGLE, false},
      {0, 1, false, SOUND_HORN, true},    {1, 0, false, SOUND_HORN, false},
      {1, 0, false, SOUND_MALLET2, false}, {1, 0, true, SOUND_CROWD, true},
      {1, 0, false, SOUND_TITLE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << g_szSoundFile[c.slot] << " music " << c.music << " effects " << c.effects);
    g_Options.m_bMusic = c.music;
    g_Options.m_bSoundEffects = c.effects;
    if (c.primary) PlayMusicSlot(c.slot, true);
    else PlaySoundSlot(c.slot, true);
    EXPECT_EQ(c.plays ? 1 : 0, IsSoundPlaying(c.slot));
    EXPECT_EQ(c.plays ? S_OK : S_FALSE, g_pPerformance->IsPlaying(g_pSoundSegment[c.slot], nullptr));
    StopSoundSlot(c.slot);
  }
}

// Without the soundfont the tunes play silently but keep their time, which makes the
// whole title music cheap to run through.
class SilentMusicTest : public audio_test::SoundFixture {
 protected:
  SilentMusicTest() : SoundFixture("/nonexistent/soundfont.sf2") {}
};

TEST_F(SilentMusicTest, ForcedTempoOf150PlaysTheTitleInTwoThirdsOfTheTime) {
  ASSERT_NE(nullptr, g_pSoundSegment[SOUND_TITLE]);
  g_nMusicTempo = 100;
  PlaySoundSlot(SOUND_TITLE, false);
  const double at100 = SecondsToEnd(SOUND_TITLE);
  Notices().clear();
  g_nMusicTempo = 150;
  PlaySoundSlot(SOUND_TITLE, false);
  std::vector<float> first = Pull(1.0);
  const double at150 = SecondsToEnd(SOUND_TITLE) + 1.0;
  EXPECT_EQ(0.0, Level(first));
  ASSERT_GT(at100, 10.0);
  EXPECT_NEAR(2.0 / 3.0, at150 / at100, 0.005);

  // PlayMusicSlot forces no tempo: the title keeps the 150 that was set last.
  Notices().clear();
  g_nMusicTempo = 100;
  PlayMusicSlot(SOUND_TITLE, false);
  EXPECT_NEAR(at150, SecondsToEnd(SOUND_TITLE), 0.05);
}

// A copy of the run directory's sound files with one of them spoiled.
class DamagedFileTest : public testing::TestWithParam<const char*> {};

TEST_P(DamagedFileTest, WritesUnableToLoadAndLeavesTheSlotEmpty) {
  const fs::path run = fs::current_path();
  char tmpl[] = "/tmp/audio-test-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  fs::copy(run / "wav", dir / "wav");
  const std::string damage = GetParam();
  const fs::path victim = dir / "wav" / "cheer.wav";
  const fs::path tune = dir / "wav" / "quarvel.mid";
  if (damage == "missing") {
    fs::remove(victim);
    fs::remove(tune);
  } else {
    const std::string bytes = damage == "garbage" ? std::string(4000, '\x5a') : std::string("RIFF\x10\0\0\0WAVEfmt ", 16);
    std::ofstream(victim, std::ios::binary) << bytes;
    std::ofstream(tune, std::ios::binary) << (damage == "garbage" ? bytes : std::string("MThd\0\0\0\x06\0\x01", 10));
  }
  ASSERT_EQ(0, chdir(dir.c_str()));
  audio_test::RestartSound();
  testing::internal::CaptureStderr();
  LoadSounds();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, chdir(run.c_str()));
  fs::remove_all(dir);

  EXPECT_NE(std::string::npos, err.find("Unable to load wav\\cheer.wav\n")) << err;
  EXPECT_NE(std::string::npos, err.find("Unable to load wav\\quarvel.mid\n")) << err;
  for (int slot : {SOUND_CHEER, SOUND_TITLE}) {
    EXPECT_EQ(nullptr, g_pSoundSegment[slot]);
    EXPECT_EQ(0, StopSoundSlot(slot));
    PlaySoundSlot(slot, true);
    PlayMusicSlot(slot, true);
    EXPECT_EQ(0, IsSoundPlaying(slot));
  }
  EXPECT_EQ(0.0, Level(Pull(0.2)));
  EXPECT_NE(nullptr, g_pSoundSegment[SOUND_BOO]);
  EXPECT_NE(nullptr, g_pSoundSegment[SOUND_JINGLE]);
  audio_test::StopSound();
}

INSTANTIATE_TEST_SUITE_P(Sound, DamagedFileTest, testing::Values("missing", "garbage", "truncated"));

}  // namespace
