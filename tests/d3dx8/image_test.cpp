// The image readers on files of every layout they take, and on damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "image.h"
#include "image_files.h"
#include "jpeg_testing.h"

namespace {

using namespace imagefiles;

// Decodes generated files with d3dx::DecodeImage and compares the result with the picture they
// were made from. These small functions give the colour a layout can preserve, and AllLayouts
// pairs each file with the one that fits it. The same list then feeds both the test of whole files
// and the test of their truncations. Further tests cover long runs, one-bit rows, agreement with
// libjpeg, and single header or index bytes changed to bad values.
uint32_t Opaque(uint32_t c) { return c | 0xFF000000u; }
// One alpha bit survives, widened to 0 or 255: 0x40102030 loses its alpha and becomes 0x00102131.
uint32_t Five(uint32_t c) { return Through5((c & 0x80000000u) ? (c | 0xFF000000u) : (c & 0x00FFFFFFu)); }
// The 16-bit BMP has no alpha bit, so its pixels come back opaque.
uint32_t FiveOpaque(uint32_t c) { return Through5(Opaque(c)); }
uint32_t Grey(uint32_t c) { uint32_t r = (c >> 16) & 0xff; return 0xFF000000u | (r << 16) | (r << 8) | r; }
uint32_t Same(uint32_t c) { return c; }

struct FileCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // Maps a pixel of the source picture to the one the decoder must return.
  uint32_t (*expected)(uint32_t);
  // Alpha bits the decoder must report for the file, which is 0 where it fills in opaque alpha
  // itself.
  int alphaBits;
  d3dx::ImageFileFormat format;
};

std::vector<FileCase> AllLayouts() {
  const Picture pic = Sample();
  using F = d3dx::ImageFileFormat;
  // Options not named in a case keep their defaults, so an entry without depth has 24.
  auto tga = [&](TgaOptions o) { return Tga(pic, o); };
  return {
      {"tga 24 bottom-up", tga({.depth = 24}), Opaque, 0, F::Tga},
      {"tga 24 top-down", tga({.depth = 24, .topDown = true}), Opaque, 0, F::Tga},
      {"tga 32", tga({.depth = 32}), Same, 8, F::Tga},
      {"tga 16", tga({.depth = 16}), Five, 1, F::Tga},
      {"tga rle 24 top-down", tga({.depth = 24, .rle = true, .topDown = true}), Opaque, 0, F::Tga},
      {"tga rle 32", tga({.depth = 32, .rle = true}), Same, 8, F::Tga},
      {"tga rle 16 top-down", tga({.depth = 16, .rle = true, .topDown = true}), Five, 1, F::Tga},
      {"tga mapped", tga({.mapped = true}), Opaque, 0, F::Tga},
      {"tga rle mapped top-down", tga({.rle = true, .topDown = true, .mapped = true}), Opaque, 0, F::Tga},
      {"tga grey", tga({.grey = true}), Grey, 0, F::Tga},
      {"tga rle grey", tga({.rle = true, .grey = true}), Grey, 0, F::Tga},
      {"tga with id and skipped map", tga({.depth = 32, .skippedMap = true, .idLength = 7}), Same, 8, F::Tga},
      {"bmp 24 bottom-up", Bmp(pic, {.bits = 24}), Opaque, 0, F::Bmp},
      {"bmp 24 top-down", Bmp(pic, {.bits = 24, .topDown = true}), Opaque, 0, F::Bmp},
      {"bmp 32 fields", Bmp(pic, {.bits = 32}), Same, 8, F::Bmp},
      {"bmp 16", Bmp(pic, {.bits = 16}), FiveOpaque, 0, F::Bmp},
      {"bmp 8", Bmp(pic, {.bits = 8}), Opaque, 0, F::Bmp},
      {"bmp 4 top-down", Bmp(pic, {.bits = 4, .topDown = true}), Opaque, 0, F::Bmp},
      {"png rgba", Png(pic, PngKind::Rgba), Same, 8, F::Png},
      {"png rgb", Png(pic, PngKind::Rgb), Opaque, 0, F::Png},
      {"png grey", Png(pic, PngKind::Grey), Grey, 0, F::Png},
  };
}

TEST(ImageReaders, EveryLayoutGivesThePictureTopRowFirst) {
  const Picture pic = Sample();
  for (const FileCase& c : AllLayouts()) {
    SCOPED_TRACE(c.name);
    d3dx::Image img;
    // A failed decode has to end the test here, as the pixel loop below indexes into the result.
    ASSERT_TRUE(d3dx::DecodeImage(c.bytes.data(), c.bytes.size(), &img));
    EXPECT_EQ(c.format, img.format);
    // The sizes are asserted before the loop, since it indexes img.pixels with the width of the
    // source picture.
    ASSERT_EQ(pic.width, img.width);
    ASSERT_EQ(pic.height, img.height);
    EXPECT_EQ(c.alphaBits, img.alphaBits);
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x)
        EXPECT_EQ(c.expected(pic.At(x, y)), img.pixels[size_t(y) * pic.width + x]) << x << "," << y;
  }
}

TEST(ImageReaders, OneBitBmpAndLongRuns) {
  // Two colours over a width that is not a multiple of 8, and a 128-pixel run
  // packet covering a whole row.
  Picture two{13, 2, {}};
  // The second row starts at i = 13, where 13 % 3 is 1, so the two rows differ and swapped rows
  // would show.
  for (int i = 0; i < 26; ++i) two.argb.push_back(i % 3 ? 0xFFFFFFFF : 0xFF000000);
  // 13 pixels take two bytes, with three bits unused, and the row is padded to four.
  auto bmp = Bmp(two, {.bits = 1});
  d3dx::Image img;
  ASSERT_TRUE(d3dx::DecodeImage(bmp.data(), bmp.size(), &img));
  EXPECT_EQ(two.argb, img.pixels);

  // All 256 pixels are equal, but the writer caps a run at 128, so the file has two packets of one
  // count byte and three colour bytes.
  Picture wide{128, 2, std::vector<uint32_t>(256, 0xFF00FF00)};
  auto tga = Tga(wide, {.depth = 24, .rle = true});
  // The header takes 18 bytes and there is no id or map, so the first packet starts at 18.
  EXPECT_EQ(0xFF, tga[18]);  // one packet byte and one pixel per row
  EXPECT_EQ(18u + 2 * 4, tga.size());
  // The image still holds the one-bit picture, so this also checks that a decode replaces what was
  // there.
  ASSERT_TRUE(d3dx::DecodeImage(tga.data(), tga.size(), &img));
  EXPECT_EQ(wide.argb, img.pixels);
}

TEST(ImageReaders, JpegMatchesLibjpeg) {
  // Neither side is a multiple of 8, so the JPEG blocks at the right and bottom edges are partly
  // outside the picture.
  const int W = 19, H = 11;
  auto file = jpegtest::Encode(jpegtest::Gradient(W, H), W, H, 3);
  int rw, rh;
  auto rgb = jpegtest::DecodeRgb(file, &rw, &rh);
  d3dx::Image img;
  ASSERT_TRUE(d3dx::DecodeImage(file.data(), file.size(), &img));
  EXPECT_EQ(d3dx::ImageFileFormat::Jpg, img.format);
  ASSERT_EQ(W, img.width);
  for (int i = 0; i < W * H; ++i)
    ASSERT_EQ(0xFF000000u | (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2],
              img.pixels[i]);
}

// Every truncation of every file fails (or, for a PNG missing only its end chunk,
// succeeds) without reading past the bytes given: the sanitizers watch the reads,
// and each prefix is copied into a buffer of exactly its own length.
TEST(ImageReaders, TruncatedFilesFail) {
  std::vector<FileCase> cases = AllLayouts();
  // The colour function is a filler here: this test looks at success and at leftover pixels, not
  // at colours.
  cases.push_back({"jpeg", jpegtest::Encode(jpegtest::Gradient(8, 8), 8, 8, 3), Opaque, 0, d3dx::ImageFileFormat::Jpg});
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The end chunk of a PNG is 12 bytes: length, type and checksum of 4 each, with no data. Once
    // all before it is present, either result is accepted.
    size_t mustFailBelow = c.format == d3dx::ImageFileFormat::Png ? c.bytes.size() - 12 : c.bytes.size();
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      std::vector<uint8_t> prefix(c.bytes.begin(), c.bytes.begin() + n);
      d3dx::Image img;
      bool ok = d3dx::DecodeImage(prefix.data(), prefix.size(), &img);
      if (n < mustFailBelow) {
        EXPECT_FALSE(ok) << "prefix of " << n << " bytes";
        // A decode that fails part way must not leave a half-filled picture behind.
        EXPECT_TRUE(img.pixels.empty());
      }
    }
  }
}

TEST(ImageReaders, DamagedHeadersFail) {
  const Picture pic = Sample();
  auto tga = Tga(pic, {.depth = 24});
  auto bmp = Bmp(pic, {.bits = 8});
  auto mapped = Tga(pic, {.rle = true, .mapped = true});
  // Each case changes one byte of a good file; the offset counts from the start of that file.
  struct Case {
    const char* name;
    std::vector<uint8_t> base;
    // For TGA, 2 is the type, 12 the low byte of the width, 15 the high byte of the height and 16
    // the depth; 0xFF at 15 turns height 3 into 65283. For BMP, 13 is the high byte of the pixel
    // offset, 14 the header size, 28 the bit count and 30 the compression. The mapped file ends
    // with a colour index, and 8 bytes from the end of the BMP its last stored row begins. Both
    // have six colours, so 200 and 0xFF are out of range.
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"tga width 0", tga, 12, 0},
      {"tga type 4", tga, 2, 4},
      {"tga depth 7", tga, 16, 7},
      {"tga huge height", tga, 15, 0xFF},
      {"tga colour index past the map", mapped, mapped.size() - 1, 200},
      {"bmp palette index past the palette", bmp, bmp.size() - 8, 0xFF},
      {"bmp bits 3", bmp, 28, 3},
      {"bmp pixel offset past the end", bmp, 13, 0x7F},
      {"bmp header size 200", bmp, 14, 200},
      {"bmp run-length compression", bmp, 30, 1},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so that faults do not add up.
    std::vector<uint8_t> bytes = c.base;
    bytes[c.offset] = c.value;
    d3dx::Image img;
    EXPECT_FALSE(d3dx::DecodeImage(bytes.data(), bytes.size(), &img)) << c.name;
  }
}

}  // namespace
