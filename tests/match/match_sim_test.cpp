// Whole matches on one computer through the screen's own hooks, one frame hook call per
// frame at a fixed 25 frames per second (the time the clock would hand the frame).
#include <map>
#include <vector>

#include "matchfixture.h"

namespace {

constexpr float kFrameTime = 0.04f;

class MatchSim : public MatchTest {
 protected:
  void SetUp() override {}

  void Open(int players, int difficulty, int playTo) {
    matchworld::Reset();
    g_nNumPlayers = players;
    g_nDifficulty = difficulty;
    g_nPlayTo = playTo;
    g_nControl[0] = g_nControl[1] = CONTROL_KEYBOARD;
    g_bTwoComputers = 0;
    g_GameApp.m_fFrameDelta = kFrameTime;
    SetScreen(SCREEN_MATCH);
  }

  // One frame while the match screen is current; the goal texts shown are collected.
  bool Frame() {
    if (g_nCurrentScreen != SCREEN_MATCH) return false;
    g_pfnFrameHook(kFrameTime);
    const bool shown = g_nCurrentScreen == SCREEN_MATCH && matchworld::ElementAt(ELEMENT_GOAL_TEXT).visible;
    if (shown && !goalShown) goalTexts.push_back(Text(ELEMENT_GOAL_TEXT));
    goalShown = shown;
    return true;
  }

  std::vector<std::string> goalTexts;  // each goal text as it appears
  bool goalShown = false;
};

TEST_F(MatchSim, ComputerBeatsAnIdleSilver) {
  Open(1, 10, 11);
  int frames = 0;
  std::vector<int> silverScores, goldScores;
  while (frames < 25 * 60 * 30 && Frame()) {
    ++frames;
    if (g_nCurrentScreen == SCREEN_MATCH && (goldScores.empty() || goldScores.back() != g_nScore[1])) {
      goldScores.push_back(g_nScore[1]);
      EXPECT_EQ(Text(ELEMENT_GOLD_SCORE), std::to_string(g_nScore[1]));
    }
  }
  ASSERT_EQ(g_nCurrentScreen, SCREEN_STARTMENU) << "after " << frames << " frames";
  EXPECT_EQ(matchworld::Screens(), (std::vector<int>{SCREEN_MATCH, SCREEN_STARTMENU}));
  EXPECT_EQ(g_nScore[1], 11);
  EXPECT_LT(g_nScore[0], 11);
  ASSERT_FALSE(goalTexts.empty());
  EXPECT_EQ(goalTexts.back(), "GOLD WINS");
  // The crowd is stopped as the match ends.
  const auto& sounds = matchworld::Sounds();
  bool crowdStopped = false;
  for (const auto& s : sounds) crowdStopped |= s.kind == matchworld::SoundCall::Stop && s.slot == SOUND_CROWD;
  EXPECT_TRUE(crowdStopped);
  RecordProperty("frames", frames);
}

TEST_F(MatchSim, TwoKeyboardPlayersScoreAgainstEachOther) {
  Open(2, 1, 11);
  // frame -> key messages: GOLD steps aside and SILVER drives the puck into GOLD's goal;
  // after the face-off SILVER steps aside and GOLD drives it into SILVER's goal.
  std::multimap<int, std::pair<UINT, DWORD>> script = {
      {0, {WM_KEYDOWN, 'Z'}},       {10, {WM_KEYUP, 'Z'}},      {10, {WM_KEYDOWN, VK_UP}},
      {40, {WM_KEYUP, VK_UP}},      {200, {WM_KEYDOWN, VK_LEFT}}, {210, {WM_KEYUP, VK_LEFT}},
      {210, {WM_KEYDOWN, 'X'}},     {240, {WM_KEYUP, 'X'}}};
  for (int frame = 0; frame < 400; ++frame) {
    auto range = script.equal_range(frame);
    for (auto it = range.first; it != range.second; ++it) {
      g_dwLastParam = it->second.second;
      g_pfnMessageHook(it->second.first);
    }
    ASSERT_TRUE(Frame());
    if (frame == 150) {
      EXPECT_EQ(g_nScore[0], 1);
      EXPECT_EQ(g_nScore[1], 0);
      EXPECT_EQ(Text(ELEMENT_SILVER_SCORE), "1");
      EXPECT_EQ(Text(ELEMENT_GOLD_SCORE), "0");
    }
  }
  EXPECT_EQ(g_nScore[0], 1);
  EXPECT_EQ(g_nScore[1], 1);
  EXPECT_EQ(Text(ELEMENT_SILVER_SCORE), "1");
  EXPECT_EQ(Text(ELEMENT_GOLD_SCORE), "1");
  EXPECT_EQ(goalTexts, (std::vector<std::string>{"SCORE!", "SCORE!"}));
  EXPECT_EQ(matchworld::CountPlays(SOUND_CHEER), 1);
  EXPECT_EQ(matchworld::CountPlays(SOUND_BOO), 1);
  EXPECT_NEAR(g_fMatchTime, 400 * kFrameTime, 1e-3f);
}

}  // namespace
