// Texture fonts: the glyph grid, the advance tables, the 2D drawing states and text drawn
// at once through the font's own dynamic vertex buffer.
#include "ui/font.h"

#include <cstring>

#include <d3dx8tex.h>

#include "utils.h"

namespace {

// Advances of codes 32 to 168 for each font type; every other code advances 0.
constexpr int kFirstAdvance = 32;
constexpr int kAdvanceCount = 137;
// Rows hold 16 entries, so a code's entry is at its value minus 32: 'A' (65) is index 33, the
// second number of the third row, giving 21, 14 and 10 pixels for types 0, 1 and 2.
constexpr int kAdvances[3][kAdvanceCount] = {
    // type 0: codes 32 to 168
    {
        8, 9, 10, 12, 20, 19, 19, 6, 12, 12, 10, 11, 5, 11, 5, 23,
        20, 12, 20, 20, 19, 20, 19, 19, 20, 20, 7, 9, 12, 12, 11, 15,
        23, 21, 21, 20, 21, 18, 19, 20, 22, 9, 17, 22, 15, 27, 23, 21,
        20, 21, 21, 19, 14, 21, 15, 25, 24, 17, 20, 13, 11, 13, 10, 11,
        5, 15, 16, 15, 17, 14, 11, 17, 15, 8, 11, 16, 9, 23, 15, 15,
        18, 16, 14, 15, 12, 16, 14, 20, 16, 15, 15, 11, 9, 12, 10, 12,
        20, 16, 14, 15, 16, 15, 15, 15, 14, 14, 14, 10, 10, 8, 20, 21,
        19, 24, 32, 15, 15, 16, 16, 16, 15, 21, 21, 15, 20, 21, 20, 19,
        16, 8, 15, 15, 15, 22, 11, 11, 15,
    },
    // type 1: codes 32 to 168
    {
        8, 6, 7, 8, 14, 14, 13, 4, 8, 8, 6, 7, 4, 7, 4, 16,
        14, 7, 14, 13, 13, 13, 13, 12, 13, 13, 5, 6, 9, 8, 8, 10,
        16, 14, 15, 14, 15, 13, 13, 15, 15, 5, 12, 15, 10, 19, 16, 15,
        14, 14, 14, 13, 12, 14, 13, 19, 16, 12, 14, 9, 8, 8, 6, 8,
        3, 10, 11, 11, 12, 10, 7, 12, 11, 5, 8, 11, 6, 16, 10, 11,
        12, 11, 10, 11, 9, 11, 9, 14, 11, 10, 10, 8, 6, 8, 7, 8,
        14, 10, 10, 10, 10, 11, 10, 10, 10, 10, 10, 7, 7, 6, 14, 14,
        14, 17, 23, 11, 11, 11, 11, 10, 11, 15, 14, 10, 15, 15, 14, 13,
        11, 6, 11, 11, 11, 16, 7, 7, 11,
    },
    // type 2: codes 32 to 168
    {
        4, 4, 6, 7, 11, 10, 10, 4, 6, 6, 5, 6, 4, 6, 3, 12,
        11, 7, 10, 10, 10, 10, 9, 10, 9, 9, 4, 5, 6, 6, 6, 8,
        11, 10, 10, 9, 11, 10, 10, 11, 12, 5, 9, 10, 8, 13, 12, 11,
        10, 11, 11, 10, 8, 11, 10, 14, 12, 9, 10, 6, 6, 6, 5, 6,
        4, 8, 8, 8, 8, 7, 5, 9, 8, 4, 6, 8, 3, 11, 7, 8,
        9, 8, 6, 7, 5, 8, 7, 10, 8, 8, 8, 6, 6, 6, 6, 7,
        10, 8, 8, 8, 7, 8, 8, 8, 7, 7, 7, 6, 5, 5, 10, 10,
        11, 12, 17, 8, 8, 8, 8, 8, 9, 11, 11, 8, 10, 12, 11, 10,
        8, 4, 8, 8, 8, 12, 6, 6, 7,
    },
};

// Grid and wanted texture size of a font type.
struct FontGrid {
  // Cell size and texture width are in texels of the full-size sheet, before any device limit.
  int cellW, cellH, texW;
};
// Twenty cells must fit across the sheet: 20 x 24 = 480 of 512 texels for types 1 and 2, 20 x 32 =
// 640 of 1024 for the rest.
FontGrid GridOf(int type) {
  if (type == 1 || type == 2) return {24, 16, 512};
  return {32, 24, 1024};
}
constexpr int kFontTexHeight = 256;
constexpr int kGridColumns = 20;

// Every state that text drawing changes through the blocks has to be listed here, because the
// saved block restores only what was recorded. A state set elsewhere while drawing but missing
// from this list would leak into later drawing.
void SetDrawStates(IDirect3DDevice8* d, IDirect3DBaseTexture8* texture) {
  d->SetTexture(0, texture);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // Together with the compare below, pixels whose modulated alpha is under 8 are dropped before
  // blending.
  d->SetRenderState(D3DRS_ALPHAREF, 8);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  // Without depth testing, overlapping quads are layered purely by drawing order, which the shadow
  // pass relies on.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_CLIPPING, TRUE);
  d->SetRenderState(D3DRS_EDGEANTIALIAS, FALSE);
  d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
  d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // Texel times vertex colour, for alpha as well, so one glyph texture serves every text colour
  // and a translucent colour fades the glyph.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

}  // namespace

ScreenVertex MakeScreenVertex(const D3DXVECTOR4& p, D3DCOLOR colour, float tu, float tv) {
  return {p.x, p.y, p.z, p.w, colour, tu, tv};
}

void WriteQuad(ScreenVertex* out, float x, float y, float w, float h, D3DCOLOR colour, float tu1, float tv1,
               float tu2, float tv2) {
  // Direct3D 8 puts pixel centres on whole coordinates. With the half-pixel shift, a 24-wide quad
  // at x = 100 spans 99.5 to 123.5 and covers pixels 100 to 123, one texel each; without it, point
  // sampling could pick neighbouring texels.
  x -= 0.5f;
  y -= 0.5f;
  // Both triangles run clockwise on screen (bottom left, top left, bottom right, then top right,
  // bottom right, top left), since the draw states cull counter-clockwise ones.
  out[0] = MakeScreenVertex(D3DXVECTOR4(x, y + h, 0.9f, 1.0f), colour, tu1, tv2);
  out[1] = MakeScreenVertex(D3DXVECTOR4(x, y, 0.9f, 1.0f), colour, tu1, tv1);
  out[2] = MakeScreenVertex(D3DXVECTOR4(x + w, y + h, 0.9f, 1.0f), colour, tu2, tv2);
  out[3] = MakeScreenVertex(D3DXVECTOR4(x + w, y, 0.9f, 1.0f), colour, tu2, tv1);
  out[4] = MakeScreenVertex(D3DXVECTOR4(x + w, y + h, 0.9f, 1.0f), colour, tu2, tv2);
  out[5] = MakeScreenVertex(D3DXVECTOR4(x, y, 0.9f, 1.0f), colour, tu1, tv1);
}

void RecordDrawStateBlocks(IDirect3DDevice8* device, IDirect3DBaseTexture8* texture, DWORD* saved, DWORD* draw) {
  for (DWORD* block : {saved, draw}) {
    // Between begin and end the state calls are recorded instead of being applied, so the device's
    // current states stay as they are.
    device->BeginStateBlock();
    SetDrawStates(device, texture);
    device->EndStateBlock(block);
  }
}

void DeleteDrawStateBlocks(IDirect3DDevice8* device, DWORD* saved, DWORD* draw) {
  for (DWORD* block : {saved, draw}) {
    // A zero handle means no block. Zeroing it afterwards makes a repeated call harmless, as when
    // the destructor follows an earlier lose step.
    if (device && *block) device->DeleteStateBlock(*block);
    *block = 0;
  }
}

int GetGlyphAdvance(int fontType, char c) {
  const int table = (fontType == 1 || fontType == 2) ? fontType : 0;
  // The cast keeps bytes from 128 up from turning negative where char is signed: byte 168 gives
  // index 136, the last entry, and 169 falls outside and advances 0.
  const int index = static_cast<unsigned char>(c) - kFirstAdvance;
  if (index < 0 || index >= kAdvanceCount) return 0;
  return kAdvances[table][index];
}

CTextureFont::CTextureFont()
    : m_szName{},
      m_pDevice(nullptr),
      m_pTexture(nullptr),
      m_pVB(nullptr),
      m_pCaps(nullptr),
      m_nTexWidth(0),
      m_nTexHeight(0),
      m_fTexScale(1.0f),
      m_fTexCoords{},
      m_nFontType(0),
      m_dwSavedStateBlock(0),
      m_dwDrawStateBlock(0),
      m_dwTextColour(0xFFFFFF00),
      m_dwShadowColour(0xFF191900),
      m_fShadowDx(2.0f),
      m_fShadowDy(2.0f),
      m_dwDrawFlags(0) {}

CTextureFont::~CTextureFont() {
  // The lose step goes first because it needs the device pointer to delete the state blocks, and
  // the free step clears that pointer.
  LoseDeviceResources();
  FreeDeviceResources();
}

// Fills the parts that survive a device reset: name, texture and glyph rectangles. The texture
// pointer is overwritten without a release, so FreeDeviceResources has to come before a second
// call. The device pointer is kept without adding a reference.
HRESULT CTextureFont::CreateDeviceResources(IDirect3DDevice8* device, const D3DCAPS8* caps, const char* file,
                                            int type) {
  m_pDevice = device;
  m_pCaps = caps;
  std::strncpy(m_szName, file ? file : "", sizeof m_szName - 1);
  // strncpy leaves no terminator when the name fills the buffer.
  m_szName[sizeof m_szName - 1] = 0;
  m_nFontType = type;
  m_fTexScale = 1.0f;

  const FontGrid grid = GridOf(type);
  m_nTexWidth = grid.texW;
  m_nTexHeight = kFontTexHeight;
  D3DCAPS8 deviceCaps{};
  device->GetDeviceCaps(&deviceCaps);
  if (static_cast<DWORD>(grid.texW) > deviceCaps.MaxTextureWidth) {
    m_fTexScale = float(deviceCaps.MaxTextureWidth) / float(grid.texW);
    m_nTexWidth = m_nTexHeight = int(deviceCaps.MaxTextureWidth);
    TraceMessage("Font Texture too large for card");
  }

  char path[MAX_PATH];
  ResolveMediaFile(path, m_szName);
  HRESULT hr = D3DXCreateTextureFromFileA(device, path, &m_pTexture);
  if (FAILED(hr)) {
    ReportUtilityFileFault(path, hr);
    return hr;
  }

  // The fractions come from the full-size sheet, not from the size the device allows, so they stay
  // valid if the loaded texture is scaled.
  const float texW = float(grid.texW), texH = float(kFontTexHeight);
  for (int c = 32; c <= 254; ++c) {
    // Codes below 32 still occupy grid cells, so the code is used undiminished here and reduced by
    // 32 only for the array. For type 1, 'A' (65) is column 5, row 3: x = 120, y = 48, giving
    // 0.234375, 0.1875, 0.28125 and 0.25.
    const float x = float((c % kGridColumns) * grid.cellW), y = float((c / kGridColumns) * grid.cellH);
    float* r = m_fTexCoords[c - 32];
    r[0] = x / texW;
    r[1] = y / texH;
    r[2] = (x + float(grid.cellW)) / texW;
    r[3] = (y + float(grid.cellH)) / texH;
  }
  return S_OK;
}

// Makes what a device reset destroys: the default-pool buffer and the state blocks. It overwrites
// the old pointer and handles, so LoseDeviceResources must run before each repeat. It follows
// CreateDeviceResources because the blocks record the texture; with no device it succeeds without
// doing anything.
HRESULT CTextureFont::ResetDeviceResources() {
  if (!m_pDevice) return S_OK;
  HRESULT hr = m_pDevice->CreateVertexBuffer(TEXT_VERTICES * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                             0, D3DPOOL_DEFAULT, &m_pVB);
  if (FAILED(hr)) return hr;
  RecordDrawStateBlocks(m_pDevice, m_pTexture, &m_dwSavedStateBlock, &m_dwDrawStateBlock);
  return S_OK;
}

// Must run before the device is reset, since Direct3D 8 refuses a reset while default-pool buffers
// or state blocks exist.
HRESULT CTextureFont::LoseDeviceResources() {
  if (m_pVB) m_pVB->Release();
  m_pVB = nullptr;
  DeleteDrawStateBlocks(m_pDevice, &m_dwSavedStateBlock, &m_dwDrawStateBlock);
  return S_OK;
}

HRESULT CTextureFont::FreeDeviceResources() {
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  m_pDevice = nullptr;
  return S_OK;
}

HRESULT CTextureFont::DrawText(float x, float y, D3DCOLOR colour, const char* text, DWORD flags) {
  if (!m_pDevice) return E_FAIL;
  IDirect3DDevice8* d = m_pDevice;
  // Captures the caller's values before the next call replaces them; the end of the method puts
  // them back.
  d->CaptureStateBlock(m_dwSavedStateBlock);
  d->ApplyStateBlock(m_dwDrawStateBlock);
  // Vertex format and stream source are not in the saved block, so they stay changed after the
  // call and later drawing must set its own.
  d->SetVertexShader(SCREENVERTEX_FVF);
  d->SetStreamSource(0, m_pVB, sizeof(ScreenVertex));
  if (flags & 4) {
    // Overrides the point sampling of the draw block for this call only; both filters are among
    // the restored states.
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  }

  // Without a vertex buffer (its creation failed) nothing is drawn.
  const float startX = x;
  ScreenVertex* v = nullptr;
  // Discard hands out fresh memory, so the driver need not wait for a draw still reading the
  // previous contents.
  if (m_pVB && FAILED(m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD))) v = nullptr;
  UINT triangles = 0;
  for (const char* p = text ? text : ""; v && *p; ++p) {
    // As a signed value, any byte from 128 up is negative and is skipped below together with the
    // control codes, without advancing x.
    const signed char ch = static_cast<signed char>(*p);
    if (ch == '\n') {
      x = startX;
      y += LineHeight();
    }
    if (ch < 32) continue;
    const float* r = GlyphRect(ch);
    // Turns the fractions back into pixels: for type 1 at full size, 0.046875 x 512 = 24 wide and
    // 0.0625 x 256 = 16 high. The whole cell is drawn, while x moves by the usually smaller
    // advance, so neighbouring quads may overlap.
    const float w = (r[2] - r[0]) * float(m_nTexWidth), h = (r[3] - r[1]) * float(m_nTexHeight);
    WriteQuad(v + triangles * 3, x, y, w, h, colour, r[0], r[1], r[2], r[3]);
    triangles += 2;
    // After 299 quads the count is 1794, which still leaves room for one; the 300th makes it 1800
    // and sends the batch. Writing then restarts at the buffer's beginning, with x and y carried
    // on. If the new lock fails, v becomes null, which ends the loop and skips the final draw.
    if (triangles * 3 > TEXT_FULL_VERTICES) {
      m_pVB->Unlock();
      d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
      if (FAILED(m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD))) v = nullptr;
      triangles = 0;
    }
    x += float(GetGlyphAdvance(m_nFontType, ch));
  }
  if (v) {
    m_pVB->Unlock();
    // The count is zero for text without drawable characters, or when the last glyph has just
    // filled and sent a batch.
    if (triangles) d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
  }
  d->ApplyStateBlock(m_dwSavedStateBlock);
  return S_OK;
}

void CTextureFont::DrawShadowedText(float x, float y, const char* text) {
  // The shadow has to be drawn first so that the text covers it where they overlap.
  DrawText(x + m_fShadowDx, y + m_fShadowDy, m_dwShadowColour, text, m_dwDrawFlags);
  DrawText(x, y, m_dwTextColour, text, m_dwDrawFlags);
}

HRESULT CTextureFont::DrawPlainText(float x, float y, const char* text) {
  return DrawText(x, y, m_dwTextColour, text, m_dwDrawFlags);
}
