// A font rasterised at run time: the characters 32 to 126 of a typeface are drawn with GDI
// into a bitmap, packed into a square A4R4G4B4 texture, and drawn as text in pixels, as
// text scaled to the viewport, or as geometry in world space. Nothing in the game makes
// one; it draws with the same states and quads as the texture fonts.
#pragma once

#include <vector>

#include <windows.h>
#include <d3d8.h>

#include "ui/font.h"

// Flags of the typeface.
constexpr DWORD GDIFONT_BOLD = 1;
constexpr DWORD GDIFONT_ITALIC = 2;

// A pixel of the 32-bit GDI bitmap (white glyphs on black) as an A4R4G4B4 texel: colour
// white, alpha the top four bits of the blue component.
WORD GdiFontTexel(DWORD pixel);

// A vertex of world-space text: position, normal and texture coordinates.
struct WorldTextVertex {
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
};
static_assert(sizeof(WorldTextVertex) == 32);
constexpr DWORD WORLDTEXTVERTEX_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

class CGdiFont {
 public:
  // height in points; flags GDIFONT_BOLD and GDIFONT_ITALIC.
  CGdiFont(const char* typeface, DWORD height, DWORD flags = 0);
  ~CGdiFont();

  // Chooses the texture size, draws the glyphs and fills the managed texture. On failure
  // the font forgets the device and stays undrawable.
  HRESULT CreateDeviceResources(IDirect3DDevice8* device);
  // The dynamic vertex buffer and the two state blocks.
  HRESULT ResetDeviceResources();
  HRESULT LoseDeviceResources();
  HRESULT FreeDeviceResources();

  // Width of the widest line and height of all lines, in the pixels DrawText draws.
  HRESULT GetTextExtent(const char* text, SIZE* size) const;
  // Text with its top-left at the pixel (x, y); flags bit 2 (4) samples the glyphs linearly.
  HRESULT DrawText(float x, float y, D3DCOLOR colour, const char* text, DWORD flags = 0);
  // Text with its top-left at (x, y) in viewport coordinates (-1 to 1 from the top-left
  // corner), at depth z; a line is yScale viewport heights tall, and glyphs are xScale
  // viewport heights wide per line height of their own.
  HRESULT DrawTextScaled(float x, float y, float z, float xScale, float yScale, D3DCOLOR colour, const char* text,
                         DWORD flags = 0);
  // Text as geometry in the plane z = 0 of the current world transform, facing -z, lit and
  // coloured by the device's material: it starts at the origin and runs along +x with its
  // first line's top at y = 0; one line is one unit tall.
  HRESULT DrawText3D(const char* text, DWORD flags = 0);

  // A drawable character's rectangle in the texture: left, top, right, bottom fractions.
  const float* GlyphRect(int code) const { return m_fTexCoords[code - kFirstChar]; }
  static bool Drawable(char c) { return c >= kFirstChar && c <= kLastChar; }

  static constexpr int kFirstChar = 32, kLastChar = 126;

  char m_szTypeface[80];
  DWORD m_dwHeight;
  DWORD m_dwFlags;
  IDirect3DDevice8* m_pDevice;
  IDirect3DTexture8* m_pTexture;
  IDirect3DVertexBuffer8* m_pVB;
  int m_nTexWidth, m_nTexHeight;
  float m_fTexScale;  // 1, or MaxTextureWidth / wanted size after a clamp
  float m_fTexCoords[kLastChar - kFirstChar + 1][4];
  DWORD m_dwSavedStateBlock;
  DWORD m_dwDrawStateBlock;

 private:
  HRESULT DrawGlyphs(float x, float y, float z, float sx, float sy, D3DCOLOR colour, const char* text, DWORD flags);
  int PackGlyphs(HDC dc, bool draw);
  HRESULT RenderGlyphs(std::vector<DWORD>* pixels, DWORD maxTexture);
  float LineTexels() const;
  void BeginDraw(DWORD fvf, UINT stride, DWORD flags);
};
