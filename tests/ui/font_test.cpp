// Texture fonts: where DrawText puts each glyph, how it splits long texts into draw calls,
// what it skips, and the grid of a clamped texture.
#include <string>

#include "ui_fixture.h"

namespace {

// The top-left pixel of each glyph quad drawn (vertex 2 of the quad, plus the half pixel).
std::vector<std::pair<float, float>> QuadCorners(const rec::Event& draw) {
  std::vector<std::pair<float, float>> out;
  // Takes whole quads of six vertices only. Adding 0.5 undoes the half-pixel shift, so corners can
  // be compared with the positions passed to DrawText.
  for (size_t i = 0; i + 5 < draw.vertices.size(); i += 6)
    out.push_back({draw.vertices[i + 1].x + 0.5f, draw.vertices[i + 1].y + 0.5f});
  return out;
}

using FontTest = UiTest;

TEST_F(FontTest, GlyphsStandOnTheirAdvancesAndALineFeedStartsANewLine) {
  ASSERT_EQ(Font(1).DrawText(100, 50, 0xFF00FF00, "AB\n1", 0), S_OK);
  const auto draws = device_->Of(rec::Event::kDraw);
  ASSERT_EQ(draws.size(), 1u);
  // Three glyphs at two triangles each; the line feed makes no quad.
  EXPECT_EQ(draws[0]->primitives, 6u);
  const auto corners = QuadCorners(*draws[0]);
  ASSERT_EQ(corners.size(), 3u);
  EXPECT_EQ(corners[0], std::make_pair(100.0f, 50.0f));
  EXPECT_EQ(corners[1], std::make_pair(114.0f, 50.0f));  // the advance of A is 14
  EXPECT_EQ(corners[2], std::make_pair(100.0f, 66.0f));  // one 16-pixel cell lower

  // The quad of A is its whole 24 x 16 cell: column 5, row 3 of the grid.
  const ScreenVertex* a = draws[0]->vertices.data();
  // Vertex 0 is bottom left, 1 top left and 2 bottom right. The quad is 24 wide but the advance
  // only 14, so neighbouring quads overlap.
  EXPECT_FLOAT_EQ(a[2].x - a[1].x, 24.0f);
  EXPECT_FLOAT_EQ(a[0].y - a[1].y, 16.0f);
  // Column 5 times 24 is texel 120 and row 3 times 16 is texel 48; the opposite corner is one cell
  // further, at 144 and 64.
  EXPECT_FLOAT_EQ(a[1].tu, 120.0f / 512.0f);
  EXPECT_FLOAT_EQ(a[1].tv, 48.0f / 256.0f);
  EXPECT_FLOAT_EQ(a[2].tu, 144.0f / 512.0f);
  EXPECT_FLOAT_EQ(a[2].tv, 64.0f / 256.0f);
  EXPECT_EQ(a[0].colour, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(a[0].z, 0.9f);
  EXPECT_FLOAT_EQ(a[0].rhw, 1.0f);
}

TEST_F(FontTest, LongTextsAreDrawnInCallsOfAtMost300Glyphs) {
  struct Case {
    int length;
    std::vector<UINT> calls;
  };
  // Two triangles a glyph, so a full call is 600. Exactly 300 glyphs must not leave an empty
  // second call, and 301 leave one glyph for it.
  for (const Case& c : {Case{299, {598}}, Case{300, {600}}, Case{301, {600, 2}}, Case{601, {600, 600, 2}}}) {
    device_->events.clear();
    Font(2).DrawText(0, 0, 0xFFFFFFFF, std::string(size_t(c.length), 'x').c_str(), 0);
    std::vector<UINT> calls;
    for (const rec::Event* e : device_->Of(rec::Event::kDraw)) calls.push_back(e->primitives);
    EXPECT_EQ(calls, c.calls) << c.length << " characters";
  }
}

TEST_F(FontTest, BytesOutsideThePrintableRangeAreSkippedWithoutAdvance) {
  // The literals are split before B because a hex escape takes every hex digit that follows, and B
  // is one.
  for (const char* text : {"A\x80" "B", "A\xff" "B", "A\tB", "A\rB", "A\x7f" "B"}) {
    device_->events.clear();
    Font(1).DrawText(100, 50, 0xFFFFFFFF, text, 0);
    const auto corners = QuadCorners(*device_->Of(rec::Event::kDraw).at(0));
    const bool del = text[1] == '\x7f';  // 127 is drawn
    ASSERT_EQ(corners.size(), del ? 3u : 2u);
    // A skipped byte leaves B at 100 + 14 = 114; code 127 has an advance of 8, which moves it to
    // 122.
    EXPECT_EQ(corners.back().first, del ? 122.0f : 114.0f);
  }
}

TEST_F(FontTest, AnEmptyTextDrawsNothingButStillSavesAndRestoresTheStates) {
  ASSERT_EQ(Font(0).DrawText(0, 0, 0xFFFFFFFF, "", 0), S_OK);
  EXPECT_EQ(device_->Count(rec::Event::kDraw), 0);
  EXPECT_EQ(device_->Count(rec::Event::kCapture), 1);
  // The second apply puts back the captured states, and it must happen even when there is nothing
  // to draw.
  EXPECT_EQ(device_->Count(rec::Event::kApply), 2);
}

TEST_F(FontTest, ShadowedTextDrawsTheShadowFirstOffsetInTheShadowColour) {
  Font(1).m_dwTextColour = 0xFFFFFFFF;
  Font(1).m_dwShadowColour = 0xFF000000;
  Font(1).DrawShadowedText(10, 20, "A");
  const auto draws = device_->Of(rec::Event::kDraw);
  ASSERT_EQ(draws.size(), 2u);
  // The shadow lies two pixels right and down. It is drawn first so that the text covers it.
  EXPECT_EQ(QuadCorners(*draws[0])[0], std::make_pair(12.0f, 22.0f));
  EXPECT_EQ(draws[0]->vertices[0].colour, 0xFF000000u);
  EXPECT_EQ(QuadCorners(*draws[1])[0], std::make_pair(10.0f, 20.0f));
  EXPECT_EQ(draws[1]->vertices[0].colour, 0xFFFFFFFFu);
}

TEST_F(FontTest, AFontWithoutADeviceFailsToDraw) {
  CTextureFont font;
  EXPECT_EQ(font.DrawText(0, 0, 0, "A", 0), E_FAIL);
}

TEST_F(FontTest, AnUnknownTypeTakesTypeZerosGridAndAdvances) {
  for (char c : std::string("AWm0 ~")) EXPECT_EQ(GetGlyphAdvance(3, c), GetGlyphAdvance(0, c)) << c;
  EXPECT_EQ(GetGlyphAdvance(0, 'A'), 21);
  EXPECT_EQ(GetGlyphAdvance(1, 'A'), 14);
  EXPECT_EQ(GetGlyphAdvance(2, 'A'), 10);
  // Where char is signed this is a negative value, so the lookup has to treat it as an unsigned
  // code.
  EXPECT_EQ(GetGlyphAdvance(1, char(168)), 11);  // the tables reach code 168
  EXPECT_EQ(GetGlyphAdvance(1, char(169)), 0);
  EXPECT_EQ(GetGlyphAdvance(1, '\n'), 0);

  CTextureFont font;
  ASSERT_EQ(font.CreateDeviceResources(device_, &g_GameApp.m_DeviceCaps, "interface\\Font1E.tga", 3), S_OK);
  const float* a = font.GlyphRect('A');
  // GlyphRect gives left, top, right and bottom as fractions of the texture; times the texture
  // size they are texels.
  EXPECT_FLOAT_EQ((a[2] - a[0]) * float(font.m_nTexWidth), 32.0f);
  EXPECT_FLOAT_EQ((a[3] - a[1]) * float(font.m_nTexHeight), 24.0f);
}

TEST_F(FontTest, OnACardOf256TexelsTheGlyphQuadsShrinkButTheAdvancesStay) {
  Detach();
  Attach(256);
  struct Case {
    int font;
    float w, h, advanceOfA;
  };
  // Font 1's cell is halved from 24 to 12 and font 0's shrinks from 32 to 8. Only the width was
  // over the limit, so the heights stay.
  for (const Case& c : {Case{1, 12, 16, 14}, Case{0, 8, 24, 21}}) {
    EXPECT_EQ(Font(c.font).m_nTexWidth, 256);
    EXPECT_EQ(Font(c.font).m_nTexHeight, 256);
    device_->events.clear();
    Font(c.font).DrawText(0, 0, 0xFFFFFFFF, "AA", 0);
    const rec::Event& draw = *device_->Of(rec::Event::kDraw).at(0);
    EXPECT_FLOAT_EQ(draw.vertices[2].x - draw.vertices[1].x, c.w) << "font " << c.font;
    EXPECT_FLOAT_EQ(draw.vertices[0].y - draw.vertices[1].y, c.h) << "font " << c.font;
    // Vertices 1 and 7 are the top left corners of the two letters, so their distance is the
    // advance. It is now wider than the quad.
    EXPECT_FLOAT_EQ(draw.vertices[7].x - draw.vertices[1].x, c.advanceOfA) << "font " << c.font;
  }
}

}  // namespace
