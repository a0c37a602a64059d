// The software cursors, the panels of the popup and the volume control, and the two
// window resources: the program's icon (resource 101) and the hand cursor (147).
#include "generators.h"
#include "image.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Coverage of a shape given as an inside test, 4 x 4 samples per pixel.
using Shape = std::function<bool(float x, float y)>;

std::vector<float> Rasterise(int w, int h, const Shape& inside)
{
    std::vector<float> cov(static_cast<size_t>(w) * h, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    n += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
            cov[static_cast<size_t>(y) * w + x] = n / 16.0f;
        }
    return cov;
}

// White shape with a one-pixel black outline on a transparent 32 x 32 picture.
Image OutlinedCursor(const Shape& inside)
{
    const int n = 32;
    const std::vector<float> cov = Rasterise(n, n, inside);
    Image img(n, n, {0, 0, 0, 0});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float outline = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < n && yy < n)
                        outline = std::max(outline, cov[static_cast<size_t>(yy) * n + xx]);
                }
            const float c = cov[static_cast<size_t>(y) * n + x];
            const float a = std::max(outline, c);
            img.At(x, y) = {c / std::max(a, 1e-6f), c / std::max(a, 1e-6f), c / std::max(a, 1e-6f), a};
        }
    return img;
}

bool InPolygon(const std::vector<std::pair<float, float>>& p, float x, float y)
{
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].second > y) != (p[j].second > y) &&
            x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first)
            in = !in;
    return in;
}

bool InRoundRect(float x, float y, float x0, float y0, float x1, float y1, float r)
{
    const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && std::hypot(x - cx, y - cy) <= r;
}

// The arrow, its tip on the top-left pixel (the sprite's top-left is the mouse point).
Image ArrowCursor()
{
    const std::vector<std::pair<float, float>> arrow = {
        {1.0f, 1.0f}, {1.0f, 19.5f}, {5.5f, 15.5f}, {9.0f, 23.5f}, {12.0f, 22.2f}, {8.6f, 14.5f}, {14.5f, 14.5f}};
    return OutlinedCursor([&](float x, float y) { return InPolygon(arrow, x, y); });
}

// The pointing hand, the tip of its finger at the top-left (hot spot (3, 0)).
Image HandCursor()
{
    return OutlinedCursor([](float x, float y) {
        return InRoundRect(x, y, 1.0f, 1.0f, 6.5f, 18.0f, 2.7f) ||   // index finger
               InRoundRect(x, y, 5.5f, 9.5f, 10.0f, 18.0f, 2.2f) ||  // curled fingers
               InRoundRect(x, y, 9.0f, 10.5f, 13.5f, 18.0f, 2.2f) ||
               InRoundRect(x, y, 12.5f, 12.0f, 17.0f, 19.0f, 2.2f) ||
               InRoundRect(x, y, 1.0f, 15.0f, 17.0f, 27.0f, 4.0f) || // palm
               InRoundRect(x, y, 3.0f, 24.0f, 15.0f, 30.5f, 2.0f);   // wrist
    });
}

Image ProgramIcon()
{
    Image img(32, 32, {0, 0, 0, 0});
    img.FillRoundRect(0.5f, 0.5f, 31.5f, 31.5f, 6, Rgb(20, 40, 110));
    img.FillRoundRect(3, 5, 29, 27, 3, Rgb(236, 242, 248));
    img.FillRect(3, 15.2f, 29, 16.8f, Rgb(205, 30, 40));
    img.FillCircle(16, 16, 4, Rgb(205, 30, 40));
    img.FillCircle(16, 16, 2.6f, Rgb(236, 242, 248));
    img.FillCircle(11, 22, 4.5f, Rgb(120, 124, 132));
    img.FillCircle(11, 22, 3.2f, Rgb(214, 218, 226));
    img.FillCircle(21, 10, 3, Rgb(214, 36, 40));
    return img;
}

// The popup panel in the top-left 401 x 232 of a 512 x 256 picture, drawn at (200, 184):
// a title band for the question (at y 194 of the screen) and two button plates under
// the answers (at x 280 and 460, y 302).
Image PopupPanel()
{
    Image img(512, 256, {0, 0, 0, 0});
    img.FillRoundRect(0, 0, 401, 232, 14, Rgb(230, 170, 30));
    img.FillRoundRect(3, 3, 398, 229, 12, Rgb(14, 26, 74));
    for (int y = 4; y < 229; ++y)
        for (int x = 4; x < 398; ++x)
            if (img.At(x, y).a > 0.99f && img.At(x, y).r < 0.2f && y > 48)
                img.At(x, y) = Mix(Rgb(14, 26, 74), Rgb(8, 14, 40), (y - 48) / 180.0f);
    img.FillRect(16, 46, 385, 48, Rgb(230, 170, 30, 0.8f));
    for (int b = 0; b < 2; ++b) {
        const float x0 = b == 0 ? 62.0f : 242.0f;
        img.FillRoundRect(x0, 108, x0 + 110, 150, 8, Rgb(230, 170, 30));
        img.FillRoundRect(x0 + 2, 110, x0 + 108, 148, 7, Rgb(40, 64, 150));
        img.FillRoundRect(x0 + 4, 112, x0 + 106, 128, 6, Rgb(70, 100, 190, 0.6f));
    }
    return img;
}

// The volume control: the bar at (2, 134)-(170, 142) and the knob at (122, 228)-(133, 254).
Image VolumeControls()
{
    Image img(256, 256, {0, 0, 0, 0});
    for (int y = 134; y < 142; ++y)
        for (int x = 2; x < 170; ++x) {
            const float t = (x - 2) / 167.0f;
            Colour c = Mix(Rgb(30, 170, 60), Rgb(230, 60, 30), t);
            if (y == 134 || y == 141 || x == 2 || x == 169)
                c = Rgb(20, 20, 24);
            else if (y == 135)
                c = Mix(c, Rgb(255, 255, 255), 0.5f);
            img.At(x, y) = c;
        }
    for (int y = 228; y < 254; ++y)
        for (int x = 122; x < 133; ++x) {
            Colour c = Mix(Rgb(240, 242, 246), Rgb(130, 134, 144), (x - 122) / 10.0f);
            if (x == 122 || x == 132 || y == 228 || y == 253)
                c = Rgb(20, 20, 24);
            else if (y == 240 || y == 241)
                c = Rgb(60, 60, 70);
            img.At(x, y) = c;
        }
    return img;
}

} // namespace

void GenerateCursors(const std::filesystem::path& runDir)
{
    const std::filesystem::path dir = runDir / "interface";
    WriteTga(dir / "cursor.tga", ArrowCursor(), true);
    WriteTga(dir / "cursor2.tga", HandCursor(), true);
    // The window resources for the shell: 32 x 32 RGBA pictures.
    WriteTga(dir / "icon101.tga", ProgramIcon(), true);
    WriteTga(dir / "cursor147.tga", HandCursor(), true);
    WriteTga(dir / "conf.tga", PopupPanel(), true);
    WriteTga(dir / "controls.tga", VolumeControls(), true);
}
