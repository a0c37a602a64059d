// The rules of the match, stepped at 25 frames per second: the puck's motion, goals and
// walls, mallet hits, mallet steering, the shot clock, goals and face-offs, the computer.
#include <cmath>

#include "matchfixture.h"

namespace {

using matchworld::SoundCall;

// One call of MovePuck: the puck's state before it, and the position, speed, direction, goal event
// and number of wall sounds expected after it.
struct PuckCase {
  const char* name;
  D3DXVECTOR3 start;
  float speed;
  D3DXVECTOR3 dir;  // normalised by the test
  D3DXVECTOR3 end;
  float endSpeed;
  D3DXVECTOR3 endDir;  // normalised by the test; (0, 0, 0) = unchanged
  int goalEvent;
  int wallSounds;
};

// A zero vector comes back as it is, which avoids a division by zero.
D3DXVECTOR3 Unit(D3DXVECTOR3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0 ? v / length : v;
}

// Speed 100 at 25 frames per second moves 99.6 x 0.04 = 3.984 in the step.
constexpr float kStep = 99.6f * 0.04f;
// The share of each axis when the step runs at 45 degrees: 3.984 / 1.4142 is about 2.817.
const float kDiag = kStep / std::sqrt(2.0f);

// Friction comes off before the puck moves: speed 1.0 drops by 0.4 to 0.6, and 0.6 x 0.04 gives
// the 0.024 in x. A bounce clamps the puck to the line (x = 62, z = 118) and keeps 0.87 of the
// speed, so 99.6 becomes 86.652 after one wall and about 75.39 after two. A goal lets the puck run
// past 118 and lifts a slower speed to 180.
const PuckCase kPuckCases[] = {
    {"below speed 1 the puck stops", {10, 7, 10}, 0.99f, {1, 0, 0}, {10, 7, 10}, 0.0f, {}, 0, 0},
    {"at speed 1 it loses 10 x dt and moves", {10, 7, 10}, 1.0f, {1, 0, 0}, {10.024f, 7, 10}, 0.6f, {}, 0, 0},
    {"friction", {0, 7, 30}, 100.0f, {0, 0, -1}, {0, 7, 30 - kStep}, 99.6f, {}, 0, 0},
    {"x = 19 beyond GOLD's end scores for SILVER", {19, 7, 116}, 100.0f, {0, 0, 1}, {19, 7, 116 + kStep}, 180.0f,
     {}, GOALEVENT_SILVER, 0},
    {"x = 19.01 bounces off GOLD's end", {19.01f, 7, 116}, 100.0f, {0, 0, 1}, {19.01f, 7, 118}, 99.6f * 0.87f,
     {0, 0, -1}, 0, 1},
    {"x = -19 beyond SILVER's end scores for GOLD", {-19, 7, -116}, 100.0f, {0, 0, -1}, {-19, 7, -116 - kStep},
     180.0f, {}, GOALEVENT_GOLD, 0},
    {"side wall mirrors x", {60, 7, 50}, 100.0f, {1, 0, 1}, {62, 7, 50 + kDiag}, 99.6f * 0.87f, {-1, 0, 1}, 0, 1},
    // End line and side line in one step: the second bounce mirrors the movement that is
    // left after the first clamp (x grew by kDiag, z only up to the line).
    {"double bounce", {61, 7, 117}, 100.0f, {1, 0, 1}, {62, 7, 118}, 99.6f * 0.87f * 0.87f, {-kDiag, 0, 1}, 0, 2},
};

class PuckMotion : public MatchTest, public ::testing::WithParamInterface<PuckCase> {};

TEST_P(PuckMotion, OneStep) {
  const PuckCase& c = GetParam();
  // Both mallets are parked more than 31 from every start position in the table, beyond the
  // contact distance of 20, so that only walls and goals can act on the puck.
  PlaceMallet(0, -50, -110);
  PlaceMallet(1, -50, 110);
  PlacePuck(c.start.x, c.start.z, c.speed, Unit(c.dir));
  // Kept because an all-zero endDir means that the step must leave the direction alone.
  const D3DXVECTOR3 before = g_vPuckDir;
  MovePuck();
  EXPECT_NEAR(Puck().m_vPosition.x, c.end.x, 1e-3f);
  EXPECT_NEAR(Puck().m_vPosition.z, c.end.z, 1e-3f);
  EXPECT_NEAR(g_fPuckSpeed, c.endSpeed, 1e-3f);
  const D3DXVECTOR3 dir = c.endDir == D3DXVECTOR3(0, 0, 0) ? before : Unit(c.endDir);
  // The table gives no direction for a goal, so those cases check only position, speed, event and
  // sounds.
  if (c.goalEvent == 0) {
    EXPECT_NEAR(g_vPuckDir.x, dir.x, 1e-4f);
    EXPECT_NEAR(g_vPuckDir.z, dir.z, 1e-4f);
  }
  EXPECT_EQ(g_nGoalEvent, c.goalEvent);
  EXPECT_EQ(matchworld::CountPlays(SOUND_SIDE), c.wallSounds);
}

INSTANTIATE_TEST_SUITE_P(Table, PuckMotion, ::testing::ValuesIn(kPuckCases),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so "below speed 1 the puck stops" becomes
                           // "below_speed_1_the_puck_stops". Two cases must not end up with the
                           // same name.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(MatchTest, HeadOnBounceStaysFinite) {
  // Straight along z the cosine of the bounce angle sits on 1, where acos has no room for
  // rounding: the puck must come straight back, not leave with an undefined direction.
  for (float speed : {100.0f, 250.0f, 719.0f}) {
    // x = 30 is outside the goal mouth, which ends at 19, and even the slowest speed covers 3.98
    // from z = 117, so each round reaches the wall at 118.
    PlacePuck(30, 117, speed, D3DXVECTOR3(0, 0, 1));
    MovePuck();
    ASSERT_TRUE(std::isfinite(g_vPuckDir.x) && std::isfinite(g_vPuckDir.z)) << speed;
    EXPECT_NEAR(g_vPuckDir.z, -1.0f, 1e-4f) << speed;
    EXPECT_FLOAT_EQ(Puck().m_vPosition.z, 118.0f);
  }
}

// The puck's speed before the hit, the mallet's distance from its anchor (the length of the
// swing), the side's bonus, and the puck's speed after the hit.
struct HitCase {
  float speed, anchorDistance, bonus, expected;
};

class MalletHit : public MatchTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(MalletHit, Speed) {
  const HitCase& c = GetParam();
  for (int side = 0; side < 2; ++side) {
    // The two sides are mirrored about the centre line, with the puck on the centre side of the
    // mallet in both.
    const float z = side == 0 ? -50.0f : 50.0f;
    PlaceMallet(side, 0, z);
    g_vMalletAnchor[side] = D3DXVECTOR3(c.anchorDistance, 7, z);
    g_fHitBonus[side] = c.bonus;
    // The puck is 10 across and 15 along from the mallet, a distance of sqrt(325) = 18.027756 and
    // so in contact. It starts out moving along x, so the direction check below also shows that
    // the hit replaced the old direction.
    PlacePuck(10, z + (side == 0 ? 15.0f : -15.0f), c.speed, D3DXVECTOR3(1, 0, 0));
    // Leaves only this side's hit in the record, which must hold exactly one sound.
    matchworld::ClearSounds();
    MalletHitsPuck(side);
    EXPECT_NEAR(g_fPuckSpeed, c.expected, 1e-3f) << "side " << side;
    EXPECT_NEAR(g_vPuckDir.x, 10.0f / 18.027756f, 1e-4f);  // from the mallet to the puck
    ASSERT_EQ(matchworld::Sounds().size(), 1u);
    EXPECT_EQ(matchworld::Sounds()[0].slot, side == 0 ? SOUND_MALLET : SOUND_MALLET2);
    EXPECT_FALSE(matchworld::Sounds()[0].flag);  // not restarted while it plays
  }
}

// A hit gives half the old speed but at least 10, plus 3.6 per unit of swing, plus the bonus, up
// to 720. For example, 100 with a swing of 10 gives 50 + 36 = 86, 19.9 would halve to 9.95 and is
// raised to 10, and the last case adds up to 350 + 360 + 400 = 1110 and is cut to 720.
INSTANTIATE_TEST_SUITE_P(Table, MalletHit,
                         ::testing::Values(HitCase{30, 0, 0, 15}, HitCase{19.9f, 0, 0, 10}, HitCase{20, 0, 0, 10},
                                           HitCase{100, 10, 0, 50 + 36}, HitCase{100, 0, 400, 450},
                                           HitCase{700, 100, 400, 720}));

TEST_F(MatchTest, MalletMeetingThePuckBacksOffAndHits) {
  PlacePuck(0, -30);
  PlaceMallet(0, 0, -60);
  g_vMalletAnchor[0] = D3DXVECTOR3(0, 7, -60);
  Key(WM_KEYDOWN, VK_UP);  // the anchor is where the key went down
  for (int i = 0; i < 2; ++i) MoveMallets();  // -52.8, then -45.6 is within 20 of the puck
  // At -45.6 the mallet is only 15.6 from the puck, so it is set back to 20.1 away, just out of
  // contact. That keeps the next step from hitting again at once.
  EXPECT_NEAR(Mallet(0).m_vPosition.z, -30.0f - 20.1f, 1e-3f);
  // The swing is measured after the mallet has backed off: from -60 to -50.1 is 9.9. The minimum
  // of 10 applies before the swing is added, which gives 10 + 35.64 = 45.64.
  EXPECT_NEAR(g_fPuckSpeed, 10.0f + 3.6f * 9.9f, 1e-3f);
  EXPECT_NEAR(g_vPuckDir.z, 1.0f, 1e-4f);
  EXPECT_EQ(matchworld::CountPlays(SOUND_MALLET), 1);
}

// A mouse position in pixels and the place on the table where it must put that side's mallet.
struct MouseCase {
  int side;
  bool flipped;
  int mx, my;
  float x, z;
};

class MouseSteering : public MatchTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseSteering, MappingAndClamps) {
  const MouseCase& c = GetParam();
  g_nControl[c.side] = CONTROL_MOUSE;
  g_bViewFlipped = c.flipped;
  PlacePuck(c.side == 0 ? -60.0f : 60.0f, c.side == 0 ? 60.0f : -60.0f);  // out of reach
  matchworld::SetMouse(c.mx, c.my);
  MoveMallets();
  EXPECT_NEAR(Mallet(c.side).m_vPosition.x, c.x, 1e-3f);
  EXPECT_NEAR(Mallet(c.side).m_vPosition.z, c.z, 1e-3f);
  // The move must mark the mallet's world as out of date. PlaceBlobShadows relies on this flag to
  // find the owners whose shadows have to follow.
  EXPECT_FALSE(Mallet(c.side).m_bWorldValid);
}

// Across, a pixel is worth 0.155 from the middle at 400: 600 gives 31, while 800 would give 62 and
// is clamped to 57. Along, 600 pixels span the 118 of the side's own half: 300 gives 59, and the
// centre line itself is clamped to 12.5. The flipped view reverses both axes within the same half.
INSTANTIATE_TEST_SUITE_P(Table, MouseSteering,
                         ::testing::Values(MouseCase{0, false, 400, 0, 0, -12.5f}, MouseCase{0, false, 400, 600, 0, -118},
                                           MouseCase{0, false, 600, 300, 31, -59}, MouseCase{0, false, 800, 300, 57, -59},
                                           MouseCase{0, true, 400, 0, 0, -118}, MouseCase{0, true, 400, 600, 0, -12.5f},
                                           MouseCase{0, true, 600, 300, -31, -59}, MouseCase{0, true, 0, 300, 57, -59},
                                           MouseCase{1, false, 400, 0, 0, 118}, MouseCase{1, false, 400, 600, 0, 12.5f},
                                           MouseCase{1, false, 0, 300, -57, 59}, MouseCase{1, true, 400, 0, 0, 12.5f},
                                           MouseCase{1, true, 400, 600, 0, 118}, MouseCase{1, true, 200, 300, 31, 59}));

// Keys held together for one step, and the mallet's movement expected from them. All keys of a
// case must belong to the same side, because the test takes the side from the first one.
struct KeyCase {
  std::vector<DWORD> keys;
  bool flipped;
  float dx, dz;
};

class KeyboardSteering : public MatchTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardSteering, StepsPerKey) {
  const KeyCase& c = GetParam();
  g_bViewFlipped = c.flipped;
  PlacePuck(-60, 60);
  PlaceMallet(0, 0, -60);
  PlaceMallet(1, 0, 60);
  for (DWORD key : c.keys) Key(WM_KEYDOWN, key);
  MoveMallets();
  // The arrow keys have consecutive codes from VK_LEFT (37) to VK_DOWN (40) and steer SILVER; any
  // other key in the table is one of GOLD's letters.
  const int side = c.keys[0] >= VK_LEFT && c.keys[0] <= VK_DOWN ? 0 : 1;
  EXPECT_NEAR(Mallet(side).m_vPosition.x, c.dx, 1e-4f);
  EXPECT_NEAR(Mallet(side).m_vPosition.z - (side == 0 ? -60.0f : 60.0f), c.dz, 1e-4f);
  EXPECT_FLOAT_EQ(Mallet(1 - side).m_vPosition.x, 0.0f);  // the other side holds nothing
}

// A held key moves the mallet 7.2 per step. Opposite keys cancel on their own axis only, so up,
// down and right together still move it 7.2 to the right. The flipped view turns the sign of both
// axes.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyboardSteering,
    ::testing::Values(KeyCase{{VK_LEFT}, false, -7.2f, 0}, KeyCase{{VK_UP}, false, 0, 7.2f},
                      KeyCase{{VK_LEFT, VK_RIGHT}, false, 0, 0}, KeyCase{{VK_UP, VK_DOWN, VK_RIGHT}, false, 7.2f, 0},
                      KeyCase{{VK_LEFT}, true, 7.2f, 0}, KeyCase{{VK_UP}, true, 0, -7.2f},
                      KeyCase{{'Z'}, false, -7.2f, 0}, KeyCase{{'S'}, false, 0, 7.2f},
                      KeyCase{{'Z', 'C'}, false, 0, 0}, KeyCase{{'X'}, true, 0, 7.2f}));

TEST_F(MatchTest, KeysAnchorTheMallet) {
  PlaceMallet(0, 10, -50);
  // Differs from the mallet's position, so that the anchor set by the key-up can be told from the
  // old one.
  g_vMalletAnchor[0] = D3DXVECTOR3(0, 0, 0);
  Key(WM_KEYUP, VK_LEFT);  // a key that was not held still re-anchors
  EXPECT_EQ(g_vMalletAnchor[0], Mallet(0).m_vPosition);
  Key(WM_KEYDOWN, VK_LEFT);
  PlaceMallet(0, 20, -50);
  Key(WM_KEYDOWN, VK_LEFT);  // repeat of a held key: the anchor stays
  EXPECT_FLOAT_EQ(g_vMalletAnchor[0].x, 10.0f);
  // Index 2 is the left key. Index 4 goes up with the press and down again with the release below.
  EXPECT_EQ(g_bMalletKey[2][0], 1);
  EXPECT_EQ(g_bMalletKey[4][0], 1);
  Key(WM_KEYUP, VK_LEFT);
  EXPECT_EQ(g_bMalletKey[4][0], 0);
  // The release anchors the mallet where it stands now, at 20, and no longer where the key went
  // down.
  EXPECT_FLOAT_EQ(g_vMalletAnchor[0].x, 20.0f);
  // Codes that are not mallet keys change nothing.
  PressMalletKey('Q', 0);
  // 36 is the code just below VK_LEFT, so a range check that starts one too low would show here.
  PressMalletKey(36, 0);
  EXPECT_EQ(g_bMalletKey[4][1], 0);
}

TEST_F(MatchTest, AnyKeyUpAndClickAnchorMouseMallets) {
  g_nControl[0] = CONTROL_MOUSE;
  PlaceMallet(0, 12, -40);
  PlaceMallet(1, 5, 40);
  g_vMalletAnchor[0] = g_vMalletAnchor[1] = D3DXVECTOR3(0, 0, 0);
  Key(WM_KEYUP, 'Q');
  EXPECT_EQ(g_vMalletAnchor[0], Mallet(0).m_vPosition);
  EXPECT_EQ(g_vMalletAnchor[1], D3DXVECTOR3(0, 0, 0));  // a keyboard side keeps its anchor
  // Moved away from the anchor just set, so that the click has something to change.
  PlaceMallet(0, -12, -40);
  Key(WM_LBUTTONDOWN, 0);
  EXPECT_EQ(g_vMalletAnchor[0], Mallet(0).m_vPosition);
}

TEST_F(MatchTest, PeopleCannotSteerTheComputer) {
  // With one player GOLD belongs to the computer, so 'Z' from the keyboard must have no effect.
  // ComputerPressKey reaches the same key table by another way.
  StartMatch(1);
  Key(WM_KEYDOWN, 'Z');
  EXPECT_EQ(g_bMalletKey[2][1], 0);
  ComputerPressKey('Z', 1);
  EXPECT_EQ(g_bMalletKey[2][1], 1);
  Key(WM_KEYUP, 'Z');  // nor release its keys
  EXPECT_EQ(g_bMalletKey[2][1], 1);
}

TEST_F(MatchTest, ShotClockPenaltyStopsThePuck) {
  PlacePuck(20, -50);
  int steps = 0;
  // The limit of 300 steps is 12 seconds, enough for the 10-second clock, and ends the loop if the
  // penalty never comes.
  while (g_nGoalEvent == GOALEVENT_NONE && steps < 300) {
    StepMatch(kFrame);
    ++steps;
  }
  // The clock adds up rounded steps of 0.04, so the penalty may come one step early or late.
  EXPECT_NEAR(steps * kFrame, 10.0f, kFrame + 1e-3f);
  // The puck lies at z = -50 in SILVER's half, so the point goes to GOLD.
  EXPECT_EQ(g_nGoalEvent, GOALEVENT_GOLD);
  EXPECT_EQ(g_nScore[1], 1);
  EXPECT_EQ(Text(ELEMENT_GOAL_TEXT), "SHOT CLOCK PENALTY!");
  EXPECT_TRUE(matchworld::ElementAt(ELEMENT_GOAL_TEXT).visible);
  EXPECT_EQ(Text(ELEMENT_GOLD_SCORE), "1");
  EXPECT_EQ(Text(ELEMENT_SHOT_CLOCK), "SHOT CLOCK: 10.00");
  EXPECT_EQ(g_fPuckSpeed, 0.0f);
  Frames(60);  // the pause: the clock stands, the puck rests
  EXPECT_EQ(Text(ELEMENT_SHOT_CLOCK), "SHOT CLOCK: 10.00");
  EXPECT_FLOAT_EQ(Puck().m_vPosition.z, -50.0f);
}

TEST_F(MatchTest, ShotClockRestartsInTheNewHalf) {
  struct {
    float z;
    int halfBefore, halfAfter;
    float clockBefore, clockAfter;
  } cases[] = {{0.0f, 0, 1, 5.0f, 0.04f},     // z = 0 is GOLD's half
               {-0.01f, 1, 0, 5.0f, 0.04f},
               {30.0f, 1, 1, 5.0f, 5.04f},
               {-30.0f, 0, 0, 9.0f, 9.04f}};
  for (const auto& c : cases) {
    PlacePuck(0, c.z);
    g_nPuckHalf = c.halfBefore;
    g_fShotClock = c.clockBefore;
    // The restart comes before the step is added: a puck that has changed halves shows 0.04, while
    // one that stayed goes from 5.0 to 5.04.
    UpdateShotClock();
    EXPECT_EQ(g_nPuckHalf, c.halfAfter) << c.z;
    EXPECT_NEAR(g_fShotClock, c.clockAfter, 1e-4f) << c.z;
    EXPECT_TRUE(matchworld::ElementAt(ELEMENT_SHOT_CLOCK).visible);
  }
}

TEST_F(MatchTest, GoalSpeedAndTheSecondGoal) {
  struct {
    float speed, after;
  } cases[] = {{50, 180}, {400, 400}};
  for (const auto& c : cases) {
    // A new match for each case: the score and the sound counts below must be 1 in both rounds.
    StartMatch(2);
    PlacePuck(0, 117.9f, c.speed, D3DXVECTOR3(0, 0, 1));
    MovePuck();
    EXPECT_EQ(g_nGoalEvent, GOALEVENT_SILVER);
    // A goal lifts a slower puck to exactly 180, whereas a faster one keeps its speed less the
    // step's friction: 400 becomes 399.6.
    EXPECT_NEAR(g_fPuckSpeed, c.after - (c.speed >= 180 ? 0.4f : 0.0f), 1e-3f);
    EXPECT_EQ(Text(ELEMENT_GOAL_TEXT), "SCORE!");
    EXPECT_EQ(Text(ELEMENT_SILVER_SCORE), "1");
    EXPECT_EQ(matchworld::CountPlays(SOUND_GOAL), 1);
    EXPECT_EQ(matchworld::CountPlays(SOUND_CHEER), 1);
  }
  // While the goal is pending, a second one only steers the puck toward the goal point.
  PlacePuck(10, 120, 300, D3DXVECTOR3(1, 0, 0));
  // SILVER's goal from the last round of the loop is still pending, so neither call may change the
  // score of 1 - 0.
  ScoreGoal(0);
  ScoreGoal(1);
  EXPECT_EQ(g_nScore[0], 1);
  EXPECT_EQ(g_nScore[1], 0);
  // From (10, 120) to the goal point at (0, -123) is -10 across and 243 along, so x is about
  // -0.041.
  EXPECT_NEAR(g_vPuckDir.x, -10.0f / std::sqrt(10.0f * 10.0f + 243.0f * 243.0f), 1e-4f);  // toward SILVER's goal
  // On the goal point itself the direction stays as it was.
  PlacePuck(0, 123, 300, D3DXVECTOR3(1, 0, 0));
  ScoreGoal(0);
  EXPECT_EQ(g_vPuckDir, D3DXVECTOR3(1, 0, 0));
}

TEST_F(MatchTest, FaceOffOffsetsOnlyTheComputer) {
  struct {
    int players, random;
    float x;
  } cases[] = {{1, 0, -3}, {1, 6, 3}, {1, 3, 0}, {2, 6, 0}};
  for (const auto& c : cases) {
    StartMatch(c.players);
    // The record of random calls is compared by its growth, so earlier draws do not count.
    const size_t calls = matchworld::RandomCalls().size();
    matchworld::QueueRandom(c.random);
    PlacePuck(30, 30, 200, D3DXVECTOR3(1, 0, 0));
    FaceOff();
    // The random number less 3 becomes the offset in x: 0 gives -3, 3 gives 0 and 6 gives 3. With
    // two players nothing is drawn and the mallet stays in the middle, although a 6 is waiting.
    EXPECT_FLOAT_EQ(Mallet(1).m_vPosition.x, c.x);
    EXPECT_FLOAT_EQ(Mallet(1).m_vPosition.z, 100.0f);
    // The anchor stays at the middle, without the random offset.
    EXPECT_EQ(g_vMalletAnchor[1], D3DXVECTOR3(0, 7, 100));
    EXPECT_EQ(matchworld::RandomCalls().size() - calls, c.players == 1 ? 1u : 0u);
    EXPECT_EQ(Puck().m_vPosition, D3DXVECTOR3(0, 7, 0));
    EXPECT_EQ(g_fPuckSpeed, 0.0f);
    EXPECT_EQ(matchworld::CountPlays(SOUND_HORN), 1);
  }
}

TEST_F(MatchTest, PlayToOneEndsTheMatchAfterTenSeconds) {
  struct {
    BYTE twoComputers;
    int screen;
  } cases[] = {{0, SCREEN_STARTMENU}, {1, SCREEN_NETMATCHDETAILS}};
  for (const auto& c : cases) {
    StartMatch(2, 1, 1);
    g_bTwoComputers = c.twoComputers;
    PlacePuck(0, 117.9f, 300, D3DXVECTOR3(0, 0, 1));
    MovePuck();
    EXPECT_EQ(Text(ELEMENT_GOAL_TEXT), "SILVER WINS");
    EXPECT_FLOAT_EQ(g_fGoalTimer, 10.0f);
    EXPECT_EQ(matchworld::CountPlays(SOUND_HORNLONG), 1);
    // The 10 seconds take 250 steps of 0.04, so after 249 the match must still be on its own
    // screen.
    for (int i = 0; i < 249; ++i) StepMatch(kFrame);
    EXPECT_TRUE(matchworld::Screens().empty());
    StepMatch(kFrame);
    // Rounding in the timer may leave a tiny rest after step 250, so one more step is allowed. The
    // count below also shows that the screen is switched only once.
    StepMatch(kFrame);
    ASSERT_EQ(matchworld::Screens().size(), 1u);
    EXPECT_EQ(matchworld::Screens()[0], c.screen);
    EXPECT_EQ(g_bBackFromMatch, c.twoComputers);
    EXPECT_EQ(matchworld::Sounds().back().slot, SOUND_HORN);
  }
}

TEST_F(MatchTest, StepStopsOnceTheMatchHasEnded) {
  StartMatch(2, 1, 1);
  ScoreGoal(1);
  // Less than one step of 0.04, so the next step ends the pause and, with a match played to 1, the
  // match.
  g_fGoalTimer = 0.01f;
  // The face-off that ends the match switches the screen, which gives the match's records
  // back to the table; the rest of that step must not move them (a new screen may have
  // taken them), so the blob shadows stay where they were.
  g_GameApp.m_aObjects[g_nShadowObject[2]].m_vPosition = D3DXVECTOR3(1, 1, 1);
  StepMatch(kFrame);
  ASSERT_EQ(matchworld::Screens().size(), 1u);
  // A placed shadow has y = 6, so the marker (1, 1, 1) would not survive a placement.
  EXPECT_EQ(g_GameApp.m_aObjects[g_nShadowObject[2]].m_vPosition, D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(matchworld::Sounds().back().slot, SOUND_HORN);  // the face-off still ends with the horn
}

TEST_F(MatchTest, BlobShadowsFollowMovedOwners) {
  PlaceMallet(0, 10, -40);
  Mallet(0).m_bWorldValid = 0;
  Mallet(1).m_bWorldValid = 1;
  Puck().m_bWorldValid = 1;
  const D3DXVECTOR3 goldShadow = g_GameApp.m_aObjects[g_nShadowObject[1]].m_vPosition;
  // With 0, only the shadows of owners whose world is out of date are moved, each to the owner's x
  // + 2.5 and z - 2.5 at height 6: (10, -40) gives (12.5, -42.5). GOLD's mallet is marked valid,
  // so its shadow stays.
  PlaceBlobShadows(0);
  EXPECT_EQ(g_GameApp.m_aObjects[g_nShadowObject[0]].m_vPosition, D3DXVECTOR3(12.5f, 6, -42.5f));
  EXPECT_EQ(g_GameApp.m_aObjects[g_nShadowObject[1]].m_vPosition, goldShadow);
  // With 1, the shadow is placed even though the puck is marked valid.
  PlaceBlobShadows(1);
  EXPECT_EQ(g_GameApp.m_aObjects[g_nShadowObject[2]].m_vPosition, D3DXVECTOR3(2.5f, 6, -2.5f));
}

TEST_F(MatchTest, DifficultyTable) {
  // Level 0 plays like level 1, and levels outside the range, such as 11 and -4, get the values of
  // level 10.
  struct {
    int level;
    float reaction, bonus;
  } cases[] = {{0, 0.5f, 0},    {1, 0.5f, 0},    {2, 0.4f, 0},    {3, 0.3f, 0},   {4, 0.25f, 0},
               {5, 0.2f, 0},    {6, 0.1f, 50},   {7, 0.1f, 100},  {8, 0.05f, 200}, {9, 0.05f, 300},
               {10, 0.05f, 400}, {11, 0.05f, 400}, {-4, 0.05f, 400}};
  for (const auto& c : cases) {
    g_nNumPlayers = 1;
    g_nDifficulty = c.level;
    // Set in every round, so that the check below sees the computer's side being changed from
    // mouse to keyboard.
    g_nControl[1] = CONTROL_MOUSE;
    ApplyMatchSettings();
    EXPECT_EQ(g_bComputerPlayer[1], 1);
    EXPECT_EQ(g_nControl[1], CONTROL_KEYBOARD) << "the computer steers through GOLD's keys";
    EXPECT_FLOAT_EQ(g_fReactionTime[1], c.reaction) << c.level;
    EXPECT_FLOAT_EQ(g_fHitBonus[1], c.bonus) << c.level;
    EXPECT_EQ(g_fReactionTime[0], 0.0f);
    EXPECT_EQ(g_fHitBonus[0], 0.0f);
  }
  // The last round left a reaction time of 0.05 and a bonus of 400, so the zeros below show that a
  // match of two people clears them. GOLD's choice of the mouse is kept this time.
  g_nNumPlayers = 2;
  g_nControl[1] = CONTROL_MOUSE;
  ApplyMatchSettings();
  EXPECT_EQ(g_bComputerPlayer[1], 0);
  EXPECT_EQ(g_nControl[1], CONTROL_MOUSE);
  EXPECT_EQ(g_fReactionTime[1], 0.0f);
  EXPECT_EQ(g_fHitBonus[1], 0.0f);
}

// GOLD's held keys as a string of Z, S, C, X.
std::string GoldKeys() {
  // The letters come out in the fixed order Z, S, C, X whatever the order of pressing, and
  // expected strings must be written in that order.
  std::string keys;
  if (g_bMalletKey[2][1]) keys += 'Z';
  if (g_bMalletKey[0][1]) keys += 'S';
  if (g_bMalletKey[3][1]) keys += 'C';
  if (g_bMalletKey[1][1]) keys += 'X';
  return keys;
}

// The puck's position and speed, GOLD's mallet position, and the keys held before and after one
// decision.
struct DecisionCase {
  const char* rule;
  float px, pz, v, mx, mz;
  const char* before;  // keys held before the decision
  const char* after;
};

class ComputerDecision : public MatchTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(ComputerDecision, Keys) {
  const DecisionCase& c = GetParam();
  StartMatch(1, 10);
  // Without a reaction time the very first update makes a decision.
  g_fReactionTime[1] = 0.0f;
  // The keys held beforehand differ from the expected ones in nearly every case, so the decision
  // has to release keys as well as press them.
  for (const char* k = c.before; *k; ++k) ComputerPressKey(*k, 1);
  PlacePuck(c.px, c.pz, c.v, D3DXVECTOR3(1, 0, 0));
  PlaceMallet(1, c.mx, c.mz);
  UpdateComputerPlayer();
  EXPECT_EQ(GoldKeys(), c.after) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComputerDecision,
    ::testing::Values(DecisionCase{"right corner at rest", 62, 118, 0, 30, 90, "ZX", "SC"},
                      DecisionCase{"right corner moving", 62, 118, 5, 30, 90, "SC", "ZX"},
                      DecisionCase{"left corner at rest", -62, 110, 0, -30, 90, "CX", "ZS"},
                      DecisionCase{"left corner moving", -62, 110, 5, -30, 90, "ZS", "CX"},
                      DecisionCase{"retreat", 0, 50, 100, 0, 57.5f, "ZCX", "S"},
                      DecisionCase{"attack straight", 14, 30, 100, 0, 100, "ZSC", "X"},
                      DecisionCase{"attack on the left", -16, 30, 100, 0, 100, "SC", "ZS"},
                      DecisionCase{"attack on the right", 16, 30, 100, 0, 100, "ZX", "CX"},
                      DecisionCase{"centre line is GOLD's half", 0, 0, 0, 0, 100, "", "X"},
                      DecisionCase{"forward to the band", 40, -50, 100, 20, 111, "S", "X"},
                      DecisionCase{"back to the band", 40, -50, 100, 20, 69, "X", "S"},
                      DecisionCase{"across toward x+", 40, -50, 100, 12, 90, "Z", "C"},
                      DecisionCase{"across toward x-", 40, -50, 100, 28, 60, "C", "ZS"},
                      DecisionCase{"in the band and in line", 40, -50, 100, 20, 90, "", ""}));

TEST_F(MatchTest, ComputerStopsInTheBandBetweenDecisions) {
  StartMatch(1, 1);  // a decision every 0.5 s
  g_fComputerTimer[1] = 0.0f;
  PlacePuck(40, -50, 100, D3DXVECTOR3(0, 0, -1));
  PlaceMallet(1, 20, 90);
  ComputerPressKey('S', 1);
  ComputerPressKey('C', 1);
  // One step of 0.04 is far from the next decision at 0.5 seconds, so the keys can only have been
  // released because the mallet stands in its band.
  UpdateComputerPlayer();
  EXPECT_EQ(GoldKeys(), "");
}

TEST_F(MatchTest, ComputerDecidesOnEveryThirteenthStep) {
  StartMatch(1, 1);
  g_fComputerTimer[1] = 0.0f;
  PlacePuck(0, 50);
  PlaceMallet(1, 0, 40);  // a decision retreats with S
  // 12 steps make 0.48 seconds and the 13th makes 0.52, the first to reach the reaction time of
  // 0.5.
  for (int step = 1; step <= 12; ++step) {
    UpdateComputerPlayer();
    ASSERT_EQ(GoldKeys(), "") << step;
  }
  UpdateComputerPlayer();
  EXPECT_EQ(GoldKeys(), "S");
  // The timer starts again from zero; the 0.02 left over is not carried into the next wait.
  EXPECT_EQ(g_fComputerTimer[1], 0.0f);
}

TEST_F(MatchTest, ComputerWaitsInItsBandWhilePuckIsAway) {
  StartMatch(1, 10);
  PlacePuck(40, -60);
  // Starts outside the band on both axes, so the mallet has to move both across and forward.
  PlaceMallet(1, 0, 118);
  g_fPuckSpeed = 0.0f;
  g_nGoalEvent = GOALEVENT_NONE;
  for (int i = 0; i < 100; ++i) {
    // The keys are set before the mallets move, so each step already follows the latest decision.
    UpdateComputerPlayer();
    MoveMallets();
  }
  EXPECT_GE(Mallet(1).m_vPosition.x, 12.5f);
  EXPECT_LE(Mallet(1).m_vPosition.x, 27.5f);
  EXPECT_GE(Mallet(1).m_vPosition.z, 70.0f);
  EXPECT_LE(Mallet(1).m_vPosition.z, 110.0f);
  // Inside the band no key stays held, so the mallet comes to rest and does not swing from edge to
  // edge.
  EXPECT_EQ(GoldKeys(), "");
}

// The flipped view mirrors only what a person steers: the computer's GOLD settles in the
// same place with the view flipped, while SILVER's keys still turn round.
TEST_F(MatchTest, FlippedViewMirrorsOnlyAPersonsKeys) {
  D3DXVECTOR3 settled[2];
  for (int flipped = 0; flipped < 2; ++flipped) {
    StartMatch(1, 10);
    if (flipped) Key(WM_KEYDOWN, 'R');
    // Also checks that StartMatch begins with the view unflipped, since only the second round
    // presses R.
    ASSERT_EQ(g_bViewFlipped, flipped);
    PlacePuck(40, -60);
    PlaceMallet(1, 0, 118);
    g_nGoalEvent = GOALEVENT_NONE;
    for (int i = 0; i < 100; ++i) {
      UpdateComputerPlayer();
      MoveMallets();
    }
    settled[flipped] = Mallet(1).m_vPosition;
    // Two steps of 7.2 on each axis lead from (0, 118) to (14.4, 103.6), the first such position
    // inside the band; after one step it is still outside at (7.2, 110.8).
    EXPECT_NEAR(settled[flipped].x, 14.0f, 2.0f) << "flipped " << flipped;
    EXPECT_NEAR(settled[flipped].z, 104.0f, 2.0f) << "flipped " << flipped;
  }
  EXPECT_EQ(settled[0], settled[1]);

  // The view is still flipped from the second round.
  PlaceMallet(0, 0, -60);
  Key(WM_KEYDOWN, VK_LEFT);
  Key(WM_KEYDOWN, VK_UP);
  MoveMallets();
  EXPECT_NEAR(Mallet(0).m_vPosition.x, 7.2f, 1e-4f) << "a person's left key moves toward x+";
  EXPECT_NEAR(Mallet(0).m_vPosition.z, -67.2f, 1e-4f) << "and forward toward z-";
}

TEST_F(MatchTest, GoalReleasesTheComputersKeys) {
  StartMatch(1, 10);
  ComputerPressKey('Z', 1);
  ComputerPressKey('X', 1);
  // Keys left held would go on steering GOLD at the next MoveMallets, so the goal must clear them
  // together with the flag at index 4.
  ScoreGoal(0);
  EXPECT_EQ(GoldKeys(), "");
  EXPECT_EQ(g_bMalletKey[4][1], 0);
}

}  // namespace
