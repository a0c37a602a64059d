// Screen elements by id and the text palettes. Every text build first stores the colours
// it wants into the element's font, which keeps the last colours given to it.
#include "ui/elements.h"

#include <algorithm>
#include <cstring>

#include <d3dx8tex.h>

#include "app/gameapp.h"
#include "scene/scene.h"
#include "ui/sprite_passes.h"
#include "utils.h"

// Creates, moves, recolours and hides screen elements that callers name by id; an id without an
// element is ignored. Text colours travel from g_Palette into the element's font and from there
// into the built text, so a palette change shows only when a text is next built. Printing sets the
// colours, initialises the element, builds the text and aligns it last, because alignment needs
// the finished width. Pictures are initialised first and positioned after that.
TextPalette g_Palette;
// Holds one palette, not a stack: after SetPaletteWhite and then SetPaletteGreen, RestorePalette
// gives white, not what came before it.
TextPalette g_SavedPalette;
int g_nSpriteTexWidth = 256, g_nSpriteTexHeight = 256;

namespace {

// SetPaletteRed's own save of the text and shadow colours.
BYTE g_abRedSave[6];

// Shared by all MakeRect calls, so a returned rectangle must be used or copied before the next
// call.
RECT g_rcMakeRect;

D3DCOLOR TextColour() { return PaletteColour(g_Palette.textR, g_Palette.textG, g_Palette.textB); }
D3DCOLOR ShadowColour() { return PaletteColour(g_Palette.shadowR, g_Palette.shadowG, g_Palette.shadowB); }
D3DCOLOR HighlightTextColour() { return PaletteColour(g_Palette.hiTextR, g_Palette.hiTextG, g_Palette.hiTextB); }
D3DCOLOR HighlightShadowColour() {
  return PaletteColour(g_Palette.hiShadowR, g_Palette.hiShadowG, g_Palette.hiShadowB);
}

// The index is not checked and the callers write through the result at once, so it must name a
// loaded font.
CTextureFont* FontOf(int font) { return g_GameApp.m_apFonts[font]; }

// A text element with a font, or null.
CSprite* TextElement(int id) {
  CSprite* s = SpriteById(id);
  return s && s->m_pFont ? s : nullptr;
}

// Rebuilds a text element from its own text at its position, shadowed or plain as it was,
// in the colours now in its font.
void RebuildInFontColours(CSprite* s) {
  // The source text is the element's own buffer, so both calls must cope with being handed the
  // text they already hold.
  if (s->m_bShadowed)
    s->SetShadowedText(s->m_fX, s->m_fY, s->m_szText);
  else
    s->SetPlainText(s->m_fX, s->m_fY, s->m_szText);
}

// Must run after the text is built, since it measures m_rcScreen. With x 400 and a width of 120,
// right alignment starts the text at 280 and centring at 340; any other value leaves it at x.
void AlignText(int id, float x, float y, int align) {
  const CSprite* s = SpriteById(id);
  const LONG width = s->m_rcScreen.right - s->m_rcScreen.left;
  if (align == ALIGN_RIGHT)
    SpriteSetPosition(id, x - float(width), y);
  else if (align == ALIGN_CENTRE)
    SpriteSetPosition(id, x - float(width) / 2.0f, y);
}

// A negative argument leaves that flag as it is, so one flag can be changed without knowing the
// other.
void SetFlags(int id, int visible, int clickable) {
  if (CSprite* s = SpriteById(id)) {
    if (visible >= 0) s->m_bVisible = BYTE(visible);
    if (clickable >= 0) s->m_bClickable = BYTE(clickable);
  }
}

// Saves the current palette before replacing it, so RestorePalette undoes the latest change.
void SetPalette(BYTE tr, BYTE tg, BYTE tb, BYTE sr, BYTE sg, BYTE sb, BYTE hr, BYTE hg, BYTE hb, BYTE hsr, BYTE hsg,
                BYTE hsb) {
  SavePalette();
  // The values are matched by position, so this relies on the order of TextPalette's members:
  // text, shadow, highlighted text, highlighted shadow.
  g_Palette = {tr, tg, tb, sr, sg, sb, hr, hg, hb, hsr, hsg, hsb};
}

// The source rectangle's texture coordinates again over the texture size the element was
// given (not a clamped one: the rectangle is in the image's own texels).
void NewSourceRect(CSprite* s, const RECT& rect) {
  s->SetSourceRect(&rect, s->m_fGivenTexWidth, s->m_fGivenTexHeight);
}

}  // namespace

// The alpha byte is always 255. For example, (255, 255, 0) gives 0xFFFFFF00.
D3DCOLOR PaletteColour(BYTE r, BYTE g, BYTE b) { return 0xFF000000u | DWORD(r) << 16 | DWORD(g) << 8 | DWORD(b); }

// Only the low 16 bits choose the slot, so 0x10005 and 5 name the same element. The result is null
// for an empty slot too, and callers must test it.
CSprite* SpriteById(int id) {
  const int index = id & 0xFFFF;
  return index < MAX_SPRITES ? g_GameApp.m_apSprites[index] : nullptr;
}

// ---------------------------------------------------------------------------------------
// Text

void SpritePrintText(int id, float x, float y, int font, const char* text, int align) {
  // The element is looked up before the font is touched, so a missing id leaves the font's colours
  // alone.
  CSprite* s = SpriteById(id);
  if (!s) return;
  CTextureFont* f = FontOf(font);
  f->m_dwTextColour = TextColour();
  f->m_dwShadowColour = ShadowColour();
  s->InitText(g_GameApp.m_pDevice, &g_GameApp.m_DeviceCaps, f, true, true);
  s->SetShadowedText(x, y, text);
  AlignText(id, x, y, align);
}

void SpritePrintTextPlain(int id, float x, float y, int font, const char* text, int align) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  CTextureFont* f = FontOf(font);
  // The font's shadow colour is left as it was, since plain text has no use for it.
  f->m_dwTextColour = TextColour();
  s->InitText(g_GameApp.m_pDevice, &g_GameApp.m_DeviceCaps, f, true, true);
  s->SetPlainText(x, y, text);
  AlignText(id, x, y, align);
}

void SpritePrintTextYellow(int id, float x, float y, int font, const char* text, int align) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  CTextureFont* f = FontOf(font);
  f->m_dwTextColour = 0xFFFFFF00;
  f->m_dwShadowColour = 0xFF000000;
  s->InitText(g_GameApp.m_pDevice, &g_GameApp.m_DeviceCaps, f, true, true);
  s->SetShadowedText(x, y, text);
  AlignText(id, x, y, align);
}

// Keeps the position and the shadow setting but does not align again: a longer text grows from the
// same left edge. SpriteCentreOnX can centre it afterwards.
void SpriteSetText(int id, const char* text) {
  CSprite* s = TextElement(id);
  if (!s) return;
  s->m_pFont->m_dwTextColour = TextColour();
  if (s->m_bShadowed) {
    s->m_pFont->m_dwShadowColour = ShadowColour();
    s->SetShadowedText(s->m_fX, s->m_fY, text);
  } else {
    s->SetPlainText(s->m_fX, s->m_fY, text);
  }
}

void SpriteCentreOnX(int id, float x) {
  const CSprite* s = SpriteById(id);
  if (!s) return;
  const LONG width = s->m_rcScreen.right - s->m_rcScreen.left;
  SpriteSetPosition(id, x - float(width) / 2.0f, s->m_fY);
}

// Moving a text means building it again, so shadowed text also takes the palette of the moment: a
// highlighted one returns to the normal colours when moved. Pictures are only moved.
void SpriteSetPosition(int id, float x, float y) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  if (s->m_nMode == 1) {
    if (!s->m_pFont) return;
    s->m_pFont->m_dwTextColour = TextColour();
    if (s->m_bShadowed) {
      s->m_pFont->m_dwShadowColour = ShadowColour();
      s->SetShadowedText(x, y, s->m_szText);
    } else {
      // Plain text is built with the colour kept in the element, not the one just stored in the
      // font.
      s->SetText(x, y, s->m_dwTextColour, s->m_szText);
    }
  } else {
    s->SetPosition(x, y);
  }
}

// The cursor changes before the font is tested, so pictures get the hand as well; only text is
// recoloured.
void SpriteHighlight(int id) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  SetHandCursor();
  if (!s->m_pFont) return;
  s->m_pFont->m_dwShadowColour = HighlightShadowColour();
  s->m_pFont->m_dwTextColour = HighlightTextColour();
  RebuildInFontColours(s);
}

void SpriteUnhighlight(int id) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  SetArrowCursor();
  if (!s->m_pFont) return;
  s->m_pFont->m_dwShadowColour = ShadowColour();
  s->m_pFont->m_dwTextColour = TextColour();
  RebuildInFontColours(s);
}

// Text is rebuilt with a shadow whatever m_bShadowed says, in the current palette, so the caller
// chooses the disabled look by setting the palette first.
void SpriteDisable(int id) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  s->m_bClickable = 0;
  if (!s->m_pFont) return;
  s->m_pFont->m_dwTextColour = TextColour();
  s->m_pFont->m_dwShadowColour = ShadowColour();
  s->SetShadowedText(s->m_fX, s->m_fY, s->m_szText);
}

// ---------------------------------------------------------------------------------------
// Flags

void SpriteShow(int id) { SetFlags(id, 1, 1); }
void SpriteShowStatic(int id) { SetFlags(id, 1, 0); }
void SpriteHide(int id) { SetFlags(id, 0, 0); }
// The -1 keeps the element's visibility.
void SpriteSetUnclickable(int id) { SetFlags(id, -1, 0); }

// ---------------------------------------------------------------------------------------
// Pictures

void SpriteCreateImage(int id, float x, float y, float width, float height, const char* file, RECT* srcRect,
                       DWORD flags) {
  // A scale of 0 selects the unscaled path, the only one that honours SPRITE_CENTRE.
  SpriteCreateImageScaled(id, x, y, width, height, file, srcRect, flags, 0.0f);
}

// The unnamed height is not used, and width serves only to centre the picture.
void SpriteCreateImageScaled(int id, float x, float y, float width, float, const char* file, RECT* srcRect,
                             DWORD flags, float scale) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  s->m_dwFlags = flags;
  // Sharing needs flags to equal SPRITE_SHARED exactly; combined with another bit it no longer
  // counts. Centring below tests just its own bit.
  s->InitImage(g_GameApp.m_pDevice, &g_GameApp.m_DeviceCaps, file, flags == SPRITE_SHARED, srcRect,
               g_nSpriteTexWidth, g_nSpriteTexHeight, true, true);
  // The anchor keeps the x that was asked for, before centring shifts the picture.
  s->m_fAnchorX = x;
  s->m_fAnchorY = y;
  if (scale != 0.0f) {
    s->SetPositionScaled(x, y, scale);
    return;
  }
  // With width 256, x 400 gives a left edge of 272, while x 100 would give -28 and is held at 0.
  const float left = (flags & SPRITE_CENTRE) ? std::max(0.0f, x - width / 2.0f) : x;
  s->SetPosition(left, y);
}

// The y values are swapped: top takes y2 and bottom y1, so MakeRect(0, 0, 256, 64) has top 64 and
// bottom 0. Fractions are cut off.
RECT* MakeRect(float x1, float y1, float x2, float y2) {
  g_rcMakeRect.left = LONG(x1);
  g_rcMakeRect.top = LONG(y2);
  g_rcMakeRect.right = LONG(x2);
  g_rcMakeRect.bottom = LONG(y1);
  return &g_rcMakeRect;
}

void MakeFullScreenPicture(CSprite* s, const char* file, bool shared) {
  if (!s) return;
  // Left, top, right, bottom, with top as the larger y, in the same sense as MakeRect.
  const RECT full = {0, 600, 800, 0};
  s->InitImage(g_GameApp.m_pDevice, &g_GameApp.m_DeviceCaps, file, shared, &full, 800, 600, false, true);
  s->SetPosition(0.0f, 0.0f);
}

void SpriteCreateBackground(int id, const char* file) { MakeFullScreenPicture(SpriteById(id), file, false); }

// ---------------------------------------------------------------------------------------
// Palette and cursors

void SavePalette() { g_SavedPalette = g_Palette; }
// The saved copy stays, so restoring twice does no harm.
void RestorePalette() { g_Palette = g_SavedPalette; }

// Highlighting inverts the look: black text on a shadow in the normal text colour. White and green
// do the same.
void SetPaletteYellow() { SetPalette(255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0); }
void SetPaletteWhite() { SetPalette(255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255); }
void SetPaletteGreen() { SetPalette(0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0); }
void SetPaletteGrey() { SetPalette(0, 0, 0, 177, 177, 177, 0, 0, 0, 0, 0, 0); }
// The highlight is black on white whatever colours are given.
void SetPaletteCustom(BYTE r, BYTE g, BYTE b, BYTE sr, BYTE sg, BYTE sb) {
  SetPalette(r, g, b, sr, sg, sb, 0, 0, 0, 255, 255, 255);
}

// Has its own save, so g_SavedPalette is left for RestorePalette; the highlight colours stay too.
// A second call before RestorePaletteRed would save the red itself.
void SetPaletteRed() {
  // Copies six bytes from textR on, so the three text and three shadow bytes must stay adjacent
  // and in this order in TextPalette.
  std::memcpy(g_abRedSave, &g_Palette.textR, 6);
  g_Palette.textR = 255;
  g_Palette.textG = 0;
  g_Palette.textB = 0;
  g_Palette.shadowR = g_Palette.shadowG = g_Palette.shadowB = 0;
}

void RestorePaletteRed() { std::memcpy(&g_Palette.textR, g_abRedSave, 6); }

// The cursor sprite follows the choice in a window too, so that the choice holds across a
// switch between window and full screen (ShowChosenCursor).
void SetHandCursor() {
  if (g_GameApp.m_bWindowedMode == 1) SetCursor(g_GameApp.m_hPointerCursor);
  SelectCursor(1);
}

void SetArrowCursor() {
  if (g_GameApp.m_bWindowedMode == 1) SetCursor(g_GameApp.m_hArrowCursor);
  SelectCursor(0);
}

// Sets the window's cursor again from the stored choice: 1 is the pointer, any other value the
// arrow. In full screen it does nothing.
void ShowChosenCursor() {
  if (g_GameApp.m_bWindowedMode == 1)
    SetCursor(g_GameApp.m_nCurrentCursor == 1 ? g_GameApp.m_hPointerCursor : g_GameApp.m_hArrowCursor);
}

// In a window the handle is shown without changing the stored choice, so the next ShowChosenCursor
// brings the earlier cursor back. In full screen the handle is ignored and cursor 1 is selected.
void SetCursorHandle(HCURSOR cursor) {
  if (g_GameApp.m_bWindowedMode == 1)
    SetCursor(cursor);
  else
    SelectCursor(1);
}

// ---------------------------------------------------------------------------------------
// Operations that nothing in the game calls

void SpriteSetTextShadowed(int id, const char* text) {
  // Does not turn plain text into shadowed text: SpriteSetText goes by m_bShadowed.
  CSprite* s = TextElement(id);
  if (!s || !s->m_pDevice) return;
  s->m_pFont->m_dwShadowColour = ShadowColour();
  SpriteSetText(id, text);
}

void SpriteHideKeepClickable(int id) { SetFlags(id, 0, 1); }
void SpriteHideChecked(int id) { SpriteHide(id); }
void SpriteShowChecked(int id) { SpriteShow(id); }
void SpriteHideAlias(int id) { SpriteHide(id); }
void SpriteShowStatic2(int id) { SpriteShowStatic(id); }
void SpriteSetClickable(int id, BYTE flag) { SetFlags(id, -1, flag); }

// Also shows the element, whereas SpriteDisable leaves visibility alone; the text is likewise
// rebuilt with a shadow.
void SpriteEnable(int id) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  s->m_bVisible = 1;
  s->m_bClickable = 1;
  if (!s->m_pFont) return;
  s->m_pFont->m_dwTextColour = TextColour();
  s->m_pFont->m_dwShadowColour = ShadowColour();
  s->SetShadowedText(s->m_fX, s->m_fY, s->m_szText);
}

void SpriteMoveBy(int id, float dx, float dy) {
  if (CSprite* s = SpriteById(id)) s->MoveBy(dx, dy);
}

void SpriteSetTextureRect(int id, const RECT* rect) {
  CSprite* s = SpriteById(id);
  if (!s || !rect) return;
  NewSourceRect(s, *rect);
  s->SetPosition(s->m_fX, s->m_fY);
}

// Top is the larger y. On a 256 by 256 texture, left 64, right 128, bottom 0 and top 32 give u
// from 0.25 to 0.5 and v from 0 to 0.125. The given texture size must not be zero.
void SpriteSetTextureRectF(int id, const RECTF* rect) {
  CSprite* s = SpriteById(id);
  if (!s || !rect) return;
  s->m_fSrcWidth = rect->right - rect->left;
  s->m_fSrcHeight = rect->top - rect->bottom;
  const float w = s->m_fGivenTexWidth, h = s->m_fGivenTexHeight;
  s->m_fTu1 = rect->left / w;
  s->m_fTv1 = rect->bottom / h;
  s->m_fTu2 = (rect->left + s->m_fSrcWidth) / w;
  s->m_fTv2 = (rect->bottom + s->m_fSrcHeight) / h;
  s->SetPosition(s->m_fX, s->m_fY);
}

void SpriteSetTextureRectScaled(int id, const RECT* rect, float scale) {
  CSprite* s = SpriteById(id);
  if (!s || !rect) return;
  NewSourceRect(s, *rect);
  s->SetPositionScaled(s->m_fX, s->m_fY, scale);
}

void SpriteBindMesh(int id, int mesh) {
  CSprite* s = SpriteById(id);
  if (!s || mesh < 0 || mesh >= MAX_MESHES) return;
  s->m_bSharedTexture = 1;
  s->m_nSharedMesh = mesh;
  s->m_pSharedMesh = GetMesh(mesh);
  // Comes after the three fields so that the blocks are recorded with the new mesh in place.
  s->RecordStateBlocks();
}

void SpriteBindMeshByName(int id, const char* name) {
  CSprite* s = SpriteById(id);
  if (!s || !name) return;
  char buffer[sizeof s->m_szName];
  std::strncpy(buffer, name, sizeof buffer - 1);
  // strncpy adds no zero when the name fills the buffer; a longer name is cut to fit before the
  // search.
  buffer[sizeof buffer - 1] = 0;
  const int mesh = FindMesh(buffer);
  // A negative index passes this test but is refused by SpriteBindMesh, and then only the position
  // is set again.
  if (mesh >= MAX_MESHES) return;
  SpriteBindMesh(id, mesh);
  s->SetPosition(s->m_fX, s->m_fY);
}

// Without an element x and y are not written, so the caller should give them starting values.
void SpriteGetPosition(int id, float* x, float* y) {
  if (const CSprite* s = SpriteById(id)) {
    *x = s->m_fX;
    *y = s->m_fY;
  }
}

void SpriteSetShadowedText(int id, int, const char* text) {
  CSprite* s = TextElement(id);
  if (!s) return;
  s->m_pFont->m_dwTextColour = TextColour();
  s->m_pFont->m_dwShadowColour = ShadowColour();
  s->SetShadowedText(s->m_fX, s->m_fY, text);
}

// The colour goes into the font only, not the palette, so the next SpriteSetText replaces it with
// the palette's.
void SpriteSetTextColour(int id, BYTE r, BYTE g, BYTE b) {
  CSprite* s = TextElement(id);
  if (!s) return;
  s->m_pFont->m_dwTextColour = PaletteColour(r, g, b);
  RebuildInFontColours(s);
}

int SpriteGetTextWidth(int id) {
  const CSprite* s = SpriteById(id);
  return s ? int(s->m_rcScreen.right - s->m_rcScreen.left) : 0;
}

void SpriteSetTexture(int id, const char* file) {
  CSprite* s = SpriteById(id);
  if (!s || !s->m_pDevice || s->m_nMode != 0 || !file) return;
  if (s->m_bSharedTexture) {
    CD3DFile_Mesh* mesh = GetMesh(s->m_nSharedMesh);
    IDirect3DTexture8* texture = nullptr;
    char path[MAX_PATH];
    ResolveMediaFile(path, file);
    // The new texture is loaded before the old one is released, so a file that cannot be read
    // leaves the mesh as it was.
    if (!mesh || FAILED(D3DXCreateTextureFromFileA(s->m_pDevice, path, &texture))) return;
    if (!mesh->m_ppTextures) {
      texture->Release();
      return;
    }
    // The mesh takes over the new texture's reference. Everything else drawn with this mesh
    // changes its picture too.
    if (mesh->m_ppTextures[0]) mesh->m_ppTextures[0]->Release();
    mesh->m_ppTextures[0] = texture;  // from the utility library: not padded
    mesh->m_bTexPadded = 0;
    s->RecordStateBlocks();
  } else {
    s->ReloadTexture(s->m_pDevice, file);
  }
  s->SetPosition(s->m_fX, s->m_fY);
}

void SpriteStretch(int id, float x1, float y1, float x2, float y2) {
  if (CSprite* s = SpriteById(id)) s->SetStretchRect(x1, y1, x2, y2);
}

void SpriteSetPositionRotated(int id, float x, float y, float unused1, float unused2, float angle) {
  if (CSprite* s = SpriteById(id)) s->SetPositionRotated(x, y, unused1, unused2, angle);
}

void SpriteCreateText3D(int id, float x, float y, float z, float rotX, float rotY, float rotZ, float scale, int font,
                        const char* text) {
  CSprite* s = SpriteById(id);
  if (!s) return;
  CTextureFont* f = FontOf(font);
  f->m_dwTextColour = TextColour();
  f->m_dwShadowColour = ShadowColour();
  s->InitText3D(g_GameApp.m_pDevice, &g_GameApp.m_DeviceCaps, f, false, false);
  s->SetText3D(x, y, z, rotX, rotY, rotZ, scale, text);
  // 3D text has its own visibility flag: SpriteShow and SpriteHide do not touch it, SpriteShow3D
  // and SpriteHide3D do.
  s->m_bVisible3D = 1;
}

void SpriteSetText3D(int id, const char* text) {
  CSprite* s = SpriteById(id);
  if (!s || !s->m_b3D) return;
  // Position, rotation and scale are passed back from the element, so only the text changes.
  s->SetText3D(s->m_vPos.x, s->m_vPos.y, s->m_vPos.z, s->m_fRotX, s->m_fRotY, s->m_fRotZ, s->m_fScale, text);
}

void SpriteHide3D(int id) {
  if (CSprite* s = SpriteById(id)) s->m_bVisible3D = 0;
}

void SpriteShow3D(int id) {
  if (CSprite* s = SpriteById(id)) s->m_bVisible3D = 1;
}

void SpriteNothing() {}
