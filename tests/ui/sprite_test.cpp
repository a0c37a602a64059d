// Sprite objects: the rectangles and triangle counts of text builds, the shadow's share of
// the buffer, the image quad's coordinates and size with and without padding, and the
// clamp on a small card.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui_fixture.h"

namespace {

// A true-colour TGA file of w x h pixels, all one colour, stored bottom row first.
std::string WriteTga(const std::string& name, int w, int h) {
  // The file goes to the system's temporary directory and is not removed here. Each test that
  // makes one deletes it by the returned path.
  const std::string path = (std::filesystem::temp_directory_path() / ("ui_test_" + name)).string();
  std::ofstream out(path, std::ios::binary);
  // Width and height are stored low byte first, so 512 becomes the bytes 0, 2. Type 2 is
  // uncompressed true colour at 24 bits a pixel, and the zero descriptor at the end puts the
  // bottom row first.
  const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)(w & 255),
                                    (unsigned char)(w >> 8), (unsigned char)(h & 255), (unsigned char)(h >> 8), 24, 0};
  out.write(reinterpret_cast<const char*>(header), 18);
  // The cast makes the whole product a size_t before it is multiplied out. TGA rows carry no
  // padding, so three bytes a pixel is the exact size.
  const std::string pixels(size_t(w) * h * 3, '\x40');
  out.write(pixels.data(), std::streamsize(pixels.size()));
  return path;
}

class SpriteTest : public UiTest {
 protected:
  CSprite sprite_;
  void TearDown() override {
    // The sprite's buffer and state blocks belong to the fixture's device, so they must go before
    // the base class releases that device.
    sprite_.Release();
    UiTest::TearDown();
  }
  // A failed ASSERT here leaves only this helper. The test body runs on, so later checks may fail
  // as well.
  void InitText(int font) {
    ASSERT_EQ(sprite_.InitText(device_, &g_GameApp.m_DeviceCaps, &Font(font), true, true), S_OK);
  }
  // The vertex buffer's quads as written (the sprite's own buffer is the last made).
  const ScreenVertex* Vertices() const {
    // Each quad takes six vertices: vertex 0 is its lower left corner, 1 its upper left and 2 its
    // upper right. The pointer is good only for the current buffer, so fetch it again after
    // another InitText or InitImage.
    return reinterpret_cast<const ScreenVertex*>(static_cast<rec::VertexBuffer*>(sprite_.m_pVB)->bytes.data());
  }
};

TEST_F(SpriteTest, TextRectanglesComeFromThePenAndTheWholeCell) {
  struct Case {
    const char* text;
    bool shadowed;
    UINT triangles;
    RECT rect;
  };
  // Each drawn character gives two triangles, and its cell is 24 wide and 16 high. "00" ends at
  // 100 + 14 + 24 = 138, and a second line ends at 50 + 16 + 16 = 82. Text that draws nothing gets
  // a rectangle whose left lies beyond its right, which no point can be inside.
  const Case cases[] = {
      {"0", false, 2, {100, 50, 124, 66}},
      {"0", true, 4, {100, 50, 124, 66}},  // the shadow is not in the rectangle
      {"0\n0", false, 4, {100, 50, 124, 82}},
      {"00", false, 4, {100, 50, 138, 66}},  // a whole cell from the second pen position (114)
      {"", false, 0, {6000, 8000, 0, 0}},
      {"\t\x90", true, 0, {6000, 8000, 0, 0}},
  };
  InitText(1);
  for (const Case& c : cases) {
    Font(1).m_dwTextColour = 0xFFFFFFFF;
    Font(1).m_dwShadowColour = 0xFF000000;
    ASSERT_EQ(c.shadowed ? sprite_.SetShadowedText(100, 50, c.text) : sprite_.SetText(100, 50, 0xFF0000FF, c.text),
              S_OK);
    EXPECT_EQ(sprite_.m_nTriangles, c.triangles) << c.text;
    EXPECT_EQ(RectText(sprite_.m_rcScreen), RectText(c.rect)) << c.text;
  }
}

TEST_F(SpriteTest, TheShadowComesFirstInTheBufferAtTheFontsOffset) {
  InitText(1);
  // SetShadowedText takes no colours of its own; both come from the font, so they are set before
  // the call.
  Font(1).m_dwTextColour = 0xFFFFFFFF;
  Font(1).m_dwShadowColour = 0xFF000000;
  sprite_.SetShadowedText(100, 50, "0");
  // Vertex 1 is in the first quad, the shadow, and vertex 7 is the same corner of the second quad,
  // the text. The shadow lies 2 pixels right and down: 100 + 2 - 0.5 = 101.5, against 100 - 0.5 =
  // 99.5 for the text.
  const ScreenVertex* v = Vertices();
  EXPECT_FLOAT_EQ(v[1].x, 101.5f);  // 102 less the half pixel
  EXPECT_FLOAT_EQ(v[1].y, 51.5f);
  EXPECT_EQ(v[1].colour, 0xFF000000u);
  EXPECT_FLOAT_EQ(v[7].x, 99.5f);
  EXPECT_EQ(v[7].colour, 0xFFFFFFFFu);
}

TEST_F(SpriteTest, ShadowAndTextShareThe300Quads) {
  InitText(2);
  // 200 letters with a shadow would need 400 quads. The shadow is written in full first, so it is
  // the text that loses its last 100 letters.
  sprite_.SetShadowedText(0, 0, std::string(200, 'i').c_str());
  EXPECT_EQ(sprite_.m_nTriangles, 600u);  // 200 shadow quads, then the first 100 of the text
  // Quad 200 is the first one of the text and starts at pen position 0. Quad 299, the last in the
  // buffer, holds letter 99 and so starts 99 advances further on.
  EXPECT_FLOAT_EQ(Vertices()[6 * 200 + 1].x, -0.5f);
  EXPECT_EQ(Vertices()[6 * 299 + 1].x + 0.5f, float(99 * GetGlyphAdvance(2, 'i')));

  sprite_.SetText(0, 0, 0xFFFFFFFF, std::string(299, 'i').c_str());
  EXPECT_EQ(sprite_.m_nTriangles, 598u);
  // The last of 299 letters starts after 298 advances and still counts with its whole 24-pixel
  // cell, not just its advance.
  EXPECT_EQ(sprite_.m_rcScreen.right, 298 * GetGlyphAdvance(2, 'i') + 24);

  // Longer texts are kept and built as their first 299 characters.
  sprite_.SetText(0, 0, 0xFFFFFFFF, std::string(400, 'i').c_str());
  EXPECT_EQ(std::string(sprite_.m_szText).size(), 299u);
  EXPECT_EQ(sprite_.m_nTriangles, 598u);
}

TEST_F(SpriteTest, ARebuildFromTheStoredCopyKeepsIt) {
  InitText(0);
  sprite_.SetText(10, 10, 0xFF112233, "Score 3");
  // The source is the sprite's own stored text, so copying it must work when source and
  // destination are the same memory.
  sprite_.SetText(20, 30, sprite_.m_dwTextColour, sprite_.m_szText);
  EXPECT_STREQ(sprite_.m_szText, "Score 3");
  EXPECT_EQ(sprite_.m_rcScreen.left, 20);
  EXPECT_EQ(sprite_.m_dwTextColour, 0xFF112233u);
}

TEST_F(SpriteTest, WithoutADeviceOrBufferNothingIsBuilt) {
  EXPECT_EQ(sprite_.SetText(0, 0, 0, "A"), E_FAIL);
  EXPECT_EQ(sprite_.SetShadowedText(0, 0, "A"), E_FAIL);
  EXPECT_EQ(sprite_.Draw(), E_FAIL);
  EXPECT_EQ(sprite_.BeginBatch(), E_FAIL);
  EXPECT_EQ(sprite_.SetPosition(0, 0), E_FAIL);
  // Set before InitText, which makes the vertex buffer. InitText still returns S_OK without one,
  // and the failure first shows in SetText.
  device_->failBuffers = true;
  InitText(1);
  EXPECT_EQ(sprite_.SetText(0, 0, 0, "A"), E_FAIL);
  EXPECT_EQ(sprite_.m_nTriangles, 0u);
}

TEST_F(SpriteTest, ImageCoordinatesAndQuadSize) {
  struct Case {
    const char* what;
    int imageW, imageH;  // the file
    int texW, texH;      // given to InitImage
    // Written in MakeRect's order: the larger y is in top and the smaller in bottom, so {0, 8, 16,
    // 0} is 16 wide and 8 high.
    RECT src;
    float tu2, tv2, w, h;
  };
  // Coordinates are fractions of the texture as made, not of the file: 105 texels in a padded
  // width of 128 end at 105/128, and a 16 x 8 piece of a 64 x 64 texture ends at 0.25 and 0.125.
  // The quad keeps the size of the source rectangle.
  const Case cases[] = {
      {"32 x 32 whole", 32, 32, 32, 32, {0, 32, 32, 0}, 1.0f, 1.0f, 32, 32},
      {"105 x 56 padded to 128 x 64", 105, 56, 105, 56, {0, 56, 105, 0}, 105.0f / 128, 56.0f / 64, 105, 56},
      {"a 16 x 8 corner of 64 x 64", 64, 64, 64, 64, {0, 8, 16, 0}, 0.25f, 0.125f, 16, 8},
  };
  // The sprite is not released between cases, so each InitImage after the first also has to
  // replace the image before it.
  for (const Case& c : cases) {
    const std::string file = WriteTga(std::to_string(c.imageW) + "x" + std::to_string(c.imageH) + ".tga", c.imageW,
                                      c.imageH);
    ASSERT_EQ(sprite_.InitImage(device_, &g_GameApp.m_DeviceCaps, file.c_str(), false, &c.src, c.texW, c.texH, true,
                                true),
              0)
        << c.what;
    ASSERT_EQ(sprite_.SetPosition(10.7f, 20.2f), S_OK);
    const ScreenVertex* v = Vertices();
    EXPECT_FLOAT_EQ(v[1].tu, 0.0f) << c.what;
    EXPECT_FLOAT_EQ(v[1].tv, 0.0f) << c.what;
    EXPECT_FLOAT_EQ(v[2].tu, c.tu2) << c.what;
    EXPECT_FLOAT_EQ(v[2].tv, c.tv2) << c.what;
    EXPECT_FLOAT_EQ(v[2].x - v[1].x, c.w) << c.what;
    EXPECT_FLOAT_EQ(v[0].y - v[1].y, c.h) << c.what;
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // The fraction is dropped after the size is added: 10.7 + 105 = 115.7 gives 115, and 20.2 + 56
    // = 76.2 gives 76.
    EXPECT_EQ(RectText(sprite_.m_rcScreen), RectText(RECT{10, 20, LONG(10.7f + c.w), LONG(20.2f + c.h)})) << c.what;
    std::remove(file.c_str());
  }
}

TEST_F(SpriteTest, MakeRectHoldsTheSecondYInItsTopField) {
  // Copied at once, because the next call overwrites the record the pointer leads to.
  const RECT r = *MakeRect(0, 0, 105, 56);
  EXPECT_EQ(RectText(r), RectText(RECT{0, 56, 105, 0}));
  // Fractions are cut toward zero, so -3.5 becomes -3 rather than -4. The second y, 4.99, lands in
  // top as 4.
  const RECT t = *MakeRect(1.9f, 2.9f, -3.5f, 4.99f);
  EXPECT_EQ(RectText(t), RectText(RECT{1, 4, -3, 2}));
  EXPECT_EQ(MakeRect(0, 0, 1, 1), MakeRect(5, 5, 6, 6));  // one static record
}

TEST_F(SpriteTest, OnACardOf256TexelsAWideImageIsClampedAndDrawnHalfWidth) {
  // SetUp has already attached a device with a limit of 2048. It must be detached first, since
  // Attach overwrites device_ without releasing what it held.
  Detach();
  Attach(256);
  const std::string file = WriteTga("512x256.tga", 512, 256);
  const RECT src = {0, 256, 512, 0};
  ASSERT_EQ(sprite_.InitImage(device_, &g_GameApp.m_DeviceCaps, file.c_str(), false, &src, 512, 256, true, true), 0);
  EXPECT_EQ(sprite_.m_nTexWidth, 256);
  EXPECT_EQ(sprite_.m_nTexHeight, 256);
  EXPECT_EQ(sprite_.m_bTexPadded, 0u);  // the own reader cannot fit it; the utility reader scales it
  ASSERT_EQ(sprite_.SetPosition(0, 0), S_OK);
  // The quad follows the clamped texture width, so the 512-pixel source is drawn 256 wide.
  EXPECT_FLOAT_EQ(Vertices()[2].x - Vertices()[1].x, 256.0f);
  std::remove(file.c_str());
}

// A new source rectangle is measured over the size the element was given, like the first
// one, not over the clamped texture size: on a card of 256 texels the left half of a
// 512-wide image is u 0 to 0.5 and is drawn 128 wide, half the clamped texture.
TEST_F(SpriteTest, ANewSourceRectangleIsOverTheGivenSizeAfterAClamp) {
  Detach();
  Attach(256);
  const std::string file = WriteTga("512x256b.tga", 512, 256);
  const int id = 5;
  const RECTF half = {0, 128, 256, 0};
  const struct {
    const char* what;
    void (*apply)(int, const RECTF&);
    float width;
  } cases[] = {
      {"integer fields", [](int i, const RECTF& r) { SpriteSetTextureRect(i, MakeRect(r.left, r.bottom, r.right, r.top)); },
       128},
      {"float fields", [](int i, const RECTF& r) { SpriteSetTextureRectF(i, &r); }, 128},
      {"scaled by 2", [](int i, const RECTF& r) {
         SpriteSetTextureRectScaled(i, MakeRect(r.left, r.bottom, r.right, r.top), 2.0f);
       }, 256},
  };
  for (const auto& c : cases) {
    g_nSpriteTexWidth = 512;
    g_nSpriteTexHeight = 256;
    SpriteCreateImage(id, 0, 0, 512, 256, file.c_str(), MakeRect(0, 0, 512, 256), 0);
    ASSERT_EQ(Element(id).m_nTexWidth, 256) << c.what;
    c.apply(id, half);
    EXPECT_FLOAT_EQ(Element(id).m_fTu2, 0.5f) << c.what;
    EXPECT_FLOAT_EQ(Element(id).m_fTv2, 0.5f) << c.what;
    const ScreenVertex* v =
        reinterpret_cast<const ScreenVertex*>(static_cast<rec::VertexBuffer*>(Element(id).m_pVB)->bytes.data());
    EXPECT_FLOAT_EQ(v[2].x - v[1].x, c.width) << c.what;
  }
  g_nSpriteTexWidth = g_nSpriteTexHeight = 256;
  std::remove(file.c_str());
}

TEST_F(SpriteTest, AnImageThatDoesNotLoadShowsNothingAndIsNeverHit) {
  InitText(1);
  // Gives the sprite triangles, a buffer and a rectangle over the corner first, so the checks
  // below prove that the failed load cleared them.
  sprite_.SetText(0, 0, 0xFFFFFFFF, "covers the corner");
  const RECT src = {0, 32, 32, 0};
  EXPECT_EQ(sprite_.InitImage(device_, &g_GameApp.m_DeviceCaps, "no such file.tga", false, &src, 32, 32, true, true),
            1);
  EXPECT_EQ(sprite_.m_nTriangles, 0u);
  EXPECT_EQ(sprite_.m_pVB, nullptr);
  // A left edge of 6000 keeps the mouse from ever hitting the sprite where the old text was.
  EXPECT_EQ(sprite_.m_rcScreen.left, 6000);
  EXPECT_EQ(sprite_.SetPosition(0, 0), E_FAIL);
}

TEST_F(SpriteTest, ImageModeAfterTextReplacesTheTextBuffer) {
  InitText(1);
  ASSERT_NE(sprite_.m_pVB, nullptr);
  const std::string file = WriteTga("8x8.tga", 8, 8);
  const RECT src = {0, 8, 8, 0};
  ASSERT_EQ(sprite_.InitImage(device_, &g_GameApp.m_DeviceCaps, file.c_str(), false, &src, 8, 8, true, true), 0);
  // The buffer now has room for a single quad, six vertices, in place of the text's 300 quads.
  EXPECT_EQ(static_cast<rec::VertexBuffer*>(sprite_.m_pVB)->bytes.size(), 6 * sizeof(ScreenVertex));
  EXPECT_EQ(device_->Count(rec::Event::kDelete), 2);  // the text's two state blocks
  std::remove(file.c_str());
}

}  // namespace
