// Sprite objects: image mode (texture, source rectangle, the image quad), text mode (glyph
// quads of a texture font), the device-resource steps and the drawing operations.
#include "ui/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <d3dx8tex.h>

#include "app/gameapp.h"
#include "scene/imagetex.h"
#include "scene/scene.h"
#include "utils.h"

// Draws screen elements from triangles kept in a vertex buffer: a picture is one quad, a text has
// one quad per glyph, or two with a shadow. An init call chooses the mode, obtains the texture and
// makes the buffer and the state blocks; a position or text call then fills the buffer, and the
// draw calls submit what it holds. The element keeps its position, text and colours, so that
// Rebuild can fill a new buffer after a device reset. Batched and 3D drawing share the variable
// below, which remembers the texture set last, so that neighbours with the same texture do not set
// it again.
IDirect3DTexture8* g_pBatchTexture;

namespace {

// Inverted on purpose: no point lies inside it, and the first glyph replaces all four sides
// through min and max. A glyph from x = 100 to 112 gives left = min(6000, 100) = 100 and right =
// max(0, 112) = 112.
constexpr RECT kEmptyTextRect = {6000, 8000, 0, 0};

// The size depends on the mode and on the vertex kind, so both must be set before
// ResetDeviceResources makes the buffer. A picture needs the six vertices of one quad; a text gets
// a fixed capacity, whatever its length.
UINT BufferBytes(UINT mode, BYTE is3D) {
  if (mode == 0) return 6 * sizeof(ScreenVertex);
  return is3D ? TEXT_VERTICES * sizeof(Vertex3D) : TEXT_VERTICES * sizeof(ScreenVertex);
}

// Cuts the name at 79 characters and terminates it, so out needs 80 bytes; a null name becomes an
// empty one.
void CopyName(char* out, const char* in) {
  const size_t n = in ? strnlen(in, 79) : 0;
  std::memcpy(out, in, n);
  out[n] = 0;
}

// Loads a texture through the utility library, the name first resolved against the media
// folder.
HRESULT LoadUtilityTexture(IDirect3DDevice8* device, const char* file, IDirect3DTexture8** texture) {
  char path[MAX_PATH];
  ResolveMediaFile(path, file);
  const HRESULT hr = D3DXCreateTextureFromFileA(device, path, texture);
  if (FAILED(hr)) ReportUtilityFileFault(path, hr);
  return hr;
}

// Texture 0 of a mesh-pool entry, or null.
IDirect3DTexture8* SharedTexture(const CD3DFile_Mesh* mesh) {
  return mesh && mesh->m_ppTextures ? mesh->m_ppTextures[0] : nullptr;
}

}  // namespace

Vertex3D MakeVertex3D(const D3DXVECTOR3& position, const D3DXVECTOR3& normal, float tu, float tv) {
  return Vertex3D(position, normal, tu, tv);
}

// The number of sprites that hold a device at the moment.
int g_nBuiltSprites = 0;

namespace {

// Every change of a sprite's device goes through here, so that g_nBuiltSprites stays true.
void SetSpriteDevice(IDirect3DDevice8*& held, IDirect3DDevice8* device) {
  // Adds 1 when a sprite gains a device, takes 1 off when it loses one, and adds 0 when one device
  // replaces another or null replaces null.
  g_nBuiltSprites += (device != nullptr) - (held != nullptr);
  held = device;
}

}  // namespace

CSprite::CSprite()
    : m_dwFlags(0),
      m_szName{},
      m_pDevice(nullptr),
      m_pTexture(nullptr),
      m_pVB(nullptr),
      m_pSharedMesh(nullptr),
      m_nTriangles(0),
      m_pCaps(nullptr),
      m_nTexWidth(0),
      m_nTexHeight(0),
      m_fGivenTexWidth(0),
      m_fGivenTexHeight(0),
      m_fSrcWidth(0),
      m_fSrcHeight(0),
      m_fTexScale(1.0f),
      m_fTu1(0),
      m_fTv1(0),
      m_fTu2(0),
      m_fTv2(0),
      m_bSharedTexture(0),
      m_nSharedMesh(0),
      m_bTexPadded(0),
      m_nImageTexWidth(0),
      m_nImageTexHeight(0),
      m_nImageTexLevels(0),
      m_ImageTexFormat(D3DFMT_UNKNOWN),
      m_fTexScaleU(1.0f),
      m_fTexScaleV(1.0f),
      m_nMode(0),
      m_bShadowed(0),
      m_pFont(nullptr),
      m_pFontTexture(nullptr),
      m_dwTextColour(0),
      m_fX(0),
      m_fY(0),
      m_fAnchorX(0),
      m_fAnchorY(0),
      m_szText{},
      m_bClickable(0),
      m_rcScreen{},
      m_bVisible(0),
      m_b3D(0),
      m_bVisible3D(0),
      m_vPos(0, 0, 0),
      m_fRotX(0),
      m_fRotY(0),
      m_fRotZ(0),
      m_fScale(1.0f),
      m_dwSavedStateBlock(0),
      m_dwDrawStateBlock(0),
      m_dwShadowedTextColour(0),
      m_dwShadowedShadowColour(0),
      m_bRemake(0) {}

// The order matters: deleting the state blocks needs the device pointer, which FreeDeviceResources
// clears.
CSprite::~CSprite() {
  LoseDeviceResources();
  FreeDeviceResources();
}

// ---------------------------------------------------------------------------------------
// Device-resource steps

HRESULT CSprite::ResetDeviceResources() {
  // A sprite without a device has nothing to restore, which counts as success. Otherwise the old
  // buffer must already be gone through LoseDeviceResources, since the pointer is overwritten
  // here, and the texture must be in place, since the drawing state block records it.
  if (!m_pDevice) return S_OK;
  HRESULT hr = m_pDevice->CreateVertexBuffer(BufferBytes(m_nMode, m_b3D), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                             D3DPOOL_DEFAULT, &m_pVB);
  if (FAILED(hr)) {
    m_pVB = nullptr;
    return hr;
  }
  RecordDrawStateBlocks(m_pDevice, DrawTexture(), &m_dwSavedStateBlock, &m_dwDrawStateBlock);
  // The new buffer holds nothing yet: content built before the reset is built again, so
  // that every element (hidden ones too, which a screen may show later without building
  // them) looks after a reset as it did before.
  if (m_nTriangles != 0) Rebuild();
  return S_OK;
}

// Direct3D 8 cannot reset a device while buffers of the default pool are alive, so the buffer and
// the blocks go here. The texture and m_nTriangles stay; a nonzero count tells the next
// ResetDeviceResources to build the content again.
HRESULT CSprite::LoseDeviceResources() {
  if (m_pVB) m_pVB->Release();
  m_pVB = nullptr;
  DeleteDrawStateBlocks(m_pDevice, &m_dwSavedStateBlock, &m_dwDrawStateBlock);
  return S_OK;
}

HRESULT CSprite::FreeDeviceResources() {
  // Must be read before the device is cleared below: it notes that the sprite was built and is to
  // come back through Remake. Only m_pTexture is released, because a mesh's or font's texture
  // belongs to its owner.
  m_bRemake = m_pDevice != nullptr;
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  SetSpriteDevice(m_pDevice, nullptr);
  return S_OK;
}

HRESULT CSprite::Release() {
  LoseDeviceResources();
  FreeDeviceResources();
  // Unlike a device loss, this is final: with the mark cleared, Remake does not bring the sprite
  // back, and it takes a new init to do so.
  m_bRemake = 0;
  return S_OK;
}

HRESULT CSprite::Remake(IDirect3DDevice8* device, const D3DCAPS8* caps) {
  // Only a sprite freed while it held a device is made again; any other takes the ordinary reset,
  // which does nothing without a device.
  if (!m_bRemake || m_pDevice || !device) return ResetDeviceResources();
  m_bRemake = 0;
  SetSpriteDevice(m_pDevice, device);
  m_pCaps = caps;
  if (m_nMode == 0) {
    ClampTextureSize(device);
    if (AcquireImageTexture(device) != 0) {
      // As when it was first made: a picture that does not load shows nothing.
      m_nTriangles = 0;
      m_rcScreen = kEmptyTextRect;
      return S_OK;
    }
  } else if (m_pFont) {
    // The font's texture is copied again, as the old pointer may belong to the former device. The
    // fonts must therefore have their textures before the sprites are remade.
    m_pFontTexture = m_pFont->m_pTexture;
  } else {
    // Gives the device back, so that a text element without a font is not counted as built.
    SetSpriteDevice(m_pDevice, nullptr);
    return S_OK;
  }
  return ResetDeviceResources();
}

// Replays the stored position, text and colours through the ordinary building calls. The stored
// text is passed as the argument itself, which those calls recognise by its address and do not
// copy onto itself.
HRESULT CSprite::Rebuild() {
  if (m_nMode == 0) return SetPosition(m_fX, m_fY);
  if (!m_pFont) return E_FAIL;
  if (m_b3D) return SetText3D(m_vPos.x, m_vPos.y, m_vPos.z, m_fRotX, m_fRotY, m_fRotZ, m_fScale, m_szText);
  if (m_bShadowed)
    return BuildText(m_fX, m_fY, m_szText, true, m_dwShadowedTextColour, m_dwShadowedShadowColour, -INFINITY);
  return BuildText(m_fX, m_fY, m_szText, false, m_dwTextColour, 0, -INFINITY);
}

IDirect3DTexture8* CSprite::DrawTexture() const {
  // The mode is tested first because a text element also has m_bSharedTexture set, yet takes its
  // texture from the font and not from a mesh.
  if (m_nMode == 1) return m_pFontTexture;
  if (m_bSharedTexture) return SharedTexture(m_pSharedMesh);
  return m_pTexture;
}

// ---------------------------------------------------------------------------------------
// Image mode

void CSprite::SetSourceRect(const RECT* src, float texWidth, float texHeight) {
  // In these rectangles bottom is the smaller number and the upper edge of the picture. With left
  // 0, right 128, bottom 0 and top 64 in a 256 x 256 texture, the source is 128 x 64, u runs from
  // 0 to 0.5 and v from 0 to 0.25.
  m_fSrcWidth = float(src->right - src->left);
  m_fSrcHeight = float(src->top - src->bottom);
  m_fTu1 = float(src->left) / texWidth;
  m_fTv1 = float(src->bottom) / texHeight;
  m_fTu2 = (float(src->left) + m_fSrcWidth) / texWidth;
  m_fTv2 = (float(src->bottom) + m_fSrcHeight) / texHeight;
}

int CSprite::InitImage(IDirect3DDevice8* device, const D3DCAPS8* caps, const char* file, bool shared,
                       const RECT* src, int texWidth, int texHeight, bool clickable, bool visible) {
  // An init over a live sprite first drops the old buffer, blocks and texture. On success the
  // element has its resources but no triangles: the picture appears only after a position call.
  // The result is 0, or 1 when the texture cannot be had.
  if (m_pDevice) Release();
  m_bRemake = 0;
  SetSpriteDevice(m_pDevice, device);
  m_pCaps = caps;
  CopyName(m_szName, file);
  m_bClickable = clickable;
  m_bVisible = visible;
  m_nMode = 0;
  m_pFont = nullptr;
  m_b3D = 0;
  m_fGivenTexWidth = float(texWidth);
  m_fGivenTexHeight = float(texHeight);
  ClampTextureSize(device);
  m_bSharedTexture = shared;

  // Until the new content is built the element has nothing to draw and nothing to hit:
  // an element whose texture fails to load shows nothing.
  m_nTriangles = 0;
  m_rcScreen = kEmptyTextRect;

  if (AcquireImageTexture(device) != 0) return 1;
  SetSourceRect(src, m_fGivenTexWidth, m_fGivenTexHeight);
  // Comes after the mode and the texture are set, because the buffer's size depends on the one and
  // the state block on the other.
  if (!m_pVB) ResetDeviceResources();
  return 0;
}

void CSprite::ClampTextureSize(IDirect3DDevice8* device) {
  // Starts from the size given at init and not from an earlier clamp, so that a remake can get a
  // different result on another device. A given 2048 x 2048 on a card with a maximum of 1024
  // becomes 1024 x 1024, with a scale of 0.5.
  m_nTexWidth = int(m_fGivenTexWidth);
  m_nTexHeight = int(m_fGivenTexHeight);
  D3DCAPS8 deviceCaps{};
  device->GetDeviceCaps(&deviceCaps);
  if (static_cast<DWORD>(m_nTexWidth) > deviceCaps.MaxTextureWidth) {
    m_fTexScale = float(deviceCaps.MaxTextureWidth) / float(m_nTexWidth);
    m_nTexWidth = m_nTexHeight = int(deviceCaps.MaxTextureWidth);
    TraceTwoStrings("Sprite Texture too large for card", m_szName);
  }
}

int CSprite::AcquireImageTexture(IDirect3DDevice8* device) {
  // A shared texture is looked up by name among the loaded meshes and only borrowed; if it is not
  // there, the sprite gives up its device, so that later building calls fail early. An own texture
  // is tried with LoadImageTexture first and with the utility library second.
  if (m_bSharedTexture) {
    const int index = FindMesh(m_szName);
    if (index >= MAX_MESHES) {
      SetSpriteDevice(m_pDevice, nullptr);
      TraceTwoStrings("Sprite Texture not found in Memory", m_szName);
      return 1;
    }
    m_nSharedMesh = index;
    m_pSharedMesh = GetMesh(index);
  } else if (LoadImageTexture(device, m_szName) != 0) {
    // Whatever the first loader left is released before the pointer is used for the second
    // attempt.
    if (m_pTexture) m_pTexture->Release();
    m_pTexture = nullptr;
    if (FAILED(LoadUtilityTexture(device, m_szName, &m_pTexture))) {
      m_pTexture = nullptr;
      return 1;
    }
  }
  return 0;
}

int CSprite::InitImageDefault(IDirect3DDevice8* device, const D3DCAPS8* caps, const char* file, bool shared,
                              const RECT* src, int texWidth, int texHeight, bool clickable, bool visible) {
  return InitImage(device, caps, file, shared, src, texWidth, texHeight, clickable, visible);
}

// The quad's texture coordinates and size in pixels: a padded texture (made by the own
// loader) maps the coordinates through its scales and is drawn at the source size; any
// other is drawn at the coordinates' share of the texture size.
void CSprite::QuadSize(float* tu1, float* tv1, float* tu2, float* tv2, float* w, float* h) {
  *tu1 = m_fTu1;
  *tv1 = m_fTv1;
  *tu2 = m_fTu2;
  *tv2 = m_fTv2;
  UINT padded = m_bTexPadded;
  float scaleU = m_fTexScaleU, scaleV = m_fTexScaleV;
  // A shared texture's padding is described by its mesh entry, so the sprite's own flag and scales
  // do not count here.
  if (m_bSharedTexture) {
    const CD3DFile_Mesh* mesh = GetMesh(m_nSharedMesh);
    padded = mesh ? mesh->m_bTexPadded : 0;
    if (padded) {
      scaleU = mesh->m_fTexScaleU;
      scaleV = mesh->m_fTexScaleV;
    }
  }
  // With a padded texture and scaleU 0.75, a right edge of 1 becomes 0.75 while the width stays
  // the source width. Without padding, u from 0 to 0.5 of a 256 wide texture is drawn 128 pixels
  // wide, so a clamped texture also gives a smaller quad.
  if (padded) {
    *tu1 *= scaleU;
    *tu2 *= scaleU;
    *tv1 *= scaleV;
    *tv2 *= scaleV;
    *w = m_fSrcWidth;
    *h = m_fSrcHeight;
  } else {
    *w = (*tu2 - *tu1) * float(m_nTexWidth);
    *h = (*tv2 - *tv1) * float(m_nTexHeight);
  }
}

HRESULT CSprite::BuildQuad(float x, float y, float w, float h, float tu1, float tv1, float tu2, float tv2) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  ScreenVertex* v = nullptr;
  m_fX = x;
  m_fY = y;
  // Zeroed before the lock, so that a failed lock leaves an element with no triangles instead of a
  // count for contents that were not written.
  m_nTriangles = 0;
  HRESULT hr = m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  WriteQuad(v, x, y, w, h, 0xFFFFFFFF, tu1, tv1, tu2, tv2);
  m_nTriangles += 2;
  m_pVB->Unlock();
  // The rectangle follows the quad, with fractions cut off: x = 10.5 and w = 20 give 10 to 30.
  m_rcScreen = {LONG(x), LONG(y), LONG(x + w), LONG(y + h)};
  return S_OK;
}

HRESULT CSprite::SetPosition(float x, float y) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  float tu1, tv1, tu2, tv2, w, h;
  QuadSize(&tu1, &tv1, &tu2, &tv2, &w, &h);
  return BuildQuad(x, y, w, h, tu1, tv1, tu2, tv2);
}

HRESULT CSprite::SetPositionScaled(float x, float y, float scale) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  float tu1, tv1, tu2, tv2, w, h;
  QuadSize(&tu1, &tv1, &tu2, &tv2, &w, &h);
  w *= scale;
  h *= scale;
  // With flag 1 the given x is ignored and the scaled picture is centred on the anchor, but never
  // starts left of 0. Anchor 400 and a scaled width of 300 give x = 250; anchor 100 would give -50
  // and so becomes 0.
  if (m_dwFlags & 1) x = std::max(0.0f, m_fAnchorX - w / 2);
  return BuildQuad(x, y, w, h, tu1, tv1, tu2, tv2);
}

HRESULT CSprite::SetStretchRect(float x1, float y1, float x2, float y2) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  float tu1, tv1, tu2, tv2, w, h;
  QuadSize(&tu1, &tv1, &tu2, &tv2, &w, &h);
  // The whole source area is stretched between the two corners; the natural size from QuadSize is
  // not used.
  return BuildQuad(x1, y1, x2 - x1, y2 - y1, tu1, tv1, tu2, tv2);
}

// Here (x, y) is the centre and not the top-left corner, and the angle is in radians. As y grows
// downwards, a positive angle turns clockwise on the screen. The two unnamed parameters have no
// effect.
HRESULT CSprite::SetPositionRotated(float x, float y, float, float, float angle) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  float tu1, tv1, tu2, tv2, w, h;
  QuadSize(&tu1, &tv1, &tu2, &tv2, &w, &h);
  ScreenVertex* v = nullptr;
  m_fX = x;
  m_fY = y;
  m_nTriangles = 0;
  HRESULT hr = m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  // The quad around the origin, turned about the screen's z axis, centred on (x, y).
  WriteQuad(v, -w / 2 + 0.5f, -h / 2 + 0.5f, w, h, 0xFFFFFFFF, tu1, tv1, tu2, tv2);
  const float c = std::cos(angle), s = std::sin(angle);
  float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
  for (int i = 0; i < 6; ++i) {
    const float px = v[i].x, py = v[i].y;
    // The half pixel is taken off after the turn, so that it is not rotated with the corner; the
    // bounds below add it again. They enclose the turned quad: 100 x 20 turned by a quarter gives
    // a box 20 wide and 100 high.
    v[i].x = px * c - py * s + x - 0.5f;
    v[i].y = px * s + py * c + y - 0.5f;
    left = std::min(left, v[i].x + 0.5f);
    right = std::max(right, v[i].x + 0.5f);
    top = std::min(top, v[i].y + 0.5f);
    bottom = std::max(bottom, v[i].y + 0.5f);
  }
  m_nTriangles = 2;
  m_pVB->Unlock();
  m_rcScreen = {LONG(left), LONG(top), LONG(right), LONG(bottom)};
  return S_OK;
}

HRESULT CSprite::DrawImmediate(float x, float y) {
  if (!m_pDevice || !m_pVB) return E_FAIL;
  const float w = (m_fTu2 - m_fTu1) * float(m_nTexWidth), h = (m_fTv2 - m_fTv1) * float(m_nTexHeight);
  HRESULT hr = BuildQuad(x, y, w, h, m_fTu1, m_fTv1, m_fTu2, m_fTv2);
  if (FAILED(hr)) return hr;
  Draw();
  // Cleared after the draw, so that code which goes by m_bVisible does not draw the element a
  // second time.
  m_bVisible = 0;
  return S_OK;
}

// A shared texture is refused with 1, as it belongs to the mesh. The old texture is released
// before the new one loads, so a failure leaves none. The quad in the buffer is not rebuilt; it
// keeps its coordinates until the next position call.
int CSprite::ReloadTexture(IDirect3DDevice8* device, const char* file) {
  if (m_bSharedTexture) return 1;
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  CopyName(m_szName, file);
  int result = 0;
  if (LoadImageTexture(device, m_szName) != 0) {
    if (m_pTexture) m_pTexture->Release();
    m_pTexture = nullptr;
    if (FAILED(LoadUtilityTexture(device, m_szName, &m_pTexture))) {
      m_pTexture = nullptr;
      result = 1;
    }
  }
  // The drawing block holds the texture: record it again with the new one.
  RecordStateBlocks();
  return result;
}

void CSprite::RecordStateBlocks() {
  // Without a drawing block there is nothing to replace; the next ResetDeviceResources records the
  // current texture anyway.
  if (!m_pDevice || !m_dwDrawStateBlock) return;
  DeleteDrawStateBlocks(m_pDevice, &m_dwSavedStateBlock, &m_dwDrawStateBlock);
  RecordDrawStateBlocks(m_pDevice, DrawTexture(), &m_dwSavedStateBlock, &m_dwDrawStateBlock);
}

// ---------------------------------------------------------------------------------------
// Text mode

int CSprite::LoadImageTexture(IDirect3DDevice8* device, const char* file) {
  // The sizes of the last load, 0 at first, go in, and all the results are copied back even on
  // failure. m_pTexture is overwritten without a release, so callers must have released the old
  // one. A nonzero result sends them to the utility library.
  ImageTextureInfo info;
  info.nWidth = m_nImageTexWidth;
  info.nHeight = m_nImageTexHeight;
  m_bTexPadded = 0;
  const int result = LoadImageTextureFile(device, file, info);
  m_pTexture = info.pTexture;
  m_bTexPadded = info.bTexPadded;
  m_nImageTexWidth = info.nWidth;
  m_nImageTexHeight = info.nHeight;
  m_nImageTexLevels = info.nLevels;
  m_ImageTexFormat = info.Format;
  m_fTexScaleU = info.fScaleU;
  m_fTexScaleV = info.fScaleV;
  return result;
}

HRESULT CSprite::InitText(IDirect3DDevice8* device, const D3DCAPS8* caps, CTextureFont* font, bool clickable,
                          bool visible) {
  InitTextMode(device, caps, font, clickable, visible, false);
  return S_OK;
}

HRESULT CSprite::InitText3D(IDirect3DDevice8* device, const D3DCAPS8* caps, CTextureFont* font, bool clickable,
                            bool visible) {
  InitTextMode(device, caps, font, clickable, visible, true);
  m_bVisible3D = 0;
  return S_OK;
}

// The font must not be null and must outlive the element, which keeps the pointer and measures its
// glyphs through it later. Mode, m_b3D and font texture are set before ResetDeviceResources, which
// uses all three.
void CSprite::InitTextMode(IDirect3DDevice8* device, const D3DCAPS8* caps, CTextureFont* font, bool clickable,
                           bool visible, bool world) {
  if (m_pDevice) Release();
  m_bRemake = 0;
  SetSpriteDevice(m_pDevice, device);
  m_pCaps = caps;
  CopyName(m_szName, font->m_szName);
  m_nMode = 1;
  m_b3D = world;
  m_bShadowed = 0;
  m_bClickable = clickable;
  m_bVisible = visible;
  m_bSharedTexture = 1;
  m_nTriangles = 0;
  m_pFont = font;
  m_pFontTexture = font->m_pTexture;
  if (!m_pVB) ResetDeviceResources();
}

// Appends quads after the m_nTriangles already in the buffer, so that the shadow and the text can
// share one lock.
void CSprite::GlyphPass(ScreenVertex* v, float sx, float sy, D3DCOLOR colour, bool widen, const char* text,
                        float clipLeft) {
  const float lineHeight = m_pFont->LineHeight();
  float x = sx, y = sy;
  for (const char* p = text; *p; ++p) {
    // Signed, so that characters from 128 up become negative and are skipped below with the
    // control characters, before they can index the glyph table.
    const signed char ch = static_cast<signed char>(*p);
    if (ch == '\n') {
      x = sx;
      y += lineHeight;
      continue;
    }
    if (ch < 32) continue;
    // Tested before writing, because the text pass starts with the shadow's triangles already
    // counted.
    if (m_nTriangles * 3 >= TEXT_VERTICES) return;
    // Glyphs are clipped whole: with clipLeft 100, one that starts at 95 is left out even if it
    // reaches 107. The pen still advances, so the rest stay where they would be without clipping.
    if (x >= clipLeft) {
      const float* r = m_pFont->GlyphRect(ch);
      const float w = (r[2] - r[0]) * float(m_pFont->m_nTexWidth), h = (r[3] - r[1]) * float(m_pFont->m_nTexHeight);
      WriteQuad(v + m_nTriangles * 3, x, y, w, h, colour, r[0], r[1], r[2], r[3]);
      m_nTriangles += 2;
      if (m_nTriangles * 3 > TEXT_FULL_VERTICES) return;
      // Only the text pass widens the rectangle, so the shadow does not enlarge it.
      if (widen) {
        m_rcScreen.left = std::min<LONG>(m_rcScreen.left, LONG(x));
        m_rcScreen.right = std::max<LONG>(m_rcScreen.right, LONG(x + w));
        m_rcScreen.top = std::min<LONG>(m_rcScreen.top, LONG(y));
        m_rcScreen.bottom = std::max<LONG>(m_rcScreen.bottom, LONG(y + h));
      }
    }
    // The step comes from the advance of the font type and not from the quad's width, so
    // neighbouring quads may overlap or leave a gap.
    x += float(GetGlyphAdvance(m_pFont->m_nFontType, ch));
  }
}

HRESULT CSprite::BuildText(float x, float y, const char* text, bool shadowed, D3DCOLOR colour, D3DCOLOR shadowColour,
                           float clipLeft) {
  if (!m_pDevice || !m_pVB || !m_pFont) return E_FAIL;
  m_fX = x;
  m_fY = y;
  if (shadowed) {
    m_bShadowed = 1;
    m_dwShadowedTextColour = colour;
    m_dwShadowedShadowColour = shadowColour;
  } else {
    m_dwTextColour = colour;
  }
  // The stored copy holds 299 characters; the text may be that copy itself. Longer texts
  // are cut there, so that what is shown is always what a rebuild shows again.
  if (text != m_szText) {
    std::strncpy(m_szText, text ? text : "", sizeof m_szText - 1);
    m_szText[sizeof m_szText - 1] = 0;
  }
  m_rcScreen = kEmptyTextRect;
  m_nTriangles = 0;
  ScreenVertex* v = nullptr;
  HRESULT hr = m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  if (shadowed) {
    // The shadow goes in first, because triangles are drawn in buffer order and the text must lie
    // over it. A shadowed text uses twice the vertices: 10 visible glyphs take 20 quads, which is
    // 120 vertices.
    GlyphPass(v, x + m_pFont->m_fShadowDx, y + m_pFont->m_fShadowDy, shadowColour, false, m_szText, clipLeft);
    GlyphPass(v, x, y, colour, true, m_szText, clipLeft);
  } else {
    GlyphPass(v, x, y, colour, true, m_szText, clipLeft);
  }
  m_pVB->Unlock();
  return S_OK;
}

HRESULT CSprite::SetText(float x, float y, D3DCOLOR colour, const char* text) {
  // Minus infinity as the left limit lets every glyph pass, so nothing is clipped.
  return BuildText(x, y, text, false, colour, 0, -INFINITY);
}

HRESULT CSprite::SetShadowedText(float x, float y, const char* text) {
  if (!m_pFont) return E_FAIL;
  return BuildText(x, y, text, true, m_pFont->m_dwTextColour, m_pFont->m_dwShadowColour, -INFINITY);
}

HRESULT CSprite::SetPlainText(float x, float y, const char* text) {
  if (!m_pFont) return S_OK;
  return SetText(x, y, m_pFont->m_dwTextColour, text);
}

HRESULT CSprite::SetTextClipped(float x, float y, D3DCOLOR colour, const char* text, float left) {
  return BuildText(x, y, text, false, colour, 0, left);
}

// Moves by building the content again at the new place, a picture at its natural size and a
// shadowed text in the font's own colours. The position is stored first and so changes even when
// there is no buffer to fill.
HRESULT CSprite::MoveBy(float dx, float dy) {
  if (!m_pDevice) return E_FAIL;
  const float x = m_fX + dx, y = m_fY + dy;
  m_fX = x;
  m_fY = y;
  if (m_nMode == 0) return SetPosition(x, y);
  if (m_bShadowed) return SetShadowedText(x, y, m_szText);
  return SetText(x, y, m_dwTextColour, m_szText);
}

HRESULT CSprite::SetText3D(float x, float y, float z, float rotX, float rotY, float rotZ, float scale,
                           const char* text) {
  // Requires InitText3D: only then was the buffer sized for Vertex3D.
  if (!m_pDevice || !m_pVB || !m_pFont || !m_b3D) return E_FAIL;
  // Position, rotation and scale are only stored; the vertices are built around the text's own
  // origin and do not contain them.
  m_vPos = D3DXVECTOR3(x, y, z);
  m_fRotX = rotX;
  m_fRotY = rotY;
  m_fRotZ = rotZ;
  m_fScale = scale;
  m_dwTextColour = m_pFont->m_dwTextColour;
  if (text != m_szText) {
    std::strncpy(m_szText, text ? text : "", sizeof m_szText - 1);
    m_szText[sizeof m_szText - 1] = 0;
  }
  m_nTriangles = 0;
  Vertex3D* v = nullptr;
  HRESULT hr = m_pVB->Lock(0, 0, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  const D3DXVECTOR3 normal(0, 0, -1);
  const float lineHeight = m_pFont->LineHeight();
  float px = 0, py = 0;
  for (const char* p = m_szText; *p && m_nTriangles * 3 < TEXT_VERTICES; ++p) {
    const signed char ch = static_cast<signed char>(*p);
    if (ch == '\n') {
      px = 0;
      // In this space y points up, so a new line goes down by subtraction: with a line height of
      // 20 the second line starts at -20.
      py -= lineHeight;
      continue;
    }
    if (ch < 32) continue;
    const float* r = m_pFont->GlyphRect(ch);
    const float w = (r[2] - r[0]) * float(m_pFont->m_nTexWidth), h = (r[3] - r[1]) * float(m_pFont->m_nTexHeight);
    Vertex3D* q = v + m_nTriangles * 3;
    // The quad stands on py and rises to py + h, so the lower corners take r[3], the bottom of the
    // glyph in the texture, and the upper ones r[1].
    q[0] = MakeVertex3D(D3DXVECTOR3(px, py, 0), normal, r[0], r[3]);
    q[1] = MakeVertex3D(D3DXVECTOR3(px, py + h, 0), normal, r[0], r[1]);
    q[2] = MakeVertex3D(D3DXVECTOR3(px + w, py, 0), normal, r[2], r[3]);
    q[3] = MakeVertex3D(D3DXVECTOR3(px + w, py + h, 0), normal, r[2], r[1]);
    q[4] = MakeVertex3D(D3DXVECTOR3(px + w, py, 0), normal, r[2], r[3]);
    q[5] = MakeVertex3D(D3DXVECTOR3(px, py + h, 0), normal, r[0], r[1]);
    m_nTriangles += 2;
    px += float(GetGlyphAdvance(m_pFont->m_nFontType, ch));
  }
  m_pVB->Unlock();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Drawing

void CSprite::CountDraw() {
  g_GameApp.m_nDrawCalls += 1;
  g_GameApp.m_nTrianglesDrawn += m_nTriangles;
}

// Complete in itself: the device states are captured before the drawing block is applied and put
// back after the draw. The buffer must hold ScreenVertex data.
HRESULT CSprite::Draw() {
  if (!m_pDevice) return E_FAIL;
  m_pDevice->CaptureStateBlock(m_dwSavedStateBlock);
  m_pDevice->ApplyStateBlock(m_dwDrawStateBlock);
  m_pDevice->SetVertexShader(SCREENVERTEX_FVF);
  m_pDevice->SetStreamSource(0, m_pVB, sizeof(ScreenVertex));
  m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_nTriangles);
  m_pDevice->ApplyStateBlock(m_dwSavedStateBlock);
  CountDraw();
  return S_OK;
}

// Saves the states once for a whole run of elements. EndBatch must be called on this same element,
// because its block holds the captured states. Clearing the remembered texture makes the next
// element set its own.
HRESULT CSprite::BeginBatch() {
  if (!m_pDevice) return E_FAIL;
  m_pDevice->CaptureStateBlock(m_dwSavedStateBlock);
  m_pDevice->ApplyStateBlock(m_dwDrawStateBlock);
  g_pBatchTexture = nullptr;
  return S_OK;
}

HRESULT CSprite::DrawBatched() {
  DrawInPass(SCREENVERTEX_FVF, sizeof(ScreenVertex));
  return S_OK;
}

// Draws the buffer inside a batch or the 3D pass, changing the stage-0 texture only when
// it differs from the one set last.
void CSprite::DrawInPass(DWORD fvf, UINT stride) {
  // Nothing is saved or restored here, and the device is not tested, so the element must hold one
  // and the states must already be set. The comparison is valid only while g_pBatchTexture matches
  // stage 0; code that sets that texture in between must update it.
  IDirect3DTexture8* texture = DrawTexture();
  if (texture != g_pBatchTexture) {
    g_pBatchTexture = texture;
    m_pDevice->SetTexture(0, texture);
  }
  m_pDevice->SetVertexShader(fvf);
  m_pDevice->SetStreamSource(0, m_pVB, stride);
  m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_nTriangles);
  CountDraw();
}

HRESULT CSprite::EndBatch() {
  if (!m_pDevice) return E_FAIL;
  m_pDevice->ApplyStateBlock(m_dwSavedStateBlock);
  return S_OK;
}

// For elements made by InitText3D, whose buffer holds Vertex3D data. The stored position, rotation
// and scale are not applied here, so the world transform must be set before the call.
HRESULT CSprite::Draw3D() {
  DrawInPass(D3DFVF_VERTEX3D, sizeof(Vertex3D));
  return S_OK;
}
