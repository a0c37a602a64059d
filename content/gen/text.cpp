/*
 * Draws text into images by rasterising characters with FreeType. Render sets size and stretch on
 * the shared face and copies the bitmap out as coverage; TextWidth adds up the advances, DrawText
 * blends the glyphs along a moving pen, and DrawCentred combines the two. Nothing is cached, so
 * centred text renders each glyph twice. Because Render changes the face, one TextFace must not be
 * used from two threads at once.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <stdexcept>

#ifndef CONTENT_FONT_DIR
#define CONTENT_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

struct TextFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

TextFace::TextFace(const std::string& file) : m_impl(std::make_unique<Impl>())
{
    if (FT_Init_FreeType(&m_impl->library) != 0)
        throw std::runtime_error("FreeType does not start");
    const std::string path = std::string(CONTENT_FONT_DIR) + "/" + file;
    if (FT_New_Face(m_impl->library, path.c_str(), 0, &m_impl->face) != 0) {
        // The destructor does not run when the constructor throws, so the library is released
        // here.
        FT_Done_FreeType(m_impl->library);
        throw std::runtime_error("cannot open the font " + path);
    }
}

TextFace::~TextFace()
{
    // The face goes first, since closing the library also destroys its faces.
    FT_Done_Face(m_impl->face);
    FT_Done_FreeType(m_impl->library);
}

TextFace::Glyph TextFace::Render(unsigned code, float pixels, float stretch) const
{
    FT_Face face = m_impl->face;
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 22 pixels become 1408.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72);
    FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(stretch * 65536.0)), 0, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
    Glyph g;
    // A character that fails to load yields an empty glyph with no advance.
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
        return g;
    const FT_GlyphSlot slot = face->glyph;
    g.width = static_cast<int>(slot->bitmap.width);
    g.height = static_cast<int>(slot->bitmap.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = slot->advance.x / 64.0f;
    g.coverage.resize(static_cast<size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            g.coverage[static_cast<size_t>(y) * g.width + x] =
                slot->bitmap.buffer[y * slot->bitmap.pitch + x] / 255.0f;
    return g;
}

float TextFace::TextWidth(const std::string& text, float pixels, float stretch) const
{
    float w = 0;
    // Each byte counts as one character code, so UTF-8 sequences beyond ASCII would come out as
    // several glyphs.
    for (unsigned char c : text)
        w += Render(c, pixels, stretch).advance;
    return w;
}

float TextFace::DrawText(Image& image, float x, float y, const std::string& text, float pixels, const Colour& c,
                         float stretch) const
{
    for (unsigned char ch : text) {
        const Glyph g = Render(ch, pixels, stretch);
        // Only the drawing position is rounded; the pen keeps its fraction, so errors do not add
        // up along the line.
        const int ox = static_cast<int>(std::lround(x)) + g.left;
        const int oy = static_cast<int>(std::lround(y)) - g.top;
        for (int gy = 0; gy < g.height; ++gy)
            for (int gx = 0; gx < g.width; ++gx)
                image.Blend(ox + gx, oy + gy, c, g.coverage[static_cast<size_t>(gy) * g.width + gx]);
        x += g.advance;
    }
    return x;
}

float TextFace::DrawCentred(Image& image, float cx, float y, const std::string& text, float pixels,
                            const Colour& c, float stretch) const
{
    return DrawText(image, cx - TextWidth(text, pixels, stretch) * 0.5f, y, text, pixels, c, stretch);
}
