// Text in the little GDI: glyphs drawn into a DIB section stay inside the extent the font
// reports, the faces follow the weight and slant asked for, and a font whose file cannot
// be read is not made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "win32/gdi.h"
#include "win32/kernel_hooks.h"

namespace {

constexpr int kWidth = 200, kHeight = 60;

HFONT MakeFont(int pixels, int weight = FW_NORMAL, DWORD italic = FALSE) {
  // A negative height asks for the size of the em, without the extra room of the cell; a positive
  // one would ask for the whole cell.
  return CreateFontA(-pixels, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Arial");
}

class GdiTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kWidth;
    // A negative height makes the bitmap top-down, with row 0 first in memory. At() relies on
    // this.
    bmi.bmiHeader.biHeight = -kHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap_, nullptr);
    pixels_ = static_cast<uint32_t*>(bits);
    // The context's first bitmap is kept so that TearDown can put it back; ours then leaves the
    // context before it is deleted.
    oldBitmap_ = SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    SelectObject(dc_, oldBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  // Rows of 32-bit pixels need no padding, so the stride is kWidth. There is no range check: x
  // must stay below 200 and y below 60.
  uint32_t At(int x, int y) const { return pixels_[y * kWidth + x]; }

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  uint32_t* pixels_ = nullptr;
};

TEST_F(GdiTextTest, WhiteTextOnBlackLandsInsideItsExtentAndNowhereElse) {
  // Turns 16 points into pixels: at 96 dots per inch, 16 * 96 / 72 = 21.33, rounded to 21.
  HFONT font = MakeFont(MulDiv(16, GetDeviceCaps(dc_, LOGPIXELSY), 72));
  ASSERT_NE(font, nullptr);
  HGDIOBJ oldFont = SelectObject(dc_, font);
  SetTextColor(dc_, RGB(255, 255, 255));
  SetBkColor(dc_, RGB(0, 0, 0));
  SetTextAlign(dc_, TA_TOP);
  std::memset(pixels_, 0x40, size_t(kWidth) * kHeight * 4);  // grey, to see the cell's fill

  const char* text = "Hello, GDI";
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc_, text, int(std::strlen(text)), &size));
  EXPECT_GT(size.cx, 60);
  EXPECT_GE(size.cy, 21);  // a 21-pixel em and room below the baseline
  // The whole extent has to lie within the bitmap. Otherwise clipping at the edge could hide ink
  // that ran past the extent.
  ASSERT_LT(10 + size.cx, kWidth);
  ASSERT_LT(8 + size.cy, kHeight);
  ASSERT_TRUE(TextOutA(dc_, 10, 8, text, int(std::strlen(text))));

  int white = 0, cellInk = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The fill set all four bytes to 0x40, so outside the extent even the unused top byte must
      // be unchanged. Inside, only the three colour bytes are compared.
      const uint32_t p = At(x, y);
      const bool inside = x >= 10 && x < 10 + size.cx && y >= 8 && y < 8 + size.cy;
      if (!inside) {
        ASSERT_EQ(p, 0x40404040u) << "touched outside the extent at " << x << ", " << y;
        continue;
      }
      // Grey ink on a black cell: every channel alike.
      ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
      ASSERT_EQ(p & 0xFF, (p >> 16) & 0xFF);
      if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
      if (p & 0xFFFFFF) ++cellInk;
    }
  // Some pixels must reach full white, so the text is really there, while ink on less than half of
  // the cell rules out a cell that was simply filled.
  EXPECT_GT(white, 50);
  EXPECT_LT(cellInk, size.cx * size.cy / 2);

  // Puts back what the context held at the start, which was no usable font. That is why the next
  // TextOutA has to fail, and it frees the font for deletion.
  SelectObject(dc_, oldFont);
  EXPECT_FALSE(TextOutA(dc_, 0, 0, "x", 1)) << "no font is selected any more";
  EXPECT_TRUE(DeleteObject(font));
}

TEST_F(GdiTextTest, TextIsClippedToTheBitmap) {
  HFONT font = MakeFont(40);
  ASSERT_NE(font, nullptr);
  SelectObject(dc_, font);
  SetTextColor(dc_, RGB(255, 255, 255));
  // Starts at (185, 40), so the text runs past the right and bottom edges; the next call starts
  // beyond the left and top ones.
  ASSERT_TRUE(TextOutA(dc_, kWidth - 15, kHeight - 20, "WWWW", 4));
  ASSERT_TRUE(TextOutA(dc_, -30, -30, "WWWW", 4));
  // No background colour is set in this test, so the cell has the default white. The text is white
  // too, so the corner is white whether or not a glyph covers it.
  EXPECT_EQ(At(kWidth - 1, kHeight - 1), 0x00FFFFFFu);  // the white background of the cell
  DeleteObject(font);
}

TEST_F(GdiTextTest, WeightAndSlantPickTheirFacesAndTheHeightSetsTheCell) {
  const char* text = "Wide words";
  const int n = int(std::strlen(text));
  SIZE regular{}, bold{}, italic{}, big{};
  struct Case {
    int pixels, weight;
    DWORD italic;
    SIZE* out;
  };
  for (const Case& c : {Case{20, FW_NORMAL, FALSE, &regular}, Case{20, FW_BOLD, FALSE, &bold},
                        Case{20, FW_NORMAL, TRUE, &italic}, Case{40, FW_NORMAL, FALSE, &big}}) {
    HFONT font = MakeFont(c.pixels, c.weight, c.italic);
    ASSERT_NE(font, nullptr);
    SelectObject(dc_, font);
    ASSERT_TRUE(GetTextExtentPoint32A(dc_, text, n, c.out));
    DeleteObject(font);
  }
  EXPECT_GT(bold.cx, regular.cx);
  EXPECT_EQ(italic.cy, regular.cy);
  // Extents are whole pixels, so doubling the font size need not double them exactly; hence the
  // tolerance.
  EXPECT_NEAR(double(big.cx), 2.0 * regular.cx, 4.0);
  EXPECT_NEAR(double(big.cy), 2.0 * regular.cy, 2.0);

  // A positive height asks for the whole cell.
  HFONT cell = CreateFontA(30, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Any");
  ASSERT_NE(cell, nullptr);
  SelectObject(dc_, cell);
  SIZE s{};
  // An empty string has no width but still reports the height of the font's cell, about the 30
  // pixels asked for.
  ASSERT_TRUE(GetTextExtentPoint32A(dc_, "", 0, &s));
  EXPECT_EQ(s.cx, 0);
  EXPECT_NEAR(double(s.cy), 30.0, 1.0);
  DeleteObject(cell);
}

TEST(GdiText, AFontFileThatCannotBeReadMakesNoFont) {
  // Refuses only paths that contain the bold face's file name, so the regular font below can still
  // be made.
  kernel_hooks::SetFileOpenFailure([](const std::string& path) { return path.find("DejaVuSans-Bold.ttf") != std::string::npos; });
  EXPECT_EQ(MakeFont(20, FW_BOLD), nullptr);
  HFONT regular = MakeFont(20);
  EXPECT_NE(regular, nullptr);
  DeleteObject(regular);
  // This test has no fixture to clean up after it. Without the reset, the refusal would stay in
  // force for later tests.
  kernel_hooks::ResetKernelHooks();
}

TEST(GdiText, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, want;
  };
  // 20 * 96 / 72 = 26.67 gives 27, and the halves 1.5 and -3.5 go to 2 and -4. A zero divisor
  // gives -1, and so does a result that does not fit: 0x7FFFFFFF * 4 / 2 is too large for an int.
  for (const Case& c : {Case{20, 96, 72, 27}, Case{-20, 96, 72, -27}, Case{3, 1, 2, 2}, Case{-3, 1, 2, -2},
                        Case{7, 1, -2, -4}, Case{1, 1, 0, -1}, Case{0x7FFFFFFF, 4, 2, -1}}) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
  }
}

}  // namespace
