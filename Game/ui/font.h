// The three texture fonts: glyphs in a 20-column grid of cells on a texture, proportional
// advance tables per font type, and immediate drawing of a line of text (plain or with a
// shadow pass). Text sprites build their vertex buffers from the same grid and tables.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

constexpr int MAX_FONTS = 3;

// A pre-transformed, coloured, textured vertex: every glyph, image quad, cursor sprite and
// the fade quad is drawn with it.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float tu, tv;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD SCREENVERTEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

ScreenVertex MakeScreenVertex(const D3DXVECTOR4& position, D3DCOLOR colour, float tu, float tv);

// Glyph quads per text vertex buffer: 300 quads of six vertices.
constexpr UINT TEXT_QUADS = 300;
constexpr UINT TEXT_VERTICES = TEXT_QUADS * 6;
// A buffer whose triangle count times three exceeds this holds its last quad.
constexpr UINT TEXT_FULL_VERTICES = TEXT_VERTICES - 6;

// Writes the six vertices of one quad (two triangles) at the pixel position minus half a
// pixel, z 0.9, rhw 1.
void WriteQuad(ScreenVertex* out, float x, float y, float w, float h, D3DCOLOR colour, float tu1, float tv1,
               float tu2, float tv2);

// Records the 2D drawing states with the given stage-0 texture twice: first into *saved
// (which then captures and restores exactly these states), then into *draw.
void RecordDrawStateBlocks(IDirect3DDevice8* device, IDirect3DBaseTexture8* texture, DWORD* saved, DWORD* draw);
// Deletes the two blocks (when a device is known) and zeroes the handles.
void DeleteDrawStateBlocks(IDirect3DDevice8* device, DWORD* saved, DWORD* draw);

// Distance in pixels from one glyph's left edge to the next for the character's code;
// any type other than 1 or 2 takes type 0's table.
int GetGlyphAdvance(int fontType, char c);

class CTextureFont {
 public:
  CTextureFont();
  ~CTextureFont();

  HRESULT CreateDeviceResources(IDirect3DDevice8* device, const D3DCAPS8* caps, const char* file, int type);
  HRESULT ResetDeviceResources();
  HRESULT LoseDeviceResources();
  HRESULT FreeDeviceResources();

  // Draws text with its top-left at (x, y); flags bit 2 (4) samples the glyphs linearly.
  HRESULT DrawText(float x, float y, D3DCOLOR colour, const char* text, DWORD flags);
  // The shadow pass offset in the shadow colour, then the text in the text colour.
  void DrawShadowedText(float x, float y, const char* text);
  // Nothing in the game calls this: the text colour without a shadow.
  HRESULT DrawPlainText(float x, float y, const char* text);

  // The cell of a drawable code (32 to 254): left, top, right, bottom in texture fractions.
  const float* GlyphRect(int code) const { return m_fTexCoords[code - 32]; }
  // One cell height in pixels, from the space's cell.
  float LineHeight() const { return (m_fTexCoords[0][3] - m_fTexCoords[0][1]) * float(m_nTexHeight); }

  char m_szName[80];
  IDirect3DDevice8* m_pDevice;
  IDirect3DTexture8* m_pTexture;
  IDirect3DVertexBuffer8* m_pVB;
  const D3DCAPS8* m_pCaps;
  int m_nTexWidth, m_nTexHeight;
  float m_fTexScale;
  float m_fTexCoords[224][4];
  int m_nFontType;
  DWORD m_dwSavedStateBlock;
  DWORD m_dwDrawStateBlock;
  D3DCOLOR m_dwTextColour;
  D3DCOLOR m_dwShadowColour;
  float m_fShadowDx, m_fShadowDy;
  DWORD m_dwDrawFlags;
};
