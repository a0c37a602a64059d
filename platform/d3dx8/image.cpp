// Image readers: TGA and BMP of our own, PNG on libpng, JPEG on libjpeg.
#include "image.h"

#include <bit>
#include <cstring>

#include <png.h>

#include "jpeg_reader.h"

namespace d3dx {
namespace {

// Turns the bytes of an image file into top-row-first A8R8G8B8 words, with one reader for each
// format. DecodeImage picks the reader by signature and clears the result around it, so a failed
// read leaves an empty Image. The TGA and BMP readers parse headers, palettes and pixels here,
// proving that the sizes fit the data before they allocate, while PNG and JPEG go through their
// libraries and only have their rows or channel order adapted. The small helpers below do
// unaligned little-endian reads and pack channels.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// Copies the top three bits into the low ones so that the ends of the range map exactly: 31 gives
// 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// Takes 64-bit values so that a BMP height can be negated and tested before it is narrowed to int.
// With both sides capped at 8192, a picture has at most 67,108,864 pixels.
bool SizeAcceptable(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide; }

void Allocate(Image* out, int w, int h) {
  out->width = w;
  out->height = h;
  out->pixels.assign(size_t(w) * size_t(h), 0);
}

// ---- TGA -------------------------------------------------------------------

struct TgaHeader {
  uint8_t idLength, mapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t width, height;
  uint8_t depth, descriptor;
};

// One stored value of `bits` (15, 16, 24, 32, or 8 / 16 for grey) as A8R8G8B8.
uint32_t TgaColour(const uint8_t* p, int bits, bool grey, bool alpha16) {
  // Sixteen-bit grey is a level byte followed by an alpha byte, not a 16-bit level.
  if (grey) return bits == 16 ? Argb(p[1], p[0], p[0], p[0]) : Argb(0xFF, p[0], p[0], p[0]);
  switch (bits) {
    case 15:
    case 16: {
      uint32_t v = Le16(p);
      // The top bit counts as alpha only when the header declares attribute bits; otherwise a file
      // that leaves it at zero would come out fully transparent.
      uint32_t a = (alpha16 && bits == 16) ? ((v & 0x8000) ? 0xFF : 0) : 0xFF;
      return Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case 24: return Argb(0xFF, p[2], p[1], p[0]);
    default: return Argb(p[3], p[2], p[1], p[0]);
  }
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, Image* out, size_t* faultAt) {
  size_t unused = 0;
  if (!faultAt) faultAt = &unused;
  // The byte at which the file is found wrong: a field of the header, or the end of a
  // file that stops before its data does.
  auto bad = [faultAt](size_t at) {
    *faultAt = at;
    return false;
  };
  if (!data || size < 18) return bad(data ? size : 0);
  TgaHeader h{data[0], data[1], data[2], Le16(data + 3), Le16(data + 5), data[7],
              Le16(data + 12), Le16(data + 14), data[16], data[17]};
  // Type 10, for example, splits into 2 with run-length set. The test below also refuses 8, which
  // would leave type 0.
  const int type = h.imageType & ~8;  // 1 mapped, 2 true colour, 3 grey; +8 run-length
  const bool rle = (h.imageType & 8) != 0;
  if (h.imageType > 11 || type < 1 || type > 3) return bad(2);
  if (h.mapType > 1) return bad(1);
  if (!SizeAcceptable(h.width, h.height)) return bad(12);
  const bool mapped = type == 1, grey = type == 3;
  if (mapped && h.mapType != 1) return bad(1);
  if (mapped && h.depth != 8 && h.depth != 16) return bad(16);
  if (type == 2 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) return bad(16);
  if (grey && h.depth != 8 && h.depth != 16) return bad(16);
  const int attributeBits = h.descriptor & 0x0F;

  size_t pos = 18 + h.idLength;
  const size_t entryBytes = (size_t(h.mapEntryBits) + 7) / 8;
  // The map is measured even when the pixels do not use it, since a true-colour file may still
  // carry one that has to be skipped to reach the pixels.
  const size_t mapBytes = h.mapType ? size_t(h.mapLength) * entryBytes : 0;
  // Once this holds, size - pos cannot wrap below zero after the map is stepped over.
  if (pos + mapBytes > size) return bad(size);
  std::vector<uint32_t> map;
  if (mapped) {
    int eb = h.mapEntryBits;
    if (eb != 15 && eb != 16 && eb != 24 && eb != 32) return bad(7);
    map.resize(h.mapLength);
    for (size_t i = 0; i < h.mapLength; ++i) map[i] = TgaColour(data + pos + i * entryBytes, eb, false, attributeBits > 0);
    out->alphaBits = eb == 32 ? 8 : (eb == 16 && attributeBits > 0 ? 1 : 0);
    out->colourBits = eb <= 16 ? 16 : 32;
  } else if (grey) {
    out->alphaBits = h.depth == 16 ? 8 : 0;
    out->colourBits = 8;
  } else {
    out->alphaBits = h.depth == 32 ? 8 : (h.depth == 16 && attributeBits > 0 ? 1 : 0);
    out->colourBits = h.depth <= 16 ? 16 : 32;
  }
  pos += mapBytes;

  // Rounds up to whole bytes, so 15-bit pixels take 2 bytes just as 16-bit ones do.
  const size_t pixelBytes = (size_t(h.depth) + 7) / 8;
  const size_t total = size_t(h.width) * h.height;
  const size_t remaining = size - pos;
  // Each stored pixel takes its bytes; a run-length packet of two or more bytes
  // gives at most 128 pixels. Checked before the picture is allocated.
  if (!rle && remaining / pixelBytes < total) return bad(size);
  // The extra 128 covers what the division rounds away, so no complete file is refused. With
  // 24-bit pixels and 8 bytes left the bound is 8 * 128 / 4 + 128 = 384, so a 20 x 20 picture (400
  // pixels) fails here.
  if (rle && remaining * 128 / (1 + pixelBytes) + 128 < total) return bad(size);

  auto colourAt = [&](const uint8_t* p, uint32_t* c) {
    if (!mapped) {
      *c = TgaColour(p, h.depth, grey, attributeBits > 0);
      return true;
    }
    uint32_t index = h.depth == 8 ? p[0] : Le16(p);
    // Indices count from mapFirst, while the vector starts at zero. With mapFirst 16 and four
    // entries, index 17 reads map[1], and 15 or 20 is refused. Testing the lower bound first keeps
    // the subtraction from wrapping.
    if (index < h.mapFirst || index - h.mapFirst >= map.size()) return false;
    *c = map[index - h.mapFirst];
    return true;
  };

  Allocate(out, h.width, h.height);
  const bool topDown = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
  // n counts pixels in file order, which runs bottom row first unless descriptor bit 0x20 is set.
  // In a 4 x 2 bottom-up picture n = 1 is row 0, column 1 of the file and lands in pixels[5].
  auto store = [&](size_t n, uint32_t c) {
    size_t row = n / h.width, col = n % h.width;
    if (!topDown) row = h.height - 1 - row;
    if (rightToLeft) col = h.width - 1 - col;
    out->pixels[row * h.width + col] = c;
  };

  size_t n = 0;
  while (n < total) {
    size_t count = 1;
    bool repeat = false;
    if (rle) {
      if (pos >= size) return bad(size);
      uint8_t packet = data[pos++];
      // The low seven bits hold the count less one, so a packet gives 1 to 128 pixels and n
      // advances on every pass.
      count = (packet & 0x7F) + 1u;
      repeat = (packet & 0x80) != 0;
    }
    // A packet may run on into the next row; past the picture's last pixel it ends.
    if (count > total - n) count = total - n;
    uint32_t c = 0;
    for (size_t i = 0; i < count; ++i) {
      // A repeat packet reads its value once and stores it count times; a raw packet reads a fresh
      // value for each pixel.
      if (!repeat || i == 0) {
        if (size - pos < pixelBytes) return bad(size);
        if (!colourAt(data + pos, &c)) return bad(pos);
        pos += pixelBytes;
      }
      store(n++, c);
    }
  }
  out->format = ImageFileFormat::Tga;
  return true;
}

// ---- BMP -------------------------------------------------------------------

namespace {

// A channel by its bit mask, widened to eight bits.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  // For mask 0x7C00 the shift is 10 and max is 31. A zero mask returns early and leaves max at 0,
  // which Get must not divide by.
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  // A run of ones plus one shares no bit with itself: 31 & 32 is 0, while a mask of binary 101
  // gives 5 & 6 = 4 and is refused. A full 32-bit mask wraps to 0 and passes.
  bool Contiguous() const { return !mask || ((max + 1) & max) == 0; }
  uint32_t Get(uint32_t v, uint32_t absent) const {
    if (!mask) return absent;
    uint64_t c = (v & mask) >> shift;
    // Adding max / 2 rounds to nearest: a 5-bit 16 gives (4080 + 15) / 31 = 132. The 64-bit
    // product keeps wide masks from overflowing.
    return uint32_t((c * 255 + max / 2) / max);
  }
};

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Image* out) {
  if (!data || size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offBits = Le32(data + 10);
  const uint32_t headerSize = Le32(data + 14);
  int64_t w, hSigned;
  int bits;
  uint32_t compression = 0, colours = 0;
  size_t paletteEntry = 4;
  if (headerSize == 12) {
    w = Le16(data + 18);
    hSigned = Le16(data + 20);
    bits = Le16(data + 24);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= 124 && size >= 14 + size_t(headerSize)) {
    w = int32_t(Le32(data + 18));
    hSigned = int32_t(Le32(data + 22));
    bits = Le16(data + 28);
    compression = Le32(data + 30);
    colours = Le32(data + 46);
  } else {
    return false;
  }
  if (size < 14 + size_t(headerSize)) return false;
  // A negative height marks rows stored top first; its magnitude is the real height.
  const bool topDown = hSigned < 0;
  const int64_t hgt = topDown ? -hSigned : hSigned;
  if (!SizeAcceptable(w, hgt)) return false;

  // Channel masks: fixed for plain 16 and 32 bits, from the file for bit fields.
  uint32_t rm = 0, gm = 0, bm = 0, am = 0;
  size_t pos = 14 + headerSize;
  if (compression == 3 && (bits == 16 || bits == 32)) {
    // Offset 54 serves both layouts: with a 40-byte header the masks follow it and pos must step
    // over them, while longer headers contain them at that same place.
    const uint8_t* m = data + 14 + 40;
    if (headerSize == 40) {
      if (size - pos < 12) return false;
      pos += 12;
    } else if (headerSize < 52) {
      return false;
    }
    rm = Le32(m);
    gm = Le32(m + 4);
    bm = Le32(m + 8);
    // Alpha has a mask only in headers of 56 bytes or more. Without one, am stays 0 and each pixel
    // becomes opaque.
    if (headerSize >= 56) am = Le32(m + 12);
  } else if (compression != 0) {
    return false;  // run-length and embedded formats are not read
  } else if (bits == 16) {
    rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
  } else if (bits == 32) {
    rm = 0xFF0000, gm = 0xFF00, bm = 0xFF;
  }
  MaskChannel r(rm), g(gm), b(bm), a(am);
  if (!r.Contiguous() || !g.Contiguous() || !b.Contiguous() || !a.Contiguous()) return false;

  std::vector<uint32_t> palette;
  if (bits == 1 || bits == 4 || bits == 8) {
    // A colour count of zero means the full palette, 16 entries for 4 bits. A shorter palette is
    // allowed, so each pixel's index is checked against it later.
    size_t count = colours ? colours : (size_t(1) << bits);
    if (count > 256) return false;
    if ((size - pos) / paletteEntry < count) return false;
    palette.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = data + pos + i * paletteEntry;
      palette[i] = Argb(0xFF, p[2], p[1], p[0]);
    }
  } else if (bits != 16 && bits != 24 && bits != 32) {
    return false;
  }

  // Rows are padded to four bytes: 3 pixels of 24 bits take 72 bits, giving (72 + 31) / 32 * 4 =
  // 12 bytes.
  const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
  // Dividing instead of multiplying avoids overflow, and testing offBits first keeps the
  // subtraction from wrapping. It also bounds every row read in the loop.
  if (offBits > size || (size - offBits) / stride < size_t(hgt)) return false;
  Allocate(out, int(w), int(hgt));
  for (int64_t y = 0; y < hgt; ++y) {
    const uint8_t* row = data + offBits + size_t(y) * stride;
    uint32_t* dst = &out->pixels[size_t(topDown ? y : hgt - 1 - y) * size_t(w)];
    for (int64_t x = 0; x < w; ++x) {
      uint32_t c;
      if (bits <= 8) {
        size_t bit = size_t(x) * bits;
        // The leftmost pixel sits in the highest bits of its byte. With 4 bits, x = 0 shifts by 4
        // and x = 1 by 0.
        uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= palette.size()) return false;
        c = palette[index];
      } else if (bits == 24) {
        const uint8_t* p = row + x * 3;
        c = Argb(0xFF, p[2], p[1], p[0]);
      } else {
        uint32_t v = bits == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
        c = Argb(a.Get(v, 0xFF), r.Get(v, 0), g.Get(v, 0), b.Get(v, 0));
      }
      dst[x] = c;
    }
  }
  out->alphaBits = am ? 8 : 0;
  out->colourBits = bits == 16 ? 16 : 32;
  out->format = ImageFileFormat::Bmp;
  return true;
}

// ---- PNG -------------------------------------------------------------------

bool DecodePng(const uint8_t* data, size_t size, Image* out) {
  if (!data || size < 8) return false;
  png_image image;
  // libpng requires the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  if (!SizeAcceptable(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  // Both flags describe the file and must be read before format is overwritten with the requested
  // output layout.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = PNG_FORMAT_BGRA;  // in memory B, G, R, A: one little-endian A8R8G8B8 word
  Allocate(out, int(image.width), int(image.height));
  static_assert(std::endian::native == std::endian::little);
  if (!png_image_finish_read(&image, nullptr, out->pixels.data(), int(image.width) * 4, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->alphaBits = alpha ? 8 : 0;
  out->colourBits = colour ? 32 : 8;
  out->format = ImageFileFormat::Png;
  return true;
}

// ---- JPEG ------------------------------------------------------------------

bool DecodeJpg(const uint8_t* data, size_t size, Image* out, size_t* faultAt) {
  size_t unused = 0;
  if (!faultAt) faultAt = &unused;
  jpegread::Info info;
  if (!jpegread::ReadInfo(data, size, &info, faultAt)) return false;
  if (!SizeAcceptable(info.width, info.height)) return false;  // a picture too large: no fault offset
  Allocate(out, info.width, info.height);
  const int w = info.width;
  // The reader hands over each row as packed R, G, B bytes; the target row is found from the row
  // number, so the callback keeps no position of its own.
  if (!jpegread::Decode(data, size, jpegread::Output::Rgb, &info, [&](int row, const uint8_t* p) {
        uint32_t* dst = &out->pixels[size_t(row) * w];
        for (int x = 0; x < w; ++x, p += 3) dst[x] = Argb(0xFF, p[0], p[1], p[2]);
      }, faultAt))
    return false;
  out->alphaBits = 0;
  out->colourBits = info.space == jpegread::ColourSpace::Grey ? 8 : 32;
  out->format = ImageFileFormat::Jpg;
  return true;
}

// ---- Dispatch ----------------------------------------------------------------

ImageFileFormat DetectImageFormat(const uint8_t* data, size_t size) {
  if (!data) return ImageFileFormat::Unknown;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return ImageFileFormat::Jpg;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFileFormat::Png;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFileFormat::Bmp;
  // TGA has no signature, so it comes last. No TGA that DecodeTga accepts is caught by the earlier
  // tests: their second bytes (0xD8, 'P', 'M') would be a map type above 1.
  return ImageFileFormat::Tga;
}

bool DecodeImage(const uint8_t* data, size_t size, Image* out, size_t* faultAt) {
  *out = Image();
  bool ok = false;
  switch (DetectImageFormat(data, size)) {
    case ImageFileFormat::Jpg: ok = DecodeJpg(data, size, out, faultAt); break;
    case ImageFileFormat::Png: ok = DecodePng(data, size, out); break;
    case ImageFileFormat::Bmp: ok = DecodeBmp(data, size, out); break;
    case ImageFileFormat::Tga: ok = DecodeTga(data, size, out, faultAt); break;
    case ImageFileFormat::Unknown: break;
  }
  // Readers may have set bit depths or filled some pixels before failing, so the partial result is
  // dropped here; calling a reader directly does not give this guarantee.
  if (!ok) *out = Image();
  return ok;
}

}  // namespace d3dx
