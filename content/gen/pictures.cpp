// The full-screen pictures (800 x 600): the title, the loading screen and the plain
// background of the menus.
#include "content_layout.h"
#include "generators.h"
#include "image.h"
#include "text.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace layout;

// A perspective view of the table for the pictures: table units -> screen pixels.
struct View {
    // The eye sits at (0, eyeY, eyeZ) and looks at (0, 0, lookZ), which lands on pixel (cx, cy).
    // The focal length is in pixels: a larger one magnifies. Views are filled by position, so the
    // field order matters.
    float eyeY, eyeZ, lookZ, focal, cx, cy;
    // Screen point of the table-surface point (x, z), or false behind the eye.
    bool Project(float x, float y, float z, float& sx, float& sy) const
    {
        // Camera on the table's axis, pitched down toward (0, 0, lookZ).
        const float dy = -eyeY, dz = lookZ - eyeZ, l = std::hypot(dy, dz);
        // Forward has unit length, and up is forward turned by a right angle in the y-z plane; x
        // needs no rotation because the camera never turns sideways.
        const float fy = dy / l, fz = dz / l; // forward
        const float uy = fz, uz = -fy;        // up
        const float px = x, py = y - eyeY, pz = z - eyeZ;
        const float depth = py * fy + pz * fz;
        // Also rejects points barely in front of the eye, where dividing by the depth would blow
        // up the coordinates.
        if (depth <= 1)
            return false;
        sx = cx + focal * px / depth;
        // Subtracted because screen rows grow downward while up points upward.
        sy = cy - focal * (py * uy + pz * uz) / depth;
        return true;
    }
    // The table-surface point under screen pixel (sx, sy).
    bool Unproject(float sx, float sy, float& x, float& z) const
    {
        // Must build the same axes as Project, or pieces and deck would no longer line up.
        const float dy = -eyeY, dz = lookZ - eyeZ, l = std::hypot(dy, dz);
        const float fy = dy / l, fz = dz / l, uy = fz, uz = -fy;
        const float rx = (sx - cx) / focal, ru = -(sy - cy) / focal;
        const float dirY = fy + ru * uy, dirZ = fz + ru * uz;
        // A level or rising ray never meets the surface, so pixels above the horizon have no table
        // point.
        if (dirY >= -1e-4f)
            return false;
        // Solves eyeY + t * dirY = 0, that is, where the ray reaches height 0.
        const float t = -eyeY / dirY;
        x = rx * t;
        z = eyeZ + dirZ * t;
        return true;
    }
};

// Colours one deck point by testing regions from the outside in: transparent beyond the rim, then
// the rim with dark goal openings at both ends, then the playing surface. Using absolute values
// makes all four quarters alike.
Colour DeckColour(float x, float z)
{
    const float ax = std::fabs(x), az = std::fabs(z);
    if (ax > kWallX + 10 || az > kWallZ + 14)
        return {0, 0, 0, 0};
    if (ax > kWallX || az > kWallZ)
        return (az > kWallZ && ax < kGoalHalfWidth) ? Rgb(10, 10, 12) : Rgb(190, 196, 204);
    // Later tests overwrite earlier ones, so where markings cross, the last match wins.
    Colour c = Rgb(236, 242, 248);
    const float d0 = std::hypot(x, z);
    if (az < 1.2f || std::fabs(d0 - 20) < 1.2f || d0 < 4)
        c = Rgb(205, 30, 40);
    if (std::fabs(az - 62) < 1.2f)
        c = Rgb(30, 80, 200);
    // An arc of radius 30 around the middle of each end wall; the folded az serves both ends.
    if (std::fabs(std::hypot(x, az - kWallZ) - 30) < 1.0f)
        c = Rgb(205, 30, 40);
    return c;
}

// Draws the table deck in perspective with 3 x 3 samples per pixel.
void DrawTable(Image& img, const View& v, float light)
{
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            Colour sum{0, 0, 0, 0};
            // Samples sit at 1/6, 1/2 and 5/6 of the pixel in each direction. Those that miss the
            // table add nothing to the sum.
            for (int s = 0; s < 9; ++s) {
                float tx, tz;
                if (!v.Unproject(x + (s % 3 + 0.5f) / 3, y + (s / 3 + 0.5f) / 3, tx, tz))
                    continue;
                const Colour c = DeckColour(tx, tz);
                sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
            }
            if (sum.a > 0) {
                // Dividing by the summed alpha averages only the samples that hit, so the edge
                // does not darken. The alpha carries the coverage instead: 3 hits of 9 blend at
                // one third.
                const float k = light / sum.a;
                img.Blend(x, y, {sum.r * k, sum.g * k, sum.b * k, 1}, sum.a / 9);
            }
        }
}

// A round piece standing on the deck, drawn as stacked shaded ellipses.
void DrawPiece(Image& img, const View& v, float x, float z, float radius, float height, const Colour& body)
{
    // Layers go from the bottom up in steps of 0.25, so each one covers the middle of the one
    // below and leaves its front edge visible as the side.
    for (float h = 0; h <= height; h += 0.25f) {
        float sx, sy, ex, ey;
        if (!v.Project(x, kSurfaceY + h, z, sx, sy) || !v.Project(x + radius, kSurfaceY + h, z, ex, ey))
            return;
        // The horizontal radius comes from projecting a rim point, so pieces shrink with distance.
        // The vertical one is a fixed share of it and does not follow the camera's pitch.
        const float rx = ex - sx, ry = rx * 0.42f;
        // The sides are darker; for a height of 8 only the layers at 7.75 and 8 count as the top.
        const float shade = h < height - 0.3f ? 0.7f : 1.0f;
        for (int py = static_cast<int>(sy - ry - 1); py <= static_cast<int>(sy + ry + 1); ++py)
            for (int px = static_cast<int>(sx - rx - 1); px <= static_cast<int>(sx + rx + 1); ++px) {
                const float dx = (px + 0.5f - sx) / rx, dy = (py + 0.5f - sy) / ry;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d > 1)
                    continue;
                // The left side is lit more, from factor 1.2 down to 0.8 on the right, and the top
                // face darkens toward its rim.
                const float k = shade * (0.8f + 0.2f * (1 - dx)) * (h >= height - 0.3f ? 1 - 0.25f * d * d : 1);
                // The distance to the rim in pixels serves as alpha, which softens the last pixel
                // of the edge.
                img.Blend(px, py, {body.r * k, body.g * k, body.b * k, 1}, std::clamp((1 - d) * rx, 0.0f, 1.0f));
            }
    }
}

// Darkens the gradient away from (400, 330), from 1.15 there to about 0.46 in the top corners. The
// constants fit an 800 x 600 image. It rewrites every pixel as opaque, so it must run before
// anything else is drawn.
void Backdrop(Image& img, const Colour& top, const Colour& bottom)
{
    img.VerticalGradient(0, static_cast<float>(img.Height()), top, bottom);
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const float dx = (x - 400.0f) / 500, dy = (y - 330.0f) / 420;
            Colour& p = img.At(x, y);
            const float k = 1.15f - 0.55f * (dx * dx + dy * dy);
            p = {p.r * k, p.g * k, p.b * k, 1};
        }
}

void ShadowedTitle(Image& img, const TextFace& face, float cx, float y, const std::string& text, float size,
                   const Colour& c)
{
    // Six faint copies, farthest first, overlap into a shadow that is densest near the letters and
    // fades outward.
    for (int o = 6; o >= 1; --o)
        face.DrawCentred(img, cx + o, y + o, text, size, Rgb(0, 0, 0, 0.18f));
    face.DrawCentred(img, cx, y, text, size, c);
}

// Paints from back to front: backdrop, table, pieces, then the lettering.
Image Title(const TextFace& bold, const TextFace& book)
{
    Image img(800, 600);
    Backdrop(img, Rgb(6, 12, 40), Rgb(14, 40, 90));
    // The eye is beyond the end with negative z, so that end appears nearest and largest.
    const View v{150, -330, 40, 640, 400, 370};
    DrawTable(img, v, 1.0f);
    DrawPiece(img, v, 0, -95, 12, 8, Rgb(214, 218, 226));
    DrawPiece(img, v, 18, 90, 12, 8, Rgb(240, 196, 70));
    DrawPiece(img, v, -22, 18, 8, 4, Rgb(214, 36, 40));
    ShadowedTitle(img, bold, 400, 140, "TESSGRIM", 104, Rgb(255, 214, 80));
    book.DrawCentred(img, 400, 186, "A I R   H O C K E Y", 26, Rgb(220, 232, 255));
    book.DrawCentred(img, 130, 588, "QUERA & JOVAK", 14, Rgb(150, 170, 210));
    // The version text stands in the bottom-right corner; keep it dark there.
    img.FillRect(650, 570, 800, 600, Rgb(0, 0, 0, 0.35f));
    return img;
}

// Uses a lower and closer camera than the title and dims the table to 0.85. The dark band fades in
// over 24 rows, from nothing at row 460 to 0.88 at row 484, which avoids a hard edge.
Image Loading(const TextFace& bold)
{
    Image img(800, 600);
    Backdrop(img, Rgb(4, 8, 26), Rgb(10, 26, 60));
    const View v{70, -170, 60, 700, 400, 250};
    DrawTable(img, v, 0.85f);
    DrawPiece(img, v, -30, -40, 12, 8, Rgb(214, 218, 226));
    DrawPiece(img, v, 10, -20, 8, 4, Rgb(214, 36, 40));
    ShadowedTitle(img, bold, 400, 90, "TESSGRIM", 64, Rgb(255, 214, 80));
    // The status lines are printed in white over the lower band.
    for (int y = 460; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            img.Blend(x, y, Rgb(4, 8, 24), 0.88f * std::min(1.0f, (y - 460) / 24.0f));
    return img;
}

Image Plain()
{
    // Menus print green and yellow texts with black shadows between x 100 and 700.
    Image img(800, 600);
    Backdrop(img, Rgb(10, 30, 60), Rgb(6, 16, 36));
    const Colour line = Rgb(90, 140, 200, 0.16f);
    img.Ring(400, 300, 150, 4, line);
    img.FillRect(0, 298, 800, 302, line);
    // This ring and the next have their centres above and below the image, so only arcs of them
    // show, like the goal markings at both ends.
    img.Ring(400, -40, 170, 4, line);
    img.Ring(400, 640, 170, 4, line);
    img.FillRect(14, 14, 786, 17, Rgb(230, 170, 30, 0.5f));
    img.FillRect(14, 583, 786, 586, Rgb(230, 170, 30, 0.5f));
    // Comes last, so the grain lies over the lines as well as the background.
    img.Grain(0.02f, 61);
    return img;
}

} // namespace

// Loads each face once and shares the bold one between the title and loading pictures; the plain
// background has no text.
void GeneratePictures(const std::filesystem::path& runDir)
{
    const std::filesystem::path dir = runDir / "interface";
    const TextFace bold("DejaVuSans-Bold.ttf"), book("DejaVuSans.ttf");
    WriteJpeg(dir / "title.jpg", Title(bold, book));
    WriteJpeg(dir / "loading.jpg", Loading(bold));
    WriteJpeg(dir / "plain.jpg", Plain());
}
