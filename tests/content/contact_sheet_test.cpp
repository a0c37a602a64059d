// Contact sheets for a person to look at: every generated picture as PNG, the fonts
// with their grid and a line of text spaced by the advance tables, and software
// renderings of the match scene and the intro's blocks at rest, from the cameras the
// game uses. Written to <build>/contact/.
#include "readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace content_test;

namespace {

constexpr float kPi = 3.14159265358979f;
const std::filesystem::path kOut = CONTENT_CONTACT_DIR;

// The result is fully opaque and marked ok, so it can go wherever a picture read from disk can.
Picture Blank(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.ok = true;
    // The cast comes first so that the whole product is computed as size_t and not as int.
    p.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i] = r;
        p.rgba[i + 1] = g;
        p.rgba[i + 2] = b;
        p.rgba[i + 3] = 255;
    }
    return p;
}

// Points at the four RGBA bytes of one pixel, rows stored one after another. There is no bounds
// check, so callers clip x and y first.
uint8_t* Px(Picture& p, int x, int y) { return &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4]; }

// Composites a picture with alpha over a checkerboard so that transparency shows.
Picture OverChecks(const Picture& src)
{
    // The black is overwritten for every pixel below; what stays from Blank is the alpha of 255,
    // which makes the result opaque.
    Picture out = Blank(src.width, src.height, 0, 0, 0);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            // Squares are 8 pixels wide: x = 8, y = 0 sums to 1 and is dark, x = 8, y = 8 sums to
            // 2 and is light.
            const int check = ((x / 8 + y / 8) % 2) ? 90 : 150;
            const uint8_t* s = src.At(x, y);
            uint8_t* d = Px(out, x, y);
            // Colour is weighted by alpha in whole numbers: 200 at alpha 128 over a check of 150
            // gives (25600 + 19050) / 255 = 175.
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint8_t>((s[c] * s[3] + check * (255 - s[3])) / 255);
        }
    return out;
}

// --- a small software renderer: left-handed, row vectors, clockwise faces in front ---

using V3 = Vec;
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Up {0, 1, 0} crossed with forward {0, 0, 1} gives right {1, 0, 0}; the camera axes depend on
// this order of arguments.
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not have zero length, since the division would then give NaN.
V3 Norm(V3 a)
{
    const float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
// One placed mesh. The mesh and texture are borrowed and must outlive the Draw call. The angles
// are radians, the scale is uniform, and blended selects mixing by the texture's alpha without
// writing depth.
struct Object {
    const XMesh* mesh;
    const Picture* texture;
    V3 pos;
    float rx, ry, rz, scale;
    bool blended;
};

// The constructor fixes the camera and the background; each Draw then takes triangles through view
// space, lighting and near clipping to Fill, which adds them to the one image. Depth is kept
// between calls, so opaque objects may come in any order, but blended ones mix with what is
// already there and have to be drawn after whatever lies behind them.
class Renderer {
public:
    Renderer(V3 eye, V3 at, uint8_t r, uint8_t g, uint8_t b)
        : m_image(Blank(800, 600, r, g, b)), m_depth(800 * 600, 0.0f), m_eye(eye)
    {
        // Forward, right and up are built in that order, each from the ones before. The eye must
        // differ from the target, and the view must not be vertical, or the cross product with {0,
        // 1, 0} has no length to normalise.
        m_fz = Norm(at - eye);
        m_fx = Norm(Cross({0, 1, 0}, m_fz));
        // Needs no Norm: the cross product of two perpendicular unit vectors already has length 1.
        m_fy = Cross(m_fz, m_fx);
    }

    void Draw(const Object& o)
    {
        const M3 r = ObjectTurn(o.rx, o.ry, o.rz);
        const V3 light = Norm({-0.5f, 0.5f, 0.5f}); // toward the scene light
        for (const auto& t : o.mesh->triangles) {
            Vtx v[3];
            for (int k = 0; k < 3; ++k) {
                const XVertex& x = o.mesh->vertices[t[k]];
                // The turn is about the mesh's own origin, so it has to precede the scale and the
                // move to pos.
                const V3 p = Turn({x.p.x, x.p.y, x.p.z}, r);
                const V3 w{p.x * o.scale + o.pos.x, p.y * o.scale + o.pos.y, p.z * o.scale + o.pos.z};
                const V3 rel = w - m_eye;
                // The dot products give the offset along right, up and forward; view z is depth
                // along the camera's axis, not straight distance from the eye.
                v[k].view = {Dot(rel, m_fx), Dot(rel, m_fy), Dot(rel, m_fz)};
                // Normals are only turned: moving or scaling them would spoil their length and
                // with it the light.
                const V3 n = Turn({x.n.x, x.n.y, x.n.z}, r);
                // A face turned away from the light gets 0.7235. Full brightness is reached once
                // the dot product is about 0.304, as 0.7235 + 0.91 * 0.304 = 1, and the clamp
                // holds it there.
                v[k].light = std::min(1.0f, 0.7f + 0.0235f + 0.91f * std::max(0.0f, Dot(n, light)));
                v[k].u = x.u;
                v[k].v = x.v;
            }
            ClipAndFill(v, o);
        }
    }

    const Picture& Image() const { return m_image; }

private:
    struct Vtx {
        V3 view;
        float u, v, light;
    };

    // Has to run before Fill, which divides by view z. With no corner in front the polygon stays
    // empty, with one or three it is a triangle, and with two it has four corners and is filled as
    // two triangles.
    void ClipAndFill(const Vtx (&tri)[3], const Object& o)
    {
        // Clip against the near plane (view z = 1), then fan the polygon.
        std::vector<Vtx> poly;
        for (int i = 0; i < 3; ++i) {
            const Vtx& a = tri[i];
            const Vtx& b = tri[(i + 1) % 3];
            const bool ina = a.view.z >= 1, inb = b.view.z >= 1;
            if (ina)
                poly.push_back(a);
            if (ina != inb) {
                // The fraction of the way from a to b where z is 1: from z = 3 to z = -1 it is -2
                // / -4 = 0.5. The ends lie on different sides of the plane, so the divisor is
                // never zero.
                const float t = (1 - a.view.z) / (b.view.z - a.view.z);
                Vtx c;
                c.view = {a.view.x + (b.view.x - a.view.x) * t, a.view.y + (b.view.y - a.view.y) * t, 1};
                // Plain linear mixing is right here because these are still view space values,
                // before the perspective division.
                c.u = a.u + (b.u - a.u) * t;
                c.v = a.v + (b.v - a.v) * t;
                c.light = a.light + (b.light - a.light) * t;
                poly.push_back(c);
            }
        }
        // Writing the test as i + 1 < size avoids subtracting from an unsigned size that may be 0.
        for (size_t i = 1; i + 1 < poly.size(); ++i)
            Fill(poly[0], poly[i], poly[i + 1], o);
    }

    void Fill(const Vtx& a, const Vtx& b, const Vtx& c, const Object& o)
    {
        // Half the image height over the tangent of half the angle, about 724 pixels. The angle is
        // thus the vertical one; a point at view {1, 0, 10} lands at x = 400 + 72.4.
        const float f = 300.0f / std::tan(kPi / 8); // 45 degree field of view, 800 x 600
        auto sx = [&](const Vtx& v) { return 400 + f * v.view.x / v.view.z; };
        // Subtracted because view y grows upward and picture rows grow downward.
        auto sy = [&](const Vtx& v) { return 300 - f * v.view.y / v.view.z; };
        const float x0 = sx(a), y0 = sy(a), x1 = sx(b), y1 = sy(b), x2 = sx(c), y2 = sy(c);
        // Twice the signed area. With y downward, clockwise is positive: (0,0), (10,0), (0,10)
        // gives 100. Rejecting zero as well keeps the divisions by area below valid.
        const float area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (area <= 0) // counter-clockwise on screen: culled
            return;
        // The box is cut to the image so that Px and m_depth stay in range. A triangle wholly off
        // one side ends with min above max, and the loops do nothing.
        const int minX = std::max(0, static_cast<int>(std::floor(std::min({x0, x1, x2}))));
        const int maxX = std::min(799, static_cast<int>(std::ceil(std::max({x0, x1, x2}))));
        const int minY = std::max(0, static_cast<int>(std::floor(std::min({y0, y1, y2}))));
        const int maxY = std::min(599, static_cast<int>(std::ceil(std::max({y0, y1, y2}))));
        // 1 / z changes linearly across the screen while z does not, so this is what gets
        // interpolated and stored as depth.
        const float w0 = 1 / a.view.z, w1 = 1 / b.view.z, w2 = 1 / c.view.z;
        for (int y = minY; y <= maxY; ++y)
            for (int x = minX; x <= maxX; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                // Each weight is the area opposite its corner as a share of the whole, so the
                // three sum to 1 and a negative one means that the pixel centre is outside.
                const float l0 = ((x1 - px) * (y2 - py) - (x2 - px) * (y1 - py)) / area;
                const float l1 = ((x2 - px) * (y0 - py) - (x0 - px) * (y2 - py)) / area;
                const float l2 = 1 - l0 - l1;
                if (l0 < 0 || l1 < 0 || l2 < 0)
                    continue;
                const float w = l0 * w0 + l1 * w1 + l2 * w2;
                float& depth = m_depth[static_cast<size_t>(y) * 800 + x];
                // A larger w is nearer, and the initial 0 stands for infinitely far. At equal
                // depth the earlier drawing stays.
                if (w <= depth)
                    continue;
                // Perspective correct: attributes are mixed after division by z, then divided by
                // w. Halfway on screen between z = 1, u = 0 and z = 3, u = 1, u is (0.5 / 3) / (2
                // / 3) = 0.25, not 0.5.
                const float u = (l0 * a.u * w0 + l1 * b.u * w1 + l2 * c.u * w2) / w;
                const float v = (l0 * a.v * w0 + l1 * b.v * w1 + l2 * c.v * w2) / w;
                const float li = (l0 * a.light * w0 + l1 * b.light * w1 + l2 * c.light * w2) / w;
                const Picture& t = *o.texture;
                // The texture repeats. The remainder of a negative number is negative in C++,
                // hence the added width: u = -0.25 at width 256 gives -64, then 192.
                const int tx = ((static_cast<int>(std::floor(u * t.width)) % t.width) + t.width) % t.width;
                const int ty = ((static_cast<int>(std::floor(v * t.height)) % t.height) + t.height) % t.height;
                const uint8_t* s = t.At(tx, ty);
                uint8_t* d = Px(m_image, x, y);
                const float alpha = o.blended ? s[3] / 255.0f : 1.0f;
                if (o.blended && s[3] < 8)
                    continue;
                for (int k = 0; k < 3; ++k)
                    d[k] = static_cast<uint8_t>(std::min(255.0f, s[k] * li * alpha + d[k] * (1 - alpha)));
                // Blended pixels are tested against depth but leave it alone, so they do not hide
                // what is drawn later.
                if (!o.blended)
                    depth = w;
            }
    }

    Picture m_image;
    std::vector<float> m_depth;
    V3 m_eye, m_fx, m_fy, m_fz;
};

// Takes the name without its extension, while Tex below needs it: "puck" here, "puck.jpg" there.
XMesh Mesh(const char* name) { return ReadXMesh(RunDir() / "xdata" / (std::string(name) + ".x")); }
Picture Tex(const char* name) { return ReadPicture(RunDir() / "textures" / name); }

// Draws text with a font atlas the way the game does: each glyph's whole cell at the
// pen, the pen moved on by the advance table.
void DrawText(Picture& dst, const Picture& font, int cellW, int cellH, const int* advance, int x, int y,
              const char* text, const uint8_t colour[3])
{
    for (const char* c = text; *c; ++c) {
        const int code = static_cast<unsigned char>(*c);
        // The atlas has 20 cells to a row, starting at code 0: 'A' is 65, so column 5, row 3,
        // which is texel (160, 72) with 32 x 24 cells.
        const int cx = (code % 20) * cellW, cy = (code / 20) * cellH;
        for (int gy = 0; gy < cellH; ++gy)
            for (int gx = 0; gx < cellW; ++gx) {
                const int a = font.At(cx + gx, cy + gy)[3];
                // Only the right and bottom edges are clipped, so x and y must not be negative.
                if (a < 8 || x + gx >= dst.width || y + gy >= dst.height)
                    continue;
                uint8_t* d = Px(dst, x + gx, y + gy);
                for (int k = 0; k < 3; ++k)
                    d[k] = static_cast<uint8_t>((colour[k] * a + d[k] * (255 - a)) / 255);
            }
        // The table starts at the space, so text may hold only codes 32 to 127. An advance is
        // often less than the cell width; neighbouring cells then overlap, which the skipping of
        // clear texels makes harmless.
        x += advance[code - 32];
    }
}

} // namespace

// Declared in font_test.cpp's table too; the sheet needs the same numbers.
extern const int* const kContactAdvances[3];

// Asserts only that pictures can be read and written; how they look is left to the viewer.
TEST(ContactSheets, WritePicturesFontsAndSceneRenderings)
{
    // Every picture, transparency over checks.
    for (const char* dir : {"textures", "interface"})
        for (const auto& e : std::filesystem::directory_iterator(RunDir() / dir)) {
            const Picture p = ReadPicture(e.path());
            ASSERT_TRUE(p.ok) << e.path();
            ASSERT_TRUE(WritePng(kOut / (std::string(dir) + "_" + e.path().stem().string() + ".png"), OverChecks(p)));
        }

    // Fonts: the atlas on grey with its grid, and sample lines spaced by the tables.
    struct FontSheet {
        const char* file;
        int cellW, cellH;
    };
    // The order must match kContactAdvances, because one index picks both the atlas and its table.
    const FontSheet fonts[] = {{"Font1E.tga", 32, 24}, {"Font1F.tga", 24, 16}, {"Font1G.tga", 24, 16}};
    Picture sample = Blank(800, 200, 20, 30, 60);
    const uint8_t green[3] = {0, 255, 0}, yellow[3] = {255, 255, 0}, white[3] = {255, 255, 255};
    for (int i = 0; i < 3; ++i) {
        const Picture font = ReadTga(RunDir() / "interface" / fonts[i].file);
        ASSERT_TRUE(font.ok);
        // Seven rows are enough, since the last code, 127, falls in row 127 / 20 = 6.
        Picture sheet = Blank(font.width, 7 * fonts[i].cellH, 60, 60, 60);
        for (int y = 0; y < sheet.height; ++y)
            for (int x = 0; x < sheet.width; ++x) {
                uint8_t* d = Px(sheet, x, y);
                const int a = font.At(x, y)[3];
                for (int k = 0; k < 3; ++k)
                    d[k] = static_cast<uint8_t>((255 * a + d[k] * (255 - a)) / 255);
                // Drawn after the glyph, so the red lines cover any ink in a cell's first column
                // or row.
                if (x % fonts[i].cellW == 0 || y % fonts[i].cellH == 0)
                    d[0] = 200, d[1] = 40, d[2] = 40;
            }
        ASSERT_TRUE(WritePng(kOut / (std::string("font_") + fonts[i].file + ".png"), sheet));
        // Each font gets a band of 62 rows for two lines: the last starts at 134, its second line
        // at 154, and it ends at 170 of 200.
        const int y0 = 10 + i * 62;
        DrawText(sample, font, fonts[i].cellW, fonts[i].cellH, kContactAdvances[i], 10, y0,
                 "Start Game - Single Computer  SHOT CLOCK: 7.25", i == 0 ? green : yellow);
        DrawText(sample, font, fonts[i].cellW, fonts[i].cellH, kContactAdvances[i], 10, y0 + fonts[i].cellH + 4,
                 "The quick brown fox jumps over the lazy dog? 0123456789 (@#$%&*) [WMQ]", white);
    }
    ASSERT_TRUE(WritePng(kOut / "font_samples.png", sample));

    // The match scene from the SILVER end, room on.
    const XMesh table = Mesh("table"), mallet = Mesh("mallet"), puck = Mesh("puck"), square = Mesh("squarebl"),
                shadow = Mesh("squarec");
    const Picture tTable = Tex("table.jpg"), tM1 = Tex("mallet.jpg"), tM2 = Tex("mallet2.jpg"), tPuck = Tex("puck.jpg"),
                  tShadow = Tex("sshadow.tga");
    const Picture walls[6] = {Tex("sb1.jpg"), Tex("sb2.jpg"), Tex("sb3.jpg"), Tex("sb4.jpg"), Tex("sbfloor.jpg"),
                              Tex("sbroof.jpg")};
    for (int view = 0; view < 2; ++view) {
        // The game's camera, and the same camera turned round to the GOLD end (the R key).
        const float ez = view == 0 ? -220.0f : 220.0f;
        // Seen from positive z, the camera's right is world -x, so left and right swap between the
        // two pictures.
        Renderer r({0, 102, ez}, {0, 0, 0}, 62, 111, 250);
        // Each panel's position is a corner of the cube from -200 to 200, and the scale of 400 is
        // that cube's side.
        const Object room[6] = {
            {&square, &walls[0], {-200, -200, 200}, 0, 0, 0, 400, false},
            {&square, &walls[1], {200, -200, 200}, 0, kPi / 2, 0, 400, false},
            {&square, &walls[2], {200, -200, -200}, 0, kPi, 0, 400, false},
            {&square, &walls[3], {-200, -200, -200}, 0, 3 * kPi / 2, 0, 400, false},
            {&square, &walls[4], {-200, -200, -200}, kPi / 2, 0, 0, 400, false},
            {&square, &walls[5], {-200, 200, 200}, 3 * kPi / 2, 0, 0, 400, false},
        };
        r.Draw({&table, &tTable, {0, 0, 0}, 0, 0, 0, 1, false});
        r.Draw({&mallet, &tM1, {0, 7, -100}, 0, 0, 0, 1, false});
        r.Draw({&mallet, &tM2, {10, 7, 100}, 0, 0, 0, 1, false});
        r.Draw({&puck, &tPuck, {-20, 7, -30}, 0, 0, 0, 1, false});
        for (const Object& o : room)
            r.Draw(o);
        // Shadows come last, to darken the colours already drawn. Each is one unit below its
        // object's height of 7 and shifted by 2.5 in x and -2.5 in z.
        r.Draw({&shadow, &tShadow, {2.5f, 6, -102.5f}, kPi / 2, 0, 0, 25, true});
        r.Draw({&shadow, &tShadow, {12.5f, 6, 97.5f}, kPi / 2, 0, 0, 25, true});
        r.Draw({&shadow, &tShadow, {-17.5f, 6, -32.5f}, kPi / 2, 0, 0, 15, true});
        ASSERT_TRUE(WritePng(kOut / (view == 0 ? "render_match.png" : "render_match_gold_end.png"), r.Image()));
    }

    // The intro's blocks at rest, from the intro's camera.
    const XMesh bv = Mesh("bvoster"), bb = Mesh("bbrandle");
    const Picture tBlock = Tex("blocktex.jpg");
    struct Start {
        const XMesh* mesh;
        float rx, ry, rz;
    };
    const Start starts[11] = {{&bv, 0, 0, 0},           {&bv, kPi, 0, kPi},          {&bv, 0, kPi / 2, 0},
                              {&bv, 0, 3 * kPi / 2, 0}, {&bv, kPi / 2, 0, kPi},      {&bb, 0, kPi / 2, -kPi / 2},
                              {&bb, 0, kPi, 0},         {&bb, 0, kPi / 2, 0},        {&bb, 0, 0, 0},
                              {&bv, kPi / 2, 0, kPi},   {&bb, 3 * kPi / 2, 0, kPi}};
    // Matched to starts by index. Blocks stand 11 apart, except for 13 on either side of the one
    // at -9.
    const float xs[11] = {-66, -55, -44, -33, -22, -9, 4, 15, 26, 37, 48};
    Renderer intro({0, 10, 0}, {-7, 0, 120}, 0, 0, 0);
    for (int i = 0; i < 11; ++i)
        intro.Draw({starts[i].mesh, &tBlock, {xs[i], 0, 120}, starts[i].rx, starts[i].ry, starts[i].rz, 0.1f, false});
    ASSERT_TRUE(WritePng(kOut / "render_intro.png", intro.Image()));
}
