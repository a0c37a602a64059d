// The screen elements by id: printing texts in the palette's colours, pictures, flags,
// alignment, highlight and the arrow / hand cursor choice. An id is an int of which the
// low 16 bits count; an id of MAX_SPRITES (2000) or more is ignored by every operation.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include "ui/sprite.h"

using ElementId = WORD;

// Ids with a fixed use across screens.
constexpr int ELEMENT_BACKGROUND = 0;
constexpr int ELEMENT_OVERLAY_FIRST = 1500;
constexpr int ELEMENT_OVERLAY_LAST = 1949;
constexpr int ELEMENT_POPUP_FIRST = 1960;
constexpr int ELEMENT_POPUP_LAST = 1967;
constexpr int ELEMENT_TEXTENTRY_LABEL = 1993;
constexpr int ELEMENT_TEXTENTRY_CARET = 1994;

// Alignment of the print operations.
constexpr int ALIGN_LEFT = 0;
constexpr int ALIGN_CENTRE = 1;
constexpr int ALIGN_RIGHT = 32;

// SpriteCreateImage's flags: bit 0 centres on x; exactly 256 shares a mesh-pool texture.
constexpr DWORD SPRITE_CENTRE = 1;
constexpr DWORD SPRITE_SHARED = 256;

// The red, green and blue of the text, shadow, highlight text and highlight shadow colours.
struct TextPalette {
  BYTE textR, textG, textB;
  BYTE shadowR, shadowG, shadowB;
  BYTE hiTextR, hiTextG, hiTextB;
  BYTE hiShadowR, hiShadowG, hiShadowB;
};
extern TextPalette g_Palette;
extern TextPalette g_SavedPalette;
D3DCOLOR PaletteColour(BYTE r, BYTE g, BYTE b);  // opaque ARGB

// Texture size that SpriteCreateImage asks for (256 x 256 at start).
extern int g_nSpriteTexWidth, g_nSpriteTexHeight;

// A rectangle with all four fields as floats, in MakeRect's field order.
struct RECTF {
  float left, top, right, bottom;
};

// The element of an id, or null for an id of 2000 or more.
CSprite* SpriteById(int id);

// Text.
void SpritePrintText(int id, float x, float y, int font, const char* text, int align);
void SpritePrintTextPlain(int id, float x, float y, int font, const char* text, int align);
void SpritePrintTextYellow(int id, float x, float y, int font, const char* text, int align);
void SpriteSetText(int id, const char* text);
void SpriteCentreOnX(int id, float x);
void SpriteSetPosition(int id, float x, float y);
void SpriteHighlight(int id);
void SpriteUnhighlight(int id);
void SpriteDisable(int id);

// Flags.
void SpriteShow(int id);
void SpriteShowStatic(int id);
void SpriteHide(int id);
void SpriteSetUnclickable(int id);

// Pictures.
void SpriteCreateImage(int id, float x, float y, float width, float height, const char* file, RECT* srcRect,
                       DWORD flags);
// The texel rectangle (x1, y1)-(x2, y2): left x1, top y2, right x2, bottom y1, each
// truncated; one static rectangle, overwritten by every call.
RECT* MakeRect(float x1, float y1, float x2, float y2);
void SpriteCreateBackground(int id, const char* file);
// The element becomes a full-screen picture (texture 800 x 600, not clickable, visible)
// placed at (0, 0).
void MakeFullScreenPicture(CSprite* sprite, const char* file, bool shared);

// Palette.
void SavePalette();
void SetPaletteYellow();
void SetPaletteWhite();
void SetPaletteGreen();
void SetPaletteRed();
void RestorePaletteRed();

// Cursor choice: the window's cursor in a window, the cursor sprite in full screen.
void SetHandCursor();
void SetArrowCursor();
// In a window, the window's cursor of the current choice again (after the device went
// from full screen back to a window); in full screen the chosen cursor sprite shows.
void ShowChosenCursor();

// Nothing in the game calls these.
void SpriteSetTextShadowed(int id, const char* text);
void SpriteHideKeepClickable(int id);
void SpriteHideChecked(int id);
void SpriteShowChecked(int id);
void SpriteHideAlias(int id);
void SpriteEnable(int id);
void SpriteMoveBy(int id, float dx, float dy);
void SpriteCreateImageScaled(int id, float x, float y, float width, float height, const char* file,
                             RECT* srcRect, DWORD flags, float scale);
void SpriteSetTextureRect(int id, const RECT* rect);
void SpriteSetTextureRectF(int id, const RECTF* rect);
void SpriteSetTextureRectScaled(int id, const RECT* rect, float scale);
void SpriteBindMesh(int id, int mesh);
void SpriteBindMeshByName(int id, const char* name);
void SpriteGetPosition(int id, float* x, float* y);
void SpriteSetShadowedText(int id, int unused, const char* text);
void SpriteSetClickable(int id, BYTE flag);
void SpriteShowStatic2(int id);
void SpriteSetTextColour(int id, BYTE r, BYTE g, BYTE b);
int SpriteGetTextWidth(int id);
void SpriteSetTexture(int id, const char* file);
void SpriteStretch(int id, float x1, float y1, float x2, float y2);
void SpriteSetPositionRotated(int id, float x, float y, float unused1, float unused2, float angle);
void SpriteCreateText3D(int id, float x, float y, float z, float rotX, float rotY, float rotZ, float scale, int font,
                        const char* text);
void SpriteSetText3D(int id, const char* text);
void SpriteHide3D(int id);
void SpriteShow3D(int id);
void SetPaletteGrey();
void SetPaletteCustom(BYTE r, BYTE g, BYTE b, BYTE sr, BYTE sg, BYTE sb);
void RestorePalette();
void SetCursorHandle(HCURSOR cursor);
void SpriteNothing();
