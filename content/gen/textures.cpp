// The textures drawn on the meshes (all with power-of-two sides) and the match logo.
#include "content_layout.h"
#include "generators.h"
#include "image.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace layout;
constexpr float kPi = 3.14159265358979f;

// Rises from 0 at e0 to 1 at e1 with flat ends and stays at those values outside. The two edges
// must differ.
float Smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Alpha is kept, so shading a colour does not change its transparency.
Colour Scale(const Colour& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// --- table ------------------------------------------------------------------------------

void DrawSurface(Image& img)
{
    // Pixels per table unit in each direction. The deck fills the left kSurfaceTexWidth columns,
    // with z turned over so that +kWallZ is the top row.
    const float sx = kSurfaceTexWidth / (2 * kWallX), sz = kTableTex / (2 * kWallZ);
    auto px = [&](float x) { return (x + kWallX) * sx; };
    auto py = [&](float z) { return (kWallZ - z) * sz; };
    // The two scales may differ, so radii use their mean and circles stay round in the picture.
    const float s = (sx + sz) * 0.5f;
    for (int y = 0; y < kTableTex; ++y)
        for (int x = 0; x < kSurfaceTexWidth; ++x) {
            // A cool white deck, a little darker toward the edges.
            const float dx = (x - kSurfaceTexWidth * 0.5f) / kSurfaceTexWidth, dy = (y - kTableTex * 0.5f) / kTableTex;
            // The factor is 1 in the middle, 0.95 halfway along an edge and 0.9 in the corners.
            const float k = 1.0f - 0.10f * (dx * dx + dy * dy) * 2.0f;
            img.At(x, y) = Scale(Rgb(236, 242, 248), k);
        }
    // Air holes every 5 units.
    for (float z = -kWallZ + 4; z <= kWallZ - 3; z += 5)
        for (float x = -kWallX + 3.5f; x <= kWallX - 3; x += 5)
            img.FillCircle(px(x), py(z), 1.1f, Rgb(150, 160, 172));
    const Colour red = Rgb(205, 30, 40), blue = Rgb(30, 80, 200);
    img.FillRect(0, py(0) - 3, kSurfaceTexWidth, py(0) + 3, red);
    img.Ring(px(0), py(0), 20 * s, 5, red);
    img.FillCircle(px(0), py(0), 4 * s, red);
    // end is -1 and then +1, so one body draws both halves of the table.
    for (int end = -1; end <= 1; end += 2) {
        img.FillRect(0, py(end * 62.0f) - 3, kSurfaceTexWidth, py(end * 62.0f) + 3, blue);
        // Goal crease: a half ring round the mouth, and the mouth marked on the deck.
        for (int y = 0; y < kTableTex; ++y)
            for (int x = 0; x < kSurfaceTexWidth; ++x) {
                // The ring's centre lies on the picture's top or bottom edge, so only the half on
                // the deck shows.
                const float d = std::hypot(x + 0.5f - px(0), y + 0.5f - py(end * kWallZ));
                // Full strength up to 2.5 pixels from the radius and none from 3.5, which gives a
                // line about 6 pixels wide with soft edges.
                const float k = std::clamp(3.0f - std::fabs(d - 30 * s) + 0.5f, 0.0f, 1.0f);
                img.Blend(x, y, red, k);
            }
        // The 10-pixel bar is laid inward from the edge: downward at the top of the picture,
        // upward at the bottom.
        img.FillRect(px(-kGoalHalfWidth), py(end * kWallZ) - (end > 0 ? 0 : 10), px(kGoalHalfWidth),
                     py(end * kWallZ) + (end > 0 ? 10 : 0), Rgb(60, 64, 72));
    }
    // The grain goes over the finished deck, lines included. The patches are painted after it and
    // stay free of it.
    img.Grain(0.015f, 11);
}

void DrawPatch(Image& img, TablePatch p)
{
    // Patches are stacked in the columns right of the deck, and the enum value picks the row.
    // Changing the order of TablePatch therefore moves the pictures too.
    const int x0 = kSurfaceTexWidth, y0 = p * kPatchHeight, w = kTableTex - kSurfaceTexWidth, h = kPatchHeight;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float fy = (y + 0.5f) / h, fx = (x + 0.5f) / w;
            Colour c;
            switch (p) {
            case kPatchRailTop: // brushed aluminium
                // The noise depends on y alone, so the streaks run unbroken along the rail.
                c = Scale(Rgb(196, 200, 206), 0.92f + 0.06f * HashNoise(0, y, 3) + 0.04f * std::sin(fy * kPi));
                break;
            case kPatchCushion: // black rubber with a soft sheen line
                // The sheen peaks at 1.5 times the base colour at fy = 0.35 and has mostly faded
                // an eighth of the height away.
                c = Scale(Rgb(38, 40, 46), 1.0f + 0.5f * std::exp(-std::pow((fy - 0.35f) * 8, 2.0f)));
                break;
            case kPatchCabinet:
            case kPatchCabinetEnd: { // navy panel with two racing stripes and a chrome top band
                c = Mix(Rgb(22, 34, 86), Rgb(12, 18, 48), fy);
                // Adding fy slants the stripes. In each unit of d the first 0.10 is orange and the
                // next 0.04 yellow, and the pattern repeats 3.5 times along the side but 1.6 times
                // on the end.
                const float d = fx * (p == kPatchCabinet ? 3.5f : 1.6f) + fy;
                if (std::fmod(d, 1.0f) < 0.10f)
                    c = Rgb(240, 150, 30);
                else if (std::fmod(d, 1.0f) < 0.14f)
                    c = Rgb(250, 210, 60);
                // Painted last, so the chrome covers the stripes in the top 16%.
                if (fy < 0.16f)
                    c = Scale(Rgb(200, 204, 210), 0.85f + 0.15f * (1 - fy / 0.16f));
                break;
            }
            case kPatchLeg:
                c = Scale(Rgb(58, 60, 66), 0.8f + 0.4f * std::sin(fx * kPi));
                break;
            case kPatchSlot:
                c = Rgb(8, 8, 10);
                break;
            case kPatchTrim:
                c = Scale(Rgb(170, 174, 180), 0.85f + 0.15f * std::sin(fy * kPi));
                break;
            case kPatchUnder:
                c = Rgb(28, 28, 30);
                break;
            }
            img.At(x0 + x, y0 + y) = c;
        }
}

Image TableTexture()
{
    Image img(kTableTex, kTableTex, Rgb(40, 40, 44));
    DrawSurface(img);
    // The loop counts through the enum, so the patches from kPatchRailTop to kPatchUnder must have
    // consecutive values.
    for (int p = kPatchRailTop; p <= kPatchUnder; ++p)
        DrawPatch(img, static_cast<TablePatch>(p));
    return img;
}

// --- mallets and puck ---------------------------------------------------------------------

// u runs round the mallet (u = 0.75 faces the SILVER end's camera), v from the top of
// the knob (0) down the handle and base to the felt underneath (from 0.72).
Image MalletTexture(const Colour& body, const Colour& dark)
{
    Image img(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float u = (x + 0.5f) / 256, v = (y + 0.5f) / 256;
            Colour c;
            if (v > 0.72f) {
                c = Scale(Rgb(46, 52, 48), 0.9f + 0.1f * HashNoise(x, y, 5));
            } else {
                // Metallic: a broad highlight round the side facing the light, darker away from it.
                const float around = 0.5f + 0.5f * std::cos((u - 0.62f) * 2 * kPi);
                // The narrow glint is centred at u = 0.66 and is practically zero at u = 0 and u =
                // 1. The cosine above repeats after one turn, so no seam shows where the picture
                // meets itself.
                const float sheen = std::exp(-std::pow((u - 0.66f) * 14, 2.0f));
                // The share of the body colour runs from 0.35 on the far side to 1 at u = 0.62.
                c = Mix(dark, body, 0.35f + 0.65f * around);
                c = Mix(c, Rgb(255, 255, 255), 0.55f * sheen);
                if (v > 0.655f && v < 0.72f)
                    c = Scale(c, 0.8f);
                // Two dark grooves, each about 3 rows high, drawn over the shading so that no
                // highlight crosses them.
                if (std::fabs(v - 0.69f) < 0.006f || std::fabs(v - 0.50f) < 0.005f)
                    c = Rgb(30, 30, 34);
            }
            img.At(x, y) = c;
        }
    return img;
}

// The round top (radius 0.42 of the picture) with the side colour outside it.
Image PuckTexture()
{
    Image img(256, 256, Rgb(150, 20, 24));
    // The radius is 107.5 pixels, which leaves the corners in the side colour.
    const float c = 128, r = 0.42f * 256;
    img.FillCircle(c, c, r, Rgb(214, 36, 40));
    img.Ring(c, c, r - 10, 4, Rgb(250, 220, 210));
    img.Ring(c, c, r * 0.45f, 3, Rgb(250, 220, 210));
    img.FillCircle(c, c, 12, Rgb(250, 220, 210));
    return img;
}

// --- the room -----------------------------------------------------------------------------

// A wall of the games room, 400 units square: plaster above, a dado rail, wood panels
// below and a skirting board; the floor is at the bottom of the picture.
Image WallBase(uint32_t seed)
{
    const int n = 512;
    Image img(n, n);
    const int dado = 380, skirting = 488;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            Colour c;
            if (y < dado) {
                c = Mix(Rgb(64, 104, 112), Rgb(86, 128, 132), y / static_cast<float>(dado));
                c = Scale(c, 1.0f + 0.05f * ValueNoise(x, y, 24, seed) + 0.02f * HashNoise(x, y, seed));
            } else if (y < skirting) {
                const int panel = x / 128;
                // The noise changes about 13 times more slowly along x than along y, so the grain
                // runs sideways. Adding the panel number to the seed gives each of the four panels
                // its own pattern.
                const float grain = ValueNoise(x * 0.3f, y * 4.0f, 8, seed + panel);
                c = Scale(Rgb(110, 70, 42), 0.9f + 0.12f * grain);
                const int px = x % 128;
                // Darkens 6 pixels at either side of a panel, so neighbours are parted by a
                // 12-pixel groove, and strips under the rail and above the skirting.
                if (px < 6 || px > 121 || y < dado + 14 || y > skirting - 10)
                    c = Scale(c, 0.75f);
            } else {
                c = Rgb(236, 232, 220);
            }
            img.At(x, y) = c;
        }
    // The rail is drawn after the pixel loop to cover the join at row 380; a lighter 3-pixel strip
    // then marks its upper edge.
    img.FillRect(0, dado - 4, n, dado + 6, Rgb(120, 78, 46));
    img.FillRect(0, dado - 4, n, dado - 1, Rgb(150, 104, 66));
    return img;
}

Image Wall1(const TextFace& bold)
{
    // Behind GOLD's end: a framed poster of two mallets and a puck.
    Image img = WallBase(21);
    img.FillRect(150, 70, 362, 330, Rgb(30, 22, 14));
    img.FillRect(160, 80, 352, 320, Rgb(18, 30, 70));
    img.FillCircle(256, 180, 70, Rgb(230, 160, 30));
    // Filling the inside with the poster's ground colour turns the gold disc into a ring 20 pixels
    // wide.
    img.FillCircle(256, 180, 50, Rgb(18, 30, 70));
    img.FillCircle(212, 250, 22, Rgb(200, 204, 210));
    img.FillCircle(300, 250, 22, Rgb(230, 180, 40));
    img.FillCircle(256, 180, 14, Rgb(214, 36, 40));
    bold.DrawCentred(img, 256, 306, "CHAMPIONSHIP", 22, Rgb(240, 240, 240));
    return img;
}

Image Wall2()
{
    // Right-hand wall: a window on a night sky.
    Image img = WallBase(22);
    // The whole frame is filled first; the sky then leaves a 12-pixel border of it standing.
    img.FillRect(120, 60, 392, 300, Rgb(232, 228, 216));
    for (int y = 72; y < 288; ++y)
        for (int x = 132; x < 380; ++x) {
            Colour c = Mix(Rgb(10, 16, 44), Rgb(40, 54, 100), (y - 72) / 216.0f);
            if (HashNoise(x, y, 7) > 0.995f)
                c = Rgb(240, 240, 255);
            img.At(x, y) = c;
        }
    for (int i = 0; i < 9; ++i) { // a skyline
        // Nine buildings 24 wide at steps of 28 run from x = 132 to exactly 380, the width of the
        // sky. Their roofs vary but all end at the sill, row 288.
        const float x0 = 132 + i * 28.0f, top = 220 + 40 * HashNoise(i, 0, 9);
        img.FillRect(x0, top, x0 + 24, 288, Rgb(14, 14, 22));
        for (float wy = top + 8; wy < 280; wy += 12)
            for (float wx = x0 + 4; wx < x0 + 20; wx += 8)
                if (HashNoise(static_cast<int>(wx), static_cast<int>(wy), 4) > 0.2f)
                    img.FillRect(wx, wy, wx + 3, wy + 4, Rgb(250, 210, 120));
    }
    // The glazing bars come after the skyline, so that they stand in front of it.
    img.FillRect(250, 60, 262, 300, Rgb(232, 228, 216));
    img.FillRect(120, 174, 392, 184, Rgb(232, 228, 216));
    img.FillRect(110, 296, 402, 310, Rgb(220, 214, 200));
    return img;
}

Image Wall3()
{
    // Behind the SILVER end: a panelled door and a light switch.
    Image img = WallBase(23);
    // The door reaches row 488, where the skirting starts, and covers the dado rail on its way.
    img.FillRect(190, 120, 330, 488, Rgb(240, 236, 226));
    img.FillRect(200, 130, 320, 488, Rgb(150, 96, 54));
    for (int r = 0; r < 2; ++r)
        img.FillRect(214, 146 + r * 170.0f, 306, 290 + r * 170.0f, Rgb(132, 82, 46));
    img.FillCircle(306, 330, 7, Rgb(220, 190, 90));
    img.FillRect(356, 300, 374, 328, Rgb(236, 234, 228));
    img.FillRect(362, 306, 368, 320, Rgb(200, 198, 190));
    return img;
}

Image Wall4()
{
    // Left-hand wall: a dart board and a clock.
    Image img = WallBase(24);
    img.FillRect(120, 100, 280, 260, Rgb(50, 34, 20));
    const float cx = 200, cy = 180;
    for (int y = 100; y < 260; ++y)
        for (int x = 120; x < 280; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy, d = std::hypot(dx, dy);
            // Pixels outside the board keep the square backing drawn before.
            if (d > 66)
                continue;
            // The angle is turned into one of 20 sectors. An angle of exactly pi gives 20, which
            // the remainder brings back to 0.
            const int sector = static_cast<int>((std::atan2(dy, dx) + kPi) / (2 * kPi) * 20) % 20;
            Colour c = sector % 2 ? Rgb(20, 20, 20) : Rgb(236, 220, 180);
            // The two scoring rings swap the colours: red on black sectors, green on pale ones.
            // The bull comes last and overrides both.
            if ((d > 38 && d < 43) || d > 60)
                c = sector % 2 ? Rgb(200, 30, 30) : Rgb(20, 130, 50);
            if (d < 6)
                c = Rgb(200, 30, 30);
            img.At(x, y) = c;
        }
    img.FillCircle(380, 150, 40, Rgb(240, 240, 236));
    img.Ring(380, 150, 40, 4, Rgb(40, 40, 44));
    for (int h = 0; h < 12; ++h) {
        const float a = h * kPi / 6;
        // Sine for x and minus cosine for y put h = 0 at the top and go clockwise: h = 3 draws
        // from (412, 150) to (416, 150).
        img.Line(380 + 32 * std::sin(a), 150 - 32 * std::cos(a), 380 + 36 * std::sin(a), 150 - 36 * std::cos(a), 2,
                 Rgb(40, 40, 44));
    }
    // The short, thick hand points to two and the long, thin one just short of twelve.
    img.Line(380, 150, 380 + 18, 150 - 10, 3, Rgb(30, 30, 30));
    img.Line(380, 150, 380 - 6, 150 - 28, 2, Rgb(30, 30, 30));
    return img;
}

Image Floor()
{
    // Wooden boards running along the table, with a rug under it.
    const int n = 512;
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int board = x / 32;
            // Each board gets its own shift, so the end joints of neighbours do not line up.
            const int offset = static_cast<int>((HashNoise(board, 0, 31) + 1) * 200);
            const int joint = (y + offset) % 256;
            // The quotient numbers the lengths within a board, so the shade changes exactly where
            // a joint is drawn.
            float k = 0.85f + 0.15f * HashNoise(board, (y + offset) / 256, 32);
            k *= 1.0f + 0.08f * ValueNoise(x * 2.0f, y * 0.25f, 6, 33);
            Colour c = Scale(Rgb(150, 104, 62), k);
            if (x % 32 == 0 || joint < 2)
                c = Rgb(70, 46, 28);
            img.At(x, y) = c;
        }
    // Three nested rectangles leave a border of 14 pixels and a lighter band of 10 around the
    // rug's middle.
    img.FillRoundRect(102, 38, 410, 474, 8, Rgb(120, 24, 30));
    img.FillRoundRect(116, 52, 396, 460, 6, Rgb(150, 36, 40));
    img.FillRoundRect(126, 62, 386, 450, 4, Rgb(120, 24, 30));
    img.Grain(0.03f, 34);
    return img;
}

Image Ceiling()
{
    const int n = 512;
    Image img(n, n, Rgb(226, 224, 216));
    // Grain goes on before the grid and the lamp, so these stay even in colour.
    img.Grain(0.03f, 41);
    // Including i = n draws half a line on the far edges to match the half at 0, so the tiles look
    // alike all round.
    for (int i = 0; i <= n; i += 64) {
        img.FillRect(i - 1.5f, 0, i + 1.5f, n, Rgb(170, 168, 160));
        img.FillRect(0, i - 1.5f, n, i + 1.5f, Rgb(170, 168, 160));
    }
    // A light panel above the table.
    img.FillRect(192, 128, 320, 384, Rgb(200, 200, 196));
    img.FillRect(198, 134, 314, 378, Rgb(255, 252, 236));
    return img;
}

// --- intro blocks -------------------------------------------------------------------------

Image BlockTexture(const TextFace& bold)
{
    Image img(kBlockTex, kBlockTex, Rgb(214, 170, 110));
    const Colour faces[] = {Rgb(200, 40, 40),  Rgb(40, 90, 200),  Rgb(30, 150, 70), Rgb(230, 170, 20),
                            Rgb(150, 60, 170), Rgb(230, 110, 30), Rgb(30, 140, 160), Rgb(200, 40, 90)};
    const std::string glyphs = kBlockGlyphs;
    for (int cell = 0; cell < 16; ++cell) {
        // Cells are numbered row by row, four to a row: cell 6 is column 2, row 1.
        const float x0 = (cell % 4) * static_cast<float>(kBlockCell), y0 = (cell / 4) * static_cast<float>(kBlockCell);
        const float cx = x0 + kBlockCell / 2.0f;
        // Cells with neither a glyph nor the plain face keep the wooden ground.
        if (cell < static_cast<int>(glyphs.size()) || cell == kPlainCell) {
            // There are eight colours for sixteen cells, so cells eight apart share one.
            const Colour base = faces[cell % 8];
            img.FillRect(x0, y0, x0 + kBlockCell, y0 + kBlockCell, Scale(base, 0.8f));
            img.FillRoundRect(x0 + 8, y0 + 8, x0 + kBlockCell - 8, y0 + kBlockCell - 8, 10, base);
            if (cell < static_cast<int>(glyphs.size())) {
                const std::string letter(1, glyphs[cell]);
                // A dark copy 3 pixels down and to the right goes first and serves as the letter's
                // shadow.
                bold.DrawCentred(img, cx + 3, y0 + 100 + 3, letter, 92, Scale(base, 0.45f));
                bold.DrawCentred(img, cx, y0 + 100, letter, 92, Rgb(255, 248, 230));
            } else {
                img.FillCircle(cx, y0 + kBlockCell / 2.0f, 20, Rgb(255, 248, 230));
            }
        }
    }
    img.Grain(0.02f, 51);
    return img;
}

// --- shadow and logo ----------------------------------------------------------------------

Image ShadowTexture()
{
    const int n = 64;
    Image img(n, n, {0, 0, 0, 0});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float r = std::hypot(x + 0.5f - n / 2.0f, y + 0.5f - n / 2.0f) / n;
            // Only alpha varies: 0.62 out to 0.26 of the side, then falling to 0 at 0.49. That is
            // just inside the edge at 0.5, so the square outline of the picture does not show.
            img.At(x, y) = {0, 0, 0, 0.62f * (1.0f - Smooth(0.26f, 0.49f, r))};
        }
    return img;
}

Image LogoTexture(const TextFace& bold, const TextFace& book)
{
    // A gold-rimmed navy badge on a transparent ground.
    Image img(105, 56, {0, 0, 0, 0});
    img.FillRoundRect(1, 1, 104, 55, 9, Rgb(230, 170, 30, 0.95f));
    // The navy panel is inset by 3 pixels, and what remains of the gold shape is the rim.
    img.FillRoundRect(4, 4, 101, 52, 6, Rgb(12, 24, 70));
    bold.DrawCentred(img, 52.5f, 28, "TESSGRIM", 17, Rgb(255, 230, 120), 0.9f);
    book.DrawCentred(img, 52.5f, 44, "AIR HOCKEY", 10, Rgb(220, 230, 255));
    return img;
}

} // namespace

void GenerateTextures(const std::filesystem::path& runDir)
{
    const std::filesystem::path dir = runDir / "textures";
    // Both faces are opened before anything is written, so a missing font throws while the
    // textures are still untouched.
    const TextFace bold("DejaVuSans-Bold.ttf"), book("DejaVuSans.ttf");
    WriteJpeg(dir / "table.jpg", TableTexture());
    // One function draws both mallets; the colours are the lit metal and its dark side.
    WriteJpeg(dir / "mallet.jpg", MalletTexture(Rgb(214, 218, 226), Rgb(92, 96, 106)));
    WriteJpeg(dir / "mallet2.jpg", MalletTexture(Rgb(240, 196, 70), Rgb(120, 78, 16)));
    WriteJpeg(dir / "puck.jpg", PuckTexture());
    WriteJpeg(dir / "sb1.jpg", Wall1(bold));
    WriteJpeg(dir / "sb2.jpg", Wall2());
    WriteJpeg(dir / "sb3.jpg", Wall3());
    WriteJpeg(dir / "sb4.jpg", Wall4());
    WriteJpeg(dir / "sbfloor.jpg", Floor());
    WriteJpeg(dir / "sbroof.jpg", Ceiling());
    WriteJpeg(dir / "blocktex.jpg", BlockTexture(bold));
    // These two need their alpha channel, which JPEG cannot hold.
    WriteTga(dir / "sshadow.tga", ShadowTexture(), true);
    WriteTga(dir / "slogo.tga", LogoTexture(bold, book), true);
}
