// The GDI-rasterised font on the recording device: the texture size it picks, how the
// glyphs are packed and turned into A4R4G4B4 texels, the extent of a text against what is
// drawn, world-space text, and a typeface that cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "recording_device.h"
#include "ui/gdifont.h"
#include "win32/kernel_hooks.h"

namespace {

class GdiFontTest : public ::testing::Test {
 protected:
  void SetUp() override { device_ = new rec::Device; }
  void TearDown() override {
    device_->Release();
    kernel_hooks::ResetKernelHooks();
  }

  // Texel (x, y) of the font's texture; the recording texture has four bytes per texel row entry.
  static WORD Texel(const CGdiFont& f, int x, int y) {
    const auto* t = static_cast<const rec::Texture*>(f.m_pTexture);
    WORD w;
    std::memcpy(&w, t->bits.data() + size_t(y) * t->width * 4 + size_t(x) * 2, 2);
    return w;
  }
  static float Width(const CGdiFont& f, int c) { return (f.GlyphRect(c)[2] - f.GlyphRect(c)[0]) * f.m_nTexWidth; }

  rec::Device* device_ = nullptr;
};

TEST_F(GdiFontTest, TheTextureSideFollowsTheHeightAndTheCardsLimit) {
  struct Case {
    DWORD height, flags, maxTexture;
    int side;
    float scale;
  };
  // A bold face at the top of the smallest band does not fit its 256 texels: it takes the
  // next size where the card has it, and is drawn smaller where it has not.
  for (const Case& c : {Case{20, 0, 2048, 256, 1.0f}, Case{21, 0, 2048, 512, 1.0f}, Case{40, 0, 2048, 512, 1.0f},
                        Case{41, 0, 2048, 1024, 1.0f}, Case{41, 0, 256, 256, 0.25f}, Case{30, 0, 256, 256, 0.5f},
                        Case{20, GDIFONT_BOLD, 2048, 512, 1.0f}, Case{20, GDIFONT_BOLD, 256, 256, 0.9f}}) {
    device_->caps.MaxTextureWidth = device_->caps.MaxTextureHeight = c.maxTexture;
    CGdiFont font("Arial", c.height, c.flags);
    ASSERT_EQ(font.CreateDeviceResources(device_), S_OK) << c.height;
    EXPECT_EQ(font.m_nTexWidth, c.side) << c.height << " on " << c.maxTexture;
    EXPECT_EQ(font.m_nTexHeight, c.side);
    EXPECT_FLOAT_EQ(font.m_fTexScale, c.scale);
    const auto* t = static_cast<const rec::Texture*>(font.m_pTexture);
    EXPECT_EQ(t->width, UINT(c.side));
    EXPECT_LE(font.GlyphRect(126)[3], 1.0f) << "the last glyph lies inside the texture";
    EXPECT_EQ(t->format, D3DFMT_A4R4G4B4);
  }
}

TEST_F(GdiFontTest, GlyphsArePackedWithOnePixelBetweenThemAndWrapWhenARowIsFull) {
  for (DWORD flags : {DWORD(0), GDIFONT_BOLD | GDIFONT_ITALIC}) {
    CGdiFont font("Times", 20, flags);
    ASSERT_EQ(font.CreateDeviceResources(device_), S_OK);
    const float side = float(font.m_nTexWidth);
    const float cell = (font.GlyphRect(32)[3] - font.GlyphRect(32)[1]) * side;
    EXPECT_FLOAT_EQ(font.GlyphRect(32)[0], 0.0f);
    EXPECT_FLOAT_EQ(font.GlyphRect(32)[1], 0.0f);
    int rows = 1;
    for (int c = 33; c <= 126; ++c) {
      const float* prev = font.GlyphRect(c - 1);
      const float* r = font.GlyphRect(c);
      ASSERT_FLOAT_EQ((r[3] - r[1]) * side, cell) << c;  // every glyph is a whole cell high
      ASSERT_LE(r[2], 1.0f);
      ASSERT_LE(r[3], 1.0f);
      const float end = prev[2] * side + 1.0f;  // the next free column
      if (end + Width(font, c) + 1.0f > side) {
        ++rows;
        ASSERT_EQ(r[0], 0.0f) << c << " starts a new row";
        ASSERT_FLOAT_EQ(r[1] * side, prev[1] * side + cell + 1.0f) << c;
      } else {
        ASSERT_FLOAT_EQ(r[0] * side, end) << c;
        ASSERT_EQ(r[1], prev[1]) << c;
      }
    }
    EXPECT_GE(rows, 3);
  }
}

TEST_F(GdiFontTest, TexelsAreWhiteWithTheBlueChannelsTopBitsAsAlpha) {
  struct Case {
    DWORD pixel;
    WORD texel;
  };
  for (const Case& c : {Case{0x00000000, 0x0FFF}, Case{0x00FFFFFF, 0xFFFF}, Case{0x000000F0, 0xFFFF},
                        Case{0x0000007F, 0x7FFF}, Case{0x0000000F, 0x0FFF}, Case{0x00FFFF00, 0x0FFF},
                        Case{0xFF000010, 0x1FFF}}) {
    EXPECT_EQ(GdiFontTexel(c.pixel), c.texel) << std::hex << c.pixel;
  }

  // In the texture: ink only inside the glyphs' rectangles, and some in every visible glyph.
  CGdiFont font("Arial", 16);
  ASSERT_EQ(font.CreateDeviceResources(device_), S_OK);
  const int side = font.m_nTexWidth;
  std::vector<int> owner(size_t(side) * side, -1);
  for (int c = 32; c <= 126; ++c) {
    const float* r = font.GlyphRect(c);
    for (int y = int(std::lround(r[1] * side)); y < int(std::lround(r[3] * side)); ++y)
      for (int x = int(std::lround(r[0] * side)); x < int(std::lround(r[2] * side)); ++x) owner[y * side + x] = c;
  }
  std::vector<int> ink(127, 0);
  int stray = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const WORD t = Texel(font, x, y);
      ASSERT_EQ(t & 0x0FFF, 0x0FFF) << x << ", " << y;
      if (!(t >> 12)) continue;
      // A glyph may reach into the one-pixel gap beside its rectangle, but no further.
      const int* o = &owner[y * side + x];
      if (*o >= 0)
        ++ink[*o];
      else if (!((x > 0 && o[-1] >= 0) || (x + 1 < side && o[1] >= 0)))
        ++stray;
    }
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(ink[' '], 0);
  for (int c = 33; c <= 126; ++c) EXPECT_GT(ink[c], 0) << char(c);
}

TEST_F(GdiFontTest, TheExtentIsWhatDrawingCovers) {
  CGdiFont font("Arial", 24);
  ASSERT_EQ(font.CreateDeviceResources(device_), S_OK);
  ASSERT_EQ(font.ResetDeviceResources(), S_OK);
  const float line = (font.GlyphRect(32)[3] - font.GlyphRect(32)[1]) * font.m_nTexHeight;

  SIZE size{};
  ASSERT_EQ(font.GetTextExtent("AB\nABC", &size), S_OK);
  EXPECT_EQ(size.cx, LONG(Width(font, 'A') + Width(font, 'B') + Width(font, 'C')));
  EXPECT_EQ(size.cy, LONG(2 * line));
  ASSERT_EQ(font.GetTextExtent("", &size), S_OK);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, LONG(line));

  // Drawn at (10, 20): the quads span the extent, the second line one cell lower; bytes
  // outside 32 to 126 take no room.
  ASSERT_EQ(font.DrawText(10, 20, 0xFFFFFFFF, "AB\nA\x7f\xe9\tBC", 0), S_OK);
  ASSERT_EQ(font.GetTextExtent("AB\nA\x7f\xe9\tBC", &size), S_OK);
  const auto draws = device_->Of(rec::Event::kDraw);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0]->primitives, 10u);
  const ScreenVertex* v = draws[0]->vertices.data();
  EXPECT_FLOAT_EQ(v[1].x + 0.5f, 10.0f);
  EXPECT_FLOAT_EQ(v[6 * 2 + 1].y + 0.5f, 20.0f + line);
  EXPECT_FLOAT_EQ(v[6 * 4 + 3].x + 0.5f - 10.0f, float(size.cx));
  EXPECT_FLOAT_EQ(v[6 * 4].y + 0.5f - 20.0f, float(size.cy));

  // A clamped texture draws at about the same size from its smaller glyphs.
  rec::Device* small = new rec::Device;
  small->caps.MaxTextureWidth = small->caps.MaxTextureHeight = 256;
  CGdiFont clamped("Arial", 24);
  ASSERT_EQ(clamped.CreateDeviceResources(small), S_OK);
  SIZE full{}, reduced{};
  font.GetTextExtent("Same size", &full);
  clamped.GetTextExtent("Same size", &reduced);
  EXPECT_NEAR(double(reduced.cx), double(full.cx), 0.1 * full.cx);
  EXPECT_NEAR(double(reduced.cy), double(full.cy), 0.1 * full.cy);
  clamped.FreeDeviceResources();
  small->Release();
}

TEST_F(GdiFontTest, WorldTextRunsAlongXOneUnitPerLine) {
  CGdiFont font("Arial", 24);
  ASSERT_EQ(font.CreateDeviceResources(device_), S_OK);
  ASSERT_EQ(font.ResetDeviceResources(), S_OK);
  ASSERT_EQ(font.DrawText3D("AB\nC", 0), S_OK);
  const auto draws = device_->Of(rec::Event::kDraw);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->primitives, 6u);
  const auto* v = reinterpret_cast<const WorldTextVertex*>(device_->buffers.back()->bytes.data());
  const float line = (font.GlyphRect(32)[3] - font.GlyphRect(32)[1]) * font.m_nTexHeight;
  EXPECT_FLOAT_EQ(v[1].x, 0.0f);
  EXPECT_FLOAT_EQ(v[1].y, 0.0f);
  EXPECT_FLOAT_EQ(v[0].y, -1.0f);
  EXPECT_FLOAT_EQ(v[2].x, Width(font, 'A') / line);
  EXPECT_FLOAT_EQ(v[6 + 1].x, Width(font, 'A') / line);
  EXPECT_FLOAT_EQ(v[12 + 1].x, 0.0f);
  EXPECT_FLOAT_EQ(v[12 + 1].y, -1.0f);
  EXPECT_FLOAT_EQ(v[0].nz, -1.0f);
  EXPECT_FLOAT_EQ(v[1].tu, font.GlyphRect('A')[0]);
  EXPECT_FLOAT_EQ(v[1].tv, font.GlyphRect('A')[1]);
  // The drawing states are saved before and restored after.
  EXPECT_EQ(device_->Count(rec::Event::kCapture), 1);
  EXPECT_EQ(device_->Count(rec::Event::kApply), 2);
}

TEST_F(GdiFontTest, AnUnreadableTypefaceFailsTheCreateStepAndNothingDraws) {
  kernel_hooks::SetFileOpenFailure([](const std::string& path) { return path.find(".ttf") != std::string::npos; });
  CGdiFont font("Arial", 20);
  EXPECT_TRUE(FAILED(font.CreateDeviceResources(device_)));
  EXPECT_EQ(font.m_pTexture, nullptr);
  EXPECT_EQ(font.ResetDeviceResources(), S_OK);
  EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFFFF, "A"), E_FAIL);
  EXPECT_EQ(font.DrawText3D("A"), E_FAIL);
  EXPECT_EQ(device_->Count(rec::Event::kDraw), 0);
}

}  // namespace
