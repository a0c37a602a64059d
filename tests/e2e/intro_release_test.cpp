// One key release moves the intro on by one screen: a key pressed in the last moments of
// the logo and let go after the logo's time-out has brought up the title leaves the title
// standing; the next press and release on the title goes to the start menu.
#include "program_run.h"

#include <cstdlib>

using namespace e2e;

namespace {

constexpr const char* kPhaseVariable = "GAME_E2E_INTRO_PHASE";

void Script() {
  g_script = {
      {"end of the logo", 1, [] { return OnScreen(SCREEN_INTRO) && g_fIntroTime > 11.5f; },
       [] {
         EXPECT_EQ(g_nIntroPhase, 0);
         user_hooks::InjectKey(VK_SPACE, true);
       }},
      {"the title by the time-out", 1, [] { return g_nIntroPhase == 1; },
       [] { user_hooks::InjectKey(VK_SPACE, false); }},
      {"the title stays", 25, nullptr,
       [] {
         EXPECT_EQ(g_nCurrentScreen, SCREEN_INTRO);
         EXPECT_EQ(g_nIntroPhase, 1);
         ReleaseKey('A');
       }},
      {"start menu", 1, [] { return OnScreen(SCREEN_STARTMENU); }, [] { ClickElement(74); }},
      {"quit popup", 2, [] { return g_pfnMessageHook == ConfirmPopupMessage; },
       [] {
         ClickElement(1962);
         Finish();
       }},
  };
}

}  // namespace

// One run of the program; only a process started by the test below runs it.
TEST(IntroReleaseRun, Phase) {
  if (!std::getenv(kPhaseVariable)) GTEST_SKIP() << "started by IntroRelease";
  Script();
  RunProgram();
}

TEST(IntroRelease, AKeyPressedInTheLogoAndLetGoOnTheTitleLeavesTheTitle) {
  const std::string runDir = MakeRunDirectory();
  ASSERT_FALSE(runDir.empty());
  EXPECT_EQ(WaitChild(StartChild(runDir, "IntroReleaseRun.Phase", {{kPhaseVariable, "1"}})), 0);
  fs::remove_all(runDir);
}
