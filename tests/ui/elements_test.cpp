// The element API: alignment, re-texting, highlight with the cursor choice, flags, images
// placed by their flags, the hit test, the 2D pass's batch, and ids out of range.
#include <string>

#include "ui_fixture.h"

namespace {

using ElementsTest = UiTest;

// Measured on the whole-pixel screen rectangle, so a width with a fraction is already rounded
// here.
int Width(const CSprite& s) { return s.m_rcScreen.right - s.m_rcScreen.left; }

TEST_F(ElementsTest, AlignmentPlacesTheRightEdgeOrTheCentreOnX) {
  SpritePrintText(1, 400, 100, 1, "Options", ALIGN_LEFT);
  // The left-aligned print gives the width that the other two alignments are checked against, so
  // no font metric is written into the test.
  const int w = Width(Element(1));
  EXPECT_EQ(Element(1).m_rcScreen.left, 400);
  SpritePrintText(2, 400, 100, 1, "Options", ALIGN_RIGHT);
  EXPECT_EQ(Element(2).m_rcScreen.left, 400 - w);
  EXPECT_EQ(Element(2).m_rcScreen.right, 400);
  SpritePrintText(3, 400, 100, 1, "Options", ALIGN_CENTRE);
  // Centring is checked on the float position because half of an odd width is not a whole pixel,
  // which the integer rectangle could not show.
  EXPECT_FLOAT_EQ(Element(3).m_fX, 400.0f - float(w) / 2.0f);
  EXPECT_EQ(Element(3).m_bClickable, 1);
  EXPECT_EQ(Element(3).m_bVisible, 1);
}

TEST_F(ElementsTest, SetTextKeepsTheLeftEdgeAndCentreOnXCentresTheNewText) {
  SpritePrintText(5, 400, 100, 0, "1", ALIGN_CENTRE);
  // The short text was centred on 400, so this edge lies left of it. The longer text grows to the
  // right from the same edge and is off centre until SpriteCentreOnX moves it.
  const float left = Element(5).m_fX;
  SpriteSetText(5, "10 : 11");
  EXPECT_FLOAT_EQ(Element(5).m_fX, left);
  EXPECT_STREQ(Element(5).m_szText, "10 : 11");
  SpriteCentreOnX(5, 400);
  const RECT r = Element(5).m_rcScreen;
  // The rectangle holds whole pixels, so its middle may miss 400 by a rounding step.
  EXPECT_NEAR((r.left + r.right) / 2.0, 400.0, 1.0);
}

TEST_F(ElementsTest, PrintsTakeThePaletteAndHighlightSwapsInItsColours) {
  SetPaletteGreen();
  SpritePrintText(7, 10, 10, 1, "Play", ALIGN_LEFT);
  // This points into the recorded buffer itself and is not a copy. The checks after
  // SpriteHighlight and SpriteUnhighlight read through it again, so they rely on the recolouring
  // being written into the same buffer.
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(
      static_cast<rec::VertexBuffer*>(Element(7).m_pVB)->bytes.data());
  EXPECT_EQ(v[0].colour, 0xFF000000u);   // the shadow pass
  // All shadow quads come before all text quads. "Play" has four glyphs of six vertices, so
  // vertices 0 to 23 are the shadow and 24 is the first of the text.
  EXPECT_EQ(v[6 * 4].colour, 0xFF00FF00u);  // the text pass

  g_GameApp.m_bWindowedMode = 0;
  SpriteHighlight(7);
  EXPECT_EQ(g_GameApp.m_nCurrentCursor, 1);
  EXPECT_EQ(v[0].colour, 0xFF00FF00u);  // black letters on a shadow in the text colour
  EXPECT_EQ(v[6 * 4].colour, 0xFF000000u);
  SpriteUnhighlight(7);
  EXPECT_EQ(g_GameApp.m_nCurrentCursor, 0);
  EXPECT_EQ(v[6 * 4].colour, 0xFF00FF00u);

  // Before any palette is set a text is black on black.
  g_Palette = {};
  // One glyph makes six shadow vertices, so b[6] below opens the text pass. Alpha is still full
  // although the whole palette is zero.
  SpritePrintText(8, 10, 10, 1, "x", ALIGN_LEFT);
  const ScreenVertex* b = reinterpret_cast<const ScreenVertex*>(
      static_cast<rec::VertexBuffer*>(Element(8).m_pVB)->bytes.data());
  EXPECT_EQ(b[0].colour, 0xFF000000u);
  EXPECT_EQ(b[6].colour, 0xFF000000u);
}

TEST_F(ElementsTest, PlainTextKeepsItsOwnColourWhenMoved) {
  SetPaletteYellow();
  SpritePrintTextPlain(9, 10, 10, 2, "plain", ALIGN_LEFT);
  // Five letters at two triangles each: plain text has one pass, where a shadowed print of the
  // same word would have 20.
  EXPECT_EQ(Element(9).m_nTriangles, 10u);
  // The palette changes between the print and the move, so a move that took the current palette
  // would turn the text white.
  SetPaletteWhite();
  SpriteSetPosition(9, 50, 60);
  const ScreenVertex* v = reinterpret_cast<const ScreenVertex*>(
      static_cast<rec::VertexBuffer*>(Element(9).m_pVB)->bytes.data());
  EXPECT_EQ(v[0].colour, 0xFFFFFF00u);
  // Vertex 1 is the top left corner of the first glyph; 50 less the half-pixel shift gives 49.5.
  EXPECT_FLOAT_EQ(v[1].x, 49.5f);
}

TEST_F(ElementsTest, HighlightOfAnImageOnlyChangesTheCursor) {
  g_GameApp.m_bWindowedMode = 0;
  SpriteCreateImage(4, 0, 0, 32, 32, "interface\\cursor.tga", MakeRect(0, 0, 32, 32), 0);
  const RECT before = Element(4).m_rcScreen;
  SpriteHighlight(4);
  EXPECT_EQ(g_GameApp.m_nCurrentCursor, 1);
  EXPECT_EQ(RectText(Element(4).m_rcScreen), RectText(before));
  SetArrowCursor();
}

TEST_F(ElementsTest, AnIdOf2000OrMoreIsIgnoredEverywhere) {
  g_GameApp.m_bWindowedMode = 0;
  SelectCursor(0);
  // Element 0 is the witness: an id that wrapped or was clamped to 0 would change its rectangle,
  // its text or its flags.
  SpritePrintText(0, 10, 10, 1, "zero", ALIGN_LEFT);
  const RECT zero = Element(0).m_rcScreen;
  // The unary plus turns each captureless lambda into a plain function pointer. Without it every
  // lambda has a type of its own and the braced list could not be deduced.
  const auto ops = {
      +[](int id) { SpritePrintText(id, 0, 0, 1, "x", 0); },
      +[](int id) { SpritePrintTextPlain(id, 0, 0, 1, "x", 0); },
      +[](int id) { SpritePrintTextYellow(id, 0, 0, 1, "x", 0); },
      +[](int id) { SpriteSetText(id, "x"); },
      +[](int id) { SpriteSetPosition(id, 5, 5); },
      +[](int id) { SpriteCentreOnX(id, 5); },
      +[](int id) { SpriteHighlight(id); },
      +[](int id) { SpriteUnhighlight(id); },
      +[](int id) { SpriteDisable(id); },
      +[](int id) { SpriteShow(id); },
      +[](int id) { SpriteHide(id); },
      +[](int id) { SpriteShowStatic(id); },
      +[](int id) { SpriteSetUnclickable(id); },
      +[](int id) { SpriteCreateBackground(id, "interface\\plain.jpg"); },
      +[](int id) { SpriteCreateImage(id, 0, 0, 32, 32, "interface\\cursor.tga", MakeRect(0, 0, 32, 32), 0); },
  };
  // 2000 is the first id past the end, and 65535 is the largest that 16 bits can hold.
  for (int id : {2000, 2001, 65535}) {
    for (auto op : ops) op(id);
    EXPECT_EQ(g_GameApp.m_nCurrentCursor, 0) << id;
  }
  EXPECT_EQ(RectText(Element(0).m_rcScreen), RectText(zero));
  EXPECT_EQ(Element(0).m_bClickable, 1);
  // Only the low 16 bits of an id count.
  SpriteHide(65536);
  // 65536 is 0x10000, whose low 16 bits are 0, so the call reaches element 0 and hides it.
  EXPECT_EQ(Element(0).m_bVisible, 0);
}

TEST_F(ElementsTest, ImagesArePlacedByTheirFlags) {
  struct Case {
    DWORD flags;
    float x, width;
    LONG left;
  };
  // Bit 0 centres the image on x: 100 - 32 / 2 = 84. At x = 10 the result would be -6 and is held
  // at 0. 257 has the centring bit and the 256 bit together; it still centres but does not share.
  for (const Case& c : {Case{0, 100, 32, 100}, Case{1, 100, 32, 84}, Case{1, 10, 32, 0}, Case{257, 100, 32, 84}}) {
    SpriteCreateImage(3, c.x, 40, c.width, 32, "interface\\cursor.tga", MakeRect(0, 0, 32, 32), c.flags);
    EXPECT_EQ(Element(3).m_rcScreen.left, c.left) << c.flags << " at " << c.x;
    EXPECT_EQ(Element(3).m_bSharedTexture, 0) << c.flags;  // only exactly 256 shares
    // The anchor keeps the x that was passed in, even where the left edge was centred or held at
    // 0.
    EXPECT_FLOAT_EQ(Element(3).m_fAnchorX, c.x);
  }
  // A shared texture that is not in the mesh pool leaves an empty element.
  SpriteCreateImage(3, 0, 0, 32, 32, "textures\\none.tga", MakeRect(0, 0, 32, 32), 256);
  // Id 3 still held the last image of the loop, so the null device shows that the failed call
  // dropped that one too.
  EXPECT_EQ(Element(3).m_pDevice, nullptr);
}

TEST_F(ElementsTest, HitTestFindsTheLowestClickableIdWithEdgesIncluded) {
  SpritePrintText(10, 100, 100, 1, "AAAA", ALIGN_LEFT);
  // The same text at the same place as id 10, so both rectangles cover each other exactly and only
  // the id can decide the hit.
  SpritePrintText(11, 100, 100, 1, "AAAA", ALIGN_LEFT);
  SpritePrintText(12, 300, 300, 1, "B", ALIGN_LEFT);
  const RECT r = Element(10).m_rcScreen;
  struct Case {
    int x, y;
    int want;
  };
  // MAX_SPRITES is the answer for no hit. The right and bottom edges belong to the element, so a
  // miss starts one pixel beyond them.
  const Case cases[] = {
      {r.left, r.top, 10},       {r.right, r.bottom, 10}, {r.right + 1, r.bottom, MAX_SPRITES},
      {r.left - 1, r.top, MAX_SPRITES}, {r.left, r.bottom + 1, MAX_SPRITES}, {305, 305, 12},
  };
  for (const Case& c : cases) {
    g_nMouseX = c.x;
    g_nMouseY = c.y;
    EXPECT_EQ(SpriteUnderMouse(), c.want) << c.x << ", " << c.y;
  }
  g_nMouseX = r.left;
  g_nMouseY = r.top;
  SpriteShowStatic(10);  // shown, not clickable
  EXPECT_EQ(SpriteUnderMouse(), 11);
  SpriteHide(11);
  EXPECT_EQ(SpriteUnderMouse(), MAX_SPRITES);
  SpriteShow(10);
  // Id 11 is still hidden here, so 10 is the only element that could answer at this point.
  Element(10).Release();  // an empty element is never hit
  EXPECT_EQ(SpriteUnderMouse(), MAX_SPRITES);
  ElementId ids[4];
  SpriteShow(11);
  g_nMouseX = r.left;
  // The call returns how many ids it wrote, at most the size passed. Id 10 stays out because it
  // was released.
  EXPECT_EQ(SpritesUnderMouse(ids, 4), 1);
  EXPECT_EQ(ids[0], 11);
}

TEST_F(ElementsTest, TheBatchChangesTheTextureOnlyWhenItDiffers) {
  // Fonts 1 and 2 alternate by id, then three texts in font 0 follow.
  SpritePrintText(20, 0, 0, 1, "a", 0);
  SpritePrintText(21, 0, 0, 2, "b", 0);
  SpritePrintText(22, 0, 0, 1, "c", 0);
  SpritePrintText(23, 0, 0, 2, "d", 0);
  for (int id = 24; id < 27; ++id) SpritePrintText(id, 0, 0, 0, "e", 0);
  // Drops what the prints recorded, so that the events below belong to the 2D pass alone.
  device_->events.clear();
  g_GameApp.DrawSprites2D();
  std::vector<IDirect3DBaseTexture8*> changes;
  for (const rec::Event* e : device_->Of(rec::Event::kSetTexture)) changes.push_back(e->texture);
  // Each change of font between neighbouring ids costs one texture call, while the three font 0
  // texts share one: seven draws, five changes.
  const std::vector<IDirect3DBaseTexture8*> want = {Font(1).m_pTexture, Font(2).m_pTexture, Font(1).m_pTexture,
                                                    Font(2).m_pTexture, Font(0).m_pTexture};
  EXPECT_EQ(changes, want);
  EXPECT_EQ(device_->Count(rec::Event::kDraw), 7);
  EXPECT_EQ(device_->Count(rec::Event::kCapture), 1);
  ASSERT_GE(device_->events.size(), 2u);
  EXPECT_EQ(device_->events.front().kind, rec::Event::kCapture);
  EXPECT_EQ(device_->events.back().kind, rec::Event::kApply);
  // The whole batch runs between one capture and this last apply, and the lowest id drawn lends
  // its state block for both.
  EXPECT_EQ(device_->events.back().token, Element(20).m_dwSavedStateBlock);
}

TEST_F(ElementsTest, ABatchOpensOnTheLowestDrawableElementEvenWhenItIsEmpty) {
  device_->events.clear();
  g_GameApp.DrawSprites2D();
  EXPECT_TRUE(device_->events.empty());  // nothing drawable: no batch at all

  SpritePrintText(30, 0, 0, 1, "", 0);
  SpritePrintText(31, 0, 0, 1, "x", 0);
  SpritePrintText(32, 0, 0, 1, "hidden", 0);
  SpriteHide(32);
  device_->events.clear();
  // Zeroed so that the totals below count this pass only.
  g_GameApp.m_nDrawCalls = g_GameApp.m_nTrianglesDrawn = 0;
  g_GameApp.DrawSprites2D();
  // The empty text makes no draw call, yet as the lowest visible id it supplies the state block.
  EXPECT_EQ(device_->events.front().token, Element(30).m_dwSavedStateBlock);
  EXPECT_EQ(device_->Count(rec::Event::kDraw), 1);
  EXPECT_EQ(g_GameApp.m_nDrawCalls, 1u);
  // One letter is two triangles for the shadow and two for the text.
  EXPECT_EQ(g_GameApp.m_nTrianglesDrawn, 4u);
}

TEST_F(ElementsTest, PaletteSavesAndTheRedSave) {
  SetPaletteYellow();
  SetPaletteWhite();  // saves yellow
  // Yellow has no blue, so a zero here tells the saved yellow from the white now in force.
  EXPECT_EQ(g_SavedPalette.textB, 0);
  SetPaletteRed();
  EXPECT_EQ(g_Palette.textR, 255);
  EXPECT_EQ(g_Palette.textG, 0);
  EXPECT_EQ(g_Palette.hiShadowG, 255);  // the highlight colours stay
  RestorePaletteRed();
  EXPECT_EQ(g_Palette.textG, 255);
  // Blue at 255 means white came back, the palette in force before red, and not the yellow held in
  // g_SavedPalette.
  EXPECT_EQ(g_Palette.textB, 255);
}

}  // namespace
