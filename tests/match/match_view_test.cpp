// A match under way drawn by the game's own libraries: the frame is read back, kept as a
// picture for a person to look at, and checked where the match's pieces stand.
#include <png.h>

#include <gtest/gtest.h>

#include "../support/png_writer.h"

#include <string>
#include <vector>

#include <d3d8_hooks.h>

#include "match_view.h"
#include "ui/elements.h"
#include "ui/screens.h"

namespace {

// Pixels of a rectangle that differ from the colour at its top-left corner.
int DifferentPixels(const std::vector<uint8_t>& rgba, UINT w, int x0, int y0, int x1, int y1) {
  auto at = [&](int x, int y) { return &rgba[(size_t{static_cast<UINT>(y)} * w + x) * 4]; };
  const uint8_t* ref = at(x0, y0);
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = at(x, y);
      count += std::abs(p[0] - ref[0]) + std::abs(p[1] - ref[1]) + std::abs(p[2] - ref[2]) > 30;
    }
  return count;
}

// One device and one loaded pool for all the tests here, as the program has them.
class MatchView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    matchview::GoToRunDirectory();
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    if (d3d_) device_ = matchview::OpenDevice(d3d_);
    if (device_) meshes_ = matchview::LoadContent();
  }
  static void TearDownTestSuite() {
    SetScreen(0);
    g_GameApp.FreeAllMeshes();
    g_GameApp.m_pDevice = nullptr;
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    kernel_hooks::ResetKernelHooks();
  }
  void SetUp() override {
    ASSERT_NE(device_, nullptr);
    ASSERT_GT(meshes_, 0);
  }

  static const CSprite& Element(int id) { return *SpriteById(id); }

  static IDirect3D8* d3d_;
  static IDirect3DDevice8* device_;
  static int meshes_;
};
IDirect3D8* MatchView::d3d_;
IDirect3DDevice8* MatchView::device_;
int MatchView::meshes_;

TEST_F(MatchView, MatchUnderWay) {
  matchview::EnterMatch(1, 10);
  for (int object : {g_nTableObject, g_nMalletObject[0], g_nMalletObject[1], g_nPuckObject, g_nShadowObject[2],
                     g_nRoomObject[5]})
    EXPECT_LT(object, MAX_SCENE_OBJECTS) << "the content holds the match's meshes";
  // Half a second of play: the computer has moved and the shot clock shows.
  for (int i = 0; i < 13; ++i) matchview::Frame();
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);
  EXPECT_NEAR(g_fMatchTime, 0.52f, 1e-3f);
  std::vector<uint8_t> rgba;
  UINT w = 0, h = 0;
  ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device_, rgba, &w, &h));
  ASSERT_EQ(w, 800u);
  ASSERT_EQ(h, 600u);
  WriteRgbaPng(std::string(MATCH_SHOT_DIR) + "/match.png", rgba, w, h);
  // The score line, the shot clock and the logo carry drawn texts and pictures.
  EXPECT_GT(DifferentPixels(rgba, w, 240, 8, 530, 28), 50) << "scores";
  EXPECT_GT(DifferentPixels(rgba, w, 268, 30, 500, 50), 50) << "shot clock";
  EXPECT_GT(DifferentPixels(rgba, w, 668, 5, 778, 65), 200) << "logo";
  // The table fills the middle of the view.
  EXPECT_GT(DifferentPixels(rgba, w, 150, 250, 650, 550), 5000) << "table";
}

// A match goes on with every technique the game never switches on switched on by the
// test switch: the pieces move, their volumes and flat shadows are drawn, and the picture
// differs from the match's own.
TEST_F(MatchView, MatchRunsWithEveryTechniqueOn) {
  if (!g_GameApp.m_pShadowBuffer) g_GameApp.InitOnce();
  g_GameApp.m_bStencilAvailable = 1;
  matchview::EnterMatch(1, 10);
  const TableObjects objects = matchview::TableObjectsOfTheMatch();
  for (int i = 0; i < 5; ++i) matchview::Frame();
  std::vector<uint8_t> plain, rgba;
  UINT w = 0, h = 0;
  ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device_, plain, &w, &h));
  const UINT plainCalls = g_GameApp.m_nDrawCalls;
  SetTableSceneTechniques(true, objects);
  const D3DXVECTOR3 gold = g_GameApp.m_aObjects[g_nMalletObject[1]].m_vPosition;
  for (int i = 0; i < 50; ++i) matchview::Frame();
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);
  EXPECT_NE(g_GameApp.m_aObjects[g_nMalletObject[1]].m_vPosition, gold) << "the computer still plays";
  EXPECT_EQ(g_bShadowVolumeDrawn, 1);
  EXPECT_NE(g_GameApp.m_aObjects[g_nPuckObject].m_pPlanarShadowVB, nullptr);
  EXPECT_GE(g_GameApp.m_nDrawCalls, plainCalls + 4);  // the halo twice, three flat shadows
  ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device_, rgba, &w, &h));
  WriteRgbaPng(std::string(MATCH_SHOT_DIR) + "/match_every_technique.png", rgba, w, h);
  EXPECT_NE(rgba, plain);
  SetTableSceneTechniques(false, objects);
  SetScreen(0);
}

TEST_F(MatchView, ComputerBeatsAnIdleSilver) {
  // The whole match through the game class's per-frame update at 25 frames per second;
  // the drawing is left out so that the many minutes of play run in a moment.
  matchview::EnterMatch(1, 10);
  std::vector<std::string> goalTexts;
  bool shown = false;
  int frames = 0;
  while (g_nCurrentScreen == SCREEN_MATCH && frames < 25 * 60 * 60) {
    g_GameApp.m_fFrameDelta = 0.04f;
    g_GameApp.Update();
    ++frames;
    if (g_nCurrentScreen != SCREEN_MATCH) break;
    const bool now = Element(ELEMENT_GOAL_TEXT).m_bVisible;
    if (now && !shown) {
      goalTexts.push_back(Element(ELEMENT_GOAL_TEXT).m_szText);
      EXPECT_EQ(std::string(Element(ELEMENT_GOLD_SCORE).m_szText), std::to_string(g_nScore[1]));
      EXPECT_EQ(std::string(Element(ELEMENT_SILVER_SCORE).m_szText), std::to_string(g_nScore[0]));
    }
    shown = now;
  }
  EXPECT_EQ(g_nCurrentScreen, SCREEN_STARTMENU) << frames << " frames";
  EXPECT_EQ(g_nScore[1], 11);
  ASSERT_FALSE(goalTexts.empty());
  EXPECT_EQ(goalTexts.back(), "GOLD WINS");
  EXPECT_EQ(goalTexts.size(), static_cast<size_t>(g_nScore[0] + g_nScore[1]));
}

TEST_F(MatchView, TwoKeyboardPlayersScore) {
  matchview::EnterMatch(2, 1);
  // GOLD steps aside and SILVER drives the puck into GOLD's goal; after the face-off SILVER
  // steps aside and GOLD drives it into SILVER's goal. Keys reach the screen's hook as the
  // window's key messages do.
  const struct {
    int frame;
    UINT message;
    DWORD key;
  } script[] = {{0, WM_KEYDOWN, 'Z'},       {10, WM_KEYUP, 'Z'},      {10, WM_KEYDOWN, VK_UP},
                {40, WM_KEYUP, VK_UP},      {200, WM_KEYDOWN, VK_LEFT}, {210, WM_KEYUP, VK_LEFT},
                {210, WM_KEYDOWN, 'X'},     {240, WM_KEYUP, 'X'}};
  for (int frame = 0; frame < 400; ++frame) {
    for (const auto& step : script)
      if (step.frame == frame) SendScreenMessageParam(step.message, step.key);
    matchview::Frame();
    if (frame == 150) {
      EXPECT_STREQ(Element(ELEMENT_SILVER_SCORE).m_szText, "1");
    }
  }
  EXPECT_EQ(g_nScore[0], 1);
  EXPECT_EQ(g_nScore[1], 1);
  EXPECT_STREQ(Element(ELEMENT_SILVER_SCORE).m_szText, "1");
  EXPECT_STREQ(Element(ELEMENT_GOLD_SCORE).m_szText, "1");
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);
}

}  // namespace
