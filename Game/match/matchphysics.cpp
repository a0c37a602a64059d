// The mallets (keys, mouse, clamps, contact and back-off) and the puck (friction, goals,
// walls, mallet hits).
#include "match/matchcalls.h"
#include "match/matchinternal.h"
#include "multi.h"

namespace {

// Turns held keys or the mouse position into mallet positions, then moves the puck and settles its
// contacts. MoveMallets and MovePuck both test for overlap, push the piece that moved back out
// along the line between the two, and let MalletHitsPuck set the puck's new direction and speed.
// They share g_vPuckDir, g_fPuckSpeed and the mallet anchors, while g_vPuckPrev carries the start
// of the puck's step to PuckHitsWall. StepMatch runs the mallets before the puck, and while a goal
// is pending it runs the puck alone.
constexpr float kPuckLimitX = 62.0f;
constexpr float kPuckLimitZ = 118.0f;
constexpr float kGoalMouth = 19.0f;
constexpr float kMalletLimitX = 57.0f;
constexpr float kMalletCentreLimit = 12.5f;
constexpr float kContactDistance = 20.0f;
// Slightly more than kContactDistance, so two pieces that were just pushed apart no longer count
// as touching.
constexpr float kSeparation = 20.1f;
constexpr float kKeyboardSpeed = 180.0f;
constexpr float kFriction = 10.0f;
constexpr float kRestSpeed = 1.0f;
constexpr float kSpeedCap = 720.0f;
constexpr float kWallDamping = 0.87f;

// The key byte of a mallet key and the side it belongs to; -1 for other codes.
int KeyByte(int key, int* side) {
  *side = (key >= VK_LEFT && key <= VK_DOWN) ? 0 : 1;
  // The side is 0 for the four arrows and 1 for every other code, so callers can index with it
  // even when the result is -1.
  switch (key) {
    case VK_UP: case 'S': return 0;    // forward, z+
    case VK_DOWN: case 'X': return 1;  // back, z-
    case VK_LEFT: case 'Z': return 2;  // left, x-
    case VK_RIGHT: case 'C': return 3; // right, x+
    default: return -1;
  }
}

// Restarts the run-up: MalletHitsPuck adds speed for the distance between the mallet and this
// point.
void AnchorAtMallet(int side) {
  if (const CSceneObject* mallet = MatchObject(g_nMalletObject[side])) g_vMalletAnchor[side] = mallet->m_vPosition;
}

// The host steers side 0 and its peer side 1; callers ask this only while a session is active.
bool IsLocalSide(int side) { return side == (g_bIsHost ? 0 : 1); }

// Where a mouse-steered mallet goes for the mouse position in the 800 x 600 space.
void MouseTarget(int side, D3DXVECTOR3& position) {
  // x runs from -62 to 62 across the screen, and z covers the side's own half. For side 0 the
  // mouse at (200, 150) gives x = -31 and z = -29.5; with the view flipped it gives 31 and -88.5.
  float x = static_cast<float>(g_nMouseX) / 800.0f * 124.0f - 62.0f;
  const float down = static_cast<float>(g_nMouseY) / 600.0f;
  float z = side == 0 ? down * -118.0f : 118.0f - down * 118.0f;
  if (g_bViewFlipped) {
    x = -x;
    z = side == 0 ? -118.0f - z : 118.0f - z;
  }
  position.x = x;
  position.z = z;
}

void KeyboardStep(int side, D3DXVECTOR3& position) {
  const float step = kKeyboardSpeed * MatchFrameDelta();
  const BYTE* keys[4] = {&g_bMalletKey[0][side], &g_bMalletKey[1][side], &g_bMalletKey[2][side],
                         &g_bMalletKey[3][side]};
  // The flipped view mirrors the keys of a side a person steers, who sees the table from
  // the other end; the computer presses its keys in table directions and is never mirrored.
  if (!g_bViewFlipped || g_bComputerPlayer[side] == 1) {
    if (*keys[2]) position.x -= step;
    if (*keys[3]) position.x += step;
    if (*keys[0]) position.z += step;
    if (*keys[1]) position.z -= step;
  } else {
    if (*keys[3]) position.x -= step;
    if (*keys[2]) position.x += step;
    if (*keys[1]) position.z += step;
    if (*keys[0]) position.z -= step;
  }
}

void ClampMallet(int side, D3DXVECTOR3& position) {
  if (side == 0) {
    // Side 0 is held to z -118..-12.5 and side 1 to the mirror image, so a mouse target on the
    // centre line is pulled back to 12.5 units from it.
    if (position.z >= -kMalletCentreLimit) position.z = -kMalletCentreLimit;
    if (position.z < -kPuckLimitZ) position.z = -kPuckLimitZ;
  } else {
    if (position.z <= kMalletCentreLimit) position.z = kMalletCentreLimit;
    if (position.z > kPuckLimitZ) position.z = kPuckLimitZ;
  }
  if (position.x > kMalletLimitX) position.x = kMalletLimitX;
  if (position.x < -kMalletLimitX) position.x = -kMalletLimitX;
}

// The unit direction from one point to another; when they coincide, the fallback.
D3DXVECTOR3 DirectionOr(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& fallback) {
  // The fallback goes in first because VectorNormalize leaves its output alone when the two points
  // coincide.
  D3DXVECTOR3 direction = fallback;
  VectorNormalize(direction, to - from);
  return direction;
}

}  // namespace

int AnyMalletKeyDown(int side) {
  for (int key = 0; key < 4; ++key)
    if (g_bMalletKey[key][side]) return 1;
  return 0;
}

void PressMalletKey(int key, int bForced) {
  int side;
  const int byte = KeyByte(key, &side);
  if (g_bComputerPlayer[side] == 1 && !bForced) return;  // people cannot steer the computer
  if (byte < 0) return;
  // The anchor moves only when the key was up. A repeated press of a held key must not reset it,
  // or the run-up distance would be lost.
  if (!g_bMalletKey[byte][side]) AnchorAtMallet(side);
  g_bMalletKey[byte][side] = 1;
  g_bMalletKey[4][side] = 1;
}

void ReleaseMalletKey(int key, int bForced) {
  int side;
  const int byte = KeyByte(key, &side);
  if (g_bComputerPlayer[side] == 1 && !bForced) return;
  if (byte < 0) return;
  g_bMalletKey[byte][side] = 0;
  // Byte 4 is worked out again from the other four, since another key of this side may still be
  // held.
  g_bMalletKey[4][side] = static_cast<BYTE>(AnyMalletKeyDown(side));
  AnchorAtMallet(side);  // also when the key was not held
}

void MoveMallets() {
  CSceneObject* puck = MatchObject(g_nPuckObject);
  for (int side = 0; side < 2; ++side) {
    if (g_bSessionActive && !IsLocalSide(side)) continue;
    CSceneObject* mallet = MatchObject(g_nMalletObject[side]);
    if (!mallet) continue;
    const D3DXVECTOR3 old = mallet->m_vPosition;
    D3DXVECTOR3 position = old;
    if (g_nControl[side] == CONTROL_MOUSE) {
      MouseTarget(side, position);
    } else {
      // With no key held the mallet stays put and is not tested here; a puck running into it is
      // handled in MovePuck.
      if (!g_bMalletKey[4][side]) continue;
      KeyboardStep(side, position);
    }
    ClampMallet(side, position);
    MoveMatchObject(mallet, position);
    if (puck && MalletTouchesPuck(g_nMalletObject[side], g_nPuckObject)) {
      // Back out along the line from the puck to where the mallet was; a mallet that was
      // exactly on the puck backs toward its own end.
      const D3DXVECTOR3 away = DirectionOr(puck->m_vPosition, old, D3DXVECTOR3(0, 0, side == 0 ? -1.0f : 1.0f));
      // The mallet gives way here, not the puck. With the puck at z = -40, a mallet that went from
      // -70 to -55 is set to -60.1. MalletHitsPuck has to follow, as it reads the corrected
      // position.
      MoveMatchObject(mallet, puck->m_vPosition + away * kSeparation);
      MalletHitsPuck(side);
    }
    if (g_bSessionActive && (mallet->m_vPosition.x != old.x || mallet->m_vPosition.z != old.z))
      SendMatchMessage(g_bIsHost ? MATCH_REQ_MALLET0POS : MATCH_REQ_MALLET1POS);
  }
}

int MalletTouchesPuck(int objectA, int objectB) {
  const CSceneObject* a = MatchObject(objectA);
  const CSceneObject* b = MatchObject(objectB);
  if (!a || !b) return 0;
  // The distance is between centres, height included, and exactly 20 counts as contact.
  return VectorLength(a->m_vPosition - b->m_vPosition) <= kContactDistance ? 1 : 0;
}

void MovePuck() {
  CSceneObject* puck = MatchObject(g_nPuckObject);
  if (!puck) return;
  const D3DXVECTOR3 old = puck->m_vPosition;
  // Stored before any return, so PuckHitsWall measures the movement of the current step.
  g_vPuckPrev = old;
  if (g_fPuckSpeed < kRestSpeed) {
    g_fPuckSpeed = 0.0f;
    return;
  }
  const float dt = MatchFrameDelta();
  g_fPuckSpeed -= kFriction * dt;
  MoveMatchObject(puck, old + g_vPuckDir * (g_fPuckSpeed * dt));
  // p refers to the puck's own position, so the clamps below change the object directly;
  // MoveMatchObject has already marked its matrix stale.
  D3DXVECTOR3& p = puck->m_vPosition;
  if (p.z > kPuckLimitZ) {
    // The puck is left beyond the line. On later steps it comes through here again, and ScoreGoal
    // then only steers it while the goal is pending.
    if (p.x >= -kGoalMouth && p.x <= kGoalMouth) {
      ScoreGoal(0);  // the puck stays inside the goal
      return;
    }
    // The bounce comes before the clamp because PuckHitsWall takes the direction of travel from
    // the position past the wall; clamping first would bend it.
    PuckHitsWall(0);
    p.z = kPuckLimitZ;
  }
  if (p.z < -kPuckLimitZ) {
    if (p.x >= -kGoalMouth && p.x <= kGoalMouth) {
      ScoreGoal(1);
      return;
    }
    PuckHitsWall(1);
    p.z = -kPuckLimitZ;
  }
  // Tested separately from the ends, so a puck in a corner can hit both walls in one step and be
  // slowed twice, from 100 to about 75.7.
  if (p.x > kPuckLimitX) {
    PuckHitsWall(3);
    p.x = kPuckLimitX;
  } else if (p.x < -kPuckLimitX) {
    PuckHitsWall(2);
    p.x = -kPuckLimitX;
  }
  for (int side = 0; side < 2; ++side) {
    const CSceneObject* mallet = MatchObject(g_nMalletObject[side]);
    if (!mallet || !MalletTouchesPuck(g_nMalletObject[side], g_nPuckObject)) continue;
    // A puck that was exactly on the mallet leaves along its own direction, or else away
    // from the mallet's end.
    D3DXVECTOR3 fallback(0, 0, side == 0 ? 1.0f : -1.0f);
    if (VectorLengthSq(g_vPuckDir) > 0.0f) fallback = g_vPuckDir;
    const D3DXVECTOR3 away = DirectionOr(mallet->m_vPosition, old, fallback);
    // Here the puck gives way and the mallet stays, the reverse of MoveMallets.
    MoveMatchObject(puck, mallet->m_vPosition + away * kSeparation);
    MalletHitsPuck(side);
  }
}

void MalletHitsPuck(int side) {
  const CSceneObject* puck = MatchObject(g_nPuckObject);
  const CSceneObject* mallet = MatchObject(g_nMalletObject[side]);
  if (!puck || !mallet) return;
  VectorNormalize(g_vPuckDir, puck->m_vPosition - mallet->m_vPosition);
  // Half the speed is kept, but at least 10. A puck at 100 hit by a mallet 30 units from its
  // anchor gets 50 + 3.6 * 30 = 158, plus the side's bonus, and the cap comes last.
  if (g_fPuckSpeed < 20.0f)
    g_fPuckSpeed = 10.0f;
  else
    g_fPuckSpeed *= 0.5f;
  const D3DXVECTOR3& anchor = g_vMalletAnchor[side];
  const D3DXVECTOR3& at = mallet->m_vPosition;
  g_fPuckSpeed += 3.6f * PointDistance(anchor.x, anchor.y, anchor.z, at.x, at.y, at.z);
  g_fPuckSpeed += g_fHitBonus[side];
  if (g_fPuckSpeed > kSpeedCap) g_fPuckSpeed = kSpeedCap;
  if (g_bSessionActive) SendMatchMessage(MATCH_MSGID_PUCK);
  PlaySoundSlot(side == 0 ? SOUND_MALLET : SOUND_MALLET2, false);
  if (g_bSessionActive && IsLocalSide(side)) SendMatchMessage(MATCH_MSGID_HIT);
}

void PuckHitsWall(int wall) {
  const CSceneObject* puck = MatchObject(g_nPuckObject);
  if (!puck) return;
  const D3DXVECTOR3& p = puck->m_vPosition;
  // Uses the path actually travelled in this step; g_vPuckDir serves only when the puck has not
  // moved.
  const D3DXVECTOR3 moved = DirectionOr(g_vPuckPrev, p, g_vPuckDir);
  // The mirror image of the movement at the wall, as a rotation of the wall's axis.
  D3DXVECTOR3 axis;
  // The angle between two vectors has no sign, so the axis is picked by the direction of travel
  // along the wall, which lets one sense of rotation serve both cases. At GOLD's end, a movement
  // of (0.6, 0, 0.8) is 36.9 degrees from (0, 0, 1); turning that axis by 143.1 degrees gives
  // (0.6, 0, -0.8).
  if (wall <= 1)
    axis = p.x > g_vPuckPrev.x ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 0, -1);
  else
    axis = p.z > g_vPuckPrev.z ? D3DXVECTOR3(-1, 0, 0) : D3DXVECTOR3(1, 0, 0);
  const float angle = AngleBetweenVectors(moved, axis);
  D3DXMATRIX turn;
  BuildRotationY(turn, D3DX_PI - angle);
  const D3DXVECTOR3 turned(axis.x * turn._11 + axis.y * turn._21 + axis.z * turn._31,
                           axis.x * turn._12 + axis.y * turn._22 + axis.z * turn._32,
                           axis.x * turn._13 + axis.y * turn._23 + axis.z * turn._33);
  VectorNormalize(g_vPuckDir, turned);
  g_fPuckSpeed *= kWallDamping;
  PlaySoundSlot(SOUND_SIDE, true);
}
