// The match screen: its elements and scene objects when it opens, the camera keys, the
// keys that leave or do nothing, the network notices, and a scene with missing meshes.
#include <cstring>

#include "matchfixture.h"

namespace {

// Adding the flags gives a count because an m_bInUse that is set holds 1, as the totals 13 and 7
// below need.
int ObjectsInUse() {
  int count = 0;
  for (const CSceneObject& object : g_GameApp.m_aObjects) count += object.m_bInUse;
  return count;
}

class MatchScreen : public MatchTest {
 protected:
  // gtest calls this once per test. A test that loops over several openings and needs a fresh
  // state calls it again itself.
  void SetUp() override {
    matchworld::Reset();
    g_nNumPlayers = 2;
    g_nControl[0] = g_nControl[1] = CONTROL_KEYBOARD;
    g_bSessionActive = 0;
    g_bIsHost = 0;
  }
  // Open resets nothing, so globals set beforehand reach the match, and a second Open in one test
  // starts from what the first one left.
  void Open() { SetScreen(SCREEN_MATCH); }
};

TEST_F(MatchScreen, OpensWithItsElements) {
  Open();
  // The rows with visible false are made at opening but stay hidden until play needs them. For row
  // 37 the text is 35 characters, 280 pixels wide, so it starts at 400 - 140 = 260.
  struct {
    int id;
    const char* text;
    float x, y;
    bool visible, clickable;
  } elements[] = {{10, "Silver", 243, 10, true, false},
                  {11, "0", 340, 10, true, false},
                  {20, "Gold", 400, 10, true, false},
                  {21, "0", 490, 10, true, false},
                  {31, "0", 270, 30, false, false},
                  {30, "0", 400, 60, false, false},
                  {23, "textures\\slogo.tga", 670, 7, true, false},
                  // Centred on x = 400 (the stand-in takes 8 pixels a character).
                  {37, "OTHER PLAYER IS NO LONGER CONNECTED", 400 - 4 * 35, 570, false, false}};
  for (const auto& e : elements) {
    const matchworld::Element& got = matchworld::ElementAt(e.id);
    EXPECT_EQ(got.text, e.text) << e.id;
    EXPECT_FLOAT_EQ(got.x, e.x) << e.id;
    EXPECT_FLOAT_EQ(got.y, e.y) << e.id;
    EXPECT_EQ(got.visible, e.visible) << e.id;
    EXPECT_EQ(got.clickable, e.clickable) << e.id;
  }
  EXPECT_EQ(g_nSpriteTexWidth, 105);
  EXPECT_EQ(g_nSpriteTexHeight, 56);
  EXPECT_EQ(g_pfnMessageHook, &MatchMessage);
  EXPECT_EQ(g_pfnFrameHook, &MatchFrame);
  EXPECT_EQ(g_bScene3D, 1);
  EXPECT_EQ(g_fMatchTime, 0.0f);
  // The crowd loops as music once the earlier sounds are stopped; the face-off's horn.
  const auto& sounds = matchworld::Sounds();
  // This is an ASSERT because the indexed reads and back() below would run outside a shorter list.
  ASSERT_GE(sounds.size(), 5u);
  EXPECT_EQ(sounds[0].kind, matchworld::SoundCall::Stop);
  EXPECT_EQ(sounds[0].slot, SOUND_CROWD);
  EXPECT_EQ(sounds[1].slot, SOUND_CHEER);
  EXPECT_EQ(sounds[2].slot, SOUND_HORNLONG);
  // The music has to be the last call: a stop of the crowd's slot after it would silence the loop.
  EXPECT_EQ(sounds.back().kind, matchworld::SoundCall::Music);
  EXPECT_EQ(sounds.back().slot, SOUND_CROWD);
  EXPECT_TRUE(sounds.back().flag);
  EXPECT_EQ(matchworld::CountPlays(SOUND_HORN), 1);
}

TEST_F(MatchScreen, SceneObjectsWithAndWithoutTheRoom) {
  g_Options.m_bShowBackground = 1;
  Open();
  // One table, two mallets, one puck, six room sides and three shadows make 13.
  EXPECT_EQ(ObjectsInUse(), 13);
  const CSceneObject& table = g_GameApp.m_aObjects[g_nTableObject];
  EXPECT_STREQ(table.m_szMeshName, "xdata\\table.x");
  EXPECT_STREQ(table.m_szTextureName, "textures\\table.jpg");
  EXPECT_STREQ(g_GameApp.m_aObjects[g_nMalletObject[1]].m_szTextureName, "textures\\mallet2.jpg");
  const CSceneObject& roof = g_GameApp.m_aObjects[g_nRoomObject[5]];
  EXPECT_STREQ(roof.m_szTextureName, "textures\\sbroof.jpg");
  EXPECT_EQ(roof.m_vPosition, D3DXVECTOR3(-200, 200, 200));
  EXPECT_FLOAT_EQ(roof.m_vRotation[0], 3 * D3DX_PI / 2);
  EXPECT_FLOAT_EQ(roof.m_vScale.x, 400.0f);
  for (int i = 0; i < 3; ++i) {
    const CSceneObject& shadow = g_GameApp.m_aObjects[g_nShadowObject[i]];
    EXPECT_EQ(shadow.m_bAlphaBlended, 1);
    EXPECT_FLOAT_EQ(shadow.m_vScale.x, i == 2 ? 15.0f : 25.0f);
  }
  // Opaque objects come first: the shadows are the last records made.
  EXPECT_GT(g_nShadowObject[0], g_nRoomObject[5]);
  EXPECT_EQ(g_GameApp.m_aObjects[g_nMalletObject[0]].m_vPosition, D3DXVECTOR3(0, 7, -100));
  EXPECT_EQ(g_GameApp.m_aObjects[g_nMalletObject[1]].m_vPosition, D3DXVECTOR3(0, 7, 100));
  EXPECT_EQ(g_vEye, D3DXVECTOR3(0, 102, -220));
  EXPECT_FLOAT_EQ(g_fFarPlane, 2000.0f);
  EXPECT_EQ(g_dwClearColor, 0x003E6FFAu);

  // The option is changed before Open because the objects are made as the screen opens.
  g_Options.m_bShowBackground = 0;
  Open();
  // 13 less the six room sides is 7. A second opening that kept the first one's records would give
  // 20.
  EXPECT_EQ(ObjectsInUse(), 7);
  // MAX_SCENE_OBJECTS is one past the last record and means "no object". The indexes of the first
  // opening must not survive here, as they would point at other records.
  for (int room : g_nRoomObject) EXPECT_EQ(room, MAX_SCENE_OBJECTS);
}

TEST_F(MatchScreen, PlaysOnWithMissingMeshes) {
  // A mesh the loading screen could not load leaves its objects out; the match must not
  // touch a record through the index 10000 and goes on with what it has.
  for (const char* mesh : {"xdata\\puck.x", "xdata\\mallet.x", "xdata\\squarec.x"}) {
    SetUp();
    matchworld::SetMissingMesh(mesh);
    Open();
    // Keys are held by writing the table directly: the first index is the key, the second the
    // mallet, 0 for SILVER and 1 for GOLD.
    g_bMalletKey[4][0] = 1;
    g_bMalletKey[0][0] = 1;
    // 400 frames of 0.04 s are 16 seconds of play.
    for (int i = 0; i < 400; ++i) g_pfnFrameHook(0.04f);
    Key(WM_KEYUP, VK_UP);
    EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH) << mesh;
  }
  // This looks at the last pass, the one without squarec.x.
  EXPECT_EQ(g_nShadowObject[0], MAX_SCENE_OBJECTS);
}

TEST_F(MatchScreen, CameraKeys) {
  Open();
  struct {
    DWORD key;
    D3DXVECTOR3 before, after;
  } cases[] = {{'K', {0, 0.5f, -220}, {0, 0, -220}},
               {'I', {0, 349.5f, -220}, {0, 350.5f, -220}},
               {'I', {0, 350.5f, -220}, {0, 350.5f, -220}},
               {'O', {0, 350.5f, -220}, {0, 350.5f, -220}},
               {'J', {0, 102, -400}, {0, 102, -400}},
               {'J', {0, 102, -220}, {0, 102, -221}},
               {'L', {0, 102, -2}, {0, 102, -2}},
               {'L', {0, 102, -220}, {0, 102, -219}}};
  for (const auto& c : cases) {
    g_vEye = c.before;
    Key(WM_KEYDOWN, c.key);
    EXPECT_EQ(g_vEye, c.after) << static_cast<char>(c.key) << " at " << c.before.y << ", " << c.before.z;
  }
  // U zooms one unit toward the target.
  g_vEye = D3DXVECTOR3(0, 102, -220);
  Key(WM_KEYDOWN, 'U');
  // The eye's length is its distance from the origin, so it falls by exactly one only when the
  // zoom runs along the line to the origin: about 242.5 becomes 241.5.
  EXPECT_NEAR(VectorLength(g_vEye), VectorLength(D3DXVECTOR3(0, 102, -220)) - 1.0f, 1e-3f);
  // R twice comes back; P always restores SILVER's end.
  g_vEye = D3DXVECTOR3(0, 120, -200);
  Key(WM_KEYDOWN, 'R');
  EXPECT_EQ(g_bViewFlipped, 1);
  EXPECT_FLOAT_EQ(g_vEye.z, 200.0f);
  Key(WM_KEYDOWN, 'R');
  EXPECT_EQ(g_bViewFlipped, 0);
  EXPECT_FLOAT_EQ(g_vEye.z, -200.0f);
  // The view is flipped first so that P has both the eye and the flag to restore.
  Key(WM_KEYDOWN, 'R');
  Key(WM_KEYDOWN, 'P');
  EXPECT_EQ(g_vEye, D3DXVECTOR3(0, 102, -220));
  EXPECT_EQ(g_bViewFlipped, 0);
}

TEST_F(MatchScreen, MalletKeysFollowTheControl) {
  // SetUp left GOLD on the keyboard, so the two key messages below meet one mallet that ignores
  // keys and one that takes them.
  g_nControl[0] = CONTROL_MOUSE;
  Open();
  Key(WM_KEYDOWN, VK_LEFT);
  Key(WM_KEYDOWN, 'C');
  EXPECT_EQ(g_bMalletKey[2][0], 0);  // SILVER is on the mouse
  EXPECT_EQ(g_bMalletKey[3][1], 1);
}

TEST_F(MatchScreen, EscapeLeavesAndHDoesNothingAlone) {
  Open();
  Key(WM_KEYUP, 'H');
  // The list records each screen entered, so one entry means that only Open has switched screens.
  EXPECT_TRUE(matchworld::Screens().size() == 1);
  Key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_EQ(matchworld::Screens().back(), SCREEN_STARTMENU);
}

TEST_F(MatchScreen, NetworkNotices) {
  struct {
    BOOL host;
    int sound;
  } cases[] = {{1, SOUND_MALLET2}, {0, SOUND_MALLET}};
  for (const auto& c : cases) {
    Open();
    // The flag is set after Open and differs from the value the match opened with, so the sound
    // must be chosen when the notice arrives.
    g_bIsHost = c.host;
    // Opening records sounds of its own, which would spoil the count of one below.
    matchworld::ClearSounds();
    Key(WM_GAMENOTIFY, GAMENOTIFY_PEER_HIT);
    ASSERT_EQ(matchworld::Sounds().size(), 1u);
    EXPECT_EQ(matchworld::Sounds()[0].slot, c.sound);
  }
  // SetUp leaves the session off, so it is switched on here to give the notice something to clear.
  g_bSessionActive = 1;
  Key(WM_GAMENOTIFY, GAMENOTIFY_PEER_LEFT);
  EXPECT_TRUE(matchworld::ElementAt(ELEMENT_PEER_LEFT).visible);
  EXPECT_FALSE(matchworld::ElementAt(ELEMENT_PEER_LEFT).clickable);
  EXPECT_EQ(g_bSessionActive, 0);
  EXPECT_EQ(g_nCurrentScreen, SCREEN_MATCH);  // the match goes on
}

}  // namespace
