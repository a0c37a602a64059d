// The scene engine's library that the game does not call, by hand-worked values: the
// camera headings, the keyframe stepper, the trackball and the cursor rotation, the look
// camera, the colour keys of each format, the material and light fillers, and the texture
// and shader file loaders.
#include <cmath>
#include <cstring>

#include <d3dx8.h>

#include "scene/d3dutil.h"
#include "scene/shaders.h"
#include "scene_fixture.h"

namespace {

using LibraryTest = SceneTest;

// The square root of 3 over 2: the sine of 60 degrees, and the height z of a unit ball at x = 0.5,
// since 0.25 + 0.75 = 1.
constexpr float kRoot3Half = 0.8660254f;

// A heading other than 3, 5 and 7 is stored as given and places the eye as heading 1.
TEST_F(LibraryTest, CameraHeadingsPlaceTheEyeAndKeepTheValueGiven) {
  // Unequal x and z let a swapped axis show: the distance of 420 gives x = 10 + 420 = 430 for
  // heading 3, but z = 20 + 420 = 440 for heading 1.
  const D3DXVECTOR3 target(10, 0, 20);
  const struct {
    int heading;
    D3DXVECTOR3 eye;
  } cases[] = {{1, {10, 420, 440}}, {3, {430, 420, 20}}, {5, {10, 420, -400}}, {7, {-410, 420, 20}},
               {4, {10, 420, 440}}, {0, {10, 420, 440}}};
  for (const auto& c : cases) {
    g_vLookAt = target;
    // The eye is put back to the origin so that a heading which moved nothing could not pass on
    // the previous case's result.
    g_vEye = D3DXVECTOR3(0, 0, 0);
    g_fCameraDistance = 420.0f;
    g_fCameraPitch = 45.0f;  // the eye stands the distance above the target
    SetCameraHeading(c.heading);
    EXPECT_EQ(g_nCameraHeading, c.heading);
    EXPECT_NEAR(g_vEye.x, c.eye.x, 1e-3f) << c.heading;
    EXPECT_NEAR(g_vEye.y, c.eye.y, 1e-2f) << c.heading;
    EXPECT_NEAR(g_vEye.z, c.eye.z, 1e-3f) << c.heading;
  }
  // The turn goes on from the next heading, not the current one, and wraps from 7 to 1. Target,
  // distance and pitch are still those of the loop, so z comes to 20 + 420.
  g_nCameraNextHeading = 7;
  TurnCameraHeading();
  EXPECT_EQ(g_nCameraHeading, 1);
  EXPECT_NEAR(g_vEye.z, 440.0f, 1e-3f);
  // SetUp does not touch the camera globals, so the test itself leaves fixed values here for
  // whatever runs later in the process.
  g_nCameraHeading = g_nCameraNextHeading = 5;
  g_fCameraPitch = -180.0f;
  g_fCameraDistance = 420.0f;
}

// The stepper passes as many frames as the time step covers, however many cycles; a cycle
// that takes nothing off the time ends the stepping after one.
TEST_F(LibraryTest, KeyframeAnimationsPassEveryFrameTheStepCovers) {
  // Speed scales the length of a frame, so a smaller speed plays faster, and blend is 1 - time /
  // scaled length. With a cycle of 4, a step of 10.5 leaves 2.5; frame 0 takes 1, and 1.5 of frame
  // 1's 2 gives a blend of 0.25. At half speed a cycle is 2, so 2.5 leaves 0.5, which just fills
  // frame 0 without passing it.
  const struct {
    const char* what;
    float step, speed;
    int frame, next;
    float time, blend;
  } cases[] = {
      {"within the first frame", 0.25f, 1.0f, 0, 1, 0.25f, 0.75f},
      {"two cycles and a half frame", 10.5f, 1.0f, 1, 2, 1.5f, 0.25f},
      {"half speed", 2.5f, 0.5f, 0, 1, 0.5f, 0.0f},
      {"frames that take no time", 7.5f, 0.0f, 0, 1, 7.5f, 0.9f},
      {"a time no frame can shorten", 1e30f, 1.0f, 0, 1, 1e30f, 1.0f - 1e30f},
  };
  for (int f = 0; f < 3; ++f) g_anKeyframeDuration[f][0] = f == 1 ? 2 : 1;  // frames of 1, 2 and 1
  g_anKeyframeCount[0] = 3;
  InitSceneObject(0, 0, "anim");
  CSceneObject& o = g_GameApp.m_aObjects[0];
  for (const auto& c : cases) {
    o.m_bAnimating = 1;
    o.m_nAnimSlot = 0;
    o.m_nAnimFrame[0] = 0;
    o.m_nAnimNextFrame[0] = 1;
    o.m_fAnimTime[0] = 0.0f;
    o.m_fAnimSpeed[0] = c.speed;
    // A blend that is not the result of any division here. It survives in the case of zero-length
    // frames, where dividing by the frame length has no meaning.
    o.m_fAnimBlend[0] = 0.9f;
    g_fKeyframeStep = c.step;
    AdvanceKeyframeAnimations();
    EXPECT_EQ(o.m_nAnimFrame[0], c.frame) << c.what;
    EXPECT_EQ(o.m_nAnimNextFrame[0], c.next) << c.what;
    EXPECT_NEAR(o.m_fAnimTime[0], c.time, 1e-5f) << c.what;
    EXPECT_NEAR(o.m_fAnimBlend[0], c.blend, 1e-5f) << c.what;
  }
  // The keyframe tables are globals that SetUp does not clear, so the count, durations and step go
  // back to zero and the object is given up.
  g_fKeyframeStep = 0.0f;
  g_anKeyframeCount[0] = 0;
  for (int f = 0; f < 3; ++f) g_anKeyframeDuration[f][0] = 0;
  o.m_bInUse = o.m_bAnimating = 0;
}

// The mapping needs no device, hence no fixture. Screen y grows downward and ball y upward, so the
// top edge is y = 1. For radius 0.5, x = 500 lies 100 right of the centre, and 100 / (0.5 * 400) =
// 0.5. In the odd window the centre is the integer 400, while the divisor stays 400.5.
TEST(Trackball, SphereMappingOfAnOddAndAnEvenWindow) {
  CTrackball ball;
  const struct {
    int w, h;
    float r;
    int x, y;
    D3DXVECTOR3 p;
  } cases[] = {
      {800, 600, 1.0f, 400, 300, {0, 0, 1}},
      {800, 600, 1.0f, 600, 300, {0.5f, 0, kRoot3Half}},
      {800, 600, 1.0f, 400, 0, {0, 1, 0}},                         // on the rim
      {800, 600, 1.0f, 800, 600, {0.7071068f, -0.7071068f, 0}},    // outside: onto the rim
      {800, 600, 0.5f, 500, 300, {0.5f, 0, kRoot3Half}},           // a smaller ball
      {801, 601, 1.0f, 601, 300, {201.0f / 400.5f, 0, 0.8649f}},   // halves taken as integers
  };
  for (const auto& c : cases) {
    ball.SetWindowSize(c.w, c.h, c.r);
    const D3DXVECTOR3 p = ball.ScreenToSphere(c.x, c.y);
    EXPECT_NEAR(p.x, c.p.x, 1e-4f) << c.x << "," << c.y;
    EXPECT_NEAR(p.y, c.p.y, 1e-4f) << c.x << "," << c.y;
    EXPECT_NEAR(p.z, c.p.z, 1e-4f) << c.x << "," << c.y;
  }
}

// One ball goes through the whole sequence, so each step starts from the state the one before
// left. The press fixes the starting point, the moves are measured from the last point, and the
// release ends the turn.
TEST(Trackball, ADragTurnsAndTheOtherButtonsShift) {
  CTrackball ball;
  ball.SetWindowSize(800, 600, 1.0f);
  ball.SetTranslationScale(2.0f);
  EXPECT_EQ(ball.HandleMouse(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300)), 1);
  EXPECT_EQ(ball.m_bTurning, 1);
  // From the ball's front to (0.5, 0, 0.87): 60 degrees about y, folded into the turn.
  EXPECT_EQ(ball.HandleMouse(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(600, 300)), 1);
  // The two ball points are 30 degrees apart, but a quaternion made of their cross and dot
  // products has w = cos 30, which is half the turn, hence 60 degrees. With row vectors a turn
  // about y has -sin in _13 and +sin in _31.
  EXPECT_NEAR(ball.m_matTurn._11, 0.5f, 1e-4f);
  EXPECT_NEAR(ball.m_matTurn._13, -kRoot3Half, 1e-4f);
  EXPECT_NEAR(ball.m_matTurn._31, kRoot3Half, 1e-4f);
  EXPECT_NEAR(ball.m_matTurn._33, 0.5f, 1e-4f);
  EXPECT_NEAR(ball.m_matTurn._22, 1.0f, 1e-4f);
  // Once a move is folded into the matrix, both quaternions are back at the identity. The next
  // move therefore adds its own part alone and does not apply the first part twice.
  EXPECT_EQ(ball.m_qCurrent, D3DXQUATERNION(0, 0, 0, 1));
  EXPECT_EQ(ball.m_qAtPress, D3DXQUATERNION(0, 0, 0, 1));
  // Back again: the turn returns to the identity.
  ball.HandleMouse(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(400, 300));
  EXPECT_NEAR(ball.m_matTurn._11, 1.0f, 1e-4f);
  EXPECT_NEAR(ball.m_matTurn._13, 0.0f, 1e-4f);
  // The release is handled too, and clears the flag that makes moves count as a turn.
  EXPECT_EQ(ball.HandleMouse(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(400, 300)), 1);
  EXPECT_EQ(ball.m_bTurning, 0);

  // Right button: (-2 dx, 2 dy) with dx, dy the move times the scale over the window.
  ball.HandleMouse(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100));
  ball.HandleMouse(nullptr, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(140, 70));
  // The differences are old minus new: dx = (100 - 140) * 2 / 800 = -0.1 and dy = (100 - 70) * 2 /
  // 600 = 0.1. The shift is then -2 * -0.1 = 0.2 and 2 * 0.1 = 0.2.
  EXPECT_NEAR(ball.m_matShift._41, 0.2f, 1e-5f);
  EXPECT_NEAR(ball.m_matShift._42, 0.2f, 1e-5f);
  EXPECT_NEAR(ball.m_matShift._43, 0.0f, 1e-5f);
  // Middle button: along z by 5 dy.
  ball.HandleMouse(nullptr, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(0, 0));
  ball.HandleMouse(nullptr, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(0, 30));
  // Here dy = (0 - 30) * 2 / 600 = -0.1, and 5 * -0.1 = -0.5.
  EXPECT_NEAR(ball.m_matShift._43, -0.5f, 1e-5f);
  // The step matrix holds the latest move by itself, so the 0.2 along x from the right-button drag
  // is no longer in it.
  EXPECT_NEAR(ball.m_matShiftStep._41, 0.0f, 1e-5f);
  // A move with no button down still counts as handled; a message that is not the mouse's returns
  // 0, so the caller can pass it on.
  EXPECT_EQ(ball.HandleMouse(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)), 1);
  EXPECT_EQ(ball.HandleMouse(nullptr, WM_KEYDOWN, 0, 0), 0);
}

TEST(CursorRotation, FromTheCursorInTheClientArea) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "CursorRotationProbe";
  RegisterClassA(&wc);
  // A popup without border or caption has a client area as large as the window, which the expected
  // values rely on; the two size checks below stop the test if that does not hold.
  HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  RECT client;
  GetClientRect(window, &client);
  ASSERT_EQ(client.right - client.left, 800);
  ASSERT_EQ(client.bottom - client.top, 600);
  // The turn leads from the cursor's point to the front of the ball, and half the distance between
  // them over the radius is the sine of the half angle. At (600, 300) the point is (0.5, 0,
  // 0.866), the distance 0.5176 and the sine 0.2588. At the corner d = 1.414 is beyond 0.707 of
  // the radius, so z = 1 / (2 * 1.414) = 0.354, and the distance of 1.555 gives 0.7775, shared by
  // x and y.
  const struct {
    int x, y;
    float radius;
    D3DXQUATERNION q;
  } cases[] = {
      {400, 300, 1.0f, {0, 0, 0, 1}},                               // the centre
      {600, 300, 1.0f, {0, -0.2588190f, 0, 0.9659258f}},            // on the ball: 30 degrees
      {800, 600, 1.0f, {0.5497605f, -0.5497605f, 0, 0.6289091f}},   // off it: the hyperbola
      {400, 150, 2.0f, {-0.1260043f, 0, 0, 0.9920297f}},            // y is not flipped
  };
  for (const auto& c : cases) {
    POINT p{c.x, c.y};
    // The function reads the system's cursor, which is placed in screen coordinates, so the client
    // point is converted first. The test really moves the pointer while it runs.
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
    // Filled with a value no rotation has, so the centre case passes only if the identity is
    // actually written.
    D3DXQUATERNION q(9, 9, 9, 9);
    EXPECT_EQ(CursorToRotation(&q, window, c.radius), &q);
    EXPECT_NEAR(q.x, c.q.x, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(q.y, c.q.y, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(q.z, c.q.z, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(q.w, c.q.w, 1e-5f) << c.x << "," << c.y;
  }
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  DestroyWindow(window);
  UnregisterClassA(wc.lpszClassName, nullptr);
}

// The side is the view direction crossed with up, so it points to the viewer's left: (0, 0, 1) x
// (0, 1, 0) = (-1, 0, 0).
TEST(LookCamera, DefaultsAndATurnedView) {
  CLookCamera camera;
  EXPECT_EQ(camera.m_vViewDir, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(camera.m_vSideDir, D3DXVECTOR3(-1, 0, 0));
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(camera.m_matViewing, identity);
  EXPECT_EQ(camera.m_matFacing, identity);
  EXPECT_NEAR(camera.m_matProjecting._11, 2.4142136f, 1e-5f);  // 1 / tan(pi / 8)
  EXPECT_NEAR(camera.m_matProjecting._22, 2.4142136f, 1e-5f);
  // The defaults fit a near plane of 1 and a far plane of 1000: _33 is far / (far - near) and _43
  // is -near * far / (far - near).
  EXPECT_NEAR(camera.m_matProjecting._33, 1000.0f / 999.0f, 1e-6f);
  EXPECT_NEAR(camera.m_matProjecting._43, -1000.0f / 999.0f, 1e-6f);
  // A 1 here copies the view depth into w, the left-handed convention in which z grows away from
  // the viewer.
  EXPECT_EQ(camera.m_matProjecting._34, 1.0f);

  // From +x toward the origin: looking along -x, the side toward -z.
  camera.SetView(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(camera.m_vViewDir, D3DXVECTOR3(-1, 0, 0));
  EXPECT_EQ(camera.m_vSideDir, D3DXVECTOR3(0, 0, -1));
  // Rows of the matrix, with the eye's shift in the last one. The eye (10, 0, 0) goes to z = -10 +
  // 10 = 0, and the origin to z = 10, straight ahead.
  const float view[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 10, 1};
  // The view's rotation transposed, which undoes it, with no shift: it turns an object's z axis to
  // the view direction without moving the object.
  const float facing[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(camera.m_matViewing.m[i / 4][i % 4], view[i], 1e-5f) << i;
    EXPECT_NEAR(camera.m_matFacing.m[i / 4][i % 4], facing[i], 1e-5f) << i;
  }
  // The arguments are the field of view, the aspect, near and far. 1 / tan 45 = 1 goes to _22, the
  // aspect of 2 halves it in _11, and _43 is -2 * 102 / 100 = -2.04.
  camera.SetProjection(D3DX_PI / 2, 2.0f, 2.0f, 102.0f);
  EXPECT_NEAR(camera.m_matProjecting._11, 0.5f, 1e-5f);
  EXPECT_NEAR(camera.m_matProjecting._22, 1.0f, 1e-5f);
  EXPECT_NEAR(camera.m_matProjecting._43, -2.04f, 1e-5f);
  EXPECT_EQ(camera.m_fFarDist, 102.0f);
}

// The key of each format from the colour 0xFF336699, and one texel beside it that differs
// by the least the format can tell.
TEST_F(LibraryTest, ColourKeyFormulaOfEachFormat) {
  // Each channel keeps its top bits. In 1-5-5-5, red 0x33 >> 3 = 6, green 0x66 >> 3 = 12 and blue
  // 0x99 >> 3 = 19, and with the alpha bit 0x8000 + 0x1800 + 0x180 + 0x13 = 0x9993.
  const struct {
    D3DFORMAT format;
    DWORD key, other;
    UINT bytes;
  } cases[] = {
      {D3DFMT_A4R4G4B4, 0xF369, 0xF36A, 2},
      {D3DFMT_A1R5G5B5, 0x9993, 0x9994, 2},
      {D3DFMT_A8R8G8B8, 0xFF336699, 0x00336699, 4},  // the alpha byte is part of the key
  };
  for (const auto& c : cases) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(real_->CreateTexture(4, 2, 1, 0, c.format, D3DPOOL_MANAGED, &texture), D3D_OK) << c.format;
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const DWORD texel = (x + y) % 2 ? c.other : c.key;
        // Rows are stepped by the pitch, which may be wider than four texels. Copying the first 2
        // bytes of the DWORD gives the 16-bit texel, as the low bytes come first.
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * c.bytes, &texel, c.bytes);
      }
    texture->UnlockRect(0);
    EXPECT_EQ(ApplyColourKey(texture, 0xFF336699), S_OK) << c.format;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        // Cleared beforehand because a 2-byte copy leaves the upper half of the DWORD untouched.
        DWORD texel = 0;
        std::memcpy(&texel, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * c.bytes, c.bytes);
        // A texel equal to the key becomes zero in all its bits, colour as well as alpha; its
        // neighbour one step away must come back unchanged.
        EXPECT_EQ(texel, (x + y) % 2 ? c.other : 0u) << c.format << " at " << x << "," << y;
      }
    texture->UnlockRect(0);
    texture->Release();
  }
}

TEST(Fillers, MaterialAndLight) {
  D3DMATERIAL8 material;
  // The garbage fill shows any field the filler leaves unwritten.
  std::memset(&material, 0xAB, sizeof material);
  FillMaterial(&material, 0.1f, 0.2f, 0.3f, 0.4f);
  const D3DCOLORVALUE colour = {0.1f, 0.2f, 0.3f, 0.4f}, none = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&material.Diffuse, &colour, sizeof colour), 0);
  EXPECT_EQ(std::memcmp(&material.Ambient, &colour, sizeof colour), 0);
  EXPECT_EQ(std::memcmp(&material.Specular, &none, sizeof none), 0);
  EXPECT_EQ(std::memcmp(&material.Emissive, &none, sizeof none), 0);
  EXPECT_EQ(material.Power, 0.0f);

  D3DLIGHT8 light;
  std::memset(&light, 0xAB, sizeof light);
  // The direction is the position scaled to length 1, pointing from the origin to the light: (3,
  // 0, 4) has length 5, which gives (0.6, 0, 0.8).
  FillLight(&light, D3DLIGHT_POINT, 3, 0, 4);
  D3DLIGHT8 expected;
  std::memset(&expected, 0, sizeof expected);
  expected.Type = D3DLIGHT_POINT;
  expected.Diffuse = {1, 1, 1, 0};
  expected.Position = {3, 0, 4};
  expected.Direction = {0.6f, 0, 0.8f};
  expected.Range = 1000.0f;
  EXPECT_EQ(light.Type, expected.Type);
  EXPECT_EQ(std::memcmp(&light.Diffuse, &expected.Diffuse, sizeof expected.Diffuse), 0);
  EXPECT_EQ(std::memcmp(&light.Specular, &expected.Specular, sizeof expected.Specular), 0);
  EXPECT_EQ(std::memcmp(&light.Ambient, &expected.Ambient, sizeof expected.Ambient), 0);
  EXPECT_EQ(std::memcmp(&light.Position, &expected.Position, sizeof expected.Position), 0);
  EXPECT_NEAR(light.Direction.x, 0.6f, 1e-6f);
  EXPECT_NEAR(light.Direction.z, 0.8f, 1e-6f);
  EXPECT_EQ(light.Direction.y, 0.0f);
  EXPECT_EQ(light.Range, 1000.0f);
  // One sum can stand for the six fields: the fill bytes read as a negative float in each, so
  // leftovers would add up and not cancel out.
  EXPECT_EQ(light.Falloff + light.Attenuation0 + light.Attenuation1 + light.Attenuation2 + light.Theta + light.Phi,
            0.0f);
}

// A 2 x 2 true-colour TGA, all one colour (blue, green, red bytes).
std::string Tga2x2(unsigned char b, unsigned char g, unsigned char r) {
  // The 18-byte header starts as zeros: type 2 is uncompressed true colour, then come the low
  // bytes of width and height, and 24 bits a pixel. With one colour throughout, the order of rows
  // makes no difference.
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = 2;
  s[14] = 2;
  s[16] = 24;
  for (int i = 0; i < 4; ++i) s += std::string{char(b), char(g), char(r)};
  return s;
}

TEST_F(LibraryTest, TextureFromAFileInTheFormatAsked) {
  WriteTestFile("textures\\plain.tga", Tga2x2(0x30, 0x60, 0x90));
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
  for (D3DFORMAT format : formats) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(LoadTextureFromMediaFile(real_, "textures\\plain.tga", &texture, format), D3D_OK) << format;
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, format);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    if (format == D3DFMT_A8R8G8B8) {
      // The file has no alpha, so the loader must fill it in as opaque, 0xFF.
      EXPECT_EQ(*static_cast<const DWORD*>(locked.pBits), 0xFF906030u);
    } else {
      // The channels lose their low bits: 0x90 >> 3 = 18, 0x60 >> 2 = 24 and 0x30 >> 3 = 6, packed
      // as 0x9306.
      EXPECT_EQ(*static_cast<const WORD*>(locked.pBits), WORD((0x90 >> 3) << 11 | (0x60 >> 2) << 5 | 0x30 >> 3));
    }
    texture->UnlockRect(0);
    texture->Release();
  }
  IDirect3DTexture8* none = nullptr;
  EXPECT_TRUE(FAILED(LoadTextureFromMediaFile(real_, "textures\\absent.tga", &none, D3DFMT_A8R8G8B8)));
  EXPECT_EQ(none, nullptr);
}

TEST_F(LibraryTest, VertexShaderFromAFile) {
  WriteTestFile("shader\\pass.nvv", "vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, v1\n");
  WriteTestFile("shader\\bad.nvv", "vs.1.1\nnot an instruction\n");
  const DWORD declaration[] = {0x20000000, 0x40020000, 0x40020001, 0xFFFFFFFF};
  DWORD handle = 0;
  ASSERT_EQ(AssembleVertexShaderFile(real_, "shader\\pass.nvv", declaration, &handle), D3D_OK);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(real_->SetVertexShader(handle), D3D_OK);
  // The device is switched to a fixed vertex format before the deletion, so the shader is no
  // longer the current one when it goes.
  real_->SetVertexShader(D3DFVF_XYZ);
  EXPECT_EQ(real_->DeleteVertexShader(handle), D3D_OK);
  const char* failing[] = {"shader\\bad.nvv", "shader\\absent.nvv"};
  for (const char* file : failing) {
    // A marker value: a failed load, whether at reading or at assembling, must leave the caller's
    // handle as it was.
    DWORD kept = 77;
    EXPECT_TRUE(FAILED(AssembleVertexShaderFile(real_, file, declaration, &kept))) << file;
    EXPECT_EQ(kept, 77u) << "no shader is made from " << file;
  }
}

}  // namespace
