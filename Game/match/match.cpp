// The match settings and state, the per-side rules derived from the settings, and the
// vector helpers.
#include "match/match.h"

#include <cmath>

// Holds the settings and state that the match code shares, with their start values.
// ApplyMatchSettings turns the number of players and the difficulty into the computer flags,
// reaction times and hit bonuses that the opponent and the puck hits read, so it has to run again
// after either setting changes.
int g_nPlayTo = 11;
int g_nNumPlayers = 1;
int g_nDifficulty = 1;
int g_nControl[2] = {CONTROL_MOUSE, CONTROL_KEYBOARD};
int g_bComputerPlayer[2] = {0, 1};
float g_fReactionTime[2] = {0.0f, 0.01f};
// GOLD's start values of 0.01 and 400 belong to no level below; ApplyMatchSettings replaces them,
// for example with 0.5 and 0 at level 1.
float g_fHitBonus[2] = {0.0f, 400.0f};
int g_nPuckHalf = 1;

float g_fMatchTime = 0.0f;
BYTE g_bViewFlipped = 0;
int g_nScore[2] = {0, 0};
int g_nGoalEvent = GOALEVENT_NONE;
float g_fGoalTimer = 0.0f;
float g_fShotClock = 0.0f;
float g_fPuckSpeed = 0.0f;
D3DXVECTOR3 g_vPuckDir;
D3DXVECTOR3 g_vPuckPrev;
D3DXVECTOR3 g_vMalletAnchor[2];
BYTE g_bMalletKey[5][2];
float g_fComputerTimer[2] = {0.0f, 0.0f};

int g_nTableObject = 10000;
int g_nMalletObject[2] = {10000, 10000};
int g_nPuckObject = 10000;
int g_nRoomObject[6] = {10000, 10000, 10000, 10000, 10000, 10000};
int g_nShadowObject[3] = {10000, 10000, 10000};
D3DXVECTOR3 g_vMalletStart[2];
D3DXVECTOR3 g_vPuckStart;

void MatchIdle() {}

void ResetMatchTime() { g_fMatchTime = 0.0f; }

void ApplyMatchSettings() {
  g_bComputerPlayer[0] = 0;
  if (g_nNumPlayers == 1) {
    // The computer steers GOLD through GOLD's keys.
    g_bComputerPlayer[1] = 1;
    g_nControl[1] = CONTROL_KEYBOARD;
  } else {
    // g_nControl[1] is not touched here, so the keyboard control set for a computer opponent stays
    // until other code changes it.
    g_bComputerPlayer[1] = 0;
  }
  g_fReactionTime[0] = 0.0f;
  g_fHitBonus[0] = 0.0f;
  if (g_bComputerPlayer[1] != 1) {
    g_fReactionTime[1] = 0.0f;
    g_fHitBonus[1] = 0.0f;
    return;
  }
  float reaction, bonus;
  // Levels 0 and 1 share the slowest row, and a value outside 0..9, negative ones included, gets
  // the hardest. Level 6 decides every 0.1 seconds and adds 50 to the puck's speed per hit.
  switch (g_nDifficulty) {
    case 0:
    case 1: reaction = 0.5f; bonus = 0.0f; break;
    case 2: reaction = 0.4f; bonus = 0.0f; break;
    case 3: reaction = 0.3f; bonus = 0.0f; break;
    case 4: reaction = 0.25f; bonus = 0.0f; break;
    case 5: reaction = 0.2f; bonus = 0.0f; break;
    case 6: reaction = 0.1f; bonus = 50.0f; break;
    case 7: reaction = 0.1f; bonus = 100.0f; break;
    case 8: reaction = 0.05f; bonus = 200.0f; break;
    case 9: reaction = 0.05f; bonus = 300.0f; break;
    default: reaction = 0.05f; bonus = 400.0f; break;
  }
  g_fReactionTime[1] = reaction;
  g_fHitBonus[1] = bonus;
}

float VectorLengthSq(const D3DXVECTOR3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

float VectorLength(const D3DXVECTOR3& v) { return std::sqrt(VectorLengthSq(v)); }

// out may be v itself, because the new vector is complete before it is assigned. For example, (3,
// 0, 4) has length 5 and becomes (0.6, 0, 0.8).
void VectorNormalize(D3DXVECTOR3& out, const D3DXVECTOR3& v) {
  const float length = VectorLength(v);
  // Two coinciding points give no direction; the caller's previous value stands.
  if (!(length > 0.0f)) return;
  const float scale = 1.0f / length;
  out = D3DXVECTOR3(v.x * scale, v.y * scale, v.z * scale);
}
