// The GDI-rasterised font: glyphs packed into a texture at creation, drawn through one
// dynamic vertex buffer with the texture fonts' drawing states.
#include "ui/gdifont.h"

#include <algorithm>
#include <cstring>

namespace {

// The texture's side for a height in points: 256 below 21, 512 below 41, else 1024.
int WantedTextureSize(DWORD height) { return height > 40 ? 1024 : height > 20 ? 512 : 256; }

// Either vertex kind fits the one buffer.
constexpr UINT kVertexBytes = TEXT_VERTICES * std::max(sizeof(ScreenVertex), sizeof(WorldTextVertex));

// Unlocks the buffer and draws what it holds; with more to come, locks it again (v null
// when that fails).
template <class Vertex>
void Flush(IDirect3DDevice8* d, IDirect3DVertexBuffer8* vb, Vertex** v, UINT* triangles, bool more) {
  if (!*v) return;
  vb->Unlock();
  if (*triangles) d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, *triangles);
  *triangles = 0;
  if (more && FAILED(vb->Lock(0, 0, reinterpret_cast<BYTE**>(v), D3DLOCK_DISCARD))) *v = nullptr;
}

}  // namespace

WORD GdiFontTexel(DWORD pixel) { return WORD(((pixel & 0xF0u) << 8) | 0x0FFFu); }

CGdiFont::CGdiFont(const char* typeface, DWORD height, DWORD flags)
    : m_szTypeface{},
      m_dwHeight(height),
      m_dwFlags(flags),
      m_pDevice(nullptr),
      m_pTexture(nullptr),
      m_pVB(nullptr),
      m_nTexWidth(0),
      m_nTexHeight(0),
      m_fTexScale(1.0f),
      m_fTexCoords{},
      m_dwSavedStateBlock(0),
      m_dwDrawStateBlock(0) {
  std::strncpy(m_szTypeface, typeface ? typeface : "", sizeof m_szTypeface - 1);
}

CGdiFont::~CGdiFont() {
  LoseDeviceResources();
  FreeDeviceResources();
}

HRESULT CGdiFont::CreateDeviceResources(IDirect3DDevice8* device) {
  if (!device) return E_FAIL;
  m_pDevice = device;
  m_fTexScale = 1.0f;
  const int wanted = WantedTextureSize(m_dwHeight);
  m_nTexWidth = m_nTexHeight = wanted;
  D3DCAPS8 caps{};
  device->GetDeviceCaps(&caps);
  if (static_cast<DWORD>(wanted) > caps.MaxTextureWidth) {
    m_fTexScale = float(caps.MaxTextureWidth) / float(wanted);
    m_nTexWidth = m_nTexHeight = int(caps.MaxTextureWidth);
  }

  std::vector<DWORD> bitmap;
  HRESULT hr = RenderGlyphs(&bitmap, caps.MaxTextureWidth);
  if (SUCCEEDED(hr))
    hr = device->CreateTexture(UINT(m_nTexWidth), UINT(m_nTexHeight), 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                               &m_pTexture);
  if (FAILED(hr)) {
    m_pTexture = nullptr;
    m_pDevice = nullptr;
    return hr;
  }
  D3DLOCKED_RECT locked{};
  hr = m_pTexture->LockRect(0, &locked, nullptr, 0);
  if (FAILED(hr)) {
    FreeDeviceResources();
    return hr;
  }
  for (int y = 0; y < m_nTexHeight; ++y) {
    WORD* row = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
    for (int x = 0; x < m_nTexWidth; ++x) row[x] = GdiFontTexel(bitmap[size_t(y) * size_t(m_nTexWidth) + size_t(x)]);
  }
  m_pTexture->UnlockRect(0);
  return S_OK;
}

// Lays the characters out left to right with one pixel between them and a new row when
// one is full, drawing them (white on black) when draw is set; records each character's
// rectangle and returns the bottom of the last row, or -1 when the font fails.
int CGdiFont::PackGlyphs(HDC dc, bool draw) {
  const float w = float(m_nTexWidth), h = float(m_nTexHeight);
  int x = 0, y = 0, bottom = 0;
  for (int c = kFirstChar; c <= kLastChar; ++c) {
    const char ch = char(c);
    SIZE size{};
    if (!GetTextExtentPoint32A(dc, &ch, 1, &size)) return -1;
    if (x + size.cx + 1 > m_nTexWidth) {
      x = 0;
      y += size.cy + 1;
    }
    if (draw) TextOutA(dc, x, y, &ch, 1);
    float* r = m_fTexCoords[c - kFirstChar];
    r[0] = float(x) / w;
    r[1] = float(y) / h;
    r[2] = float(x + size.cx) / w;
    r[3] = float(y + size.cy) / h;
    x += size.cx + 1;
    bottom = std::max(bottom, int(y + size.cy));
  }
  return bottom;
}

// Draws the glyphs into a 32-bit top-down bitmap of the texture's size and copies its
// pixels out. Glyphs that would run below the texture's bottom (wide faces at the top of
// a size band) would be lost: the texture then doubles while the card allows, and past
// that the glyphs are drawn smaller.
HRESULT CGdiFont::RenderGlyphs(std::vector<DWORD>* pixels, DWORD maxTexture) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return E_FAIL;
  HGDIOBJ oldFont = nullptr;
  HFONT font = nullptr;
  for (;;) {
    const int pixelHeight = MulDiv(int(m_dwHeight), int(float(GetDeviceCaps(dc, LOGPIXELSY)) * m_fTexScale), 72);
    font = CreateFontA(-pixelHeight, 0, 0, 0, (m_dwFlags & GDIFONT_BOLD) ? FW_BOLD : FW_NORMAL,
                       (m_dwFlags & GDIFONT_ITALIC) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, m_szTypeface);
    if (!font) break;
    oldFont = SelectObject(dc, font);
    const int bottom = PackGlyphs(dc, false);
    if (bottom < 0 || bottom <= m_nTexHeight || pixelHeight <= 1) break;
    SelectObject(dc, oldFont);
    DeleteObject(font);
    font = nullptr;
    if (DWORD(m_nTexWidth) * 2 <= maxTexture) {
      m_nTexWidth *= 2;
      m_nTexHeight *= 2;
    } else {
      m_fTexScale *= 0.9f;
    }
  }

  HRESULT hr = E_FAIL;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = m_nTexWidth;
  bmi.bmiHeader.biHeight = -m_nTexHeight;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = font ? CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap && bits) {
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextAlign(dc, TA_TOP);
    if (PackGlyphs(dc, true) >= 0) {
      const DWORD* p = static_cast<const DWORD*>(bits);
      pixels->assign(p, p + size_t(m_nTexWidth) * size_t(m_nTexHeight));
      hr = S_OK;
    }
    SelectObject(dc, oldBitmap);
  }
  if (font) {
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
  return hr;
}

HRESULT CGdiFont::ResetDeviceResources() {
  if (!m_pDevice) return S_OK;
  HRESULT hr = m_pDevice->CreateVertexBuffer(kVertexBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                             &m_pVB);
  if (FAILED(hr)) {
    m_pVB = nullptr;
    return hr;
  }
  RecordDrawStateBlocks(m_pDevice, m_pTexture, &m_dwSavedStateBlock, &m_dwDrawStateBlock);
  return S_OK;
}

HRESULT CGdiFont::LoseDeviceResources() {
  if (m_pVB) m_pVB->Release();
  m_pVB = nullptr;
  DeleteDrawStateBlocks(m_pDevice, &m_dwSavedStateBlock, &m_dwDrawStateBlock);
  return S_OK;
}

HRESULT CGdiFont::FreeDeviceResources() {
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  m_pDevice = nullptr;
  return S_OK;
}

float CGdiFont::LineTexels() const { return (m_fTexCoords[0][3] - m_fTexCoords[0][1]) * float(m_nTexHeight); }

HRESULT CGdiFont::GetTextExtent(const char* text, SIZE* size) const {
  if (!text || !size) return E_FAIL;
  const float line = LineTexels() / m_fTexScale;
  float rowWidth = 0.0f, width = 0.0f, height = line;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      rowWidth = 0.0f;
      height += line;
    }
    if (!Drawable(*p)) continue;
    const float* r = GlyphRect(*p);
    rowWidth += (r[2] - r[0]) * float(m_nTexWidth) / m_fTexScale;
    width = std::max(width, rowWidth);
  }
  size->cx = LONG(width);
  size->cy = LONG(height);
  return S_OK;
}

void CGdiFont::BeginDraw(DWORD fvf, UINT stride, DWORD flags) {
  IDirect3DDevice8* d = m_pDevice;
  d->CaptureStateBlock(m_dwSavedStateBlock);
  d->ApplyStateBlock(m_dwDrawStateBlock);
  d->SetVertexShader(fvf);
  d->SetStreamSource(0, m_pVB, stride);
  if (flags & 4) {
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  }
}

// The screen-space loop of DrawText and DrawTextScaled: glyph quads of their texel size
// times (sx, sy) at depth z, a line feed going down one line of the same scale.
HRESULT CGdiFont::DrawGlyphs(float x, float y, float z, float sx, float sy, D3DCOLOR colour, const char* text,
                             DWORD flags) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  BeginDraw(SCREENVERTEX_FVF, sizeof(ScreenVertex), flags);
  const float startX = x;
  ScreenVertex* v = nullptr;
  if (FAILED(m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD))) v = nullptr;
  UINT triangles = 0;
  for (const char* p = text ? text : ""; v && *p; ++p) {
    if (*p == '\n') {
      x = startX;
      y += LineTexels() * sy;
    }
    if (!Drawable(*p)) continue;
    const float* r = GlyphRect(*p);
    const float w = (r[2] - r[0]) * float(m_nTexWidth) * sx, h = (r[3] - r[1]) * float(m_nTexHeight) * sy;
    ScreenVertex* quad = v + triangles * 3;
    WriteQuad(quad, x, y, w, h, colour, r[0], r[1], r[2], r[3]);
    for (int i = 0; i < 6; ++i) quad[i].z = z;
    triangles += 2;
    if (triangles * 3 > TEXT_FULL_VERTICES) Flush(m_pDevice, m_pVB, &v, &triangles, true);
    x += w;
  }
  Flush(m_pDevice, m_pVB, &v, &triangles, false);
  m_pDevice->ApplyStateBlock(m_dwSavedStateBlock);
  return S_OK;
}

HRESULT CGdiFont::DrawText(float x, float y, D3DCOLOR colour, const char* text, DWORD flags) {
  return DrawGlyphs(x, y, 0.9f, 1.0f / m_fTexScale, 1.0f / m_fTexScale, colour, text, flags);
}

HRESULT CGdiFont::DrawTextScaled(float x, float y, float z, float xScale, float yScale, D3DCOLOR colour,
                                 const char* text, DWORD flags) {
  if (!m_pDevice) return E_FAIL;
  D3DVIEWPORT8 vp{};
  HRESULT hr = m_pDevice->GetViewport(&vp);
  if (FAILED(hr)) return hr;
  const float line = LineTexels();
  if (line <= 0.0f) return E_FAIL;
  const float height = float(vp.Height);
  return DrawGlyphs(float(vp.X) + (x + 1.0f) * float(vp.Width) / 2.0f, float(vp.Y) + (y + 1.0f) * height / 2.0f, z,
                    xScale * height / line, yScale * height / line, colour, text, flags);
}

HRESULT CGdiFont::DrawText3D(const char* text, DWORD flags) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  const float line = LineTexels();
  if (line <= 0.0f) return E_FAIL;
  BeginDraw(WORLDTEXTVERTEX_FVF, sizeof(WorldTextVertex), flags);
  WorldTextVertex* v = nullptr;
  if (FAILED(m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD))) v = nullptr;
  float x = 0.0f, y = 0.0f;
  UINT triangles = 0;
  for (const char* p = text ? text : ""; v && *p; ++p) {
    if (*p == '\n') {
      x = 0.0f;
      y -= 1.0f;
    }
    if (!Drawable(*p)) continue;
    const float* r = GlyphRect(*p);
    const float w = (r[2] - r[0]) * float(m_nTexWidth) / line, h = (r[3] - r[1]) * float(m_nTexHeight) / line;
    // The screen quads' order with y up, so the same faces survive the cull mode.
    const struct {
      float x, y, tu, tv;
    } corners[6] = {{x, y - h, r[0], r[3]}, {x, y, r[0], r[1]},         {x + w, y - h, r[2], r[3]},
                    {x + w, y, r[2], r[1]}, {x + w, y - h, r[2], r[3]}, {x, y, r[0], r[1]}};
    for (const auto& c : corners) v[triangles * 3 + size_t(&c - corners)] = {c.x, c.y, 0.0f, 0.0f, 0.0f, -1.0f, c.tu, c.tv};
    triangles += 2;
    if (triangles * 3 > TEXT_FULL_VERTICES) Flush(m_pDevice, m_pVB, &v, &triangles, true);
    x += w;
  }
  Flush(m_pDevice, m_pVB, &v, &triangles, false);
  m_pDevice->ApplyStateBlock(m_dwSavedStateBlock);
  return S_OK;
}
