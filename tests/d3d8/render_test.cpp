// Rendering through the Direct3D layer, checked on read-back pixels against values that the
// tests compute themselves.
#include <algorithm>
#include <array>
#include <string>

#include "d3d8_fixture.h"

namespace {

// Draws small scenes with a Direct3D 8 device and compares single pixels of the presented frame
// with values worked out on the CPU. The matrix helpers build world, view and projection,
// ProjectToPixel finds the pixel where a point should land, and ToByte turns a computed intensity
// into a channel value. A drawing test sets states, clears, draws between BeginScene and EndScene,
// and calls PresentAndRead before it samples with Pixel, which shows the frame last read back.
// Device states persist from one draw to the next, so the loops set again whatever an earlier case
// changed.
constexpr float kPi = 3.14159265f;

// Also serves as raw vertex data: the fog test hands an array of these to DrawPrimitiveUP with
// D3DFVF_XYZ and sizeof(Vec3) as the stride, so it must stay three packed floats in the order x,
// y, z.
struct Vec3 {
  float x, y, z;
};

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments decides the sign: Cross({0,1,0}, {0,0,1}) is {1,0,0}, so up times
// forward gives the camera's right, as LookAtLH needs.
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must have a length above zero, since each component is divided by it.
Vec3 Normalised(Vec3 a) {
  const float l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// Row-vector, left-handed matrices as the game's math library builds them.
D3DMATRIX Identity() {
  // The braces zero all sixteen elements; only the diagonal is written afterwards.
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}
// The camera's axes go into the columns, so that multiplying a row vector by the matrix takes its
// dot product with each axis. With the eye at (0, 0, -10) looking at the origin, the axes are the
// world's own and _43 is 10, which puts the origin 10 units in front of the camera. The up vector
// must not be parallel to the line of sight, or the cross product has no length to normalise.
D3DMATRIX LookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
  // The declarators are evaluated from left to right, and each axis uses the ones before it. The
  // third needs no normalising because it is the cross product of two perpendicular unit vectors.
  const Vec3 z = Normalised(Sub(at, eye)), x = Normalised(Cross(up, z)), y = Cross(z, x);
  D3DMATRIX m = Identity();
  m._11 = x.x, m._12 = y.x, m._13 = z.x;
  m._21 = x.y, m._22 = y.y, m._23 = z.y;
  m._31 = x.z, m._32 = y.z, m._33 = z.z;
  // The eye's position, measured along the camera axes and negated, so that the eye itself maps to
  // the origin.
  m._41 = -Dot(x, eye), m._42 = -Dot(y, eye), m._43 = -Dot(z, eye);
  return m;
}
// Maps view depth zn to 0 and zf to 1 after the division by w, and _34 = 1 makes w the view depth
// itself. With planes 1 and 100, _33 is 1.0101 and _43 is -1.0101, so a point at depth 30 gets
// 1.0101 - 1.0101 / 30 = 0.9764. The fog test relies on both properties.
D3DMATRIX PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  D3DMATRIX m{};
  const float ys = 1.f / std::tan(fovY / 2), xs = ys / aspect;
  m._11 = xs, m._22 = ys, m._33 = zf / (zf - zn), m._34 = 1, m._43 = -zn * zf / (zf - zn);
  return m;
}
// The first row is the image of the x axis: a quarter turn sends (1, 0, 0) to (0, 1, 0), which is
// what the lighting test does to its normal.
D3DMATRIX RotationZ(float a) {
  D3DMATRIX m = Identity();
  m._11 = std::cos(a), m._12 = std::sin(a), m._21 = -std::sin(a), m._22 = std::cos(a);
  return m;
}
// The offsets belong in the fourth row because a point is a row vector with w = 1 on the left of
// the matrix.
D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = Identity();
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}
// With row vectors the left factor is applied first, so a full transform is written world, view,
// projection. The result has to start at zero because the loop adds into it.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}
// The pixel a world point lands on for an 800 x 600 viewport.
void ProjectToPixel(const D3DMATRIX& wvp, Vec3 p, int* px, int* py) {
  // The point gets w = 1, goes through the whole matrix and is divided by the resulting w, so it
  // must lie in front of the camera. Clip x from -1 to 1 becomes 0 to 800, while y is flipped
  // because screen rows count downwards. A point on the camera's axis has x = y = 0 and gives
  // pixel (400, 300).
  float v[4];
  for (int j = 0; j < 4; ++j) v[j] = p.x * wvp.m[0][j] + p.y * wvp.m[1][j] + p.z * wvp.m[2][j] + wvp.m[3][j];
  *px = (int)std::floor((v[0] / v[3] + 1) / 2 * 800);
  *py = (int)std::floor((1 - v[1] / v[3]) / 2 * 600);
}

// Clamping first copies the saturation of a colour channel: an intensity of 1.016 gives 255 and
// does not overflow. The result is rounded, not cut off, so 0.5 becomes 127.5 and then 128.
int ToByte(float f) { return (int)std::lround(std::clamp(f, 0.f, 1.f) * 255.f); }

class RenderTest : public DeviceTest {
 protected:
  // Clears to black and begins a scene of pre-transformed geometry drawn from stream 0.
  void BeginPlainFrame(IDirect3DVertexBuffer8* vb) {
    // The scene is left open: the caller draws, then calls EndScene and PresentAndRead. The buffer
    // may be null when the draw takes its vertices from user memory.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device_->BeginScene();
    PlainStates();
    // Bound anew for each frame, since a draw from user memory in an earlier frame leaves stream 0
    // empty.
    device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
    device_->SetVertexShader(kScreenFVF);
  }
  // A frame of two mesh triangles from user memory, cleared to black, presented and read.
  void DrawMeshFrame(const MeshVertex (&v)[6]) {
    // Depth is cleared along with the colour because the depth states are left as the caller has
    // them, and depth from an earlier case could otherwise hide the new triangles. Transforms,
    // material, lights and culling must be set before the call; only the vertex format is set
    // here.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    device_->BeginScene();
    device_->SetVertexShader(kMeshFVF);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(MeshVertex)), D3D_OK);
    device_->EndScene();
    PresentAndRead();
  }
};

TEST_F(RenderTest, ClearFillsTheViewportOrTheGivenRectangles) {
  // A rectangle count of 0 with a null pointer clears the whole viewport.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF336699, 1.f, 0),
            D3D_OK);
  // The members are left, top, right and bottom, with right and bottom exclusive: columns 10 to 29
  // and rows 20 to 39 are filled.
  const D3DRECT rect{10, 20, 30, 40};
  ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
  PresentAndRead();
  // (9, 25) and (30, 25) lie one column outside the rectangle on either side, so an edge that is
  // off by one shows up here; the other points cover the corners and the middle of the target.
  for (auto [x, y] : {std::pair{0, 0}, {799, 599}, {400, 300}, {9, 25}, {30, 25}})
    ExpectNear(Pixel(x, y), {0x33, 0x66, 0x99, 255}, 0, "cleared colour");
  ExpectNear(Pixel(10, 20), {255, 0, 0, 255}, 0, "rectangle corner");
  ExpectNear(Pixel(29, 39), {255, 0, 0, 255}, 0, "rectangle's last pixel");
}

// Source over destination with SRCALPHA / INVSRCALPHA, in 0..255.
Rgba Blend(Rgba src, Rgba dst) {
  // Each channel is computed in 0..1 and rounded once at the end. A source of 255 with alpha 8
  // over 200 gives 8 + 200 * 247 / 255 = 201.7, so 202.
  auto mix = [&](int s, int d) { return ToByte(s / 255.f * (src.a / 255.f) + d / 255.f * (1 - src.a / 255.f)); };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255};
}

TEST_F(RenderTest, PretransformedQuadIsModulatedBlendedAndAlphaTestedAtEight) {
  IDirect3DTexture8* tex = nullptr;
  // Three texels stretched over a quad 300 pixels wide give each one a band of 100 pixels; the
  // samples at x = 150, 250 and 350 are close to the texel centres.
  ASSERT_EQ(device_->CreateTexture(3, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Alpha is the top byte: 7, 8 and 128. The first two sit on either side of the reference value
  // 8, so a test that used GREATER in place of GREATEREQUAL, or a reference one off, would change
  // one of the bands.
  const uint32_t texels[3] = {0x07FFFFFF, 0x08FFFFFF, 0x80FF8040};
  std::memcpy(lr.pBits, texels, sizeof texels);
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

  // The vertex alpha is 255, so modulation leaves the texel's alpha as it is and the alpha test
  // sees exactly 7, 8 or 128. The vertex red of 128 makes the colour modulation visible.
  const D3DCOLOR clear = 0xFF0000C8, vertex = 0xFF80FFFF;
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.f, 0);
  device_->BeginScene();
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHAREF, 8);
  device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device_->SetTexture(0, tex);
  // Pixel centres lie on whole numbers in Direct3D 8, so edges at 99.5 and 399.5 cover exactly
  // columns 100 to 399 and no centre falls on an edge.
  ASSERT_EQ(DrawScreen(Quad(99.5f, 99.5f, 399.5f, 199.5f, vertex)), D3D_OK);
  device_->EndScene();
  PresentAndRead();
  tex->Release();

  const Rgba dst{0, 0, 0xC8, 255};
  // Texel colour times the vertex colour (128, 255, 255, 255).
  const Rgba drawnAt8{128, 255, 255, 8};
  // The texel (255, 128, 64) times the vertex colour: only red is reduced, from 255 to 128.
  const Rgba drawnAt128{ToByte(1.f * 128 / 255), 128, 64, 128};
  ExpectNear(Pixel(150, 150), dst, 0, "alpha 7 fails the test");
  // A difference of 1 is allowed because the device may round a blended value differently from
  // ToByte; unblended pixels have to match exactly.
  ExpectNear(Pixel(250, 150), Blend(drawnAt8, dst), 1, "alpha 8 passes");
  ExpectNear(Pixel(350, 150), Blend(drawnAt128, dst), 1, "half transparent");
  ExpectNear(Pixel(450, 150), dst, 0, "outside the quad");
}

TEST_F(RenderTest, LitMeshMatchesTheLightingEquation) {
  const D3DMATRIX view = LookAtLH({3, 4, -10}, {0, 0, 0}, {0, 1, 0});
  const D3DMATRIX projection = PerspectiveFovLH(kPi / 4, 800.f / 600.f, 1.f, 100.f);
  // The object is turned a quarter about z, so its normal (1, 0, 0) points up in the world.
  const D3DMATRIX world = RotationZ(kPi / 2);
  device_->SetTransform(D3DTS_WORLD, &world);
  device_->SetTransform(D3DTS_VIEW, &view);
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  D3DMATERIAL8 material{};
  // Diffuse and ambient are the same, so the expected colour is one material factor times the sum
  // of the light's two terms. Specular and emissive stay zero from the braces.
  material.Diffuse = material.Ambient = {0.5f, 0.6f, 0.3f, 1.f};
  device_->SetMaterial(&material);
  device_->SetRenderState(D3DRS_LIGHTING, TRUE);
  // With no global ambient, whatever reaches the square comes from light 0.
  device_->SetRenderState(D3DRS_AMBIENT, 0);

  // The game's scene light; a point light above the object; one whose range ends short of it.
  D3DLIGHT8 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {0.91f, 0.91f, 0.91f, 0.91f};
  sun.Ambient = {0.7f, 0.7f, 0.7f, 0.7f};
  // The direction in which the light travels. The lighting equation needs the vector towards the
  // light, so the case table below negates it before normalising.
  sun.Direction = {0.5f, -0.5f, -0.5f};
  // Starts as a copy, so the point light has the same colours as the directional one; a point
  // light ignores the copied direction.
  D3DLIGHT8 point = sun;
  point.Type = D3DLIGHT_POINT;
  point.Position = {0, 3, -2};
  point.Range = 50;
  point.Attenuation0 = 0.5f;
  point.Attenuation1 = 0.1f;
  D3DLIGHT8 outOfRange = point;
  // The square is 3.606 away from the light, beyond a range of 3, so both the ambient and the
  // diffuse part have to vanish and the square is black.
  outOfRange.Range = 3;
  // From the light at (0, 3, -2) to the square at the origin: sqrt(9 + 4) = 3.606. The attenuation
  // is then 1 / (0.5 + 0.3606) = 1.162, which brightens the light.
  const float distance = std::sqrt(13.f);
  const float pointFactor = 1 / (0.5f + 0.1f * distance);
  struct Case {
    const char* name;
    D3DLIGHT8 light;
    float ndl, attenuation;
  };
  // The directional light has N.L = 0.5 / 0.866 = 0.577 and gives red 0.5 * (0.7 + 0.91 * 0.577) =
  // 0.613, so 156. The point light has N.L = 3 / 3.606 = 0.832; its red comes to 0.847, so 216,
  // and its green to 1.016, which saturates at 255.
  const Case cases[] = {{"directional", sun, Dot({0, 1, 0}, Normalised({-0.5f, 0.5f, 0.5f})), 1.f},
                        {"point", point, 3 / distance, pointFactor},
                        {"point out of range", outOfRange, 0.f, 0.f}};
  for (const Case& c : cases) {
    // Each case overwrites light 0, so the contributions of two cases never add up.
    ASSERT_EQ(device_->SetLight(0, &c.light), D3D_OK);
    ASSERT_EQ(device_->LightEnable(0, TRUE), D3D_OK);
    // A small square in the object's x-y plane (so that its corners see the light alike),
    // wound clockwise as the camera sees it after the turn.
    const float h = 0.05f;
    // The fourth to sixth numbers are the normal (1, 0, 0). It lies in the plane of the square
    // itself, which is fine because lighting uses the normal given with the vertex and not the
    // face; the world turn makes it the (0, 1, 0) used for N.L.
    const MeshVertex v[6] = {{-h, -h, 0, 1, 0, 0, 0, 0}, {-h, h, 0, 1, 0, 0, 0, 0}, {h, h, 0, 1, 0, 0, 0, 0},
                             {-h, -h, 0, 1, 0, 0, 0, 0}, {h, h, 0, 1, 0, 0, 0, 0}, {h, -h, 0, 1, 0, 0, 0, 0}};
    DrawMeshFrame(v);
    // Ambient and diffuse of the light, both attenuated, on the material's colours.
    auto lit = [&](float m) { return ToByte(m * (0.7f + 0.91f * c.ndl) * c.attenuation); };
    int px, py;
    // The sample point comes from the same three matrices the device was given, so it stays on the
    // square if the camera is changed.
    ProjectToPixel(Multiply(Multiply(world, view), projection), {0, 0, 0}, &px, &py);
    ExpectNear(Pixel(px, py), {lit(0.5f), lit(0.6f), lit(0.3f), 255}, 1, c.name);
    ExpectNear(Pixel(5, 5), {0, 0, 0, 255}, 0, "background");
  }
}

TEST_F(RenderTest, WorldViewProjectionPlacesAPointWhereTheMatricesSay) {
  const D3DMATRIX view = LookAtLH({-20, 15, -30}, {5, 0, 10}, {0, 1, 0});
  const D3DMATRIX projection = PerspectiveFovLH(kPi / 3, 800.f / 600.f, 1.f, 500.f);
  const D3DMATRIX world = Translation(12, -3, 20);
  device_->SetTransform(D3DTS_WORLD, &world);
  device_->SetTransform(D3DTS_VIEW, &view);
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  // The square is 0.6 units wide at a view depth of about 62, so it covers only a few pixels and a
  // small error in any matrix moves it off the sampled one.
  const float s = 0.3f;
  const V quad[4] = {{-s, -s, 0, 0xFFFFFFFF}, {-s, s, 0, 0xFFFFFFFF}, {s, -s, 0, 0xFFFFFFFF}, {s, s, 0, 0xFFFFFFFF}};
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
  device_->BeginScene();
  device_->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
  device_->EndScene();
  PresentAndRead();
  int px, py;
  ProjectToPixel(Multiply(Multiply(world, view), projection), {0, 0, 0}, &px, &py);
  // Makes sure that the point and its mirror image are inside the frame before either is read.
  ASSERT_TRUE(px > 10 && px < 790 && py > 10 && py < 590);
  ExpectNear(Pixel(px, py), {255, 255, 255, 255}, 0, "projected point");
  // This is the point reflected through the centre (400, 300), where the square would land if both
  // screen axes were flipped.
  ExpectNear(Pixel(800 - px, 600 - py), {0, 0, 0, 255}, 0, "mirrored point");
}

TEST_F(RenderTest, DepthTestKeepsTheNearerSurfaceWithWritesOffAndBias) {
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
  device_->BeginScene();
  PlainStates();
  device_->SetRenderState(D3DRS_ZENABLE, TRUE);
  DrawScreen(Quad(100, 100, 300, 300, 0xFFFF0000, 0.3f));  // red, near
  // Red and green overlap between x = 200 and 300. Green arrives later but at 0.6 against a stored
  // 0.3, so it is rejected there and shows only from 300 on.
  DrawScreen(Quad(200, 100, 400, 300, 0xFF00FF00, 0.6f));  // green behind it
  device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // Blue covers x 350 to 500 and passes against green's 0.6 and the cleared 1.0, but leaves those
  // depths stored.
  DrawScreen(Quad(350, 100, 500, 300, 0xFF0000FF, 0.1f));  // blue, near, writes no depth
  device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  // Yellow at 0.5 overlaps blue between 450 and 500. It wins only because the depth there is still
  // 1.0; had blue stored its 0.1, yellow would fail.
  DrawScreen(Quad(450, 100, 550, 300, 0xFFFFFF00, 0.5f));  // yellow where blue left depth 1.0
  // Coplanar surfaces: only the one with a depth bias passes a LESS test.
  DrawScreen(Quad(600, 100, 700, 300, 0xFFFFFFFF, 0.5f));
  // LESS rejects equal depths, so the red quad at 0.5 cannot replace the white one at 0.5.
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  DrawScreen(Quad(600, 100, 650, 300, 0xFFFF0000, 0.5f));
  // A higher bias pulls a surface towards the viewer, which makes the green quad pass LESS at the
  // same nominal depth. It is set back to 0 right after the draw.
  device_->SetRenderState(D3DRS_ZBIAS, 15);
  DrawScreen(Quad(650, 100, 700, 300, 0xFF00FF00, 0.5f));
  device_->SetRenderState(D3DRS_ZBIAS, 0);
  device_->EndScene();
  PresentAndRead();
  ExpectNear(Pixel(250, 200), {255, 0, 0, 255}, 0, "nearer red kept");
  ExpectNear(Pixel(320, 200), {0, 255, 0, 255}, 0, "green alone");
  ExpectNear(Pixel(375, 200), {0, 0, 255, 255}, 0, "blue over green");
  ExpectNear(Pixel(475, 200), {255, 255, 0, 255}, 0, "yellow over blue without depth");
  ExpectNear(Pixel(625, 200), {255, 255, 255, 255}, 0, "coplanar without bias");
  ExpectNear(Pixel(675, 200), {0, 255, 0, 255}, 0, "coplanar with bias");
}

TEST_F(RenderTest, CullModesDropTheTrianglesOfTheirWinding) {
  struct Case {
    DWORD cull;
    bool clockwise;
    bool drawn;
  };
  // The six rows pair each cull mode with both windings: CCW and CW name the winding that is
  // dropped, and NONE keeps both.
  const Case cases[] = {{D3DCULL_CCW, true, true},  {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},
                        {D3DCULL_CW, false, true},  {D3DCULL_NONE, true, true},  {D3DCULL_NONE, false, true}};
  for (const Case& c : cases) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device_->BeginScene();
    PlainStates();
    device_->SetRenderState(D3DRS_CULLMODE, c.cull);
    // Screen y grows downwards: (100,100) (300,100) (100,300) turns clockwise on screen.
    std::vector<ScreenVertex> tri = {{100, 100, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {300, 100, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {100, 300, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // Exchanging two corners reverses the winding without moving the triangle, so the same sample
    // pixel serves both cases.
    if (!c.clockwise) std::swap(tri[1], tri[2]);
    device_->SetVertexShader(kScreenFVF);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri.data(), sizeof(ScreenVertex));
    device_->EndScene();
    PresentAndRead();
    EXPECT_EQ(Pixel(150, 150).r, c.drawn ? 255 : 0) << "cull " << c.cull << " clockwise " << c.clockwise;
  }
}

TEST_F(RenderTest, TwoStencilPassesCountUpAndDownAndTheDarkeningFollowsTheCount) {
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFFFFFFF, 1.f, 0);
  device_->BeginScene();
  PlainStates();
  // A front face over x 100..300 and a back face over x 200..400, both in one list.
  std::vector<ScreenVertex> volume = Quad(100, 100, 300, 300, 0xFFFF0000);
  std::vector<ScreenVertex> back = Quad(200, 100, 400, 300, 0xFFFF0000);
  // Reverses each triangle of the list on its own by exchanging its second and third corner, so
  // the whole second quad becomes a back face.
  for (size_t i = 0; i < back.size(); i += 3) std::swap(back[i + 1], back[i + 2]);
  volume.insert(volume.end(), back.begin(), back.end());

  device_->SetRenderState(D3DRS_ZENABLE, TRUE);
  device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  device_->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  device_->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  device_->SetRenderState(D3DRS_STENCILREF, 1);
  device_->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
  device_->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
  // The first pass culls counterclockwise triangles, so only the front quad is drawn and adds 1 to
  // the stencil over x 100 to 300.
  device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // Source times zero plus destination times one keeps the target as it is, so the passes change
  // only the stencil. The quads are red so that a leak would make red and green differ in the last
  // check.
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  ASSERT_EQ(DrawScreen(volume), D3D_OK);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  // The same list with the opposite culling draws only the back quad, which subtracts 1 over x 200
  // to 400. The stencil is then 1, 0 and, from 300 to 400, 0 - 1, which wraps to 255 because DECR
  // does not saturate.
  device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
  ASSERT_EQ(DrawScreen(volume), D3D_OK);

  // Darken where 1 <= stencil.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_ZENABLE, FALSE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The stencil function compares the reference with the stored value in that order: 1 <= 1 and 1
  // <= 255 pass, 1 <= 0 does not.
  device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
  device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  ASSERT_EQ(DrawScreen(Quad(0, 0, 800, 600, 0x7F000000)), D3D_OK);
  device_->EndScene();
  PresentAndRead();
  // The quad is black with alpha 127, so white keeps 128 / 255 of its value and the expected
  // channel is 128.
  const int dark = ToByte(1 - 127 / 255.f);
  EXPECT_EQ(Pixel(150, 200).r, dark) << "count 1";
  EXPECT_EQ(Pixel(250, 200).r, 255) << "counts cancel";
  EXPECT_EQ(Pixel(350, 200).r, dark) << "decrement wraps to 255";
  EXPECT_EQ(Pixel(450, 200).r, 255) << "outside";
  EXPECT_EQ(Pixel(150, 200).g, Pixel(150, 200).r) << "the volume passes leave the colour";
}

// A depth clear leaves the stencil as it was, whatever stencil clears (whole or in part) and
// stencil writes came before it. Each case ends with a depth clear and a full-screen draw
// where the stencil equals `ref`; the left and the right half say where it was drawn.
TEST_F(RenderTest, DepthClearsKeepTheStencil) {
  // The whole clear, the clear of the right half and the increment happen in this order before the
  // depth clear, and the final draw shows which half holds the reference value.
  struct Case {
    DWORD wholeStencil;     // a stencil clear of the whole target
    int rightStencil;       // then a stencil clear of the right half, or -1
    bool incrementLeft;     // then a draw that adds one to the stencil of the left half
    DWORD ref;
    bool left, right;       // drawn there
  };
  // In the second case the left half is raised from 5 to 6 while the right stays 5, so reference 6
  // lights only the left. In the last case the right half is cleared to the value it already has,
  // and the left becomes 4, so reference 3 lights only the right. No reference is 0, so a stencil
  // wiped to 0 would leave both halves black and fail.
  const Case cases[] = {
      {5, -1, false, 5, true, true}, {5, -1, true, 6, true, false}, {5, -1, true, 5, false, true},
      {5, 7, false, 7, false, true}, {5, 7, false, 5, true, false}, {3, 3, true, 3, false, true},
  };
  for (const Case& c : cases) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.f, c.wholeStencil);
    if (c.rightStencil >= 0) {
      const D3DRECT right{400, 0, 800, 600};
      device_->Clear(1, &right, D3DCLEAR_STENCIL, 0, 1.f, (DWORD)c.rightStencil);
    }
    device_->BeginScene();
    PlainStates();
    device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Keeps the colour black during the increment, so the white seen at the end can only come from
    // the final draw.
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    if (c.incrementLeft) {
      ASSERT_EQ(DrawScreen(Quad(0, 0, 400, 600, 0xFFFFFFFF)), D3D_OK);
    }
    device_->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->EndScene();
    // The depth clear under test. A stencil value of 0 is passed too, but without D3DCLEAR_STENCIL
    // among the flags it must have no effect.
    device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    device_->BeginScene();
    device_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // The draw appears only where the stored value equals the reference, and KEEP leaves the
    // stencil unchanged while it is being read.
    device_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device_->SetRenderState(D3DRS_STENCILREF, c.ref);
    ASSERT_EQ(DrawScreen(Quad(0, 0, 800, 600, 0xFFFFFFFF)), D3D_OK);
    device_->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device_->EndScene();
    PresentAndRead();
    const std::string what = "stencil " + std::to_string(c.wholeStencil) + ", right " +
                             std::to_string(c.rightStencil) + (c.incrementLeft ? ", left + 1" : "") + ", ref " +
                             std::to_string(c.ref);
    EXPECT_EQ(Pixel(200, 300).r, c.left ? 255 : 0) << what << ": left";
    EXPECT_EQ(Pixel(600, 300).r, c.right ? 255 : 0) << what << ": right";
  }
}

TEST_F(RenderTest, LinearFogPerVertexAndPerPixel) {
  struct Case {
    const char* name;
    DWORD vertexMode, tableMode;
    float projectionScale;  // scaling the projection keeps the picture but not w-friendliness
    float start, end;
  };
  const float zn = 1.f, zf = 100.f, depth = 30.f;
  const float q = zf / (zf - zn);
  // With q = 1.0101 this is 1.0101 - 0.0337 = 0.9764, the depth that PerspectiveFovLH gives a
  // point 30 units away.
  const float zDepth = q - q * zn / depth;  // the depth-buffer value at distance 30
  // The expected factors are (50 - 30) / 40 = 0.5 for vertex fog, (60 - 30) / 40 = 0.75 for fog on
  // w, and (1 - 0.9764) / 0.1 = 0.236 for fog on z.
  const Case cases[] = {{"vertex fog on eye distance", D3DFOG_LINEAR, D3DFOG_NONE, 1.f, 10.f, 50.f},
                        {"table fog on w", D3DFOG_NONE, D3DFOG_LINEAR, 1.f, 20.f, 60.f},
                        {"table fog on z", D3DFOG_NONE, D3DFOG_LINEAR, 2.f, 0.9f, 1.0f}};
  for (const Case& c : cases) {
    D3DMATRIX projection = PerspectiveFovLH(kPi / 2, 800.f / 600.f, zn, zf);
    // Doubling every element doubles x, y, z and w alike, so the division by w gives the same
    // picture and depth. The w of a vertex is then twice its eye distance, and table fog has to
    // use the depth value instead.
    for (auto& row : projection.m)
      for (float& x : row) x *= c.projectionScale;
    const D3DMATRIX identity = Identity();
    device_->SetTransform(D3DTS_WORLD, &identity);
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    // Both modes are set in every case, so the mode of the previous case does not stay on beside
    // the new one.
    device_->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
    device_->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
    // SetRenderState takes a DWORD, so the float's bit pattern is passed; a numeric conversion
    // would turn 0.9 into 0.
    device_->SetRenderState(D3DRS_FOGSTART, FloatBits(c.start));
    device_->SetRenderState(D3DRS_FOGEND, FloatBits(c.end));
    // With a field of view of 90 degrees, the view at depth 30 is 80 units wide and 60 high, so
    // the quad of 100 by 100 fills the frame.
    const Vec3 quad[4] = {{-50, -50, depth}, {-50, 50, depth}, {50, -50, depth}, {50, 50, depth}};
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    device_->BeginScene();
    // The vertices carry no colour, and with lighting off Direct3D takes white for a missing
    // diffuse.
    device_->SetVertexShader(D3DFVF_XYZ);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vec3)), D3D_OK);
    device_->EndScene();
    PresentAndRead();
    const float d = c.projectionScale == 1.f ? depth : zDepth;
    const float f = std::clamp((c.end - d) / (c.end - c.start), 0.f, 1.f);
    // White mixed with blue fog: red and green carry the factor itself, while blue is 1 whatever
    // the factor is.
    ExpectNear(Pixel(400, 300), {ToByte(f), ToByte(f), ToByte(f + (1 - f)), 255}, 1, c.name);
  }
}

TEST_F(RenderTest, StateBlockCapturesAndRestoresExactlyItsStates) {
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  // Between BeginStateBlock and EndStateBlock the setters are recorded and not applied. The
  // recorded calls therefore decide both which states the block covers and the values it holds
  // until a capture replaces them.
  auto record = [&] {
    DWORD token = 0;
    EXPECT_EQ(device_->BeginStateBlock(), D3D_OK);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTexture(0, tex);
    EXPECT_EQ(device_->EndStateBlock(&token), D3D_OK);
    return token;
  };
  auto state = [&](D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    device_->GetRenderState(s, &v);
    return v;
  };
  auto colourOp = [&] {
    DWORD v = 0;
    device_->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    return v;
  };
  auto texture = [&] {
    IDirect3DBaseTexture8* t = nullptr;
    device_->GetTexture(0, &t);
    // GetTexture adds a reference, which is given back at once; the pointer is used only for
    // comparison. Keeping it would upset the reference count checked at the end.
    if (t) t->Release();
    return t;
  };
  // Moves the stage away from MODULATE, the default for stage 0, so that applying the block makes
  // a difference that can be seen.
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Both blocks cover the same states. One is overwritten below with the device's current values,
  // the other keeps the recorded ones.
  const DWORD saved = record(), draw = record();
  EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), (DWORD)FALSE) << "recording leaves the device as it was";
  EXPECT_EQ(texture(), nullptr);

  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
  // Refreshes the values of the states in the block from the device; the depth function, GREATER
  // at this moment, was not recorded and must not be picked up.
  ASSERT_EQ(device_->CaptureStateBlock(saved), D3D_OK);
  ASSERT_EQ(device_->ApplyStateBlock(draw), D3D_OK);
  EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), (DWORD)TRUE);
  EXPECT_EQ(state(D3DRS_SRCBLEND), (DWORD)D3DBLEND_SRCALPHA);
  EXPECT_EQ(colourOp(), (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(texture(), tex);

  // Changed after the capture, so if the block had stored the depth function, applying it would
  // bring GREATER back.
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  ASSERT_EQ(device_->ApplyStateBlock(saved), D3D_OK);
  EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), (DWORD)FALSE);
  EXPECT_EQ(state(D3DRS_SRCBLEND), (DWORD)D3DBLEND_ONE);
  EXPECT_EQ(colourOp(), (DWORD)D3DTOP_SELECTARG1);
  EXPECT_EQ(texture(), nullptr);
  EXPECT_EQ(state(D3DRS_ZFUNC), (DWORD)D3DCMP_LESS) << "a state outside the block is left alone";

  EXPECT_EQ(device_->DeleteStateBlock(saved), D3D_OK);
  // A deleted token has to be refused and not applied.
  EXPECT_EQ(device_->ApplyStateBlock(saved), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DeleteStateBlock(draw), D3D_OK);
  // Both blocks are gone and stage 0 is empty again, so a count of 0 shows that no reference to
  // the texture was left behind.
  EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(RenderTest, TexelsWrittenThroughLockRectAreDrawnInPlace) {
  struct Case {
    D3DFORMAT format;
    std::vector<uint32_t> texels;  // 4 x 2, row by row
    std::vector<Rgba> expected;
  };
  // A 5-bit channel expands by 255 / 31 and a 6-bit one by 255 / 63: 0x8410 holds 16, 32 and 16,
  // which give 132, 130 and 132.
  const Case cases[] = {
      {D3DFMT_R5G6B5,
       {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410, 0x4208, 0x7BEF},
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {132, 130, 132}, {66, 65, 66},
        {123, 125, 123}}},
      {D3DFMT_A8R8G8B8,
       {0xFF102030, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF7F7F7F, 0xFFFFFFFF, 0xFF000000, 0xFFC08040},
       {{0x10, 0x20, 0x30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {127, 127, 127}, {255, 255, 255}, {0, 0, 0},
        {0xC0, 0x80, 0x40}}},
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 2, 1, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(tex->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, c.format);
    const int bpp = c.format == D3DFMT_R5G6B5 ? 2 : 4;
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(lr.Pitch, 4 * bpp);
    // Copies the low bpp bytes of each value, which on a little-endian machine is the whole 16-bit
    // texel for R5G6B5. Rows are addressed through the pitch, so texel 6 lies at one pitch plus
    // two texels.
    for (int i = 0; i < 8; ++i)
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + (i / 4) * lr.Pitch + (i % 4) * bpp, &c.texels[i], bpp);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    // Rewrite texel (2, 1) through a locked sub-rectangle with the value of texel (0, 0).
    const RECT one{2, 1, 3, 2};
    // With a sub-rectangle, pBits already points at its first texel, so the write needs no offset.
    // Column 2 of row 1 is index 6, the one texel whose expected colour is exchanged below.
    ASSERT_EQ(tex->LockRect(0, &lr, &one, 0), D3D_OK);
    std::memcpy(lr.pBits, &c.texels[0], bpp);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device_->BeginScene();
    PlainStates();
    // Takes the texture's colour alone, so the vertex colour plays no part in the result.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTexture(0, tex);
    // Each texel covers 10 x 10 pixels.
    ASSERT_EQ(DrawScreen(Quad(-0.5f, -0.5f, 39.5f, 19.5f, 0xFFFFFFFF)), D3D_OK);
    // And texel for texel, as screen elements are drawn: pixel centres sit on integers.
    ASSERT_EQ(DrawScreen(Quad(99.5f, 99.5f, 103.5f, 101.5f, 0xFFFFFFFF)), D3D_OK);
    // Drops the device's reference, without which the release at the end could not return 0.
    device_->SetTexture(0, nullptr);
    device_->EndScene();
    PresentAndRead();
    for (int i = 0; i < 8; ++i) {
      const Rgba want = i == 6 ? c.expected[0] : c.expected[i];
      const char* name = c.format == D3DFMT_R5G6B5 ? "R5G6B5" : "A8R8G8B8";
      ExpectNear(Pixel((i % 4) * 10 + 5, (i / 4) * 10 + 5), want, 1, name);
      ExpectNear(Pixel(100 + i % 4, 100 + i / 4), want, 1, name);
    }
    EXPECT_EQ(tex->Release(), 0u);
  }
}

TEST_F(RenderTest, DrawFromUserMemoryDrawsAndUnsetsStreamZero) {
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(6 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, kScreenFVF, D3DPOOL_MANAGED,
                                        &vb),
            D3D_OK);
  const std::vector<ScreenVertex> quad = Quad(10, 10, 60, 60, 0xFF00FF00);
  BYTE* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, quad.data(), 6 * sizeof(ScreenVertex));
  vb->Unlock();

  BeginPlainFrame(vb);
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  EXPECT_EQ(DrawScreen(Quad(100, 100, 150, 150, 0xFFFF0000)), D3D_OK);
  // DrawPrimitiveUP leaves stream 0 without a buffer, so the draw that worked a moment ago must
  // now be refused. The release count of 0 below also depends on this.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  device_->EndScene();
  PresentAndRead();
  ExpectNear(Pixel(30, 30), {0, 255, 0, 255}, 0, "from the buffer");
  ExpectNear(Pixel(120, 120), {255, 0, 0, 255}, 0, "from user memory");
  EXPECT_EQ(vb->Release(), 0u);
}

// State set between draws reaches every program that draws after it, whichever program
// drew in between: transforms, material, and the lights, which live in view space and so
// follow a change of the view alone.
TEST_F(RenderTest, StateSetBetweenDrawsReachesEveryProgramThatDrawsAfterIt) {
  const D3DMATRIX projection = PerspectiveFovLH(kPi / 4, 800.f / 600.f, 1.f, 100.f);
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const float h = 0.3f;

  // Unlit: two vertex formats (two programs) take turns, the world moving between draws.
  struct Coloured {
    float x, y, z;
    D3DCOLOR diffuse, specular;
  };
  auto square = [&](D3DCOLOR c, Coloured out[6]) {
    const float xy[6][2] = {{-h, -h}, {-h, h}, {h, h}, {-h, -h}, {h, h}, {h, -h}};
    for (int i = 0; i < 6; ++i) out[i] = {xy[i][0], xy[i][1], 0, c, 0};
  };
  const D3DMATRIX view = LookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
  device_->SetTransform(D3DTS_VIEW, &view);
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  struct Draw {
    DWORD fvf;
    float x;
    D3DCOLOR colour;
  };
  // Both formats read the same 20-byte vertex: the first does not declare the specular field, and
  // the stride steps over it.
  const DWORD one = D3DFVF_XYZ | D3DFVF_DIFFUSE, two = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
  // The formats alternate while the world matrix moves, so a program that kept the matrix of its
  // own last draw would put its second square on top of its first.
  const Draw draws[] = {{one, -3, 0xFFFF0000}, {two, -1, 0xFF00FF00}, {one, 1, 0xFF0000FF}, {two, 3, 0xFFFFFFFF}};
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
  device_->BeginScene();
  for (const Draw& d : draws) {
    const D3DMATRIX world = Translation(d.x, 0, 0);
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_WORLD, &world);  // the same again changes nothing
    Coloured v[6];
    square(d.colour, v);
    device_->SetVertexShader(d.fvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Coloured)), D3D_OK);
  }
  device_->EndScene();
  PresentAndRead();
  for (const Draw& d : draws) {
    int px, py;
    ProjectToPixel(Multiply(Translation(d.x, 0, 0), Multiply(view, projection)), {0, 0, 0}, &px, &py);
    ExpectNear(Pixel(px, py), {int(d.colour >> 16 & 0xFF), int(d.colour >> 8 & 0xFF), int(d.colour & 0xFF)}, 0,
               "each square where its own world put it");
  }

  // Lit: a directional light, diffuse only, so that a square's colour is the same from
  // any viewpoint; the second draw changes only the view, the third only the material.
  device_->SetRenderState(D3DRS_LIGHTING, TRUE);
  device_->SetRenderState(D3DRS_AMBIENT, 0);
  D3DLIGHT8 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {1, 1, 1, 1};
  sun.Direction = {0.6f, -0.3f, 0.74f};
  // Set once, before the three views below, and not touched again. If its direction were turned
  // into view space only at this call, the second draw would be lit wrongly.
  ASSERT_EQ(device_->SetLight(0, &sun), D3D_OK);
  ASSERT_EQ(device_->LightEnable(0, TRUE), D3D_OK);
  const D3DMATRIX identity = Identity();
  device_->SetTransform(D3DTS_WORLD, &identity);
  const MeshVertex v[6] = {{-h, -h, 0, 0, 0, -1, 0, 0}, {-h, h, 0, 0, 0, -1, 0, 0}, {h, h, 0, 0, 0, -1, 0, 0},
                           {-h, -h, 0, 0, 0, -1, 0, 0}, {h, h, 0, 0, 0, -1, 0, 0}, {h, -h, 0, 0, 0, -1, 0, 0}};
  // The normal faces the first camera, and the vector towards the light is the negated direction:
  // 0.74 / 0.9988 = 0.741. Diffuse 0.8 and 0.4 then give 151 and 76, and the last material, 0.2
  // and 1.0, gives 38 and 189.
  const float ndl = Dot({0, 0, -1}, Normalised({-0.6f, 0.3f, -0.74f}));
  struct Lit {
    Vec3 eye;
    float red, green;  // material diffuse
  };
  const Lit lits[] = {{{0, 0, -10}, 0.8f, 0.4f}, {{-6, 3, -8}, 0.8f, 0.4f}, {{-6, 3, -8}, 0.2f, 1.0f}};
  for (const Lit& l : lits) {
    const D3DMATRIX eyeView = LookAtLH(l.eye, {0, 0, 0}, {0, 1, 0});
    device_->SetTransform(D3DTS_VIEW, &eyeView);
    D3DMATERIAL8 material{};
    material.Diffuse = {l.red, l.green, 0, 1};
    device_->SetMaterial(&material);
    DrawMeshFrame(v);
    int px, py;
    ProjectToPixel(Multiply(eyeView, projection), {0, 0, 0}, &px, &py);
    ExpectNear(Pixel(px, py), {ToByte(l.red * ndl), ToByte(l.green * ndl), 0}, 1, "lit the same from every eye");
  }
}

// Sampler states, textures and vertex buffers changed between draws take effect, also a
// buffer made in place of one just released.
TEST_F(RenderTest, SamplerTextureAndBufferChangesBetweenDrawsTakeEffect) {
  auto texture = [&](uint32_t left, uint32_t right) {
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(device_->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint32_t texels[2] = {left, right};
    std::memcpy(lr.pBits, texels, sizeof texels);
    tex->UnlockRect(0);
    return tex;
  };
  IDirect3DTexture8* redGreen = texture(0xFFFF0000, 0xFF00FF00);
  IDirect3DTexture8* blueWhite = texture(0xFF0000FF, 0xFFFFFFFF);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  device_->BeginScene();
  PlainStates();
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Rows of 40 pixels, u from 0 to 2: two repeats when wrapped, one and the edge when clamped.
  struct Row {
    DWORD address;
    IDirect3DTexture8* tex;
  };
  // From row to row first the address mode changes, then the texture, then both. The last row
  // repeats the first combination, so a sampler or texture left over from the rows between would
  // show.
  const Row rows[] = {{D3DTADDRESS_WRAP, redGreen},
                      {D3DTADDRESS_CLAMP, redGreen},
                      {D3DTADDRESS_CLAMP, blueWhite},
                      {D3DTADDRESS_WRAP, redGreen}};
  for (int r = 0; r < 4; ++r) {
    device_->SetTextureStageState(0, D3DTSS_ADDRESSU, rows[r].address);
    device_->SetTexture(0, rows[r].tex);
    const float y = 10.f * r;
    ASSERT_EQ(DrawScreen(Quad(-0.5f, y - 0.5f, 39.5f, y + 9.5f, 0xFFFFFFFF, 0.5f, 0, 0, 2, 1)), D3D_OK);
  }
  device_->SetTexture(0, nullptr);

  // A buffer drawn and released, then another of the same layout drawn elsewhere.
  PlainStates();
  // Creates, fills, draws and destroys a buffer while the scene is still open, so the draw must
  // not depend on the buffer living until EndScene.
  auto buffer = [&](float x, D3DCOLOR c) {
    IDirect3DVertexBuffer8* vb = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(6 * sizeof(ScreenVertex), 0, kScreenFVF, D3DPOOL_MANAGED, &vb), D3D_OK);
    const std::vector<ScreenVertex> quad = Quad(x, 100, x + 20, 120, c);
    BYTE* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, quad.data(), 6 * sizeof(ScreenVertex));
    vb->Unlock();
    device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
    device_->SetVertexShader(kScreenFVF);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    // Unbinding gives up the device's reference, so the release really destroys the buffer and the
    // next one may take its place.
    device_->SetStreamSource(0, nullptr, 0);
    EXPECT_EQ(vb->Release(), 0u);
  };
  buffer(100, 0xFFFF0000);
  buffer(200, 0xFF00FF00);
  device_->EndScene();
  PresentAndRead();

  const Rgba red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
  // Each row shows two texels per repeat, 10 pixels each. Wrapped, u from 1 to 2 repeats the pair;
  // clamped, it holds the last texel, so red and green become red, green, green, green.
  const Rgba want[4][4] = {{red, green, red, green}, {red, green, green, green}, {blue, white, white, white},
                           {red, green, red, green}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) ExpectNear(Pixel(5 + 10 * k, 10 * r + 5), want[r][k], 0, "texel row");
  ExpectNear(Pixel(110, 110), red, 0, "the first buffer");
  ExpectNear(Pixel(210, 110), green, 0, "the buffer made after it");
  EXPECT_EQ(redGreen->Release(), 0u);
  EXPECT_EQ(blueWhite->Release(), 0u);
}

// A buffer's changes reach the draws that read them, whatever part of it each lock changed
// and each draw reads: the layer sends only the part a draw reads. 400 quads in a buffer
// (many pieces of what is sent at once), each drawn in its own 10-pixel cell.
TEST_F(RenderTest, BufferChangesReachTheDrawsThatReadThem) {
  constexpr UINT kQuads = 400, kQuadBytes = 6 * sizeof(ScreenVertex);
  IDirect3DVertexBuffer8* vb = nullptr;
  // Dynamic usage is required for the DISCARD and NOOVERWRITE locks below.
  ASSERT_EQ(device_->CreateVertexBuffer(kQuads * kQuadBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kScreenFVF,
                                        D3DPOOL_DEFAULT, &vb),
            D3D_OK);
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(kQuads * 6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib),
            D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  // Index i names vertex i, so any shift in what is drawn comes from the start index and the base
  // vertex. The highest is 2399, well within 16 bits.
  for (UINT i = 0; i < kQuads * 6; ++i) reinterpret_cast<uint16_t*>(p)[i] = (uint16_t)i;
  ib->Unlock();
  // Eighty cells fill a row of 800 pixels, so 400 quads take five rows; quad 300 starts at (600,
  // 30).
  auto cell = [](UINT q, int* x, int* y) {
    *x = (int)(q % 80) * 10;
    *y = (int)(q / 80) * 10;
  };
  // A lockCount of 0 means that nothing is written and the step only draws what earlier steps left
  // in the buffer.
  struct Step {
    UINT lockFirst, lockCount;  // quads locked and written
    DWORD lockFlags;
    D3DCOLOR colour;
    UINT drawFirst, drawCount;  // quads drawn
    int indexFirst;             // -1: DrawPrimitive; else the quad whose indices are drawn from
    const char* what;
  };
  const Step steps[] = {
      {0, kQuads, D3DLOCK_DISCARD, 0xFFFF0000, 0, 2, -1, "filled whole, its first quads drawn"},
      {0, 0, 0, 0, 300, 3, -1, "quads far from those drawn before"},
      {100, 2, 0, 0xFF00FF00, 100, 2, -1, "a part changed, drawn from the middle"},
      {0, 0, 0, 0, 0, 2, -1, "the start again"},
      {0, 0, 0, 0, 98, 6, -1, "across the part changed in the middle"},
      {0, kQuads, D3DLOCK_DISCARD, 0xFF0000FF, 200, 2, 5, "indexed, from indices further on"},
      {0, 0, 0, 0, 10, 3, 0, "indexed, from the first indices"},
      {398, 2, D3DLOCK_NOOVERWRITE, 0xFFFFFFFF, 396, 4, -1, "the end of the buffer"},
  };
  // The colour last written to each quad, kept on the CPU. It supplies the expected values for
  // steps that draw quads changed at different times, such as 98 to 103.
  D3DCOLOR written[kQuads] = {};
  for (const Step& s : steps) {
    if (s.lockCount) {
      // DISCARD gives up the old contents, so the whole buffer is locked and a discarding step
      // must write every quad, as both such steps do.
      const bool whole = s.lockFlags & D3DLOCK_DISCARD;
      ASSERT_EQ(vb->Lock(whole ? 0 : s.lockFirst * kQuadBytes, whole ? 0 : s.lockCount * kQuadBytes, &p,
                         s.lockFlags),
                D3D_OK);
      // A whole lock starts at the buffer's beginning and a partial one at the requested offset;
      // after this line the pointer is at the first quad to write in either case.
      if (whole) p += s.lockFirst * kQuadBytes;
      for (UINT q = s.lockFirst; q < s.lockFirst + s.lockCount; ++q) {
        int x, y;
        cell(q, &x, &y);
        // The quad is inset by one pixel, so neighbouring cells do not touch.
        const std::vector<ScreenVertex> quad = Quad(x + 1.f, y + 1.f, x + 9.f, y + 9.f, s.colour);
        std::memcpy(p + (q - s.lockFirst) * kQuadBytes, quad.data(), kQuadBytes);
        written[q] = s.colour;
      }
      vb->Unlock();
    }
    BeginPlainFrame(vb);
    if (s.indexFirst < 0) {
      EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, s.drawFirst * 6, s.drawCount * 2), D3D_OK) << s.what;
    } else {
      // The base vertex makes up for starting further on in the indices: for quad 200 drawn from
      // the indices of quad 5 it is 195 * 6 = 1170, and the first index, 30, leads to vertex 1200
      // = 200 * 6. indexFirst must not exceed drawFirst.
      device_->SetIndices(ib, (s.drawFirst - s.indexFirst) * 6);
      EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s.drawCount * 6, s.indexFirst * 6,
                                              s.drawCount * 2),
                D3D_OK)
          << s.what;
    }
    device_->EndScene();
    PresentAndRead();
    for (UINT q = s.drawFirst; q < s.drawFirst + s.drawCount; ++q) {
      int x, y;
      cell(q, &x, &y);
      const D3DCOLOR c = written[q];
      ExpectNear(Pixel(x + 5, y + 5), {int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)}, 0, s.what);
    }
    int x, y;
    // The cell just after the drawn run has to stay black, which catches a draw that reads too
    // many vertices. For the last step this is cell 400, at the start of an unused row.
    cell(s.drawFirst + s.drawCount, &x, &y);
    ExpectNear(Pixel(x + 5, y + 5), {0, 0, 0}, 0, s.what);
  }

  // From user memory, more than one piece: the first and the last quad are drawn.
  std::vector<ScreenVertex> many;
  for (UINT q = 0; q < 300; ++q) {
    int x, y;
    cell(q, &x, &y);
    const std::vector<ScreenVertex> quad = Quad(x + 1.f, y + 1.f, x + 9.f, y + 9.f, 0xFF00FFFF);
    many.insert(many.end(), quad.begin(), quad.end());
  }
  BeginPlainFrame(nullptr);
  EXPECT_EQ(DrawScreen(many), D3D_OK);
  device_->EndScene();
  PresentAndRead();
  for (UINT q : {0u, 299u}) {
    int x, y;
    cell(q, &x, &y);
    ExpectNear(Pixel(x + 5, y + 5), {0, 255, 255}, 0, "from user memory");
  }
  // The device still holds the index buffer, so it has to be unset before the count can reach 0;
  // the vertex buffer was already replaced by the frame begun without one.
  device_->SetIndices(nullptr, 0);
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(ib->Release(), 0u);
}

// The read-back gives the frame last presented, also while the next one is being drawn,
// and a present with nothing drawn since shows the same frame again.
TEST_F(RenderTest, TheReadBackGivesTheFrameLastPresented) {
  // The white square marks the frame as really drawn and not just cleared. With present false, the
  // frame is finished but stays in the back buffer.
  auto frame = [&](D3DCOLOR c, bool present) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.f, 0);
    device_->BeginScene();
    PlainStates();
    EXPECT_EQ(DrawScreen(Quad(10, 10, 20, 20, 0xFFFFFFFF)), D3D_OK);
    device_->EndScene();
    if (present) PresentAndRead();
  };
  frame(0xFFFF0000, true);
  ExpectNear(Pixel(100, 100), {255, 0, 0}, 0, "presented");
  frame(0xFF0000FF, false);
  UINT w = 0, h = 0;
  // Reads without presenting. The result goes into frame_, so the checks after it see this read
  // and not the earlier one.
  ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device_, frame_, &w, &h));
  ExpectNear(Pixel(100, 100), {255, 0, 0}, 0, "the next frame, not yet presented");
  ExpectNear(Pixel(15, 15), {255, 255, 255}, 0, "drawn in the presented frame");
  // Presents the blue frame finished before the extra read, which also shows that the read did not
  // disturb it.
  PresentAndRead();
  ExpectNear(Pixel(100, 100), {0, 0, 255}, 0, "presented now");
  PresentAndRead();
  ExpectNear(Pixel(100, 100), {0, 0, 255}, 0, "presented again");
}

}  // namespace
