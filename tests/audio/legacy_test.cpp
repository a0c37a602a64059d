// The legacy two-slot player, which nothing in the game calls, on its own performance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <dmusic_hooks.h>

#include "audio/legacy_music.h"
#include "audio_fixture.h"
#include "frontend/options.h"

namespace {

using audio_test::Level;
using audio_test::Pull;

class LegacyPlayerTest : public audio_test::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    LegacyInitMusic();
  }
  void TearDown() override {
    LegacyShutdownMusic();
    std::memset(g_szLegacyFile, 0, sizeof g_szLegacyFile);
    SoundFixture::TearDown();
  }
  void LoadFiles(const char* first, const char* second) {
    std::strcpy(g_szLegacyFile[0], first);
    std::strcpy(g_szLegacyFile[1], second);
    LegacyLoadMusic();
  }
};

TEST_F(LegacyPlayerTest, UnnamedSlotsReportWavNotLoaded) {
  testing::internal::CaptureStderr();
  LegacyLoadMusic();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("WAV not loaded\nWAV not loaded\n", err);
  EXPECT_EQ(nullptr, g_pLegacySegment[0]);
  EXPECT_EQ(nullptr, g_pLegacyAudioPath[0]);
  LegacyPlayMusic(1);
  for (int event = 1; event <= 13; ++event) LegacyEventSound(event);
  EXPECT_EQ(0.0, Level(Pull(0.2)));
}

// The event table names 25 sounds; only numbers 0 and 1 are the player's own slots, and
// every other number must be left alone rather than read past the two slots.
TEST_F(LegacyPlayerTest, EventSoundsPlayOnlyTheTwoSlots) {
  LoadFiles("wav\\mallet.wav", "wav\\side.wav");
  ASSERT_NE(nullptr, g_pLegacySegment[1]);
  srand(1);
  bool heard = false;
  for (int round = 0; round < 20; ++round) {
    for (int event = -1; event <= 14; ++event) LegacyEventSound(event);
    const double level = Level(Pull(0.3));
    heard = heard || level > 0.0;
  }
  EXPECT_TRUE(heard);  // event 1 draws slot 0 or 1 half of the time
  for (int slot : {-1, 2, 24}) {
    LegacyPlaySegment(slot, false);
    LegacyPlayLooped(slot);
    LegacyStopSegment(slot);
    LegacyFadeSegment(slot);
  }
  EXPECT_EQ(0.0, Level(Pull(0.3)));
}

TEST_F(LegacyPlayerTest, EventsFollowTheirSwitches) {
  struct Case {
    BOOL effects, extra;
    int event;
    bool plays;
  };
  // Event 1 plays one of variants 0-3; event 2 variants 4-6 (none of them a slot).
  const Case cases[] = {{1, 0, 1, true}, {0, 1, 1, false}, {1, 1, 2, false}};
  LoadFiles("wav\\crowd.wav", "wav\\crowd.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.event << " effects " << c.effects << " extra " << c.extra);
    g_Options.m_bSoundEffects = c.effects;
    g_Options.m_bExtraSounds = c.extra;
    bool heard = false;
    for (int seed = 0; seed < 16 && !heard; ++seed) {
      srand(unsigned(seed));
      LegacyEventSound(c.event);
      heard = Level(Pull(0.05)) > 0.0;
      LegacyStopSegment(0);
      LegacyStopSegment(1);
    }
    EXPECT_EQ(c.plays, heard);
  }
}

TEST_F(LegacyPlayerTest, VolumeScalesTheRangeToMinus3333) {
  struct Case {
    int min, max, value;
    long centibels;
  };
  const Case cases[] = {{0, 100, 0, -3333}, {0, 100, 100, 0}, {0, 100, 50, -1666}, {10, 20, 10, 0},
                        {0, 255, 51, -2666}, {7, 7, 3, -2666}};  // an empty range keeps the last volume
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.value);
    LegacySetVolume(0, c.min, c.max, c.value);
    EXPECT_EQ(c.centibels, g_lLegacyVolume);
  }
}

TEST_F(LegacyPlayerTest, MusicLoopsOnItsSlotFadesAndStops) {
  LoadFiles("wav\\horn.wav", "wav\\horn.wav");
  LegacySetVolume(0, 0, 100, 100);
  LegacyPlayMusic(1);
  EXPECT_EQ(1, g_nLegacyMusic);
  EXPECT_EQ(1, LegacyIsMusicCurrent(1));
  EXPECT_EQ(0, LegacyIsMusicCurrent(0));
  Pull(1.0);  // past the horn's 0.9 seconds: the loop goes on
  const double full = Level(Pull(0.9));
  EXPECT_GT(full, 0.01);

  g_lLegacyVolume = -3333;
  LegacyFadeMusic();
  EXPECT_EQ(0, g_nLegacyMusic);
  Pull(3.6);  // four loops: the fade has ended
  EXPECT_NEAR(-33.33, 20.0 * std::log10(Level(Pull(0.9)) / full), 0.2);

  LegacyStopMusic();
  EXPECT_EQ(0.0, Level(Pull(0.2)));

  g_Options.m_bMusic = 0;
  LegacyPlayMusic(0);
  EXPECT_EQ(0, g_nLegacyMusic);
  EXPECT_EQ(1, LegacyIsMusicCurrent(1));
  EXPECT_EQ(0.0, Level(Pull(0.2)));
}

}  // namespace
