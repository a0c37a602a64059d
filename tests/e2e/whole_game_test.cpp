// The real program run twice, headless, each time in a fresh process: the first run goes
// from the logo through the title, the start menu, the loading screen and the match
// details to a match of one goal, back to the start menu, changes the options and quits
// through the popup; the second run finds the options again and quits. The test drives
// each run from a thread timer of the program's own message loop: every tick moves the
// virtual clock on by 40 ms, draws one frame with the real frame step and then takes the
// next step of the script, so that every run is the same. A screenshot of every screen
// goes to GAME_E2E_SHOTS.
#include "program_run.h"

#include <iterator>
#include <regex>

using namespace e2e;

namespace {

constexpr const char* kPhaseVariable = "GAME_E2E_PHASE";

// ---- the two runs ----------------------------------------------------------------------

std::vector<uint8_t> ReadOptionsFile() {
  std::ifstream in("saves/tolvane.opt", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int32_t WordAt(const std::vector<uint8_t>& bytes, int word) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[word * 4 + b]) << (8 * b);
  return static_cast<int32_t>(v);
}

// The quit item acts on the button's release.
void OpenQuitPopup() { ClickElement(74); }

void FirstRun() {
  static int goalTick = 0;
  g_script = {
      {"logo", 1, [] { return OnScreen(SCREEN_INTRO) && g_fIntroTime > 8; },
       [] {
         EXPECT_EQ(g_nIntroPhase, 0);
         EXPECT_TRUE(g_bScene3D);
         EXPECT_EQ(Text(3), GetText(411));
         EXPECT_TRUE(g_GameApp.m_apSprites[3]->m_bVisible);
         Shot("01-intro-logo");
         ReleaseKey(VK_SPACE);
       }},
      {"title", 150, [] { return g_nIntroPhase == 1; },
       [] {
         EXPECT_FALSE(g_bScene3D);
         EXPECT_TRUE(std::regex_match(Text(1), std::regex(R"(v\d\d\.\d\d\.\d{4,})"))) << Text(1);
         Shot("02-title");
         ClickAt({400, 300});
       }},
      {"start menu", 5, [] { return OnScreen(SCREEN_STARTMENU); },
       [] {
         EXPECT_EQ(Text(70), "Start Game - Single Computer");
         EXPECT_EQ(Text(74), GetText(343));
         MoveTo(Centre(70));
       }},
      {"start menu highlighted", 2, nullptr,
       [] {
         Shot("03-start-menu");
         ClickElement(70);
       }},
      {"loading picture", 25, [] { return OnScreen(SCREEN_LOADING); },
       [] {
         EXPECT_EQ(Text(1), GetText(292));
         EXPECT_EQ(Text(2), GetText(404));
         Shot("04-loading");
       }},
      {"loaded", 1, [] { return g_GameApp.m_bLoadingDone && OnScreen(SCREEN_LOADING); },
       [] {
         EXPECT_NE(Text(1).find("100"), std::string::npos) << Text(1);
         EXPECT_EQ(g_GameApp.m_nLoadItemsDone, g_GameApp.m_nLoadItemsTotal);
         Shot("05-loading-done");
       }},
      {"match details", 2, [] { return OnScreen(SCREEN_MATCHDETAILS); },
       [] {
         EXPECT_EQ(Text(31), "11");
         EXPECT_EQ(Text(33), "1");
         EXPECT_EQ(Text(34), "Mouse");
         EXPECT_EQ(Text(35), "Not Applicable");
         EXPECT_EQ(Text(32), "1");
         for (int i = 0; i < 11; ++i) ClickElement(31);  // 12 ... 21, then 1
       }},
      {"play to one", 2, nullptr,
       [] {
         EXPECT_EQ(g_nPlayTo, 1);
         EXPECT_EQ(Text(31), "1");
         Shot("06-match-details");
         ClickElement(200);
       }},
      {"match", 25, [] { return OnScreen(SCREEN_MATCH); },
       [] {
         EXPECT_TRUE(g_bSoundPlaying[SOUND_CROWD]);
         EXPECT_EQ(g_nScore[0] + g_nScore[1], 0);
         EXPECT_EQ(Text(11), "0");
         EXPECT_EQ(Text(21), "0");
         Shot("07-match");
       }},
      {"a goal", 1, [] { return OnScreen(SCREEN_MATCH) && g_nScore[0] + g_nScore[1] == 1; },
       [] {
         const bool silver = g_nScore[0] == 1;
         EXPECT_EQ(Text(30), silver ? "SILVER WINS" : "GOLD WINS");
         EXPECT_EQ(Text(11), silver ? "1" : "0");
         EXPECT_EQ(Text(21), silver ? "0" : "1");
         goalTick = 0;
       },
       2000},
      {"the winner's text", 5, nullptr, [] { Shot("08-winner"); }},
      {"back in the start menu", 1, [] { return ++goalTick, OnScreen(SCREEN_STARTMENU); },
       [] {
         // The winner's text stands for 10 s (5 of the goal, 5 of the win).
         EXPECT_NEAR(goalTick, 245, 10);
         EXPECT_FALSE(g_bSoundPlaying[SOUND_CROWD]);
         EXPECT_TRUE(g_bSoundPlaying[SOUND_HORN]);
         Shot("09-start-menu-after-match");
         ClickElement(72);
       }},
      {"options", 2, [] { return OnScreen(SCREEN_OPTIONS); },
       [] {
         EXPECT_EQ(Text(209), GetText(305));
         EXPECT_EQ(g_Options.m_nVolume, 100);
         Shot("10-options");
         ClickAt({480, 209});  // on the volume bar
       }},
      // The screens read the pointer when they handle a message, so each click gets a
      // tick of its own.
      {"volume set", 2, nullptr, [] { ClickElement(209); }},
      {"options changed", 2, nullptr,
       [] {
         EXPECT_EQ(g_Options.m_nVolume, 50);
         EXPECT_EQ(g_Options.m_bMusic, 0);
         EXPECT_EQ(Text(209), GetText(304));
         EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[323]->m_fX, 480.0f);
         Shot("11-options-changed");
         ClickElement(220);
       }},
      {"options saved", 2, [] { return OnScreen(SCREEN_STARTMENU); },
       [] {
         std::vector<uint8_t> bytes = ReadOptionsFile();
         ASSERT_EQ(bytes.size(), 44u);
         EXPECT_EQ(WordAt(bytes, 0), 0);
         EXPECT_EQ(WordAt(bytes, 6), 50);
         OpenQuitPopup();
       }},
      {"quit popup", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; },
       [] {
         EXPECT_EQ(Text(1961), GetText(281));
         Shot("12-quit-popup");
         ClickElement(1962);
         Finish();
       }},
  };
}

void SecondRun() {
  g_script = {
      {"options read back", 5, [] { return OnScreen(SCREEN_INTRO); },
       [] {
         EXPECT_EQ(g_Options.m_nVolume, 50);
         EXPECT_EQ(g_Options.m_bMusic, 0);
         ReleaseKey(VK_RETURN);
       }},
      {"title", 2, [] { return g_nIntroPhase == 1; }, [] { ReleaseKey(VK_RETURN); }},
      {"start menu", 2, [] { return OnScreen(SCREEN_STARTMENU); }, [] { ClickElement(72); }},
      {"options as saved", 130, [] { return OnScreen(SCREEN_OPTIONS); },  // the title's fade has ended
       [] {
         EXPECT_EQ(Text(209), GetText(304));
         EXPECT_FLOAT_EQ(g_GameApp.m_apSprites[323]->m_fX, 480.0f);
         Shot("13-options-second-run");
         ClickElement(220);
       }},
      {"popup", 2, [] { return OnScreen(SCREEN_STARTMENU); }, [] { OpenQuitPopup(); }},
      {"cancelled", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; }, [] { ClickElement(1967); }},
      {"popup again", 2, [] { return g_pfnMessageHook == StartMenuMessage; }, [] { OpenQuitPopup(); }},
      {"quit", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; },
       [] {
         ClickElement(1962);
         Finish();
       }},
  };
}

// Runs one phase of the test as its own process, in the run directory.
int RunPhase(const std::string& runDir, int phase) {
  return WaitChild(StartChild(runDir, "WholeGameRun.Phase", {{kPhaseVariable, std::to_string(phase)}}));
}

}  // namespace

// One run of the program; only a process started by the test below runs it.
TEST(WholeGameRun, Phase) {
  const char* phase = std::getenv(kPhaseVariable);
  if (!phase) GTEST_SKIP() << "started by WholeGame.OnOneComputer";
  if (std::string(phase) == "1")
    FirstRun();
  else
    SecondRun();
  RunProgram();
}

TEST(WholeGame, OnOneComputerFromTheLogoToAMatchAndBackTwice) {
  const std::string runDir = MakeRunDirectory();
  ASSERT_FALSE(runDir.empty());
  EXPECT_EQ(RunPhase(runDir, 1), 0);
  EXPECT_TRUE(fs::exists(fs::path(runDir) / "saves" / "tolvane.opt"));
  EXPECT_EQ(RunPhase(runDir, 2), 0);
  fs::remove_all(runDir);
}
