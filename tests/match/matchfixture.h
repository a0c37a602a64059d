// A match on the table with the stand-in world: both sides on the keyboard unless a test
// says otherwise, the scene built, the first face-off made, 25 frames per second.
#pragma once

#include <gtest/gtest.h>

#include "app/gameapp.h"
#include "match/match.h"
#include "match/matchcalls.h"
#include "matchworld.h"
#include "multi.h"

class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override { StartMatch(2); }

  // Settings as the details screen leaves them, then the scene as the match builds it.
  void StartMatch(int players, int difficulty = 1, int playTo = 11) {
    matchworld::Reset();
    g_nNumPlayers = players;
    g_nDifficulty = difficulty;
    g_nPlayTo = playTo;
    g_nControl[0] = CONTROL_KEYBOARD;
    g_nControl[1] = CONTROL_KEYBOARD;
    g_bTwoComputers = 0;
    g_bBackFromMatch = 0;
    g_nPuckHalf = 1;
    g_fComputerTimer[0] = g_fComputerTimer[1] = 0.0f;
    g_GameApp.m_fFrameDelta = kFrame;
    ApplyMatchSettings();
    LoadMatchScene();
    matchworld::ClearSounds();
  }

  static CSceneObject& Puck() { return g_GameApp.m_aObjects[g_nPuckObject]; }
  static CSceneObject& Mallet(int side) { return g_GameApp.m_aObjects[g_nMalletObject[side]]; }
  static void PlacePuck(float x, float z, float speed = 0.0f, D3DXVECTOR3 dir = D3DXVECTOR3(0, 0, 0)) {
    Puck().m_vPosition = D3DXVECTOR3(x, 7.0f, z);
    g_fPuckSpeed = speed;
    g_vPuckDir = dir;
  }
  static void PlaceMallet(int side, float x, float z) { Mallet(side).m_vPosition = D3DXVECTOR3(x, 7.0f, z); }
  static void Key(UINT message, DWORD key) {
    g_dwLastParam = key;
    MatchMessage(message);
  }
  static void Frames(int count) {
    for (int i = 0; i < count; ++i) MatchFrame(kFrame);
  }
  static const std::string& Text(int id) { return matchworld::ElementAt(id).text; }

  static constexpr float kFrame = 0.04f;
};
