// The three texture fonts: white glyphs with their coverage in alpha, each code 32..127
// in its grid cell (column code mod 20, row code div 20). The pen stands at the cell's
// left edge; each glyph is stretched across so that its ink fills its advance but for an
// even bearing on either side, which spaces a text evenly whatever the advance table
// gives each character.
#include "generators.h"
#include "image.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Advances of codes 32..127 of the three font types.
constexpr std::array<int, 96> kAdvance0 = {
    8, 9, 10, 12, 20, 19, 19, 6, 12, 12, 10, 11, 5, 11, 5, 23, 20, 12, 20, 20, 19, 20, 19, 19, 20, 20, 7, 9,
    12, 12, 11, 15, 23, 21, 21, 20, 21, 18, 19, 20, 22, 9, 17, 22, 15, 27, 23, 21, 20, 21, 21, 19, 14, 21, 15, 25,
    24, 17, 20, 13, 11, 13, 10, 11, 5, 15, 16, 15, 17, 14, 11, 17, 15, 8, 11, 16, 9, 23, 15, 15, 18, 16, 14, 15,
    12, 16, 14, 20, 16, 15, 15, 11, 9, 12, 10, 12};
constexpr std::array<int, 96> kAdvance1 = {
    8, 6, 7, 8, 14, 14, 13, 4, 8, 8, 6, 7, 4, 7, 4, 16, 14, 7, 14, 13, 13, 13, 13, 12, 13, 13, 5, 6, 9, 8, 8, 10,
    16, 14, 15, 14, 15, 13, 13, 15, 15, 5, 12, 15, 10, 19, 16, 15, 14, 14, 14, 13, 12, 14, 13, 19, 16, 12, 14, 9, 8,
    8, 6, 8, 3, 10, 11, 11, 12, 10, 7, 12, 11, 5, 8, 11, 6, 16, 10, 11, 12, 11, 10, 11, 9, 11, 9, 14, 11, 10, 10,
    8, 6, 8, 7, 8};
constexpr std::array<int, 96> kAdvance2 = {
    4, 4, 6, 7, 11, 10, 10, 4, 6, 6, 5, 6, 4, 6, 3, 12, 11, 7, 10, 10, 10, 10, 9, 10, 9, 9, 4, 5, 6, 6, 6, 8,
    11, 10, 10, 9, 11, 10, 10, 11, 12, 5, 9, 10, 8, 13, 12, 11, 10, 11, 11, 10, 8, 11, 10, 14, 12, 9, 10, 6, 6, 6,
    5, 6, 4, 8, 8, 8, 8, 7, 5, 9, 8, 4, 6, 8, 3, 11, 7, 8, 9, 8, 6, 7, 5, 8, 7, 10, 8, 8, 8, 6, 6, 6, 6, 7};

struct FontSpec {
    const char* file;
    const char* face;
    int texWidth, cellW, cellH;
    // Rows the ink of all glyphs together may take: the cell's height, or less for a font
    // whose lines stand closer than a cell apart.
    int inkHeight;
    const std::array<int, 96>* advance;
};

// Blank columns left and right of every glyph's ink within its advance.
constexpr int kSideBearing = 1;

// Coverage that the game's alpha test (reference 8 of 255) lets through.
bool Inked(float coverage) { return coverage * 255.0f >= 7.5f; }

// The rendered glyph and where its ink lies in the bitmap (inclusive; none when x1 < x0).
struct Ink {
    TextFace::Glyph glyph;
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    int Width() const { return x1 - x0 + 1; }
};

Ink RenderInk(const TextFace& face, int code, float pixels, float stretch)
{
    Ink ink{face.Render(static_cast<unsigned>(code), pixels, stretch)};
    const TextFace::Glyph& g = ink.glyph;
    ink.x0 = ink.y0 = 1 << 20;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (Inked(g.coverage[static_cast<size_t>(y) * g.width + x])) {
                ink.x0 = std::min(ink.x0, x);
                ink.x1 = std::max(ink.x1, x);
                ink.y0 = std::min(ink.y0, y);
                ink.y1 = std::max(ink.y1, y);
            }
    if (ink.x1 < 0)
        ink.x0 = 0, ink.y0 = 0;
    return ink;
}

// The glyph stretched across so that its ink is as near `width` columns as it gets
// (never wider, unless it cannot be narrower).
Ink FitWidth(const TextFace& face, int code, float pixels, float stretch, int width)
{
    Ink best = RenderInk(face, code, pixels, stretch);
    Ink last = best;
    for (int tries = 0; tries < 16 && last.x1 >= last.x0 && best.Width() != width; ++tries) {
        // Near the width the ink moves a column at a time: step past the rounding.
        const float step = static_cast<float>(width) / static_cast<float>(last.Width());
        stretch *= step == 1.0f ? 1.0f : step * (last.Width() > width ? 0.995f : 1.005f);
        last = RenderInk(face, code, pixels, stretch);
        const bool fits = last.Width() <= width, bestFits = best.Width() <= width;
        if ((fits && !bestFits) || (fits == bestFits && std::abs(last.Width() - width) < std::abs(best.Width() - width)))
            best = last;
    }
    return best;
}

void BuildFont(const std::filesystem::path& path, const FontSpec& spec)
{
    const TextFace face(spec.face);
    const int first = 33, last = 126; // 32 is blank, 127 has no glyph in the face

    // The largest size at which the ink of all glyphs, from the highest to the lowest,
    // fits the rows the font may take.
    float pixels = static_cast<float>(spec.cellH) * 1.5f;
    int top = 0, bottom = 0; // ink rows above and below the baseline
    for (;; pixels -= 0.25f) {
        top = 0, bottom = 0;
        for (int c = first; c <= last; ++c) {
            const Ink ink = RenderInk(face, c, pixels, 1.0f);
            if (ink.x1 < ink.x0)
                continue;
            top = std::max(top, ink.glyph.top - ink.y0);
            bottom = std::max(bottom, ink.y1 + 1 - ink.glyph.top);
        }
        if (top + bottom <= spec.inkHeight)
            break;
    }
    // The ink stands in the middle of the cell's rows.
    const int baseline = (spec.cellH - (top + bottom)) / 2 + top;

    Image atlas(spec.texWidth, 256, {1, 1, 1, 0});
    for (int c = first; c <= last; ++c) {
        // Each glyph fills its advance but for an even bearing on either side; in the
        // narrowest advances the ink keeps at least half of it.
        const int adv = (*spec.advance)[c - 32];
        const int width = std::max(adv - 2 * kSideBearing, (adv + 1) / 2);
        const Ink ink = FitWidth(face, c, pixels, 1.0f, width);
        if (ink.x1 < ink.x0)
            continue;
        const TextFace::Glyph& g = ink.glyph;
        const int left = std::max(0, (adv - ink.Width()) / 2);
        const int x = left - ink.x0, y = baseline - g.top;
        const int cellX = (c % 20) * spec.cellW, cellY = (c / 20) * spec.cellH;
        for (int gy = 0; gy < g.height; ++gy)
            for (int gx = 0; gx < g.width; ++gx) {
                const int px = x + gx, py = y + gy;
                if (px < 0 || py < 0 || px >= spec.cellW || py >= spec.cellH)
                    continue;
                atlas.At(cellX + px, cellY + py).a = g.coverage[static_cast<size_t>(gy) * g.width + gx];
            }
    }
    WriteTga(path, atlas, true);
}

} // namespace

void GenerateFonts(const std::filesystem::path& runDir)
{
    const std::filesystem::path dir = runDir / "interface";
    // Font 0's texts stand 20 pixels apart in the match (the scores above the shot clock):
    // its ink takes 19 of its 24 rows, so that two such lines never touch.
    BuildFont(dir / "Font1E.tga", {"Font1E.tga", "DejaVuSans-Bold.ttf", 1024, 32, 24, 19, &kAdvance0});
    BuildFont(dir / "Font1F.tga", {"Font1F.tga", "DejaVuSans-Bold.ttf", 512, 24, 16, 16, &kAdvance1});
    BuildFont(dir / "Font1G.tga", {"Font1G.tga", "DejaVuSans.ttf", 512, 24, 16, 16, &kAdvance2});
}
