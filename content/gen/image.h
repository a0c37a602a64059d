#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// A straight-alpha RGBA picture in floating point (0..1 per channel), row 0 at the top.
// All content pictures are drawn into one of these and then written as JPEG or TGA.
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

Colour Rgb(int r, int g, int b, float a = 1.0f);
Colour Mix(const Colour& x, const Colour& y, float t);

class Image {
public:
    Image(int width, int height, Colour fill = {0, 0, 0, 1});

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Colour& At(int x, int y) { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    const Colour& At(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }

    // Paints colour c over pixel (x, y) with coverage k (0..1); outside pixels are ignored.
    void Blend(int x, int y, const Colour& c, float k);
    void FillRect(float x0, float y0, float x1, float y1, const Colour& c);
    // Anti-aliased shapes: coverage from the signed distance to the edge.
    void FillCircle(float cx, float cy, float r, const Colour& c);
    void Ring(float cx, float cy, float r, float width, const Colour& c);
    void FillRoundRect(float x0, float y0, float x1, float y1, float radius, const Colour& c);
    void Line(float x0, float y0, float x1, float y1, float width, const Colour& c);
    void VerticalGradient(float y0, float y1, const Colour& top, const Colour& bottom);
    // Multiplies the colour by 1 + amount * noise, noise a fixed hash of the pixel in -1..1.
    void Grain(float amount, uint32_t seed);
    // Copies another picture in with its alpha, top-left at (x, y).
    void Draw(const Image& src, int x, int y);

private:
    int m_width, m_height;
    std::vector<Colour> m_pixels;
};

// A deterministic hash of (x, y, seed) in -1..1, used for grain and wood figure.
float HashNoise(int x, int y, uint32_t seed);
// Smooth value noise in -1..1 over a lattice of the given cell size.
float ValueNoise(float x, float y, float cell, uint32_t seed);

// Writers. Both throw std::runtime_error when the file cannot be written; parent
// folders are created. JPEG: baseline, 4:2:0, quality fixed by the caller.
// TGA: uncompressed true colour, bottom row first; 32-bit files carry alpha
// (descriptor 8 alpha bits), 24-bit files drop it.
void WriteJpeg(const std::filesystem::path& path, const Image& image, int quality = 92);
void WriteTga(const std::filesystem::path& path, const Image& image, bool withAlpha);
