// The rules around the physics: the order of one match step, goals and the score texts,
// the shot clock, the pause after a goal, the face-off and the end of the match, and the
// blob shadows under the moving pieces.
#include <cstdio>

#include "match/matchcalls.h"
#include "match/matchinternal.h"
#include "multi.h"

namespace {

constexpr float kGoalPause = 5.0f;      // plus the same again when the goal wins the match
constexpr float kShotClockLimit = 10.0f;
constexpr float kGoalSpeed = 180.0f;    // least speed of a puck that has scored

// Set by the face-off that ends the match: the screen has been switched and the match's
// scene-object records given back, so the step that ran it stops there.
bool s_bMatchEnded = false;

void SetNumberText(int id, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  SpriteSetText(id, text);
}

void PlaceShadow(int owner, int shadow, int bForce) {
  const CSceneObject* from = MatchObject(owner);
  CSceneObject* to = MatchObject(shadow);
  if (!from || !to) return;
  if (!bForce && from->m_bWorldValid) return;
  MoveMatchObject(to, D3DXVECTOR3(from->m_vPosition.x + 2.5f, 6.0f, from->m_vPosition.z - 2.5f));
}

}  // namespace

void StepMatch(float dt) {
  s_bMatchEnded = false;
  if (g_nGoalEvent != GOALEVENT_NONE) {
    g_fGoalTimer -= dt;
    if (g_fGoalTimer <= 0.0f) FaceOff();
    if (s_bMatchEnded) return;
  } else {
    UpdateComputerPlayer();
    MoveMallets();
    UpdateShotClock();
  }
  MovePuck();
  PlaceBlobShadows(0);
}

void ScoreGoal(int side) {
  CSceneObject* puck = MatchObject(g_nPuckObject);
  if (puck) {
    const D3DXVECTOR3 goal(0.0f, 7.0f, side == 0 ? 123.0f : -123.0f);
    VectorNormalize(g_vPuckDir, goal - puck->m_vPosition);  // on the goal point: unchanged
  }
  if (g_nGoalEvent >= 1) return;  // a goal is pending: the puck is only steered
  g_nScore[side] += 1;
  g_nGoalEvent = side + 1;
  g_fGoalTimer = kGoalPause;
  SetNumberText(ELEMENT_SILVER_SCORE, g_nScore[0]);
  SetNumberText(ELEMENT_GOLD_SCORE, g_nScore[1]);
  const char* text;
  if (g_nScore[0] >= g_nPlayTo || g_nScore[1] >= g_nPlayTo) {
    text = g_nScore[0] >= g_nPlayTo ? "SILVER WINS" : "GOLD WINS";
    g_fGoalTimer += kGoalPause;
    PlaySoundSlot(SOUND_HORNLONG, false);
  } else {
    text = g_fShotClock < kShotClockLimit ? "SCORE!" : "SHOT CLOCK PENALTY!";
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s", text);
  SpriteSetText(ELEMENT_GOAL_TEXT, buffer);
  SpriteCentreOnX(ELEMENT_GOAL_TEXT, 400.0f);
  SpriteShowStatic(ELEMENT_GOAL_TEXT);
  if (g_fPuckSpeed < kGoalSpeed) g_fPuckSpeed = kGoalSpeed;
  if (g_fShotClock >= kShotClockLimit) g_fPuckSpeed = 0.0f;  // a penalty stops the puck
  for (int s = 0; s < 2; ++s) {
    if (g_bComputerPlayer[s] != 1) continue;
    ComputerReleaseKey('X', 1);
    ComputerReleaseKey('S', 1);
    ComputerReleaseKey('C', 1);
    ComputerReleaseKey('Z', 1);
  }
  PlaySoundSlot(SOUND_GOAL, true);
  PlaySoundSlot(side == 0 ? SOUND_CHEER : SOUND_BOO, false);
}

void UpdateShotClock() {
  const CSceneObject* puck = MatchObject(g_nPuckObject);
  if (!puck) return;
  if (puck->m_vPosition.z >= 0.0f) {
    if (g_nPuckHalf == 0) {
      g_fShotClock = 0.0f;
      g_nPuckHalf = 1;
    }
  } else if (g_nPuckHalf == 1) {
    g_fShotClock = 0.0f;
    g_nPuckHalf = 0;
  }
  g_fShotClock += MatchFrameDelta();
  if (g_fShotClock >= kShotClockLimit) {
    g_fShotClock = kShotClockLimit;
    ScoreGoal(g_nPuckHalf == 1 ? 0 : 1);  // the side attacking this half scores
  }
  char text[32];
  std::snprintf(text, sizeof text, "SHOT CLOCK: %.2f", g_fShotClock);
  SpriteSetText(ELEMENT_SHOT_CLOCK, text);
  SpriteShowStatic(ELEMENT_SHOT_CLOCK);
}

void FaceOff() {
  for (int side = 0; side < 2; ++side) {
    g_vMalletAnchor[side] = g_vMalletStart[side];
    if (CSceneObject* mallet = MatchObject(g_nMalletObject[side])) MoveMatchObject(mallet, g_vMalletStart[side]);
  }
  if (g_bComputerPlayer[1] == 1) {
    // The computer's mallet stands a little off the centre line; its anchor does not.
    if (CSceneObject* mallet = MatchObject(g_nMalletObject[1]))
      mallet->m_vPosition.x += static_cast<float>(RandomBelow(7) - 3);
  }
  g_vPuckDir = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  g_fPuckSpeed = 0.0f;
  if (CSceneObject* puck = MatchObject(g_nPuckObject)) MoveMatchObject(puck, g_vPuckStart);
  g_fGoalTimer = 0.0f;
  g_nGoalEvent = GOALEVENT_NONE;
  SpriteHide(ELEMENT_GOAL_TEXT);
  g_fShotClock = 0.0f;
  if (g_nScore[0] >= g_nPlayTo || g_nScore[1] >= g_nPlayTo) {
    StopSoundSlot(SOUND_CROWD);
    if (g_bTwoComputers) {
      g_bBackFromMatch = 1;
      SetScreen(SCREEN_NETMATCHDETAILS);
    } else {
      SetScreen(SCREEN_STARTMENU);
    }
    s_bMatchEnded = true;
  }
  const bool bEnded = g_nScore[0] >= g_nPlayTo || g_nScore[1] >= g_nPlayTo;
  if (g_bSessionActive && g_bIsHost) {
    SendMatchMessage(MATCH_MSGID_PUCK);
    SendMatchMessage(MATCH_MSGID_POSITIONS);
    SendMatchMessage(MATCH_MSGID_SCORE);
  }
  // Each side tells the other where its own mallet starts the point.
  if (g_bSessionActive && !bEnded) SendMatchMessage(g_bIsHost ? MATCH_REQ_MALLET0POS : MATCH_REQ_MALLET1POS);
  PlaySoundSlot(SOUND_HORN, false);
}

void PlaceBlobShadows(int bForce) {
  PlaceShadow(g_nMalletObject[0], g_nShadowObject[0], bForce);
  PlaceShadow(g_nMalletObject[1], g_nShadowObject[1], bForce);
  PlaceShadow(g_nPuckObject, g_nShadowObject[2], bForce);
}
