// Textures from image files (BMP, JPEG, TGA, PNG) for the utility library stand-in.
#pragma once

#include <d3d8.h>

#include "d3dx8core.h"

#define D3DX_DEFAULT ((UINT)-1)

// Filters: one of the first five, optionally with the mirror and dither bits.
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (8 << 16)

typedef enum _D3DXIMAGE_FILEFORMAT {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_FORCE_DWORD = 0x7fffffff
} D3DXIMAGE_FILEFORMAT;

// What an image file holds: its size and the texture format closest to its pixels.
typedef struct _D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
} D3DXIMAGE_INFO;

struct tagPALETTEENTRY;
typedef struct tagPALETTEENTRY PALETTEENTRY;

// Adjusts a texture request to what the device can make: a width or height of 0 or
// D3DX_DEFAULT becomes 256; sizes are rounded up to powers of two (and made square
// when the device wants square textures), then limited to the device's maximum; a mip
// count of 0 or D3DX_DEFAULT becomes the full chain, and any count is limited to it
// (1 when the device has no mipmaps); a format of D3DFMT_UNKNOWN becomes A8R8G8B8,
// and a format the device cannot make becomes the nearest one it can (with alpha for
// a format with alpha). Null pointers leave their value at its default. Fails with
// D3DERR_NOTAVAILABLE when the device takes no texture format at all.
HRESULT WINAPI D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight,
                                            UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool);

// D3DXCreateTextureFromFileExA with every choice left to the library.
HRESULT WINAPI D3DXCreateTextureFromFileA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, IDirect3DTexture8** ppTexture);

// Reads an image file into a new texture. Width and Height of 0 or D3DX_DEFAULT take
// the image's size; Format D3DFMT_UNKNOWN takes the image's own (with alpha when the
// colour key is not 0). The request then goes through D3DXCheckTextureRequirements.
// Filter scales the image to the texture (D3DX_FILTER_NONE: copied unscaled into the
// top-left corner; POINT: nearest texel; the others: area average); MipFilter makes
// each further level from the one above (POINT: nearest; others: 2 x 2 average).
// D3DX_DEFAULT gives TRIANGLE | DITHER and BOX. Texels equal to a non-zero ColorKey
// (compared as A8R8G8B8) become transparent black. pSrcInfo, when given, receives
// what the file holds; pPalette is not used. A missing file gives D3DERR_NOTFOUND, an
// unreadable or damaged one D3DXERR_INVALIDDATA; nothing is made then.
HRESULT WINAPI D3DXCreateTextureFromFileExA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                            IDirect3DTexture8** ppTexture);
