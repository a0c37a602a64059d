// The three texture fonts: white glyphs with their coverage in alpha, each code 32..127
// in its grid cell (column code mod 20, row code div 20), drawn from the cell's top-left
// corner where the pen stands, and sized so that each glyph fills its advance.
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
    const std::array<int, 96>* advance;
};

void BuildFont(const std::filesystem::path& path, const FontSpec& spec)
{
    const TextFace face(spec.face);
    const int first = 33, last = 126; // 32 is blank, 127 has no glyph in the face

    // Largest size at which every glyph's height fits the cell.
    float pixels = static_cast<float>(spec.cellH);
    int ascent = 0;
    for (;; pixels -= 0.25f) {
        int top = 0, bottom = 0;
        for (int c = first; c <= last; ++c) {
            const TextFace::Glyph g = face.Render(static_cast<unsigned>(c), pixels);
            if (g.height == 0)
                continue;
            top = std::max(top, g.top);
            bottom = std::max(bottom, g.height - g.top);
        }
        if (top + bottom <= spec.cellH) {
            ascent = top;
            break;
        }
    }
    // Horizontal stretch that best matches the natural advances to the table.
    double num = 0, den = 0;
    for (int c = first; c <= last; ++c) {
        const double a = face.Render(static_cast<unsigned>(c), pixels).advance;
        num += a * (*spec.advance)[c - 32];
        den += a * a;
    }
    const float stretch = static_cast<float>(num / den);

    Image atlas(spec.texWidth, 256, {1, 1, 1, 0});
    for (int c = first; c <= 127; ++c) {
        const int adv = (*spec.advance)[c - 32];
        float s = stretch;
        TextFace::Glyph g = face.Render(static_cast<unsigned>(c), pixels, s);
        // A glyph wider than its advance plus a pixel is narrowed until it fits.
        for (int tries = 0; g.width > adv + 1 && tries < 20; ++tries) {
            s *= static_cast<float>(adv + 1) / static_cast<float>(g.width) * 0.99f;
            g = face.Render(static_cast<unsigned>(c), pixels, s);
        }
        if (g.width == 0)
            continue;
        int x = std::clamp(g.left, 0, std::max(0, adv + 1 - g.width));
        // A letter much narrower than its advance (the face's J against a wide table
        // entry) is widened a little and the rest of the space shared on both sides.
        const int room = adv - (x + g.width);
        if (std::isalnum(c) && room > std::max(2, adv / 4)) {
            const float widen = std::min(1.35f, static_cast<float>(adv - 1 - x) / static_cast<float>(g.width));
            if (widen > 1.0f)
                g = face.Render(static_cast<unsigned>(c), pixels, s * widen);
            x = std::clamp(x + (adv - (x + g.width)) / 2, 0, std::max(0, adv + 1 - g.width));
        }
        const int y = ascent - g.top;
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
    BuildFont(dir / "Font1E.tga", {"Font1E.tga", "DejaVuSans-Bold.ttf", 1024, 32, 24, &kAdvance0});
    BuildFont(dir / "Font1F.tga", {"Font1F.tga", "DejaVuSans-Bold.ttf", 512, 24, 16, &kAdvance1});
    BuildFont(dir / "Font1G.tga", {"Font1G.tga", "DejaVuSans.ttf", 512, 24, 16, &kAdvance2});
}
