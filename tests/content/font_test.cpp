// The fonts' glyphs stand in their grid cells from the pen's corner and suit the
// advance tables that space them.
#include "readers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

using namespace content_test;

namespace {

// Advances of codes 32..127 of the three font types.
const int kAdvance0[96] = {
    8, 9, 10, 12, 20, 19, 19, 6, 12, 12, 10, 11, 5, 11, 5, 23, 20, 12, 20, 20, 19, 20, 19, 19, 20, 20, 7, 9,
    12, 12, 11, 15, 23, 21, 21, 20, 21, 18, 19, 20, 22, 9, 17, 22, 15, 27, 23, 21, 20, 21, 21, 19, 14, 21, 15, 25,
    24, 17, 20, 13, 11, 13, 10, 11, 5, 15, 16, 15, 17, 14, 11, 17, 15, 8, 11, 16, 9, 23, 15, 15, 18, 16, 14, 15,
    12, 16, 14, 20, 16, 15, 15, 11, 9, 12, 10, 12};
// Indexed by code - 32 like the other two: 'A' is code 65, entry 33, and moves the pen by 14 here,
// by 21 in kAdvance0 and by 10 in kAdvance2.
const int kAdvance1[96] = {
    8, 6, 7, 8, 14, 14, 13, 4, 8, 8, 6, 7, 4, 7, 4, 16, 14, 7, 14, 13, 13, 13, 13, 12, 13, 13, 5, 6, 9, 8, 8, 10,
    16, 14, 15, 14, 15, 13, 13, 15, 15, 5, 12, 15, 10, 19, 16, 15, 14, 14, 14, 13, 12, 14, 13, 19, 16, 12, 14, 9, 8,
    8, 6, 8, 3, 10, 11, 11, 12, 10, 7, 12, 11, 5, 8, 11, 6, 16, 10, 11, 12, 11, 10, 11, 9, 11, 9, 14, 11, 10, 10,
    8, 6, 8, 7, 8};
const int kAdvance2[96] = {
    4, 4, 6, 7, 11, 10, 10, 4, 6, 6, 5, 6, 4, 6, 3, 12, 11, 7, 10, 10, 10, 10, 9, 10, 9, 9, 4, 5, 6, 6, 6, 8,
    11, 10, 10, 9, 11, 10, 10, 11, 12, 5, 9, 10, 8, 13, 12, 11, 10, 11, 11, 10, 8, 11, 10, 14, 12, 9, 10, 6, 6, 6,
    5, 6, 4, 8, 8, 8, 8, 7, 5, 9, 8, 4, 6, 8, 3, 11, 7, 8, 9, 8, 6, 7, 5, 8, 7, 10, 8, 8, 8, 6, 6, 6, 6, 7};

// Ties an atlas to its cell size and advance table; both tests walk the same list, so a mismatch
// here would make them measure the wrong cells.
struct FontCase {
    const char* file;
    int cellW, cellH;
    const int* advance;
};
const FontCase kFonts[] = {
    {"interface/Font1E.tga", 32, 24, kAdvance0},
    {"interface/Font1F.tga", 24, 16, kAdvance1},
    {"interface/Font1G.tga", 24, 16, kAdvance2},
};

// Texels the alpha test (reference 8) lets through.
constexpr int kInk = 8;

// The bounds start inside out, with the minimum far beyond any cell and the maximum at -1, so the
// first texel found sets all four and an untouched x1 means an empty cell.
struct Ink {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1; // inclusive bounds within the cell
    bool Any() const { return x1 >= 0; }
};
// Bounds are relative to the cell's corner, where the pen stands, so they compare directly with an
// advance. Code 127 in 32 x 24 cells starts at texel (224, 144).
Ink CellInk(const Picture& p, int code, const FontCase& f)
{
    Ink ink;
    const int cx = (code % 20) * f.cellW, cy = (code / 20) * f.cellH;
    for (int y = 0; y < f.cellH; ++y)
        for (int x = 0; x < f.cellW; ++x)
            if (cy + y < p.height && p.At(cx + x, cy + y)[3] >= kInk) {
                ink.x0 = std::min(ink.x0, x);
                ink.x1 = std::max(ink.x1, x);
                ink.y0 = std::min(ink.y0, y);
                ink.y1 = std::max(ink.y1, y);
            }
    return ink;
}

} // namespace

TEST(Fonts, GlyphsStandInTheirCellsAndNowhereElse)
{
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.file);
        const Picture p = ReadTga(RunDir() / f.file);
        ASSERT_TRUE(p.ok);
        // Marks the texels that belong to codes 32 to 127. Everything else, including the cells of
        // codes 0 to 31 and the margin beyond the grid, must be clear.
        std::vector<bool> glyphTexel(static_cast<size_t>(p.width) * p.height, false);
        for (int code = 32; code <= 127; ++code) {
            const int cx = (code % 20) * f.cellW, cy = (code / 20) * f.cellH;
            for (int y = 0; y < f.cellH; ++y)
                for (int x = 0; x < f.cellW; ++x)
                    glyphTexel[static_cast<size_t>(cy + y) * p.width + cx + x] = true;
        }
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* t = p.At(x, y);
                // Compared with 0 and not with kInk, so even ink too faint to be drawn counts as
                // stray.
                if (!glyphTexel[static_cast<size_t>(y) * p.width + x]) {
                    ASSERT_EQ(t[3], 0) << "ink outside the cells of codes 32 to 127 at " << x << "," << y;
                }
                // Clear texels may have any colour; faint edge texels must already be white.
                if (t[3] > 0) {
                    ASSERT_TRUE(t[0] == 255 && t[1] == 255 && t[2] == 255) << "glyphs are white at " << x << "," << y;
                }
            }
        // Code 127 may have ink but need not, and the space is checked separately for having none.
        for (int code = 33; code <= 126; ++code)
            EXPECT_TRUE(CellInk(p, code, f).Any()) << "no glyph for '" << static_cast<char>(code) << "'";
        EXPECT_FALSE(CellInk(p, 32, f).Any()) << "the space is blank";
    }
}

TEST(Fonts, GlyphsSuitTheirAdvances)
{
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.file);
        const Picture p = ReadTga(RunDir() / f.file);
        ASSERT_TRUE(p.ok);
        int tallest = 0;
        for (int code = 33; code <= 126; ++code) {
            const int adv = f.advance[code - 32];
            const Ink ink = CellInk(p, code, f);
            // An empty cell has no usable bounds; the test above is the one that reports it.
            if (!ink.Any())
                continue;
            SCOPED_TRACE(testing::Message() << "'" << static_cast<char>(code) << "' advance " << adv << ", ink x "
                                            << ink.x0 << ".." << ink.x1);
            // The pen stands at the cell's corner: no glyph reaches into the next one.
            EXPECT_LE(ink.x1 + 1, adv + 1);
            // Nor is a letter or digit lost in its advance: it fills most of it.
            if (std::isalnum(code)) {
                // With an advance of 20 the ink must span at least 8 columns and leave at most 7
                // free after it. The floor of 3 keeps narrow advances from getting too strict a
                // limit.
                EXPECT_GE(ink.x1 - ink.x0 + 1, adv * 0.4) << "much narrower than its advance";
                EXPECT_LE(adv - (ink.x1 + 1), std::max(3.0, adv * 0.35)) << "too much space after it";
            }
            tallest = std::max(tallest, ink.y1 - ink.y0 + 1);
        }
        // Capitals and descenders use the cell's height, so lines stand a cell apart.
        EXPECT_GE(tallest, f.cellH * 3 / 4);
    }
}

// Text reads evenly: every glyph's ink fills its advance but for an even bearing of about
// a pixel on either side, so the space between two letters is the same whichever they are.
TEST(Fonts, GlyphsFillTheirAdvancesWithEvenSideBearings)
{
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.file);
        const Picture p = ReadTga(RunDir() / f.file);
        ASSERT_TRUE(p.ok);
        for (int code = 33; code <= 126; ++code) {
            const int adv = f.advance[code - 32];
            const Ink ink = CellInk(p, code, f);
            ASSERT_TRUE(ink.Any());
            const int left = ink.x0, right = adv - (ink.x1 + 1);
            SCOPED_TRACE(testing::Message() << "'" << static_cast<char>(code) << "' advance " << adv << ", bearings "
                                            << left << " and " << right);
            EXPECT_GE(left, 0);
            EXPECT_GE(right, 0);
            EXPECT_LE(left + right, 3);
            EXPECT_LE(std::abs(left - right), 1);
        }
    }
}

// The match prints the shot clock (font 0) 20 pixels below the scores: the ink of all of
// font 0's glyphs together, from the highest to the lowest, takes fewer rows than that.
TEST(Fonts, LinesOfFontZeroTwentyPixelsApartDoNotTouch)
{
    const FontCase& f = kFonts[0];
    const Picture p = ReadTga(RunDir() / f.file);
    ASSERT_TRUE(p.ok);
    int top = f.cellH, bottom = -1;
    for (int code = 33; code <= 126; ++code) {
        const Ink ink = CellInk(p, code, f);
        if (!ink.Any())
            continue;
        top = std::min(top, ink.y0);
        bottom = std::max(bottom, ink.y1);
    }
    EXPECT_LT(bottom - top + 1, 20);
}

// The same tables for the contact sheets.
extern const int* const kContactAdvances[3];
// A const array at namespace scope is normally private to its file. The extern declaration before
// it gives it external linkage, without which the contact sheets would not link; the order is the
// one their font list relies on.
const int* const kContactAdvances[3] = {kAdvance0, kAdvance1, kAdvance2};
