// A test screen drawn on the real device: a background picture, texts in the three fonts
// in each palette, a highlighted element and the software cursor. The frame is written
// to ui_screen.png beside the test binary for a person to look at, and checked where the glyphs
// and colours must be.
#include <gtest/gtest.h>

#include "../support/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <d3d8.h>
#include <d3d8_hooks.h>

#include "app/gameapp.h"
#include "ui/elements.h"
#include "ui/screens.h"
#include "ui/sprite_passes.h"

namespace {

struct Rgb {
  int r, g, b;
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_),
              D3D_OK);
    g_GameApp.m_pDevice = device_;
    device_->GetDeviceCaps(&g_GameApp.m_DeviceCaps);
    g_GameApp.m_bWindowedMode = 0;
    static const char* const kFonts[3] = {"interface\\Font1E.tga", "interface\\Font1F.tga", "interface\\Font1G.tga"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(g_GameApp.m_apFonts[i]->CreateDeviceResources(device_, &g_GameApp.m_DeviceCaps, kFonts[i], i), S_OK);
      ASSERT_EQ(g_GameApp.m_apFonts[i]->ResetDeviceResources(), S_OK);
    }
    g_GameApp.LoadCursors();
  }
  void TearDown() override {
    HideAllSprites();
    for (CSprite* s : g_GameApp.m_apCursorSprites) s->Release();
    for (CTextureFont* f : g_GameApp.m_apFonts) {
      f->LoseDeviceResources();
      f->FreeDeviceResources();
    }
    g_GameApp.m_pDevice = nullptr;
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
  }

  void DrawFrame() {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    g_GameApp.DrawSprites2D();
    CSprite* cursor = g_GameApp.m_apCursorSprites[g_GameApp.m_nCurrentCursor];
    if (cursor->m_bVisible) cursor->Draw();
    device_->EndScene();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device_, frame_, &w, &h));
    ASSERT_EQ(w, 800u);
    ASSERT_EQ(h, 600u);
  }

  Rgb Pixel(int x, int y) const {
    const uint8_t* p = &frame_[(size_t(y) * 800 + x) * 4];
    return {p[0], p[1], p[2]};
  }

  void SavePng(const char* path) const { ASSERT_TRUE(WriteRgbaPng(path, frame_, 800, 600)) << path; }

  // The columns of x0..x1 on rows y0..y1 that hold a pixel of the colour.
  std::vector<bool> InkColumns(int x0, int x1, int y0, int y1, Rgb colour, int tolerance) const {
    std::vector<bool> ink(size_t(x1 - x0), false);
    for (int x = x0; x < x1; ++x)
      for (int y = y0; y < y1; ++y) {
        const Rgb p = Pixel(x, y);
        if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
            std::abs(p.b - colour.b) <= tolerance)
          ink[size_t(x - x0)] = true;
      }
    return ink;
  }

  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
  std::vector<uint8_t> frame_;
};

TEST_F(RenderTest, ATestScreenOfTextsPicturesHighlightAndCursor) {
  SpriteCreateBackground(0, "interface\\plain.jpg");
  const char* const kSample = "Quick brown fox 0123456789 !?";
  void (*const palettes[4])() = {SetPaletteYellow, SetPaletteWhite, SetPaletteGreen, SetPaletteGrey};
  int id = 10;
  for (int font = 0; font < 3; ++font)
    for (int p = 0; p < 4; ++p) {
      palettes[p]();
      const float y = 20.0f + float(font * 4 + p) * (font == 0 ? 30.0f : 20.0f) + (font > 0 ? 120.0f : 0.0f);
      SpritePrintText(id++, 20, y, font, kSample, ALIGN_LEFT);
    }
  SetPaletteYellow();
  SpritePrintText(40, 420, 520, 0, "HIGHLIGHTED", ALIGN_LEFT);
  SpriteHighlight(40);
  SetPaletteWhite();
  const char* const plain = "Plain AVWAY 1111";
  SpritePrintTextPlain(41, 100, 540, 1, plain, ALIGN_LEFT);
  // The cursor: the hand after the highlight, at the mouse point.
  g_GameApp.m_apCursorSprites[1]->SetPosition(600, 300);
  DrawFrame();
  SavePng(UI_SCREENSHOT);

  // The plain text's glyphs each leave ink inside their own advance (plus a pixel), and
  // none stands left of the first pen position or past the last cell.
  std::vector<int> pens{100};
  for (const char* p = plain; *p; ++p) pens.push_back(pens.back() + GetGlyphAdvance(1, *p));
  const std::vector<bool> ink = InkColumns(90, 400, 540, 556, {255, 255, 255}, 40);
  for (size_t k = 0; plain[k]; ++k) {
    if (plain[k] == ' ') continue;
    bool found = false;
    for (int x = pens[k]; x < pens[k + 1] + 1; ++x) found = found || ink[size_t(x - 90)];
    EXPECT_TRUE(found) << "glyph " << k << " '" << plain[k] << "' has no ink in its advance";
  }
  for (int x = 90; x < 99; ++x) EXPECT_FALSE(ink[size_t(x - 90)]) << x;
  for (int x = pens.back() + 2; x < 400; ++x) EXPECT_FALSE(ink[size_t(x - 90)]) << x;

  // The highlighted text is black on a yellow shadow.
  const std::vector<bool> black = InkColumns(420, 620, 520, 544, {0, 0, 0}, 30);
  const std::vector<bool> yellow = InkColumns(420, 620, 520, 546, {255, 255, 0}, 40);
  EXPECT_GT(std::count(black.begin(), black.end(), true), 60);
  EXPECT_GT(std::count(yellow.begin(), yellow.end(), true), 60);
  // The first yellow text carries yellow ink, the first green one green ink.
  const std::vector<bool> yellowText = InkColumns(20, 400, 20, 44, {255, 255, 0}, 40);
  EXPECT_GT(std::count(yellowText.begin(), yellowText.end(), true), 100);
  const std::vector<bool> greenText = InkColumns(20, 400, 80, 104, {0, 255, 0}, 40);
  EXPECT_GT(std::count(greenText.begin(), greenText.end(), true), 100);
  // The cursor sprite is drawn at its point and the background stays beneath the texts.
  const Rgb atCursor = Pixel(603, 303);
  const Rgb beside = Pixel(700, 300);
  EXPECT_NE(atCursor.r + atCursor.g + atCursor.b, beside.r + beside.g + beside.b);
  const Rgb clear = {0x20, 0x30, 0x40};
  EXPECT_FALSE(beside.r == clear.r && beside.g == clear.g && beside.b == clear.b) << "no background picture";
}

// The texts that once stood unevenly, in the three fonts, and the match's two top lines as
// the match prints them (font 0, shadowed, 20 pixels apart). The frame and a view of its
// top at twice the size are written beside ui_screen.png for a person to look at.
TEST_F(RenderTest, TextsInTheThreeFontsStandEvenlyAndFontZerosLinesTwentyApartDoNotTouch) {
  SetPaletteGreen();
  SpritePrintText(10, 243, 10, 0, "Silver", ALIGN_LEFT);
  SpritePrintText(11, 340, 10, 0, "0", ALIGN_LEFT);
  SpritePrintText(12, 400, 10, 0, "Gold", ALIGN_LEFT);
  SpritePrintText(13, 490, 10, 0, "0", ALIGN_LEFT);
  SpritePrintText(14, 270, 30, 0, "SHOT CLOCK: 0.54", ALIGN_LEFT);
  const char* const kSample = "Number Mouse SHOT CLOCK: 0.54 v19.12.2026";
  const int kLineY[3] = {80, 120, 150};
  SetPaletteWhite();
  for (int font = 0; font < 3; ++font)
    SpritePrintTextPlain(20 + font, 20, float(kLineY[font]), font, kSample, ALIGN_LEFT);
  DrawFrame();
  const std::string shots = std::string(UI_SCREENSHOT).substr(0, std::string(UI_SCREENSHOT).rfind('/') + 1);
  SavePng((shots + "ui_fonts.png").c_str());
  std::vector<uint8_t> zoom(size_t(800) * 400 * 4);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 800; ++x)
      std::copy_n(&frame_[(size_t(y / 2) * 800 + x / 2) * 4], 4, &zoom[(size_t(y) * 800 + x) * 4]);
  EXPECT_TRUE(WriteRgbaPng(shots + "ui_fonts_zoom.png", zoom, 800, 400));

  const Rgb clear = {0x20, 0x30, 0x40};
  auto inked = [&](int x, int y) {
    const Rgb p = Pixel(x, y);
    return p.r != clear.r || p.g != clear.g || p.b != clear.b;
  };
  // Between two neighbouring letters of a line stand one to three blank columns, whatever
  // the letters: each glyph's ink fills its advance but for an even bearing either side.
  for (int font = 0; font < 3; ++font) {
    SCOPED_TRACE(testing::Message() << "font " << font);
    const int height = font == 0 ? 24 : 16;
    std::vector<int> pens{20};
    for (const char* p = kSample; *p; ++p) pens.push_back(pens.back() + GetGlyphAdvance(font, *p));
    // The first or last inked column within glyph k's advance.
    auto inkIn = [&](size_t k, bool last) {
      int found = -1;
      for (int x = pens[k]; x < pens[k + 1]; ++x)
        for (int y = kLineY[font]; y < kLineY[font] + height; ++y)
          if (inked(x, y) && (found < 0 || last)) found = x;
      return found;
    };
    for (size_t k = 0; kSample[k + 1]; ++k) {
      if (kSample[k] == ' ' || kSample[k + 1] == ' ') continue;
      const int gap = inkIn(k + 1, false) - inkIn(k, true) - 1;
      EXPECT_GE(gap, 1) << "'" << kSample[k] << kSample[k + 1] << "'";
      EXPECT_LE(gap, 3) << "'" << kSample[k] << kSample[k + 1] << "'";
    }
  }
  // Rows of the match's lines, shadows included: a clear row parts the scores from the
  // shot clock.
  std::vector<bool> rowInked(60, false);
  for (int y = 0; y < 60; ++y)
    for (int x = 240; x < 560; ++x) rowInked[size_t(y)] = rowInked[size_t(y)] || inked(x, y);
  int firstRow = 0;
  while (firstRow < 60 && !rowInked[size_t(firstRow)]) ++firstRow;
  int end = firstRow;
  while (end < 60 && rowInked[size_t(end)]) ++end;
  EXPECT_LT(end, 30) << "the scores' line runs on into the shot clock's";
  EXPECT_TRUE(std::any_of(rowInked.begin() + end, rowInked.end(), [](bool b) { return b; })) << "no shot clock";
}

}  // namespace
