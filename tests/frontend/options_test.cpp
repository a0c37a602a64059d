// The options file and the options screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "frontend/frontendint.h"
#include "frontend_harness.h"
#include "win32/kernel_hooks.h"

using namespace frontend_test;

namespace {

// A file that cannot be opened gives an empty vector, so the size checks fail before a byte is
// indexed. Binary mode keeps Windows from turning CR LF pairs into LF or stopping at 0x1A.
std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file. The stream closes on return, so the bytes are on file before the
// options code opens it.
void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Low byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> Word(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The member m_dir is constructed before SetUp runs, so the relative "saves" folder is created
// with the scratch directory already in place.
class OptionsFile : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory("saves"); }
  ScratchDirectory m_dir;
};

}  // namespace

TEST_F(OptionsFile, IsTheElevenWordsLittleEndian) {
  // Walks the options as an array, which needs m_bMusic to be the first of eleven adjacent 32-bit
  // fields. The volume is word 6.
  int32_t* words = &g_Options.m_bMusic;
  // A different value in each word exposes swapped fields as well as swapped bytes: word 3 is
  // 0x01020303, stored as 03 03 02 01.
  for (int i = 0; i < 11; ++i) words[i] = 0x01020300 + i;
  g_Options.m_nVolume = -2;  // the file keeps what memory holds
  ASSERT_EQ(SaveOptions(), 1);
  std::vector<uint8_t> bytes = ReadBytes("saves/tolvane.opt");
  ASSERT_EQ(bytes.size(), 44u);
  for (int i = 0; i < 11; ++i) {
    std::vector<uint8_t> expected = Word(i == 6 ? 0xFFFFFFFEu : 0x01020300u + i);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4 * i, bytes.begin() + 4 * i + 4), expected) << "word " << i;
  }
  // Saving twice replaces the file rather than growing it.
  ASSERT_EQ(SaveOptions(), 1);
  EXPECT_EQ(ReadBytes("saves/tolvane.opt").size(), 44u);
}

// SetDefaultOptions sets the defaults and then reads the file over them. Three zero words (12
// bytes) clear the first three switches, and the other eight words keep their defaults.
TEST_F(OptionsFile, AShortFileReplacesOnlyTheWordsItHolds) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> w = Word(0);
    bytes.insert(bytes.end(), w.begin(), w.end());
  }
  WriteBytes("saves/tolvane.opt", bytes);
  SetDefaultOptions();
  EXPECT_EQ(g_Options.m_bMusic, 0);
  EXPECT_EQ(g_Options.m_bSoundEffects, 0);
  EXPECT_EQ(g_Options.m_bExtraSounds, 0);
  EXPECT_EQ(g_Options.m_nReserved3, 1);
  EXPECT_EQ(g_Options.m_nReserved5, 2);
  EXPECT_EQ(g_Options.m_nVolume, 100);
  EXPECT_EQ(g_Options.m_bShowBackground, 1);
}

// Loading limits the volume to 0..100, while saving writes it as it is.
TEST_F(OptionsFile, ALongFileGivesItsFirstFortyFourBytesAndAVolumeOutOfRangeIsKeptInRange) {
  struct Case {
    uint32_t volume;
    int expected;
  };
  // 0xFFFFFFFB is -5 as a signed word, so it loads as 0.
  for (const Case& c : {Case{55, 55}, Case{1000, 100}, Case{0xFFFFFFFBu, 0}}) {
    std::vector<uint8_t> bytes;
    // Twelve words make 48 bytes, one word more than the options hold.
    for (int i = 0; i < 12; ++i) {
      std::vector<uint8_t> w = Word(i == 6 ? c.volume : 1);
      bytes.insert(bytes.end(), w.begin(), w.end());
    }
    WriteBytes("saves/tolvane.opt", bytes);
    EXPECT_EQ(LoadOptions(), 1);
    EXPECT_EQ(g_Options.m_nVolume, c.expected) << c.volume;
    EXPECT_EQ(g_Options.m_bShowBackground, 1);
  }
}

TEST_F(OptionsFile, ADepthBufferOfSixteenBitsSwitchesShadowsOffUnlessTheFileSaysOtherwise) {
  // The application object is shared by the tests, so its format is put back at the end.
  const D3DFORMAT kept = g_GameApp.m_DepthStencilFormat;
  g_GameApp.m_DepthStencilFormat = D3DFMT_D16;
  SetDefaultOptions();
  EXPECT_EQ(g_Options.m_bShadows, 0);
  // With a file present, its value wins over the default chosen from the depth format.
  g_Options.m_bShadows = 1;
  ASSERT_EQ(SaveOptions(), 1);
  SetDefaultOptions();
  EXPECT_EQ(g_Options.m_bShadows, 1);
  // Without this the saved 1 would be read back, and the last check would say nothing about the
  // 24-bit default.
  std::filesystem::remove("saves/tolvane.opt");
  g_GameApp.m_DepthStencilFormat = D3DFMT_D24S8;
  SetDefaultOptions();
  EXPECT_EQ(g_Options.m_bShadows, 1);
  g_GameApp.m_DepthStencilFormat = kept;
}

// A plain TEST, because the fixture would create the folder. A failed save does not create it
// either, and a failed load leaves the options in memory alone.
TEST(OptionsFileMissing, WithoutTheSavesFolderNothingIsWrittenOrRead) {
  ScratchDirectory dir;
  g_Options.m_nVolume = 42;
  EXPECT_EQ(SaveOptions(), 0);
  EXPECT_FALSE(std::filesystem::exists("saves"));
  EXPECT_EQ(LoadOptions(), 0);
  EXPECT_EQ(g_Options.m_nVolume, 42);
}

// Starts from the defaults, so the volume is 100 and the knob stands at its right end. The file is
// removed afterwards because SetDefaultOptions in a later test would read it.
class OptionsScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultOptions();
    SetScreen(SCREEN_OPTIONS);
  }
  void TearDown() override { std::filesystem::remove("saves/tolvane.opt"); }
};

TEST_F(OptionsScreen, APressOnTheBarSetsTheVolumeAndTheKnob) {
  struct Case {
    int x, volume;
    float knob;
  };
  EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[323]->m_fX, 560.0f);
  // The cases fit 1.6 pixels a step, counted back from 560: 480 is 80 pixels short, giving 50, and
  // 402 gives 1.25, cut to 1. The knob stays at the pressed 402, but a press at 565 is held at
  // 560.
  for (const Case& c : {Case{480, 50, 480}, Case{402, 1, 402}, Case{565, 100, 560}}) {
    SCOPED_TRACE(c.x);
    Click(c.x, 209);
    EXPECT_EQ(g_Options.m_nVolume, c.volume);
    EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[323]->m_fX, c.knob);
  }
}

TEST_F(OptionsScreen, SwitchesActAtOnceAndDoneWritesTheFile) {
  EXPECT_EQ(Text(209), GetText(305));
  ClickElement(209);
  EXPECT_EQ(g_Options.m_bMusic, 0);
  EXPECT_EQ(Text(209), GetText(304));
  EXPECT_FALSE(g_bSoundPlaying[SOUND_TITLE]);
  ClickElement(209);
  EXPECT_EQ(g_Options.m_bMusic, 1);
  EXPECT_TRUE(g_bSoundPlaying[SOUND_TITLE]);
  ClickElement(217);
  EXPECT_EQ(g_Options.m_bShowBackground, 0);
  EXPECT_EQ(Text(217), GetText(306));
  ClickElement(210);
  EXPECT_EQ(g_Options.m_bSoundEffects, 0);

  ClickElement(220);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
  EXPECT_FALSE(g_bSoundPlaying[SOUND_TITLE]);
  std::vector<uint8_t> bytes = ReadBytes("saves/tolvane.opt");
  ASSERT_EQ(bytes.size(), 44u);
  // Each option takes four bytes, so byte 4 is the low byte of word 1, byte 40 of word 10 and byte
  // 28 of word 7.
  EXPECT_EQ(bytes[4], 0);   // effects
  EXPECT_EQ(bytes[40], 0);  // room
  EXPECT_EQ(bytes[28], 0);  // low-resolution textures
}

TEST_F(OptionsScreen, TheHighlightLeavesOverALabel) {
  POINT music = Centre(209), label = Centre(202);
  MoveMouse(music.x, music.y);
  EXPECT_EQ(GetCursor(), g_GameApp.m_hPointerCursor);
  MoveMouse(label.x, label.y);
  EXPECT_EQ(GetCursor(), g_GameApp.m_hArrowCursor);
}

namespace {

// What the options code wrote to standard error while `step` ran.
template <class Step>
std::string StandardErrorOf(Step step) {
  ::testing::internal::CaptureStderr();
  step();
  return ::testing::internal::GetCapturedStderr();
}

std::vector<uint8_t> SoundOptionsFile(uint32_t volume) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 11; ++i) {
    std::vector<uint8_t> w = Word(i == 6 ? volume : (i == 4 || i == 8 ? 0 : 1));
    bytes.insert(bytes.end(), w.begin(), w.end());
  }
  return bytes;
}

}  // namespace

// A save that cannot be completed (the disk fills before or during the write, or the
// temporary file cannot be made) leaves the old file as it was, no temporary file behind,
// and one line naming the file and the reason.
TEST_F(OptionsFile, AFailedSaveKeepsTheOldFileAndSaysWhy) {
  struct Case {
    const char* what;
    bool failOpen;
    DWORD storedBytes;
    const char* line;
  };
  const Case cases[] = {
      {"disk full at once", false, 0, "Cannot save saves/tolvane.opt: No space left on device\n"},
      {"disk full after 20 bytes", false, 20, "Cannot save saves/tolvane.opt: No space left on device\n"},
      {"temporary file refused", true, 0, "Cannot save saves/tolvane.opt: Permission denied\n"},
  };
  const std::vector<uint8_t> old = SoundOptionsFile(37);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("saves/tolvane.opt", old);
    kernel_hooks::ResetKernelHooks();
    if (c.failOpen)
      kernel_hooks::FailFileOpenNamed("saves\\tolvane.opt.tmp");
    else
      kernel_hooks::SetFileWriteFailure([](const std::string& path) { return path.rfind("saves/", 0) == 0; },
                                        c.storedBytes);
    g_Options.m_nVolume = 80;
    int saved = -1;
    EXPECT_EQ(StandardErrorOf([&] { saved = SaveOptions(); }), c.line);
    kernel_hooks::ResetKernelHooks();
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadBytes("saves/tolvane.opt"), old);
    EXPECT_FALSE(std::filesystem::exists("saves/tolvane.opt.tmp"));
    ASSERT_EQ(LoadOptions(), 1);
    EXPECT_EQ(g_Options.m_nVolume, 37);
  }
  // Once the disk has room again, the save goes through and says nothing.
  g_Options.m_nVolume = 80;
  EXPECT_EQ(StandardErrorOf([] { EXPECT_EQ(SaveOptions(), 1); }), "");
  EXPECT_EQ(ReadBytes("saves/tolvane.opt").size(), 44u);
  EXPECT_EQ(ReadBytes("saves/tolvane.opt")[24], 80);
}

// A file that cannot be used as it is says so in one line; a missing file is the first
// start and says nothing.
TEST_F(OptionsFile, AFileThatCannotBeUsedAsItIsIsNamedWithItsReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
    bool failOpen;
    const char* line;
  };
  const std::vector<uint8_t> sound = SoundOptionsFile(50);
  std::vector<uint8_t> longer = sound;
  longer.resize(60, 7);
  const Case cases[] = {
      {"missing", {}, false, ""},
      {"sound", sound, false, ""},
      {"short", std::vector<uint8_t>(sound.begin(), sound.begin() + 12), false,
       "Cannot read saves/tolvane.opt: wrong size (12 bytes, expected 44)\n"},
      {"long", longer, false, "Cannot read saves/tolvane.opt: wrong size (60 bytes, expected 44)\n"},
      {"volume out of range", SoundOptionsFile(1000), false, "Cannot read saves/tolvane.opt: damaged at byte 24\n"},
      {"unreadable", sound, true, "Cannot read saves/tolvane.opt: unreadable (Permission denied)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("saves/tolvane.opt");
    if (!c.bytes.empty()) WriteBytes("saves/tolvane.opt", c.bytes);
    kernel_hooks::ResetKernelHooks();
    if (c.failOpen) kernel_hooks::FailFileOpenNamed("saves/tolvane.opt");
    EXPECT_EQ(StandardErrorOf([] { SetDefaultOptions(); }), c.line);
    kernel_hooks::ResetKernelHooks();
  }
  std::filesystem::remove("saves/tolvane.opt");
}

// 44 bytes of 0xFF: every on/off word is on, the volume and the stepped word come into
// their ranges, and what the options screen shows is what the game uses and saves.
TEST_F(OptionsFile, AFileOfAllOnesLoadsAsSaneValuesShownAndUsedAlike) {
  WriteBytes("saves/tolvane.opt", std::vector<uint8_t>(44, 0xFF));
  EXPECT_EQ(StandardErrorOf([] { SetDefaultOptions(); }), "Cannot read saves/tolvane.opt: damaged at byte 20\n");
  const GameOptions& o = g_Options;
  for (int32_t on : {o.m_bMusic, o.m_bSoundEffects, o.m_bExtraSounds, o.m_bLowResTextures, o.m_bShadows,
                     o.m_bShowBackground})
    EXPECT_EQ(on, 1);
  EXPECT_EQ(o.m_nFogMode, 2);    // every kind but 0 and 1 meant fog off, as 2 does
  EXPECT_EQ(o.m_nReserved5, 0);  // the screen's step through 0..3 starts again at 0
  EXPECT_EQ(o.m_nVolume, 0);
  EXPECT_EQ(o.m_nReserved3, -1);  // no reader and no range: kept as the file held it
  EXPECT_EQ(o.m_nReserved8, -1);

  SetScreen(SCREEN_OPTIONS);
  EXPECT_EQ(Text(209), GetText(305));  // music: on, and the music slots play
  EXPECT_EQ(Text(210), GetText(307));  // effects: on
  EXPECT_EQ(Text(217), GetText(307));  // room: on, and the match builds it (it asks for 1)

  ClickElement(220);
  const std::vector<uint8_t> saved = ReadBytes("saves/tolvane.opt");
  ASSERT_EQ(saved.size(), 44u);
  EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 4), Word(1));
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 24, saved.begin() + 28), Word(0));
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 40, saved.begin() + 44), Word(1));
  std::filesystem::remove("saves/tolvane.opt");
}
