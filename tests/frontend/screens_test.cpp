// The intro, the start menu, the credits, the match details and the popup, driven through
// the window layer's input on a real window and device.
#include <gtest/gtest.h>

#include "frontend/frontendint.h"
#include "frontend_harness.h"
#include "win32/user_hooks.h"

using namespace frontend_test;

namespace {

// Both clocks are globals that keep their values from an earlier visit, so they are reset before
// the screen is entered. The title gets its full 10 seconds.
void EnterIntroFresh() {
  g_fIntroTime = 0;
  g_fTitleTimeLeft = 10;
  SetScreen(SCREEN_INTRO);
}

// Sends no press of its own. The move comes first so that the element is under the mouse when the
// button goes up.
void ReleaseOver(int id) {
  POINT p = Centre(id);
  MoveMouse(p.x, p.y);
  ReleaseLeft(p.x, p.y);
}

}  // namespace

TEST(Intro, AReleaseInTheLogoShowsTheTitleAndTheNextOneTheStartMenu) {
  EnterIntroFresh();
  ASSERT_EQ(g_nIntroPhase, 0);
  EXPECT_TRUE(g_bScene3D);
  EXPECT_EQ(g_GameApp.m_nMeshesLoaded, 3);
  // An index below the limit means the block really got a slot in the scene.
  EXPECT_LT(g_nLogoBlockObject[0], MAX_SCENE_OBJECTS);
  // At 0.04 s a frame this is 0.8 s, well inside the logo phase, so it is the key release and not
  // the clock that ends it.
  Frames(20);
  KeyUp('A');
  EXPECT_EQ(g_nIntroPhase, 1);
  EXPECT_FALSE(g_bScene3D);
  EXPECT_EQ(g_GameApp.m_nMeshesLoaded, 0);  // the pool was emptied
  EXPECT_TRUE(Visible(0));
  EXPECT_FALSE(Visible(3));
  EXPECT_FALSE(g_bSoundPlaying[SOUND_JINGLE]);
  EXPECT_TRUE(g_bSoundPlaying[SOUND_TITLE]);
  EXPECT_EQ(g_nMusicTempo, 150);
  EXPECT_GT(g_fFadeTime, 0.0f);

  // Only releases count: a press and a mouse move leave the title.
  PressLeft(400, 300);
  MoveMouse(410, 310);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_INTRO);
  ReleaseLeft(410, 310);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
}

// The counts add up in steps of 0.04 s: frame 153 is 6.12 s, frame 290 is 11.6 s and frame 294 is
// 11.76 s, so the title starts between the last two.
TEST(Intro, WithoutInputTheTitleComesAfterElevenPointSevenSecondsAndTheMenuTenLater) {
  EnterIntroFresh();
  Frames(148);  // 5.92 s: the caption is not shown yet
  EXPECT_FALSE(Visible(3));
  Frames(5);
  EXPECT_TRUE(Visible(3));
  EXPECT_FALSE(Clickable(3));
  EXPECT_GT(g_fFadeTime, 0.0f);
  Frames(137);  // 11.6 s
  EXPECT_EQ(g_nIntroPhase, 0);
  Frames(4);
  EXPECT_EQ(g_nIntroPhase, 1);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_INTRO);
  // 245 frames are 9.8 s. Even if the title began just after 11.6 s, it has run at most 9.96 s
  // here; eight more frames take it past 10 s.
  Frames(245);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_INTRO);
  Frames(8);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
}

TEST(Intro, ABlockFromFiftyFiveReachesTheFloorAfterAboutThreePointSevenSecondsAndBouncesAtHalfSpeed) {
  EnterIntroFresh();
  int index = g_nLogoBlockObject[0];
  ASSERT_LT(index, MAX_SCENE_OBJECTS);
  CSceneObject& block = g_GameApp.m_aObjects[index];
  block.m_vPosition.y = 55;
  int frames = 0;
  float speedAtImpact = 0;
  // The cap of 200 frames (8 s) ends the loop if the block never lands.
  while (block.m_vPosition.y > 0 && frames < 200) {
    // Worked out before the step, because the landing frame overwrites the speed with the rebound.
    // The acceleration grows by 0.01 a frame and is then added to the speed.
    speedAtImpact = g_fLogoBlockSpeed[0] + g_fLogoBlockAccel[0] + 0.01f;
    IntroFrame(0.04f);
    ++frames;
  }
  // The tolerance admits about 90 to 95 frames.
  EXPECT_NEAR(frames * 0.04f, 3.7f, 0.1f);
  EXPECT_EQ(block.m_vPosition.y, 0.0f);
  // The sign turns because a positive speed is downwards, towards y = 0.
  EXPECT_FLOAT_EQ(g_fLogoBlockSpeed[0], -0.5f * speedAtImpact);
  EXPECT_FALSE(block.m_bWorldValid);
  EXPECT_TRUE(block.m_bMoved);
}

// Only the place of the release counts: pressing on the quit item and letting go elsewhere does
// nothing, while a press on the background released over the item opens the popup.
TEST(StartMenu, LeavingActsOnTheReleaseOverItsItemOnly) {
  SetScreen(SCREEN_STARTMENU);
  POINT quit = Centre(74);
  MoveMouse(quit.x, quit.y);
  PressLeft(quit.x, quit.y);
  MoveMouse(100, 100);
  ReleaseLeft(100, 100);
  EXPECT_EQ(g_pfnMessageHook, StartMenuMessage);

  PressLeft(100, 100);
  ReleaseOver(74);
  // The popup takes over the message hook, which is how the tests tell that it is open.
  EXPECT_EQ(g_pfnMessageHook, ConfirmPopupMessage);
  EXPECT_EQ(g_nPopupType, 4);
  EXPECT_EQ(Text(1961), GetText(281));
}

TEST(StartMenu, ItemsActOnThePress) {
  struct Case {
    int element;
    int screen;
  };
  for (const Case& c : {Case{72, SCREEN_OPTIONS}, Case{73, SCREEN_CREDITS}, Case{70, SCREEN_MATCHDETAILS}}) {
    SCOPED_TRACE(c.element);
    // With this flag set, item 70 leads straight to the match details.
    g_bResourcesLoaded = 1;
    SetScreen(SCREEN_STARTMENU);
    POINT p = Centre(c.element);
    MoveMouse(p.x, p.y);
    PressLeft(p.x, p.y);
    EXPECT_EQ(g_nCurrentScreen, c.screen);
    // The release belonging to the press arrives on the new screen and must not set anything off
    // there.
    ReleaseLeft(p.x, p.y);
    EXPECT_EQ(g_nCurrentScreen, c.screen);
  }
  EXPECT_EQ(g_bTwoComputers, 0);
}

TEST(StartMenu, TheHighlightFollowsTheMouseAndLeavesOnTheBackground) {
  SetScreen(SCREEN_STARTMENU);
  // Were this handle null, the cursor comparisons below could pass with no cursor at all.
  ASSERT_TRUE(g_GameApp.m_hPointerCursor);
  POINT single = Centre(70), two = Centre(71);
  MoveMouse(single.x, single.y);
  EXPECT_EQ(GetCursor(), g_GameApp.m_hPointerCursor);
  MoveMouse(two.x, two.y);
  EXPECT_EQ(GetCursor(), g_GameApp.m_hPointerCursor);
  MoveMouse(20, 20);  // the background is not clickable: no element is under the mouse
  EXPECT_EQ(GetCursor(), g_GameApp.m_hArrowCursor);
}

// Element ids are reused between screens: 70 is Back here and the first item of the start menu.
TEST(Credits, BackActsOnTheRelease) {
  SetScreen(SCREEN_CREDITS);
  EXPECT_EQ(Text(10), GetText(393));
  POINT back = Centre(70);
  MoveMouse(back.x, back.y);
  PressLeft(back.x, back.y);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_CREDITS);
  ReleaseLeft(back.x, back.y);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
}

TEST(InfoScreen, ShowsItsLinesCentredAndGoesBack) {
  SetScreen(SCREEN_INFO);
  // The tolerance of one pixel covers lines of odd width, whose middle falls on a half pixel.
  const RECT& r = g_GameApp.m_apSprites[10]->m_rcScreen;
  EXPECT_NEAR((r.left + r.right) / 2.0, 400.0, 1.0);
  EXPECT_EQ(Text(15), GetText(410));
  ClickElement(70);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
}

// The match settings are globals that outlive a screen, so each test starts from known values.
class MatchDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nPlayTo = 11;
    g_nNumPlayers = 1;
    g_nDifficulty = 1;
    g_nControl[0] = CONTROL_MOUSE;
    g_nControl[1] = CONTROL_KEYBOARD;
  }
};

TEST_F(MatchDetails, TheDefaultsShowAsElevenOneMouseNotApplicableOne) {
  SetScreen(SCREEN_MATCHDETAILS);
  EXPECT_EQ(Text(31), "11");
  EXPECT_EQ(Text(33), "1");
  EXPECT_EQ(Text(34), "Mouse");
  EXPECT_EQ(Text(35), "Not Applicable");
  EXPECT_EQ(Text(32), "1");
  EXPECT_EQ(Text(20), "SET MATCH DETAILS");
}

TEST_F(MatchDetails, ValuesWrapAtTheirEnds) {
  struct Case {
    int element;
    int* value;
    int from, to;
    const char* shown;
  };
  const Case cases[] = {
      {31, &g_nPlayTo, 21, 1, "1"},
      {31, &g_nPlayTo, 11, 12, "12"},
      {32, &g_nDifficulty, 10, 1, "1"},
      {33, &g_nNumPlayers, 2, 1, "1"},
      {33, &g_nNumPlayers, 1, 2, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // Called by hand so that one row's result does not leak into the next. It has to come before
    // the row's own value is stored, or it would overwrite it.
    SetUp();
    *c.value = c.from;
    // Entered after the value is set, so the labels are built from it.
    SetScreen(SCREEN_MATCHDETAILS);
    ClickElement(c.element);
    EXPECT_EQ(*c.value, c.to);
    EXPECT_EQ(Text(c.element), c.shown);
  }
}

TEST_F(MatchDetails, TheMouseSteersAtMostOneSide) {
  struct Case {
    int players, silver, gold, element;
    int silverAfter, goldAfter;
  };
  // Giving one side the mouse puts the other on the keys, as in the first two rows. Taking the
  // mouse away, as in the third, does not hand it over, so both end on the keys.
  const Case cases[] = {
      {2, CONTROL_MOUSE, CONTROL_KEYBOARD, 35, CONTROL_KEYBOARD, CONTROL_MOUSE},
      {2, CONTROL_KEYBOARD, CONTROL_MOUSE, 34, CONTROL_MOUSE, CONTROL_KEYBOARD},
      {2, CONTROL_MOUSE, CONTROL_KEYBOARD, 34, CONTROL_KEYBOARD, CONTROL_KEYBOARD},
      // GOLD's "Not Applicable" still steps it; the refresh then puts GOLD back on the keys.
      {1, CONTROL_MOUSE, CONTROL_KEYBOARD, 35, CONTROL_KEYBOARD, CONTROL_KEYBOARD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << " players, element " << c.element);
    g_nNumPlayers = c.players;
    g_nControl[0] = c.silver;
    g_nControl[1] = c.gold;
    SetScreen(SCREEN_MATCHDETAILS);
    ClickElement(c.element);
    EXPECT_EQ(g_nControl[0], c.silverAfter);
    EXPECT_EQ(g_nControl[1], c.goldAfter);
  }
}

TEST_F(MatchDetails, TheDifficultyHiddenForTwoPlayersStillStepsAndShowsAgain) {
  g_nNumPlayers = 2;
  SetScreen(SCREEN_MATCHDETAILS);
  EXPECT_EQ(Text(32), "Not Applicable");
  ClickElement(32);
  EXPECT_EQ(g_nDifficulty, 2);
  // Steps the players from 2 round to 1, which brings the difficulty label back with the 2 reached
  // while it was hidden.
  ClickElement(33);
  EXPECT_EQ(Text(32), "2");
  // A press on the background changes nothing.
  Click(20, 20);
  EXPECT_EQ(g_nDifficulty, 2);
  ClickElement(200);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);
}

// Opens the quit popup over the start menu. The press is made on the background, since the quit
// item needs only the release.
class Popup : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScreen(SCREEN_STARTMENU);
    PressLeft(20, 20);
    ReleaseOver(74);
    ASSERT_EQ(g_pfnMessageHook, ConfirmPopupMessage);
  }

  // Delivers the queued messages except WM_CLOSE, and tells whether one was queued.
  static bool PumpKeepingClose() {
    bool closing = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_CLOSE) {
        // Dropping WM_CLOSE keeps the main window alive for the tests that follow. The loop goes
        // on, so messages queued behind it are still delivered.
        closing = true;
        continue;
      }
      DispatchMessageA(&msg);
    }
    return closing;
  }
};

TEST_F(Popup, FreezesTheScreenBelowUntilCancelled) {
  EXPECT_EQ(g_pfnFrameHook, ConfirmPopupFrame);
  EXPECT_TRUE(Visible(70));
  // The menu stays drawn but stops reacting, and the popup's own 1960 and 1961 do not react
  // either.
  EXPECT_FALSE(Clickable(70));
  EXPECT_FALSE(Clickable(1960));
  EXPECT_FALSE(Clickable(1961));
  // The menu had highlighted its quit item; moving onto the background leaves that.
  MoveMouse(20, 20);
  EXPECT_EQ(GetCursor(), g_GameApp.m_hPointerCursor);
  POINT single = Centre(70);
  MoveMouse(single.x, single.y);
  PressLeft(single.x, single.y);
  ReleaseLeft(single.x, single.y);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU);
  EXPECT_EQ(g_pfnMessageHook, ConfirmPopupMessage);

  // A press over a button that is released elsewhere does nothing.
  POINT no = Centre(1967);
  MoveMouse(no.x, no.y);
  PressLeft(no.x, no.y);
  MoveMouse(20, 20);
  ReleaseLeft(20, 20);
  EXPECT_EQ(g_pfnMessageHook, ConfirmPopupMessage);

  // Cancelling gives both hooks back to the menu, hides the popup's eight elements and makes the
  // five menu items clickable again.
  ReleaseOver(1967);
  EXPECT_EQ(g_pfnMessageHook, StartMenuMessage);
  EXPECT_EQ(g_pfnFrameHook, DefaultFrameHook);
  for (int id = 1960; id <= 1967; ++id) EXPECT_FALSE(Visible(id)) << id;
  for (int id = 70; id <= 74; ++id) EXPECT_TRUE(Clickable(id)) << id;
  MoveMouse(single.x, single.y);
  EXPECT_EQ(GetCursor(), g_GameApp.m_hPointerCursor);
}

TEST_F(Popup, YesClosesTheProgramOnTheRelease) {
  POINT yes = Centre(1962);
  // The input is only queued here and delivered by PumpKeepingClose, so the WM_CLOSE that follows
  // the release is caught instead of dispatched.
  user_hooks::InjectMouseMove(yes.x, yes.y);
  user_hooks::InjectMouseButton(0, true, yes.x, yes.y);
  EXPECT_FALSE(PumpKeepingClose());
  EXPECT_TRUE(g_bScreenReady);
  user_hooks::InjectMouseButton(0, false, yes.x, yes.y);
  EXPECT_TRUE(PumpKeepingClose());
  // Already cleared although the close message was never delivered, so the popup's handling of the
  // release does it.
  EXPECT_FALSE(g_bScreenReady);
}
