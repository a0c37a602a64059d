// Textures from image files: size and format checks, scaling, mip levels and the
// texel layouts of the formats the device may choose.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "d3dx8_internal.h"
#include "image.h"

namespace d3dx {
namespace {

// Smallest power of two not below v: 300 gives 512, while 0 and 1 give 1. The cap ends the loop
// for v above 0x80000000, where one more shift would turn p into 0 and the loop would never
// finish.
UINT RoundUpPow2(UINT v) {
  UINT p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Largest power of two not above v: 300 gives 256, and 0 still gives 1. The second test stops p at
// 0x80000000, where p * 2 wraps to 0 and would keep passing the first test.
UINT RoundDownPow2(UINT v) {
  UINT p = 1;
  while (p * 2 <= v && p < 0x80000000u) p <<= 1;
  return p;
}

bool HasAlpha(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_A8 ||
         f == D3DFMT_A8L8 || f == D3DFMT_A8R3G3B2;
}

// The formats texels can be written in, and their sizes.
UINT BytesPerTexel(D3DFORMAT f) {
  // Zero marks a format that cannot be written, and D3DXCheckTextureRequirements refuses it for
  // that reason. A format added here needs a case in Pack too.
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8: return 2;
    case D3DFMT_L8:
    case D3DFMT_A8: return 1;
    default: return 0;
  }
}

// An A8R8G8B8 value in a format's layout.
uint32_t Pack(uint32_t c, D3DFORMAT f) {
  uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  switch (f) {
    case D3DFMT_A8R8G8B8: return c;
    case D3DFMT_X8R8G8B8: return c | 0xFF000000u;
    case D3DFMT_R8G8B8: return c & 0xFFFFFFu;
    // Narrow channels keep their high bits without rounding: 0xFFFF8000 gives 31, 32 and 0, packed
    // as 0xFC00.
    case D3DFMT_R5G6B5: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    // The unused X bits are set to one, here as in the other X formats.
    case D3DFMT_X1R5G5B5: return 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    // The single alpha bit is set from the middle upwards: 0x7F gives 0, 0x80 gives 1.
    case D3DFMT_A1R5G5B5: return ((a >= 0x80) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case D3DFMT_A4R4G4B4: return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case D3DFMT_X4R4G4B4: return 0xF000u | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    // The weights add up to 256, so the shift divides them out and 128 rounds. White gives (65280
    // + 128) >> 8 = 255.
    case D3DFMT_L8: return (r * 77 + g * 150 + b * 29 + 128) >> 8;
    case D3DFMT_A8L8: return (a << 8) | ((r * 77 + g * 150 + b * 29 + 128) >> 8);
    case D3DFMT_A8: return a;
    default: return 0;
  }
}

// Candidates, nearest first, for a format the device lacks.
const D3DFORMAT kWithAlpha[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8,
                                D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
// One loop in D3DXCheckTextureRequirements walks either list, so the two must stay equally long.
const D3DFORMAT kOpaque[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A8R8G8B8,
                             D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};

// Rows lie one after another without padding, and argb must hold width * height values, since At
// checks no bounds.
struct Pixels {
  UINT width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(UINT x, UINT y) const { return argb[size_t(y) * width + x]; }
};

// Takes the sums in the a, r, g, b order that Accumulate fills. Adding n / 2 rounds to nearest: a
// sum of 10 over 4 texels gives 12 / 4 = 3. n must not be 0.
uint32_t Average(const uint64_t sum[4], uint64_t n) {
  return uint32_t(((sum[0] + n / 2) / n) << 24 | ((sum[1] + n / 2) / n) << 16 | ((sum[2] + n / 2) / n) << 8 |
                  ((sum[3] + n / 2) / n));
}

void Accumulate(uint64_t sum[4], uint32_t c) {
  sum[0] += c >> 24;
  sum[1] += (c >> 16) & 0xFF;
  sum[2] += (c >> 8) & 0xFF;
  sum[3] += c & 0xFF;
}

// Resamples src to w x h with one of the filters.
Pixels Resample(const Pixels& src, UINT w, UINT h, DWORD filter) {
  Pixels out{w, h, std::vector<uint32_t>(size_t(w) * h, 0)};
  // The low 16 bits name the filter; flags above them, such as dither, are dropped here.
  const DWORD kind = filter & 0xFFFF;
  // Nothing is scaled: the part both sizes share is copied from the top left corner, and the rest
  // stays 0, which is transparent black.
  if (kind == D3DX_FILTER_NONE) {
    for (UINT y = 0; y < std::min(h, src.height); ++y)
      for (UINT x = 0; x < std::min(w, src.width); ++x) out.argb[size_t(y) * w + x] = src.At(x, y);
    return out;
  }
  if (w == src.width && h == src.height) return src;
  for (UINT y = 0; y < h; ++y) {
    // The source rows and columns this texel covers (at least one of each).
    UINT y0 = UINT(uint64_t(y) * src.height / h), y1 = std::max(y0 + 1, UINT(uint64_t(y + 1) * src.height / h));
    for (UINT x = 0; x < w; ++x) {
      // Going from 3 columns to 2, texel 0 takes column 0 and texel 1 takes columns 1 and 2. Going
      // from 2 to 4, an empty range is widened to one column, so source texels repeat. The 64-bit
      // products keep large sizes from overflowing.
      UINT x0 = UINT(uint64_t(x) * src.width / w), x1 = std::max(x0 + 1, UINT(uint64_t(x + 1) * src.width / w));
      if (kind == D3DX_FILTER_POINT) {
        out.argb[size_t(y) * w + x] = src.At(x0, y0);
        continue;
      }
      // Each filter other than none and point ends in this plain average of the covered block.
      uint64_t sum[4] = {0, 0, 0, 0};
      for (UINT sy = y0; sy < y1; ++sy)
        for (UINT sx = x0; sx < x1; ++sx) Accumulate(sum, src.At(sx, sy));
      out.argb[size_t(y) * w + x] = Average(sum, uint64_t(y1 - y0) * (x1 - x0));
    }
  }
  return out;
}

// The level must be at least as large as p, and the format one that BytesPerTexel knows.
HRESULT WriteLevel(IDirect3DTexture8* texture, UINT level, const Pixels& p, D3DFORMAT format) {
  D3DLOCKED_RECT rect;
  HRESULT hr = texture->LockRect(level, &rect, nullptr, 0);
  if (FAILED(hr)) return hr;
  const UINT bpp = BytesPerTexel(format);
  for (UINT y = 0; y < p.height; ++y) {
    // Rows are stepped by Pitch because the driver may pad them beyond width * bpp.
    BYTE* row = static_cast<BYTE*>(rect.pBits) + size_t(y) * rect.Pitch;
    for (UINT x = 0; x < p.width; ++x) {
      uint32_t v = Pack(p.At(x, y), format);
      std::memcpy(row + size_t(x) * bpp, &v, bpp);  // little-endian: the low bytes
    }
  }
  return texture->UnlockRect(level);
}

D3DFORMAT NaturalFormat(const Image& img) {
  if (img.alphaBits == 8) return D3DFMT_A8R8G8B8;
  if (img.colourBits == 16) return img.alphaBits == 1 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
  return D3DFMT_X8R8G8B8;
}

}  // namespace
}  // namespace d3dx

HRESULT WINAPI D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight,
                                            UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL) {
  using namespace d3dx;
  if (!pDevice) return D3DERR_INVALIDCALL;
  D3DCAPS8 caps{};
  HRESULT hr = pDevice->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;

  // A null pointer, 0 and D3DX_DEFAULT all stand for 256.
  UINT w = pWidth && *pWidth && *pWidth != D3DX_DEFAULT ? *pWidth : 256;
  UINT h = pHeight && *pHeight && *pHeight != D3DX_DEFAULT ? *pHeight : 256;
  w = RoundUpPow2(w);
  h = RoundUpPow2(h);
  // Before the limits the larger side wins: 300 x 100 is rounded to 512 x 128, then squared to 512
  // x 512.
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
  if (caps.MaxTextureWidth) w = std::min(w, RoundDownPow2(caps.MaxTextureWidth));
  if (caps.MaxTextureHeight) h = std::min(h, RoundDownPow2(caps.MaxTextureHeight));
  // Different limits for width and height can make the sides unequal again, so now the smaller one
  // wins and both limits hold.
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::min(w, h);

  // The full chain halves the longer side down to 1: 256 x 64 has nine levels.
  UINT chain = 1;
  for (UINT s = std::max(w, h); s > 1; s >>= 1) ++chain;
  UINT levels = pNumMipLevels && *pNumMipLevels && *pNumMipLevels != D3DX_DEFAULT ? *pNumMipLevels : chain;
  levels = std::min(levels, chain);
  if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) levels = 1;

  D3DFORMAT wanted = pFormat && *pFormat != D3DFMT_UNKNOWN && *pFormat != D3DFORMAT(D3DX_DEFAULT)
                         ? *pFormat
                         : D3DFMT_A8R8G8B8;
  IDirect3D8* d3d = nullptr;
  D3DDEVICE_CREATION_PARAMETERS params{};
  D3DDISPLAYMODE mode{};
  // GetDirect3D adds a reference, so each way out from here on must release it.
  if (FAILED(hr = pDevice->GetDirect3D(&d3d))) return hr;
  if (FAILED(hr = pDevice->GetCreationParameters(&params)) || FAILED(hr = pDevice->GetDisplayMode(&mode))) {
    d3d->Release();
    return hr;
  }
  auto accepted = [&](D3DFORMAT f) {
    // A format without a texel writer is refused before the device is asked, so WriteLevel never
    // gets one from here.
    return BytesPerTexel(f) != 0 &&
           SUCCEEDED(d3d->CheckDeviceFormat(params.AdapterOrdinal, params.DeviceType, mode.Format, Usage,
                                            D3DRTYPE_TEXTURE, f));
  };
  D3DFORMAT chosen = D3DFMT_UNKNOWN;
  if (accepted(wanted)) {
    chosen = wanted;
  } else {
    const D3DFORMAT* list = HasAlpha(wanted) ? kWithAlpha : kOpaque;
    static_assert(std::size(kWithAlpha) == 6 && std::size(kOpaque) == 6);
    for (size_t i = 0; i < 6 && chosen == D3DFMT_UNKNOWN; ++i)
      if (accepted(list[i])) chosen = list[i];
  }
  d3d->Release();
  if (chosen == D3DFMT_UNKNOWN) return D3DERR_NOTAVAILABLE;

  // The caller's values change only on success, after every check has passed.
  if (pWidth) *pWidth = w;
  if (pHeight) *pHeight = h;
  if (pNumMipLevels) *pNumMipLevels = levels;
  if (pFormat) *pFormat = chosen;
  return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileExA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*, IDirect3DTexture8** ppTexture) {
  using namespace d3dx;
  if (!pDevice || !pSrcFile || !ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  ForgetFileFault();
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(pSrcFile, &bytes)) return D3DERR_NOTFOUND;
  Image img;
  size_t faultAt = kNoFaultOffset;
  if (!DecodeImage(bytes.data(), bytes.size(), &img, &faultAt)) {
    RecordFileFault(faultAt);
    return D3DXERR_INVALIDDATA;
  }
  bytes.clear();

  // Filled before the texture is made, so the caller has the image's data even when a later step
  // fails.
  if (pSrcInfo) {
    pSrcInfo->Width = UINT(img.width);
    pSrcInfo->Height = UINT(img.height);
    pSrcInfo->Depth = 1;
    pSrcInfo->MipLevels = 1;
    pSrcInfo->Format = NaturalFormat(img);
    pSrcInfo->ImageFileFormat = D3DXIMAGE_FILEFORMAT(img.format);
  }
  // A key of 0 means no key. All 32 bits must match, alpha included, and this must come before
  // scaling, because averaging would blend the key colour into its neighbours.
  if (ColorKey)
    for (uint32_t& c : img.pixels)
      if (c == ColorKey) c = 0;

  UINT w = Width && Width != D3DX_DEFAULT ? Width : UINT(img.width);
  UINT h = Height && Height != D3DX_DEFAULT ? Height : UINT(img.height);
  D3DFORMAT format = Format;
  if (format == D3DFMT_UNKNOWN || format == D3DFORMAT(D3DX_DEFAULT))
    format = ColorKey ? D3DFMT_A8R8G8B8 : NaturalFormat(img);
  UINT levels = MipLevels;
  // Adjusts all four values in place: a 100 x 60 image asks for 128 x 64 if the device allows it,
  // and a level count of 0 becomes the full chain.
  HRESULT hr = D3DXCheckTextureRequirements(pDevice, &w, &h, &levels, Usage, &format, Pool);
  if (FAILED(hr)) return hr;

  IDirect3DTexture8* texture = nullptr;
  if (FAILED(hr = pDevice->CreateTexture(w, h, levels, Usage, format, Pool, &texture))) return hr;
  if (Filter == D3DX_DEFAULT) Filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
  if (MipFilter == D3DX_DEFAULT) MipFilter = D3DX_FILTER_BOX;

  Pixels level{UINT(img.width), UINT(img.height), std::move(img.pixels)};
  level = Resample(level, w, h, Filter);
  for (UINT i = 0; i < levels; ++i) {
    if (i > 0) {
      // Mip levels use point or box and nothing else. Passing D3DX_FILTER_NONE on would crop each
      // level to a corner instead of shrinking it.
      DWORD mip = (MipFilter & 0xFFFF) == D3DX_FILTER_POINT ? DWORD(D3DX_FILTER_POINT) : DWORD(D3DX_FILTER_BOX);
      // Each level is made from the one before, and a side stops at 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
      level = Resample(level, std::max(1u, level.width / 2), std::max(1u, level.height / 2), mip);
    }
    // On failure the half-filled texture is released, and *ppTexture is still null from the start.
    if (FAILED(hr = WriteLevel(texture, i, level, format))) {
      texture->Release();
      return hr;
    }
  }
  *ppTexture = texture;
  return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, IDirect3DTexture8** ppTexture) {
  return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}
