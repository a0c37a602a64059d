// Image files for tests, built byte by byte from a picture of A8R8G8B8 pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <png.h>

namespace imagefiles {

// Turns a small picture in memory into the bytes of a TGA, BMP or PNG file, so that a decoder can
// be checked against known pixels. The picture holds its pixels top row first; the TGA and BMP
// writers reorder rows while writing, unless asked for top-down, and the PNG writer passes them
// straight to libpng. Options choose the layout and say nothing about the picture, so the caller
// must pick a layout that can hold its colours. Sample supplies the usual picture, and Through5
// gives the colour left after a trip through 5-bit channels.
struct Picture {
  int width, height;
  std::vector<uint32_t> argb;  // top row first
  uint32_t At(int x, int y) const { return argb[size_t(y) * width + x]; }
};

// Low byte first, the order both TGA and BMP headers use; bits above 16 are dropped. Put32 sends
// the low half first, so 0x12345678 becomes 78 56 34 12.
inline void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xffff); Put16(v, x >> 16); }

// Channels of 8 bits reduced to 5 and widened back as the readers do.
inline uint32_t Through5(uint32_t c) {
  // The top bits are copied into the low ones so that full white stays full: 0xFF gives 31 and
  // then 0xFF again, while 0x80 gives 16 and then 0x84.
  auto ch = [](uint32_t v) { v >>= 3; return (v << 3) | (v >> 2); };
  return (c & 0xff000000u) | (ch((c >> 16) & 0xff) << 16) | (ch((c >> 8) & 0xff) << 8) | ch(c & 0xff);
}

// Mapped wins over grey, and either one makes the stored pixel 8 bits whatever depth says. The
// extra map applies when mapped is off, since a mapped file has a real one.
struct TgaOptions {
  int depth = 24;         // 16, 24 or 32 (8 with a map or grey)
  bool rle = false;
  bool topDown = false;
  bool mapped = false;    // indices into a 24-bit map of the picture's colours
  bool grey = false;      // the red channel as grey
  bool skippedMap = false;  // a true-colour file that carries a map anyway
  // Stored in one header byte, so at most 255.
  int idLength = 0;
};

inline std::vector<uint8_t> Tga(const Picture& pic, const TgaOptions& o) {
  std::vector<uint32_t> map;
  std::vector<uint8_t> f;
  auto pixelBytes = [&](uint32_t c, std::vector<uint8_t>& out) {
    if (o.mapped) {
      // The search has no end test: it relies on the map having been filled from this same picture
      // before a pixel is written. The index is one byte, so the picture may have at most 256
      // colours.
      size_t i = 0;
      while (map[i] != c) ++i;
      out.push_back(uint8_t(i));
    } else if (o.grey) {
      out.push_back(uint8_t(c >> 16));
    } else if (o.depth == 16) {
      // Bit 15 is the top bit of alpha, then 5 bits each of red, green and blue: 0x8000FF00
      // becomes 0x83E0, stored as E0 83.
      uint32_t v = ((c >> 31) << 15) | (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
      Put16(out, v);
    } else {
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
      out.push_back(uint8_t(c >> 16));
      if (o.depth == 32) out.push_back(uint8_t(c >> 24));
    }
  };
  if (o.mapped)
    for (uint32_t c : pic.argb) {
      bool seen = false;
      for (uint32_t m : map) seen |= m == c;
      if (!seen) map.push_back(c);
    }
  // Run-length types are the plain ones plus 8, so a mapped file is 1 or 9, true colour 2 or 10,
  // grey 3 or 11.
  int type = o.mapped ? 1 : o.grey ? 3 : 2;
  if (o.rle) type += 8;
  size_t mapLength = o.mapped ? map.size() : (o.skippedMap ? 3 : 0);
  f.push_back(uint8_t(o.idLength));
  f.push_back(mapLength ? 1 : 0);
  f.push_back(uint8_t(type));
  Put16(f, 0);
  Put16(f, uint32_t(mapLength));
  // The entry size is zero when there is no map, in step with the map flag and length above.
  f.push_back(mapLength ? 24 : 0);
  Put16(f, 0);
  Put16(f, 0);
  Put16(f, uint32_t(pic.width));
  Put16(f, uint32_t(pic.height));
  f.push_back(uint8_t(o.mapped || o.grey ? 8 : o.depth));
  // Bit 5 marks the top row as first; the low bits count the alpha bits of a pixel, 8 at depth 32
  // and 1 at depth 16.
  f.push_back(uint8_t((o.topDown ? 0x20 : 0) | (o.depth == 32 ? 8 : o.depth == 16 ? 1 : 0)));
  for (int i = 0; i < o.idLength; ++i) f.push_back(uint8_t(0x55 + i));
  for (size_t i = 0; i < mapLength; ++i) {
    // The filler entries are there to be stepped over; a reader that took them for pixels would
    // give a wrong picture.
    uint32_t c = o.mapped ? map[i] : 0x123456u;
    f.push_back(uint8_t(c));
    f.push_back(uint8_t(c >> 8));
    f.push_back(uint8_t(c >> 16));
  }
  // Pixels in stored order as one stream, so run-length packets cross rows.
  std::vector<uint32_t> stream;
  for (int r = 0; r < pic.height; ++r) {
    int y = o.topDown ? r : pic.height - 1 - r;
    for (int x = 0; x < pic.width; ++x) stream.push_back(pic.At(x, y));
  }
  if (!o.rle) {
    for (uint32_t c : stream) pixelBytes(c, f);
    return f;
  }
  size_t i = 0;
  while (i < stream.size()) {
    size_t run = 1;
    while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i]) ++run;
    if (run > 1) {
      f.push_back(uint8_t(0x80 | (run - 1)));
      pixelBytes(stream[i], f);
      i += run;
      continue;
    }
    size_t raw = 1;
    // A raw packet stops before a pixel that equals its successor, leaving that pair to start a
    // run. Sample stored top-down gives raw 3, run 4, raw 8: packet bytes 0x02, 0x83, 0x07.
    while (i + raw < stream.size() && raw < 128 &&
           (i + raw + 1 >= stream.size() || stream[i + raw] != stream[i + raw + 1]))
      ++raw;
    f.push_back(uint8_t(raw - 1));
    for (size_t k = 0; k < raw; ++k) pixelBytes(stream[i + k], f);
    i += raw;
  }
  return f;
}

struct BmpOptions {
  int bits = 24;  // 1, 4, 8 (palette of the picture's colours), 16 (5-5-5), 24, 32 (bit fields with alpha)
  bool topDown = false;
};

// The palette must fit the bit depth, at most 2, 16 or 256 colours, because an index is packed
// without a check.
inline std::vector<uint8_t> Bmp(const Picture& pic, const BmpOptions& o) {
  std::vector<uint32_t> palette;
  if (o.bits <= 8)
    for (uint32_t c : pic.argb) {
      bool seen = false;
      for (uint32_t m : palette) seen |= m == c;
      if (!seen) palette.push_back(c);
    }
  const bool fields = o.bits == 32;
  // The 108-byte header has room for the four channel masks; the 40-byte one has none.
  const uint32_t headerSize = fields ? 108 : 40;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 16 bytes.
  const size_t stride = (size_t(pic.width) * o.bits + 31) / 32 * 4;
  const uint32_t offBits = 14 + headerSize + uint32_t(palette.size()) * 4;
  std::vector<uint8_t> f = {'B', 'M'};
  Put32(f, uint32_t(offBits + stride * pic.height));
  Put32(f, 0);
  Put32(f, offBits);
  Put32(f, headerSize);
  Put32(f, uint32_t(pic.width));
  // A negative height is how a BMP says its top row comes first.
  Put32(f, uint32_t(o.topDown ? -pic.height : pic.height));
  Put16(f, 1);
  Put16(f, uint32_t(o.bits));
  // 3 means bit fields, 0 means uncompressed.
  Put32(f, fields ? 3 : 0);
  Put32(f, uint32_t(stride * pic.height));
  Put32(f, 2835);
  Put32(f, 2835);
  Put32(f, uint32_t(palette.size()));
  Put32(f, 0);
  if (fields) {
    Put32(f, 0x00FF0000);
    Put32(f, 0x0000FF00);
    Put32(f, 0x000000FF);
    Put32(f, 0xFF000000);
    while (f.size() < 14 + headerSize) f.push_back(0);
  }
  // The fourth byte of an entry is written as zero, so the alpha of a palette colour is lost.
  for (uint32_t c : palette) Put32(f, c & 0xffffff);
  for (int r = 0; r < pic.height; ++r) {
    int y = o.topDown ? r : pic.height - 1 - r;
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < pic.width; ++x) {
      uint32_t c = pic.At(x, y);
      if (o.bits <= 8) {
        uint32_t i = 0;
        while (palette[i] != c) ++i;
        size_t bit = size_t(x) * o.bits;
        // The leftmost pixel takes the highest bits. At 4 bits, pixel 0 is shifted by 4 and pixel
        // 1 by 0; at 1 bit, pixel 10 lands in byte 1 shifted by 5.
        row[bit / 8] |= uint8_t(i << (8 - o.bits - bit % 8));
      } else if (o.bits == 16) {
        uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        row[x * 2] = uint8_t(v);
        row[x * 2 + 1] = uint8_t(v >> 8);
      } else {
        for (int k = 0; k < o.bits / 8; ++k) row[x * (o.bits / 8) + k] = uint8_t(c >> (8 * k));
      }
    }
    f.insert(f.end(), row.begin(), row.end());
  }
  return f;
}

// PNG through libpng's writer: with alpha, colour without alpha, or the red channel as grey.
enum class PngKind { Rgba, Rgb, Grey };
inline std::vector<uint8_t> Png(const Picture& pic, PngKind kind) {
  png_image image;
  // libpng wants the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = pic.width;
  image.height = pic.height;
  image.format = kind == PngKind::Rgba ? PNG_FORMAT_BGRA : kind == PngKind::Rgb ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels;
  for (uint32_t c : pic.argb) {
    if (kind == PngKind::Grey) {
      pixels.push_back(uint8_t(c >> 16));
      continue;
    }
    pixels.push_back(uint8_t(c));
    pixels.push_back(uint8_t(c >> 8));
    pixels.push_back(uint8_t(c >> 16));
    if (kind == PngKind::Rgba) pixels.push_back(uint8_t(c >> 24));
  }
  png_alloc_size_t size = 0;
  // With no buffer given, this call reports the size needed; the second one writes. A row stride
  // of 0 means rows packed without gaps.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A 5 x 3 picture: every row and column differs, with a run of equal pixels that
// crosses from the first row into the second, and four alpha levels.
inline Picture Sample() {
  Picture p{5, 3, {}};
  // The third colour has zero alpha but full blue, so a reader that multiplies or drops colour
  // under zero alpha is noticed.
  const uint32_t colours[] = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF, 0x40102030};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) p.argb.push_back(colours[(x + 2 * y) % 5]);
  // Pixels 3 and 4 end the first row and 5 and 6 begin the second. Stored top-down they form one
  // run of four; stored bottom-up, two runs of two.
  p.argb[3] = p.argb[4] = p.argb[5] = p.argb[6] = 0xFF808080;
  return p;
}

}  // namespace imagefiles
