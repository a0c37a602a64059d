// The JPEG library stand-in against libjpeg's own decode.
#include <gtest/gtest.h>

#include <filesystem>

#include "ijl.h"
#include "jpeg_testing.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty-handed start in a temporary folder that is removed afterwards. The
// process id in its name keeps test processes running at the same time out of each other's files.
struct IjlTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ijl_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir / name).string();
    jpegtest::WriteFile(path, bytes);
    return path;
  }

  // Reads parameters and then the whole image the way the game does, into a
  // buffer with guard bytes after it.
  IJLERR ReadAsGame(const std::string& path, int heightSign, std::vector<uint8_t>* bgr, DWORD* w, DWORD* h) {
    JPEG_CORE_PROPERTIES p;
    EXPECT_EQ(IJL_OK, ijlInit(&p));
    p.JPGFile = path.c_str();
    // The parameters must be read first because the buffer is sized from them. On failure the
    // caller's buffer and sizes stay as they were.
    if (IJLERR e = ijlRead(&p, IJL_JFILE_READPARAMS); e != IJL_OK) {
      ijlFree(&p);
      return e;
    }
    *w = p.JPGWidth;
    *h = p.JPGHeight;
    // The last 16 bytes are the guard. A 37 x 21 picture takes 37 * 21 * 3 = 2331 bytes, so the
    // buffer holds 2347.
    bgr->assign(size_t(*w) * *h * 3 + 16, 0xAB);
    p.DIBWidth = *w;
    // The sign picks the row order: positive puts the top row first, negative the bottom row.
    p.DIBHeight = heightSign * int(*h);
    p.DIBChannels = 3;
    p.DIBColor = IJL_BGR;
    p.DIBPadBytes = 0;
    p.DIBBytes = bgr->data();
    p.JPGColor = p.JPGChannels == 1 ? IJL_G : IJL_YCBCR;
    IJLERR e = ijlRead(&p, IJL_JFILE_READWHOLEIMAGE);
    ijlFree(&p);
    // Checked before the result is returned, so a decode that fails partway is also held to the
    // buffer's bounds.
    for (size_t i = bgr->size() - 16; i < bgr->size(); ++i) EXPECT_EQ(0xAB, (*bgr)[i]) << "written past the buffer";
    // Drops the guard, leaving callers with pixel bytes alone.
    bgr->resize(bgr->size() - 16);
    return e;
  }
};

TEST_F(IjlTest, RowsAndColoursMatchLibjpeg) {
  // A row is 37 * 3 = 111 bytes, not a multiple of four, so rows aligned to four bytes would show
  // up as mismatched pixels.
  const int W = 37, H = 21;
  auto file = jpegtest::Encode(jpegtest::Gradient(W, H), W, H, 3);
  std::string path = Write("picture.jpg", file);
  int rw, rh;
  auto reference = jpegtest::DecodeRgb(file, &rw, &rh);

  struct Case {
    int heightSign;
    bool bottomUp;
  } cases[] = {{1, false}, {-1, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bgr;
    DWORD w = 0, h = 0;
    ASSERT_EQ(IJL_OK, ReadAsGame(path, c.heightSign, &bgr, &w, &h));
    ASSERT_EQ(DWORD(W), w);
    ASSERT_EQ(DWORD(H), h);
    for (int y = 0; y < H; ++y) {
      // For the bottom-up case, output row 0 is compared with reference row 20 and output row 20
      // with reference row 0.
      int src = c.bottomUp ? H - 1 - y : y;
      for (int x = 0; x < W; ++x) {
        // The library writes blue first and the reference holds red first, hence the crossed
        // indexes 0 and 2 below.
        const uint8_t* got = &bgr[(size_t(y) * W + x) * 3];
        const uint8_t* want = &reference[(size_t(src) * W + x) * 3];
        ASSERT_EQ(want[2], got[0]) << "blue at " << x << "," << y;
        ASSERT_EQ(want[1], got[1]) << "green at " << x << "," << y;
        ASSERT_EQ(want[0], got[2]) << "red at " << x << "," << y;
      }
    }
  }
}

TEST_F(IjlTest, ParametersOfGreyAndColourFiles) {
  const int W = 16, H = 8;
  std::vector<uint8_t> grey(W * H);
  // The 128 pixels get the values 0 to 254 in steps of two, which fit a byte without wrapping.
  for (int i = 0; i < W * H; ++i) grey[i] = uint8_t(i * 2);
  struct Case {
    std::vector<uint8_t> file;
    DWORD channels;
    IJL_COLOR colour;
  } cases[] = {
      {jpegtest::Encode(grey, W, H, 1), 1, IJL_G},
      {jpegtest::Encode(jpegtest::Gradient(W, H), W, H, 3), 3, IJL_YCBCR},
  };
  for (const Case& c : cases) {
    std::string path = Write("params.jpg", c.file);
    JPEG_CORE_PROPERTIES p;
    ASSERT_EQ(IJL_OK, ijlInit(&p));
    p.JPGFile = path.c_str();
    ASSERT_EQ(IJL_OK, ijlRead(&p, IJL_JFILE_READPARAMS));
    EXPECT_EQ(DWORD(W), p.JPGWidth);
    EXPECT_EQ(DWORD(H), p.JPGHeight);
    EXPECT_EQ(c.channels, p.JPGChannels);
    EXPECT_EQ(c.colour, p.JPGColor);
    EXPECT_EQ(IJL_OK, ijlFree(&p));
  }
  // A grey picture read into BGR repeats its value in all three bytes.
  std::vector<uint8_t> bgr;
  DWORD w, h;
  ASSERT_EQ(IJL_OK, ReadAsGame(Write("grey.jpg", cases[0].file), 1, &bgr, &w, &h));
  for (size_t i = 0; i < bgr.size(); i += 3) {
    ASSERT_EQ(bgr[i], bgr[i + 1]);
    ASSERT_EQ(bgr[i], bgr[i + 2]);
  }
}

TEST_F(IjlTest, PadBytesAreSkipped) {
  // Each output row takes 5 * 3 + 3 = 18 bytes, so the buffer is 72 bytes long.
  const int W = 5, H = 4, pad = 3;
  auto file = jpegtest::Encode(jpegtest::Gradient(W, H), W, H, 3);
  std::string path = Write("pad.jpg", file);
  JPEG_CORE_PROPERTIES p;
  ijlInit(&p);
  p.JPGFile = path.c_str();
  // The 0xCD fill lets the check below tell untouched padding from written bytes.
  std::vector<uint8_t> buf((W * 3 + pad) * H, 0xCD);
  // The whole image is read with no parameter read before it, and the channel count and colour
  // order are left as ijlInit set them.
  p.DIBWidth = W;
  p.DIBHeight = H;
  p.DIBPadBytes = pad;
  p.DIBBytes = buf.data();
  ASSERT_EQ(IJL_OK, ijlRead(&p, IJL_JFILE_READWHOLEIMAGE));
  for (int y = 0; y < H; ++y)
    for (int i = 0; i < pad; ++i) EXPECT_EQ(0xCD, buf[(W * 3 + pad) * y + W * 3 + i]);
  int rw, rh;
  auto reference = jpegtest::DecodeRgb(file, &rw, &rh);
  // Compares buf[18] with reference[17]; had the padding been ignored, row 1 would start at
  // buf[15].
  EXPECT_EQ(reference[(1 * W + 0) * 3 + 2], buf[W * 3 + pad]);  // row 1's first blue byte
}

TEST_F(IjlTest, FailuresAreCodesAndNeverOverrun) {
  const int W = 24, H = 24;
  auto good = jpegtest::Encode(jpegtest::Gradient(W, H), W, H, 3);
  std::vector<uint8_t> bad = good;
  // Overwrites every seventh byte from a third of the way in. The last two bytes, the end-of-image
  // marker, are spared, so the file is damaged inside rather than cut short.
  for (size_t i = bad.size() / 3; i < bad.size() - 2; i += 7) bad[i] = 0xFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not a jpeg", {'B', 'M', 1, 2, 3, 4, 5, 6}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"damaged", bad},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bgr;
    DWORD w = 0, h = 0;
    // Any error code will do here, from either the parameter read or the image read.
    EXPECT_NE(IJL_OK, ReadAsGame(Write("broken.jpg", c.bytes), 1, &bgr, &w, &h)) << c.what;
  }

  std::vector<uint8_t> bgr;
  DWORD w, h;
  EXPECT_EQ(IJL_FILE_ERROR, ReadAsGame((dir / "missing.jpg").string(), 1, &bgr, &w, &h));

  // A buffer described smaller than the picture is refused before anything is written.
  std::string path = Write("size.jpg", good);
  JPEG_CORE_PROPERTIES p;
  ijlInit(&p);
  p.JPGFile = path.c_str();
  // Room for 23 of the 24 rows: 1656 bytes where the picture needs 1728.
  std::vector<uint8_t> small(W * 3 * (H - 1), 0);
  p.DIBWidth = W;
  p.DIBHeight = H - 1;
  p.DIBBytes = small.data();
  EXPECT_EQ(IJL_INVALID_JPEG_PROPERTIES, ijlRead(&p, IJL_JFILE_READWHOLEIMAGE));
  // The height is right again, so the missing buffer is now the reason for the refusal.
  p.DIBHeight = H;
  p.DIBBytes = nullptr;
  EXPECT_EQ(IJL_INVALID_JPEG_PROPERTIES, ijlRead(&p, IJL_JFILE_READWHOLEIMAGE));
}

TEST_F(IjlTest, WindowsSeparatorsInTheName) {
  fs::create_directories(dir / "textures");
  auto file = jpegtest::Encode(jpegtest::Gradient(8, 8), 8, 8, 3);
  jpegtest::WriteFile((dir / "textures" / "a.jpg").string(), file);
  // The folder part keeps the host's separators and only the tail uses backslashes, so the library
  // has to accept a mixed path to find the file written above.
  std::string name = dir.string() + "\\textures\\a.jpg";
  JPEG_CORE_PROPERTIES p;
  ijlInit(&p);
  p.JPGFile = name.c_str();
  EXPECT_EQ(IJL_OK, ijlRead(&p, IJL_JFILE_READPARAMS));
  EXPECT_EQ(8u, p.JPGWidth);
}

}  // namespace
