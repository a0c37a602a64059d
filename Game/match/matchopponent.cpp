// The computer opponent: it steers its mallet only through its side's four keys, pressed
// and released as a person would, one decision per reaction time.
#include "match/matchinternal.h"

namespace {

// GOLD's keys: Z toward x-, C toward x+, S toward z+ (its own end), X toward z- (centre).
void Press(int key) { ComputerPressKey(key, 1); }
void Release(int key) { ComputerReleaseKey(key, 1); }

// The mallet stops in z inside its waiting band and in x once it is in line with half
// the puck's x.
bool InWaitingBand(float mz) { return mz >= 70.0f && mz <= 110.0f; }

void Decide(float px, float pz, float mx, float mz, float v) {
  if (pz >= 0.0f && px > 61.0f && pz >= 110.0f) {  // right rear corner
    if (v > 0.0f) {
      Press('Z'); Release('C'); Press('X'); Release('S');
    } else {
      Release('Z'); Press('C'); Release('X'); Press('S');
    }
    return;
  }
  if (pz >= 0.0f && px < -61.0f && pz >= 110.0f) {  // left rear corner
    if (v > 0.0f) {
      Release('Z'); Press('C'); Press('X'); Release('S');
    } else {
      Press('Z'); Release('C'); Release('X'); Press('S');
    }
    return;
  }
  if (pz >= 0.0f && pz + 7.5f >= mz) {  // not in front of the mallet: retreat
    Release('X'); Press('S'); Release('C'); Release('Z');
    return;
  }
  if (pz >= 0.0f) {  // in front of the mallet: attack
    if (px - mx <= 15.0f && mx - px <= 15.0f) {
      Release('Z'); Release('C'); Release('S'); Press('X');
    } else if (px <= mx) {
      Release('C'); Press('Z');
    } else {
      Release('Z'); Press('C');
    }
    return;
  }
  // The puck is in SILVER's half: wait in the band, in line with the puck.
  if (mz > 110.0f) {
    Release('S'); Press('X');
  } else if (mz < 70.0f) {
    Release('X'); Press('S');
  }
  const float low = 0.5f * px - 7.5f, high = 0.5f * px + 7.5f;
  if (mx < low) {
    Release('Z'); Press('C');
  } else if (mx > high) {
    Release('C'); Press('Z');
  }
}

}  // namespace

void ComputerPressKey(int key, int bForced) {
  const int byte = key == 'S' ? 0 : key == 'X' ? 1 : key == 'Z' ? 2 : key == 'C' ? 3 : -1;
  if (byte >= 0 && g_bMalletKey[byte][1]) return;
  PressMalletKey(key, bForced);
}

void ComputerReleaseKey(int key, int bForced) {
  const int byte = key == 'S' ? 0 : key == 'X' ? 1 : key == 'Z' ? 2 : key == 'C' ? 3 : -1;
  if (byte >= 0 && !g_bMalletKey[byte][1]) return;
  ReleaseMalletKey(key, bForced);
}

void UpdateComputerPlayer() {
  const CSceneObject* puck = MatchObject(g_nPuckObject);
  for (int side = 0; side < 2; ++side) {
    if (g_bComputerPlayer[side] != 1) continue;
    const CSceneObject* mallet = MatchObject(g_nMalletObject[side]);
    if (!puck || !mallet) continue;
    const float px = puck->m_vPosition.x, pz = puck->m_vPosition.z;
    const float mx = mallet->m_vPosition.x, mz = mallet->m_vPosition.z;
    if (pz < 0.0f) {
      if (InWaitingBand(mz)) {
        Release('S'); Release('X');
      }
      if (mx >= 0.5f * px - 7.5f && mx <= 0.5f * px + 7.5f) {
        Release('Z'); Release('C');
      }
    }
    g_fComputerTimer[side] += MatchFrameDelta();
    if (g_fComputerTimer[side] < g_fReactionTime[side]) continue;
    g_fComputerTimer[side] = 0.0f;
    Decide(px, pz, mx, mz, g_fPuckSpeed);
  }
}
