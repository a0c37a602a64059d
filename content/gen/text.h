#pragma once

#include "image.h"

#include <memory>
#include <string>

// A DejaVu face through FreeType, for lettering in pictures and for the font atlases.
class TextFace {
public:
    // file: a name in the DejaVu folder, e.g. "DejaVuSans-Bold.ttf".
    explicit TextFace(const std::string& file);
    ~TextFace();
    TextFace(const TextFace&) = delete;
    TextFace& operator=(const TextFace&) = delete;

    // A rendered glyph: coverage 0..1, `left`/`top` the offset of the bitmap from the
    // pen on the baseline (top upward), `advance` in pixels.
    struct Glyph {
        int width = 0, height = 0, left = 0, top = 0;
        float advance = 0;
        std::vector<float> coverage;
    };
    // Renders one character at `pixels` em height, stretched horizontally by `stretch`.
    Glyph Render(unsigned code, float pixels, float stretch = 1.0f) const;

    float TextWidth(const std::string& text, float pixels, float stretch = 1.0f) const;
    // Draws text with its baseline at y, starting at x; returns the pen's end x.
    float DrawText(Image& image, float x, float y, const std::string& text, float pixels, const Colour& c,
                   float stretch = 1.0f) const;
    float DrawCentred(Image& image, float cx, float y, const std::string& text, float pixels, const Colour& c,
                      float stretch = 1.0f) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
