// The image texture reader: JPEG through the JPEG library, TGA decoded here.
#include "scene/imagetex.h"

#include <cstring>
#include <vector>

#include <d3dx8.h>
#include <ijl.h>

#include "utils.h"

namespace {

// Largest picture side the JPEG path accepts before it allocates its pixel buffer.
constexpr DWORD kMaxJpegSide = 16384;

// Holds only for the two formats this code requests, A8R8G8B8 with 4 bytes and R5G6B5 with 2.
UINT BytesPerTexel(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 ? 4 : 2; }

// The texture steps shared by both formats: size check, creation, lock and the scale
// factors. The size check must give the requested format and room for the whole image:
// the texels are written in the requested layout, and a smaller texture would cut the
// picture. On success the texture is locked at level 0.
bool CreateLockedTexture(IDirect3DDevice8* device, int imageWidth, int imageHeight, D3DFORMAT requested,
                         ImageTextureInfo& info, D3DLOCKED_RECT& locked) {
  if (!device || imageWidth <= 0 || imageHeight <= 0) return false;
  UINT width = static_cast<UINT>(imageWidth), height = static_cast<UINT>(imageHeight), levels = 1;
  D3DFORMAT format = requested;
  info.nWidth = imageWidth;
  info.nHeight = imageHeight;
  info.nLevels = 1;
  info.Format = requested;
  // May change the size and format to what the device supports. A device limited to powers of two
  // turns 100 by 60 into 128 by 64.
  if (FAILED(D3DXCheckTextureRequirements(device, &width, &height, &levels, 0, &format, D3DPOOL_MANAGED)))
    return false;
  info.nWidth = static_cast<int>(width);
  info.nHeight = static_cast<int>(height);
  info.nLevels = levels;
  info.Format = format;
  if (format != requested || width < static_cast<UINT>(imageWidth) || height < static_cast<UINT>(imageHeight))
    return false;
  if (FAILED(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &info.pTexture)))
    return false;
  // A failed lock leaves the texture in info.pTexture. LoadImageTextureFile releases it through
  // DropTexture, so it is not released here.
  if (FAILED(info.pTexture->LockRect(0, &locked, nullptr, D3DLOCK_NOSYSLOCK))) return false;
  // The part of the texture the picture covers: 100 texels of 128 give 0.78125. Texture
  // coordinates have to be scaled by this to leave out the unused border.
  info.fScaleU = static_cast<float>(imageWidth) / static_cast<float>(width);
  info.fScaleV = static_cast<float>(imageHeight) / static_cast<float>(height);
  return true;
}

void DropTexture(ImageTextureInfo& info) {
  if (info.pTexture) {
    info.pTexture->Release();
    // The null pointer makes a second call harmless.
    info.pTexture = nullptr;
  }
}

// Returns 0 on success and 1 on failure. The file is read twice: first for its parameters, which
// size the buffer, then for the picture. After ijlInit succeeds, each return goes through ijlFree.
int LoadJpeg(IDirect3DDevice8* device, const char* file, ImageTextureInfo& info) {
  JPEG_CORE_PROPERTIES props;
  if (ijlInit(&props) != IJL_OK) return 1;
  props.JPGFile = file;
  if (ijlRead(&props, IJL_JFILE_READPARAMS) != IJL_OK) {
    ijlFree(&props);
    return 1;
  }
  const DWORD w = props.JPGWidth, h = props.JPGHeight;
  // Checked before allocating, since the sizes come from the file. At the limit the buffer is
  // 16384 * 16384 * 3 = 805306368 bytes, which still fits a 32-bit size.
  if (w == 0 || h == 0 || w > kMaxJpegSide || h > kMaxJpegSide) {
    ijlFree(&props);
    return 1;
  }
  std::vector<BYTE> pixels(static_cast<size_t>(w) * h * 3);
  props.DIBWidth = w;
  props.DIBHeight = static_cast<int>(h);
  props.DIBChannels = 3;
  props.DIBColor = IJL_BGR;
  // No padding, so a row is exactly w * 3 bytes, the stride the copy loop below assumes.
  props.DIBPadBytes = 0;
  props.DIBBytes = pixels.data();
  if (props.JPGChannels == 1) {
    props.JPGColor = IJL_G;
  } else if (props.JPGChannels == 3) {
    props.JPGColor = IJL_YCBCR;
  } else {
    // With other channel counts the library is told to leave the colours unconverted.
    props.DIBColor = IJL_OTHER;
    props.JPGColor = IJL_OTHER;
  }
  if (ijlRead(&props, IJL_JFILE_READWHOLEIMAGE) != IJL_OK) {
    ijlFree(&props);
    return 1;
  }
  D3DLOCKED_RECT locked;
  if (!CreateLockedTexture(device, static_cast<int>(w), static_cast<int>(h), D3DFMT_R5G6B5, info, locked)) {
    ijlFree(&props);
    return 1;
  }
  for (DWORD row = 0; row < h; ++row) {
    const BYTE* src = pixels.data() + static_cast<size_t>(row) * w * 3;
    // Rows are stepped by the texture's Pitch, which can be larger than w * 2. The source is in
    // blue, green, red order, hence src[2] first for red.
    WORD* dst = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch);
    for (DWORD col = 0; col < w; ++col, src += 3) dst[col] = PackR5G6B5(src[2], src[1], src[0]);
  }
  info.pTexture->UnlockRect(0);
  // Set on each success, even when the picture fills the texture and both scale factors are 1.
  info.bTexPadded = 1;
  ijlFree(&props);
  return 0;
}

// Writes decoded pixels into the locked texture, never past a row's texels nor below its
// last row.
class TexelWriter {
 public:
  // The row limit comes from the texture's width, not the picture's: 128 texels of R5G6B5 give 256
  // bytes.
  TexelWriter(BYTE* texels, int pitch, int texWidth, int texHeight, D3DFORMAT format)
      : texels_(texels), pitch_(pitch), height_(texHeight),
        rowBytes_(static_cast<int>(BytesPerTexel(format)) * texWidth) {}

  void Put16(int row, int col, WORD value) { Put(row, col, &value, 2); }
  void Put32(int row, int col, DWORD value) { Put(row, col, &value, 4); }

 private:
  void Put(int row, int col, const void* value, int bytes) {
    if (row < 0 || row >= height_ || col < 0) return;
    const long offset = static_cast<long>(col) * bytes;
    // Checks the end of the texel, not just its start. In a 256-byte row, 16-bit column 127 ends
    // at 256 and is written, while column 128 is dropped.
    if (offset + bytes > rowBytes_ || offset + bytes > pitch_) return;
    std::memcpy(texels_ + static_cast<long>(row) * pitch_ + offset, value, bytes);
  }
  BYTE* texels_;
  int pitch_, height_, rowBytes_;
};

// How one pixel of the file becomes a texel.
enum class PixelKind { Pack24To565, Copy16, Copy32, Bgra32 };

// Bytes taken from the file for one pixel, which can differ from the texel size: Pack24To565 reads
// 3 and writes 2.
int PixelBytes(PixelKind kind) {
  switch (kind) {
    case PixelKind::Pack24To565: return 3;
    case PixelKind::Copy16: return 2;
    default: return 4;
  }
}

// Reads PixelBytes(kind) bytes at p without checking, so the decoders make sure that many remain
// before calling it.
void PutPixel(TexelWriter& out, int row, int col, const BYTE* p, PixelKind kind) {
  switch (kind) {
    case PixelKind::Pack24To565: out.Put16(row, col, PackR5G6B5(p[2], p[1], p[0])); break;
    case PixelKind::Copy16: out.Put16(row, col, static_cast<WORD>(p[0] | (p[1] << 8))); break;
    case PixelKind::Copy32:
    case PixelKind::Bgra32:
      // The file's blue, green, red, alpha order gives the A8R8G8B8 value directly: bytes 10 20 30
      // FF in hex become 0xFF302010.
      out.Put32(row, col, static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                              (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24));
      break;
  }
}

// Uncompressed rows; a file that ends early leaves the rest of the picture unwritten.
// False when it did.
bool DecodeRaw(const BYTE* p, const BYTE* end, const TgaHeader& h, bool topDown, PixelKind kind, TexelWriter& out) {
  const int bytes = PixelBytes(kind);
  for (int stored = 0; stored < h.height; ++stored) {
    // Rows stored bottom first are turned over: with a height of 4, stored row 0 goes to texture
    // row 3.
    const int row = topDown ? stored : h.height - 1 - stored;
    for (int col = 0; col < h.width; ++col, p += bytes) {
      // Tested for each pixel, so a pixel cut in half at the end of the file is not read.
      if (end - p < bytes) return false;
      PutPixel(out, row, col, p, kind);
    }
  }
  return true;
}

// Run-length rows: every row starts a new packet; a packet that runs past the row's end
// has its extra pixels dropped rather than written past the row. False when the file
// ended before the picture.
bool DecodeRle(const BYTE* p, const BYTE* end, const TgaHeader& h, bool topDown, PixelKind kind, TexelWriter& out) {
  const int bytes = PixelBytes(kind);
  for (int stored = 0; stored < h.height; ++stored) {
    const int row = topDown ? stored : h.height - 1 - stored;
    int x = 0;
    while (x < h.width) {
      if (p >= end) return false;
      const BYTE c = *p++;
      // The low seven bits hold the count less one, and the top bit marks a run. 0x83 repeats one
      // pixel 4 times; 0x03 is followed by 4 separate pixels.
      const int n = (c & 0x7F) + 1;
      if (c & 0x80) {
        if (end - p < bytes) return false;
        for (int i = 0; i < n && x + i < h.width; ++i) PutPixel(out, row, x + i, p, kind);
        p += bytes;
      } else {
        // Pixels past the row's end are still read over, so that p stands at the next packet's
        // count byte afterwards.
        for (int i = 0; i < n; ++i, p += bytes) {
          if (end - p < bytes) return false;
          if (x + i < h.width) PutPixel(out, row, x + i, p, kind);
        }
      }
      x += n;
    }
  }
  return true;
}

int LoadTga(IDirect3DDevice8* device, const char* file, ImageTextureInfo& info) {
  HANDLE handle = CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  const DWORD size = GetFileSize(handle, nullptr);
  HGLOBAL memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (!memory) {
    CloseHandle(handle);
    return 1;
  }
  // For use only while the file is open, since it closes the handle as well as freeing the memory.
  // After the CloseHandle below, release takes its place so the handle is not closed twice.
  auto fail = [&](const char* message) {
    if (message) TraceMessage(message);
    GlobalUnlock(memory);
    GlobalFree(memory);
    CloseHandle(handle);
    return 1;
  };
  if (GlobalSize(memory) < size) return fail("LOAD_TGA_INTO_BUFFER : Allocated memory not large enough.");
  BYTE* data = static_cast<BYTE*>(GlobalLock(memory));
  if (!data) return fail(nullptr);
  DWORD read = 0;
  if (!ReadFile(handle, data, size, &read, nullptr)) TraceMessage("LOAD_TGA_INTO_BUFFER : File read error.");
  if (read < size) return fail("LOAD_TGA_INTO_BUFFER : Not enough bytes read.");
  CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  auto release = [&]() {
    GlobalUnlock(memory);
    GlobalFree(memory);
  };

  TgaHeader header;
  if (!ReadTgaHeader(data, size, header)) {
    release();
    return 1;
  }
  // Must stay the same test as in DecodeTga, which works out the texel size from the depth again.
  // If they differed, texels would be written with the wrong width for this texture.
  const D3DFORMAT format = header.depth > 24 ? D3DFMT_A8R8G8B8 : D3DFMT_R5G6B5;
  D3DLOCKED_RECT locked;
  if (!CreateLockedTexture(device, header.width, header.height, format, info, locked)) {
    release();
    return 1;
  }
  bool cutShort = false;
  const int result =
      DecodeTga(data, size, static_cast<BYTE*>(locked.pBits), locked.Pitch, info.nWidth, info.nHeight, &cutShort);
  info.pTexture->UnlockRect(0);
  release();
  // The picture's start is kept, and the file named.
  if (cutShort) ReportDamagedFile(file, size);
  if (result != 0) return 1;
  info.bTexPadded = 1;
  return 0;
}

}  // namespace

// Needs the 18 bytes of the fixed header. Two-byte fields are put together low byte first, so 0x00
// 0x01 reads as 256, and no structure layout is relied on.
bool ReadTgaHeader(const BYTE* d, size_t size, TgaHeader& h) {
  if (!d || size < 18) return false;
  auto word = [d](int at) { return static_cast<WORD>(d[at] | (d[at + 1] << 8)); };
  h.idLength = d[0];
  h.colourMapType = d[1];
  h.imageType = d[2];
  h.colourMapFirst = word(3);
  h.colourMapLength = word(5);
  h.colourMapEntryBits = d[7];
  h.xOrigin = word(8);
  h.yOrigin = word(10);
  h.width = word(12);
  h.height = word(14);
  h.depth = d[16];
  h.descriptor = d[17];
  return true;
}

// Returns 1 for a header that is too short or for image type 9. A type without a case returns 0
// and leaves the texels as they were. On a return of 1 cutShort is not written, so the caller has
// to initialise it.
int DecodeTga(const BYTE* data, size_t size, BYTE* texels, int pitch, int texWidth, int texHeight, bool* cutShort) {
  TgaHeader h;
  if (!ReadTgaHeader(data, size, h)) return 1;
  size_t start = 18 + h.idLength;
  // The colour map is skipped, not used. With no id field and 256 entries of 24 bits, the pixels
  // start at 18 + 256 * 3 = 786.
  if (h.colourMapType != 0) start += static_cast<size_t>(h.colourMapLength) * ((h.colourMapEntryBits + 7) / 8);
  const BYTE* end = data + size;
  // An offset beyond the data becomes end, so the decoders find nothing left and report the
  // picture as cut short.
  const BYTE* p = start < size ? data + start : end;
  const bool topDown = (h.descriptor & 0x20) != 0;
  const D3DFORMAT format = h.depth > 24 ? D3DFMT_A8R8G8B8 : D3DFMT_R5G6B5;
  TexelWriter out(texels, pitch, texWidth, texHeight, format);
  const PixelKind byDepth = h.depth == 24 ? PixelKind::Pack24To565 : h.depth > 24 ? PixelKind::Copy32 : PixelKind::Copy16;
  bool whole = true;
  switch (h.imageType) {
    case 2: whole = DecodeRaw(p, end, h, topDown, byDepth, out); break;
    case 10:
      whole = DecodeRle(p, end, h, topDown, byDepth == PixelKind::Copy32 ? PixelKind::Bgra32 : byDepth, out);
      break;
    case 9: return 1;
    case 11:
      if (h.depth >= 24) whole = DecodeRle(p, end, h, topDown, PixelKind::Pack24To565, out);
      break;
    case 123: whole = DecodeRle(p, end, h, topDown, PixelKind::Bgra32, out); break;
    default: break;
  }
  if (cutShort) *cutShort = !whole;
  return 0;
}

int LoadImageTextureFile(IDirect3DDevice8* device, const char* file, ImageTextureInfo& info) {
  // Both fields are reset before anything can fail, so DropTexture never meets an old pointer. A
  // texture the caller still has in info is not released here.
  info.bTexPadded = 0;
  info.pTexture = nullptr;
  if (!file) return 1;
  // The choice rests on the name, not the contents: without a lower-case ".jpg" somewhere in it,
  // the file is read as TGA.
  const int result = std::strstr(file, ".jpg") ? LoadJpeg(device, file, info) : LoadTga(device, file, info);
  if (result != 0) DropTexture(info);
  return result;
}
