/*
 * Paints soft-edged shapes, gradients and noise into a floating-point picture and encodes the
 * result as JPEG or TGA. The curved shapes and lines turn the distance from a pixel's centre to
 * the edge into coverage, while rectangles use the overlapped area; both pass it to Blend, which
 * clips and composites. Gradients and grain write pixels directly, so call order matters: a
 * gradient wipes out earlier drawing, and grain changes only what is already painted. Channels
 * stay unclamped until the writers convert them to bytes.
 */
#include "image.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

// Clamping comes first because grain can push a channel above 1, which would otherwise wrap in the
// byte. Rounds to nearest, so 0.5 becomes 127.5 and then 128.
uint8_t ToByte(float v)
{
    const float c = std::clamp(v, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(c * 255.0f));
}

// A centre exactly on the edge gives 0.5, one 0.25 outside gives 0.25, and half a pixel either way
// reaches 1 or 0.
float Coverage(float signedDistance)
{
    // Distance negative inside; one pixel of soft edge.
    return std::clamp(0.5f - signedDistance, 0.0f, 1.0f);
}

void EnsureParent(const std::filesystem::path& path)
{
    // A bare file name has no parent, so there is no folder to create.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
}

} // namespace

Colour Rgb(int r, int g, int b, float a)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

Colour Mix(const Colour& x, const Colour& y, float t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

Image::Image(int width, int height, Colour fill)
    : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height, fill)
{
}

void Image::Blend(int x, int y, const Colour& c, float k)
{
    // The shape loops run past the picture's borders and rely on this test, since At does no
    // bounds check.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || k <= 0.0f)
        return;
    Colour& d = At(x, y);
    const float sa = std::clamp(c.a * k, 0.0f, 1.0f);
    // Source-over for straight alpha. White at coverage 0.5 over opaque black gives grey 0.5 with
    // alpha 1; over a fully transparent pixel it stays pure white with alpha 0.5, so edges pick up
    // no dark fringe.
    const float outA = sa + d.a * (1.0f - sa);
    // Nothing visible results, and the divisions below would be by zero.
    if (outA <= 0.0f) {
        d = {c.r, c.g, c.b, 0.0f};
        return;
    }
    d.r = (c.r * sa + d.r * d.a * (1.0f - sa)) / outA;
    d.g = (c.g * sa + d.g * d.a * (1.0f - sa)) / outA;
    d.b = (c.b * sa + d.b * d.a * (1.0f - sa)) / outA;
    d.a = outA;
}

void Image::FillRect(float x0, float y0, float x1, float y1, const Colour& c)
{
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int ix1 = std::min(m_width, static_cast<int>(std::ceil(x1)));
    const int iy1 = std::min(m_height, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
        // Height of the pixel row that lies inside the rectangle. With y0 = 15.2 and y1 = 16.8,
        // rows 15 and 16 each get 0.8.
        const float ky = std::clamp(std::min(y + 1.0f, y1) - std::max<float>(y, y0), 0.0f, 1.0f);
        for (int x = ix0; x < ix1; ++x) {
            const float kx = std::clamp(std::min(x + 1.0f, x1) - std::max<float>(x, x0), 0.0f, 1.0f);
            Blend(x, y, c, kx * ky);
        }
    }
}

void Image::FillCircle(float cx, float cy, float r, const Colour& c)
{
    // The two spare pixels leave room for the soft edge and for the cast's truncation.
    for (int y = static_cast<int>(cy - r - 2); y <= static_cast<int>(cy + r + 2); ++y)
        for (int x = static_cast<int>(cx - r - 2); x <= static_cast<int>(cx + r + 2); ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r;
            Blend(x, y, c, Coverage(d));
        }
}

void Image::Ring(float cx, float cy, float r, float width, const Colour& c)
{
    for (int y = static_cast<int>(cy - r - width - 2); y <= static_cast<int>(cy + r + width + 2); ++y)
        for (int x = static_cast<int>(cx - r - width - 2); x <= static_cast<int>(cx + r + width + 2); ++x) {
            // The band is centred on r: radius 10 and width 4 paint from 8 to 12.
            const float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r) - width * 0.5f;
            Blend(x, y, c, Coverage(d));
        }
}

void Image::FillRoundRect(float x0, float y0, float x1, float y1, float radius, const Colour& c)
{
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // Half extents of the core rectangle left after taking the radius off each side; a radius
    // above half the shorter side would make one negative.
    const float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
    for (int y = static_cast<int>(y0) - 1; y <= static_cast<int>(y1) + 1; ++y)
        for (int x = static_cast<int>(x0) - 1; x <= static_cast<int>(x1) + 1; ++x) {
            // Symmetry folds all four corners into one. For a 10 x 10 square at the origin with
            // radius 2, the centre (9.5, 5.5) gives qx = 1.5 and qy = -2.5, so the distance is 1.5
            // - 2 = -0.5, fully covered.
            const float qx = std::fabs(x + 0.5f - cx) - hx, qy = std::fabs(y + 0.5f - cy) - hy;
            const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
            const float inside = std::min(std::max(qx, qy), 0.0f);
            Blend(x, y, c, Coverage(outside + inside - radius));
        }
}

void Image::Line(float x0, float y0, float x1, float y1, float width, const Colour& c)
{
    const float dx = x1 - x0, dy = y1 - y0;
    // The lower limit avoids dividing by zero when both ends coincide; the line then becomes a
    // round dot.
    const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
    const int minX = static_cast<int>(std::min(x0, x1) - width - 2);
    const int maxX = static_cast<int>(std::max(x0, x1) + width + 2);
    const int minY = static_cast<int>(std::min(y0, y1) - width - 2);
    const int maxY = static_cast<int>(std::max(y0, y1) + width + 2);
    for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
            const float px = x + 0.5f - x0, py = y + 0.5f - y0;
            // Position of the nearest point along the segment. Clamping it to the ends gives the
            // line round caps.
            const float t = std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f);
            const float d = std::hypot(px - t * dx, py - t * dy) - width * 0.5f;
            Blend(x, y, c, Coverage(d));
        }
}

void Image::VerticalGradient(float y0, float y1, const Colour& top, const Colour& bottom)
{
    for (int y = 0; y < m_height; ++y) {
        // Rows beyond y0 and y1 keep the end colours. The two must differ, as their difference is
        // the divisor.
        const float t = std::clamp((y + 0.5f - y0) / (y1 - y0), 0.0f, 1.0f);
        const Colour c = Mix(top, bottom, t);
        for (int x = 0; x < m_width; ++x)
            At(x, y) = c;
    }
}

void Image::Grain(float amount, uint32_t seed)
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            Colour& p = At(x, y);
            // One factor for all three channels varies brightness without shifting the hue; alpha
            // is left alone.
            const float k = 1.0f + amount * HashNoise(x, y, seed);
            p.r *= k;
            p.g *= k;
            p.b *= k;
        }
}

void Image::Draw(const Image& src, int ox, int oy)
{
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) {
            const Colour& s = src.At(x, y);
            // Alpha travels as the coverage with the colour's own alpha set to 1, because Blend
            // multiplies the two and would otherwise apply it twice.
            Blend(ox + x, oy + y, {s.r, s.g, s.b, 1.0f}, s.a);
        }
}

float HashNoise(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so negative coordinates are valid and the result is
    // repeatable.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 24 bits fit a float exactly: 0 maps to -1, 0x800000 to 0 and 0xFFFFFF to just under
    // 1.
    return (h & 0xFFFFFF) / static_cast<float>(0x800000) - 1.0f;
}

float ValueNoise(float x, float y, float cell, uint32_t seed)
{
    const float fx = x / cell, fy = y / cell;
    // Floor, not truncation, keeps the cells even across zero and the fractions within 0..1.
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const float tx = fx - ix, ty = fy - iy;
    // Smoothstep flattens the slope at lattice lines, which hides creases between cells; 0.25
    // becomes about 0.156.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = HashNoise(ix, iy, seed), b = HashNoise(ix + 1, iy, seed);
    const float c = HashNoise(ix, iy + 1, seed), d = HashNoise(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

void WriteJpeg(const std::filesystem::path& path, const Image& image, int quality)
{
    EnsureParent(path);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path.string());

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error handler must be in place before the compressor is created, as creation may already
    // report through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.Width());
    cinfo.image_height = static_cast<JDIMENSION>(image.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before this call and the
    // quality after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    std::vector<uint8_t> row(static_cast<size_t>(image.Width()) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < image.Width(); ++x) {
            // Pictures are opaque; any alpha is flattened onto black.
            const Colour& p = image.At(x, y);
            row[x * 3 + 0] = ToByte(p.r * p.a);
            row[x * 3 + 1] = ToByte(p.g * p.a);
            row[x * 3 + 2] = ToByte(p.b * p.a);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffered bytes may reach the disk only on closing, so a full disk can first show up here.
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

void WriteTga(const std::filesystem::path& path, const Image& image, bool withAlpha)
{
    EnsureParent(path);
    const int bpp = withAlpha ? 4 : 3;
    // The 18 header bytes start at zero, so fields not set below mean no image ID, no colour map
    // and an origin of 0, 0.
    std::vector<uint8_t> data(18 + static_cast<size_t>(image.Width()) * image.Height() * bpp);
    data[2] = 2; // uncompressed true colour
    // Sizes are 16-bit with the low byte first: a width of 512 is stored as 0, 2.
    data[12] = static_cast<uint8_t>(image.Width() & 0xFF);
    data[13] = static_cast<uint8_t>(image.Width() >> 8);
    data[14] = static_cast<uint8_t>(image.Height() & 0xFF);
    data[15] = static_cast<uint8_t>(image.Height() >> 8);
    data[16] = static_cast<uint8_t>(bpp * 8);
    data[17] = withAlpha ? 8 : 0; // alpha bits; origin bottom left
    size_t o = 18;
    for (int y = image.Height() - 1; y >= 0; --y)
        for (int x = 0; x < image.Width(); ++x) {
            const Colour& p = image.At(x, y);
            // Without an alpha channel the colour is flattened onto black, as in the JPEG writer;
            // with one it stays unmultiplied.
            const float k = withAlpha ? 1.0f : p.a;
            data[o++] = ToByte(p.b * k);
            data[o++] = ToByte(p.g * k);
            data[o++] = ToByte(p.r * k);
            if (withAlpha)
                data[o++] = ToByte(p.a);
        }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A failed open is caught here too, since writing to an unopened stream sets its error state.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}
