// The loading screen over the game's own resource lists.
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontendint.h"
#include "frontend_harness.h"
#include "win32/kernel_hooks.h"

using namespace frontend_test;

namespace {

void EnterLoadingFresh() {
  g_fLoadingWait = 0;
  g_fLoadingCountdown = 10;
  g_bTwoComputers = 0;
  SetScreen(SCREEN_LOADING);
}

// Frames until the screen changes, at most limit.
int FramesUntilSwitch(int limit) {
  int frames = 0;
  while (g_nCurrentScreen == SCREEN_LOADING && frames < limit) {
    Frames(1);
    ++frames;
  }
  return frames;
}

}  // namespace

TEST(LoadingPercent, CountsNinetyNineAsOneHundred) {
  struct Case {
    int done, total, percent;
  };
  for (const Case& c : {Case{99, 100, 100}, Case{98, 100, 98}, Case{17, 34, 50}, Case{33, 34, 97},
                        Case{34, 34, 100}, Case{0, 34, 0}, Case{0, 0, 100}}) {
    EXPECT_EQ(LoadingPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

TEST(LoadingProgressLine, HasOneDotPerPercentAndStaysInItsBuffer) {
  char line[200];
  FormatProgressLine(100, line, sizeof line);
  EXPECT_EQ(std::string(line), std::string(GetText(293)).replace(std::string(GetText(293)).find("%d%%"), 4, "100%") +
                                   std::string(100, '.'));
  FormatProgressLine(7, line, sizeof line);
  EXPECT_EQ(std::string(line).substr(std::string(line).size() - 8), "%.......");
  char small[12];
  FormatProgressLine(100, small, sizeof small);
  EXPECT_EQ(std::string(small).size(), sizeof small - 1);
}

TEST(LoadingScreen, WaitsTwoSecondsLoadsEverythingAndGoesOnAfterEightTenthsOfASecond) {
  EnterLoadingFresh();
  g_GameApp.m_nLoadItemsTotal = -1;
  EXPECT_FALSE(g_GameApp.m_apCursorSprites[0]->m_bVisible);
  Frames(49);
  EXPECT_EQ(Text(1), GetText(292));
  EXPECT_EQ(Text(2), GetText(404));
  EXPECT_EQ(g_GameApp.m_nLoadItemsTotal, -1);  // nothing counted yet
  // Input is ignored while loading.
  KeyUp(VK_ESCAPE);
  Click(400, 300);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_LOADING);

  // The whole load runs inside the frame that passes the 2 seconds.
  for (int i = 0; i < 3 && !g_GameApp.m_bLoadingDone; ++i) Frames(1);
  EXPECT_TRUE(g_GameApp.m_bLoadingDone);
  EXPECT_GT(g_GameApp.m_nLoadItemsTotal, 0);
  EXPECT_EQ(g_GameApp.m_nLoadItemsDone, g_GameApp.m_nLoadItemsTotal);
  EXPECT_EQ(g_nLoaderBusy, 0);
  EXPECT_LT(Mesh("xdata\\table.x"), MAX_MESHES);
  EXPECT_LT(Mesh("textures\\puck.jpg"), MAX_MESHES);
  EXPECT_EQ(Text(1).substr(Text(1).size() - 100), std::string(100, '.'));
  EXPECT_NE(Text(1).find("100"), std::string::npos);
  EXPECT_FALSE(Clickable(1));

  // The countdown: 10 at 0.5 per frame of 40 ms.
  EXPECT_NEAR(FramesUntilSwitch(100), 20, 1);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCHDETAILS);
  EXPECT_TRUE(g_bLoadingFinished);
  EXPECT_TRUE(g_GameApp.m_apCursorSprites[0]->m_bVisible);
}

TEST(LoadingScreen, AListThatCannotBeReadDoesNotHoldTheScreen) {
  kernel_hooks::SetFileOpenFailure([](const std::string& path) { return path == "level/e_tex.txt"; });
  EnterLoadingFresh();
  Frames(52);  // past the 2 seconds, whatever the rounding of the frame times
  EXPECT_TRUE(g_GameApp.m_bLoadingDone);
  EXPECT_LT(Mesh("xdata\\table.x"), MAX_MESHES);
  // Only the meshes were counted and loaded, each with its device copy.
  EXPECT_EQ(g_GameApp.m_nLoadItemsTotal, 2 * g_GameApp.m_nMeshesLoaded);
  EXPECT_EQ(g_GameApp.m_nLoadItemsDone, g_GameApp.m_nLoadItemsTotal);
  EXPECT_NEAR(FramesUntilSwitch(100), 20, 1);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCHDETAILS);
  kernel_hooks::SetFileOpenFailure({});
}
