// Screen elements and cursor sprites: quads of pre-transformed vertices in the sprite's own
// vertex buffer, showing a rectangle of an image (image mode) or a string of glyphs from a
// texture font (text mode), drawn alone or inside the frame's batch; and world-space text.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

#include "scene/mesh.h"
#include "ui/font.h"

constexpr int MAX_SPRITES = 2000;  // screen elements; an id of 2000 means none

// A mesh vertex of world-space text.
Vertex3D MakeVertex3D(const D3DXVECTOR3& position, const D3DXVECTOR3& normal, float tu, float tv);

// The stage-0 texture set last inside the current batch or 3D pass.
extern IDirect3DTexture8* g_pBatchTexture;
// How many sprites hold a device (screen elements and cursor sprites alike); the element
// passes stop once they have met all of them.
extern int g_nBuiltSprites;

class CSprite {
 public:
  CSprite();
  ~CSprite();

  // Image mode. 0 on success, 1 when the texture is not found.
  int InitImage(IDirect3DDevice8* device, const D3DCAPS8* caps, const char* file, bool shared, const RECT* src,
                int texWidth, int texHeight, bool clickable, bool visible);
  HRESULT SetPosition(float x, float y);
  // The own JPEG / TGA loader into m_pTexture with the padding fields; 0 on success.
  int LoadImageTexture(IDirect3DDevice8* device, const char* file);

  // The reset step builds the sprite's content again in its new vertex buffer from what
  // it was made from (picture and position, or text, position and colours).
  HRESULT ResetDeviceResources();
  HRESULT LoseDeviceResources();
  // Forgets the device; a sprite that held content then waits to be made again on the
  // next device (Remake).
  HRESULT FreeDeviceResources();
  // The sprite becomes empty for good: nothing is made again.
  HRESULT Release();
  // On a new device, a sprite whose content went with the old one is made again as it
  // was: its texture (own, shared from the mesh pool or its font's), its buffer and its
  // content. Any other sprite takes the ordinary reset step.
  HRESULT Remake(IDirect3DDevice8* device, const D3DCAPS8* caps);

  // Text mode.
  HRESULT InitText(IDirect3DDevice8* device, const D3DCAPS8* caps, CTextureFont* font, bool clickable, bool visible);
  HRESULT SetText(float x, float y, D3DCOLOR colour, const char* text);
  HRESULT SetShadowedText(float x, float y, const char* text);
  HRESULT SetPlainText(float x, float y, const char* text);

  // Drawing.
  HRESULT Draw();
  HRESULT BeginBatch();
  HRESULT DrawBatched();
  HRESULT EndBatch();
  HRESULT Draw3D();

  // Nothing in the game calls these.
  int InitImageDefault(IDirect3DDevice8* device, const D3DCAPS8* caps, const char* file, bool shared,
                       const RECT* src, int texWidth, int texHeight, bool clickable, bool visible);
  HRESULT DrawImmediate(float x, float y);
  HRESULT SetPositionScaled(float x, float y, float scale);
  HRESULT SetStretchRect(float x1, float y1, float x2, float y2);
  HRESULT SetPositionRotated(float x, float y, float unused1, float unused2, float angle);
  int ReloadTexture(IDirect3DDevice8* device, const char* file);
  HRESULT InitText3D(IDirect3DDevice8* device, const D3DCAPS8* caps, CTextureFont* font, bool clickable,
                     bool visible);
  HRESULT SetText3D(float x, float y, float z, float rotX, float rotY, float rotZ, float scale, const char* text);
  HRESULT SetTextClipped(float x, float y, D3DCOLOR colour, const char* text, float left);
  HRESULT MoveBy(float dx, float dy);

  // Texture coordinates of the source rectangle (top field = larger y), as InitImage takes
  // them over an image of texWidth x texHeight.
  void SetSourceRect(const RECT* src, float texWidth, float texHeight);
  // Records the state blocks again after the sprite's texture changed (when it has them).
  void RecordStateBlocks();
  // The texture this sprite draws with.
  IDirect3DTexture8* DrawTexture() const;

  DWORD m_dwFlags;
  char m_szName[80];
  IDirect3DDevice8* m_pDevice;
  IDirect3DTexture8* m_pTexture;
  IDirect3DVertexBuffer8* m_pVB;
  CD3DFile_Mesh* m_pSharedMesh;
  UINT m_nTriangles;
  const D3DCAPS8* m_pCaps;
  int m_nTexWidth, m_nTexHeight;
  // The texture size given at initialisation, before any clamp: the size of the image
  // that source rectangles refer to.
  float m_fGivenTexWidth, m_fGivenTexHeight;
  float m_fSrcWidth, m_fSrcHeight;
  float m_fTexScale;
  float m_fTu1, m_fTv1, m_fTu2, m_fTv2;
  BYTE m_bSharedTexture;
  int m_nSharedMesh;
  UINT m_bTexPadded;
  int m_nImageTexWidth, m_nImageTexHeight;
  UINT m_nImageTexLevels;
  D3DFORMAT m_ImageTexFormat;
  float m_fTexScaleU, m_fTexScaleV;
  UINT m_nMode;
  UINT m_bShadowed;
  CTextureFont* m_pFont;
  IDirect3DTexture8* m_pFontTexture;
  D3DCOLOR m_dwTextColour;
  float m_fX, m_fY;
  float m_fAnchorX, m_fAnchorY;
  char m_szText[300];
  BYTE m_bClickable;
  RECT m_rcScreen;
  BYTE m_bVisible;
  BYTE m_b3D;
  BYTE m_bVisible3D;
  D3DXVECTOR3 m_vPos;
  float m_fRotX, m_fRotY, m_fRotZ;
  float m_fScale;
  DWORD m_dwSavedStateBlock;
  DWORD m_dwDrawStateBlock;
  // What the content was made from, beyond the fields above: the colours of the last
  // shadowed text build, and whether the content waits to be made again on a new device.
  D3DCOLOR m_dwShadowedTextColour, m_dwShadowedShadowColour;
  BYTE m_bRemake;

 private:
  void InitTextMode(IDirect3DDevice8* device, const D3DCAPS8* caps, CTextureFont* font, bool clickable, bool visible,
                    bool world);
  // Lays out a text as glyph quads from (sx, sy) into the locked buffer; see SetText.
  void GlyphPass(ScreenVertex* v, float sx, float sy, D3DCOLOR colour, bool widen, const char* text,
                 float clipLeft);
  HRESULT BuildText(float x, float y, const char* text, bool shadowed, D3DCOLOR colour, D3DCOLOR shadowColour,
                    float clipLeft);
  // The device-size clamp of the given texture size.
  void ClampTextureSize(IDirect3DDevice8* device);
  // The image's texture: shared from the mesh pool or its own; 0, or 1 when not found.
  int AcquireImageTexture(IDirect3DDevice8* device);
  // Builds the content again from the stored fields into the current buffer.
  HRESULT Rebuild();
  HRESULT BuildQuad(float x, float y, float w, float h, float tu1, float tv1, float tu2, float tv2);
  void QuadSize(float* tu1, float* tv1, float* tu2, float* tv2, float* w, float* h);
  void CountDraw();
  void DrawInPass(DWORD fvf, UINT stride);
};
