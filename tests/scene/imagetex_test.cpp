// The image texture reader: the TGA decoder for each image type and depth, the texture
// it makes and the choice of reader by name.
#include <cstring>

#include "scene/imagetex.h"
#include "scene_fixture.h"

namespace {

struct Pixel {
  BYTE b, g, r, a;
};

// A TGA file: header, an optional ID and colour map, then `data` as given.
std::string Tga(BYTE type, BYTE depth, int width, int height, const std::string& data, BYTE descriptor = 0x20,
                BYTE idLength = 0, int mapLength = 0) {
  // The header is 18 bytes, with zero for the fields left alone. Two-byte fields are stored low
  // byte first: a width of 300 (0x012C) puts 0x2C in byte 12 and 0x01 in byte 13.
  std::string s(18, '\0');
  s[0] = static_cast<char>(idLength);
  s[1] = mapLength ? 1 : 0;
  s[2] = static_cast<char>(type);
  s[5] = static_cast<char>(mapLength & 0xFF);
  s[6] = static_cast<char>(mapLength >> 8);
  // Map entries are declared as 24 bits, which must agree with the three filler bytes per entry
  // added below.
  s[7] = mapLength ? 24 : 0;
  s[12] = static_cast<char>(width & 0xFF);
  s[13] = static_cast<char>(width >> 8);
  s[14] = static_cast<char>(height & 0xFF);
  s[15] = static_cast<char>(height >> 8);
  s[16] = static_cast<char>(depth);
  s[17] = static_cast<char>(descriptor);
  // The filler is not zero, so a decoder that failed to skip the ID or the map would turn these
  // letters into wrong texels.
  s += std::string(idLength, 'I') + std::string(mapLength * 3, 'M');
  return s + data;
}

// Building from a list keeps zero bytes, at which a plain string literal would be cut when made
// into a std::string.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// Decodes into a 4 x 2 texture of the file's layout; texels read back as 32-bit words
// (16-bit layouts give their words in the low half).
struct Decoded {
  int result;
  std::vector<DWORD> texels;
};

Decoded Decode(const std::string& file, int texWidth = 4, int texHeight = 2) {
  // Reads the depth from the header, so the file must have at least 17 bytes. Shorter input has to
  // go to DecodeTga directly.
  const BYTE depth = static_cast<BYTE>(file[16]);
  // 32-bit images decode to 4-byte texels. Images of 24, 16 and 8 bits are all given a 2-byte
  // layout.
  const int bytes = depth > 24 ? 4 : 2;
  // The fill value marks texels the decoder never wrote, so the tests can also see where it
  // stopped.
  std::vector<BYTE> memory(static_cast<size_t>(texWidth) * texHeight * bytes, 0xAB);
  Decoded d;
  d.result = DecodeTga(reinterpret_cast<const BYTE*>(file.data()), file.size(), memory.data(), texWidth * bytes,
                       texWidth, texHeight);
  for (int i = 0; i < texWidth * texHeight; ++i) {
    DWORD v = 0;
    // Only the low bytes are copied into a zeroed word, so the bytes 0x34, 0x12 read back as
    // 0x1234.
    std::memcpy(&v, memory.data() + i * bytes, bytes);
    d.texels.push_back(v);
  }
  return d;
}

constexpr DWORD kUnwritten16 = 0xABAB;
constexpr DWORD kUnwritten32 = 0xABABABAB;

// Result 1 means refused and 0 means accepted, but accepted doesn't mean decoded: type 3, and type
// 11 at 8 bits, return 0 and leave the texels as they were.
TEST(TgaDecoder, EachImageTypeAndDepth) {
  const std::string bgr2 = Bytes({0, 255, 0, 0, 0, 255});                   // green, red
  const std::string bgra2 = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  // Bytes are stored low first, so these are the texels 0x1234 and 0x5678. In the same way 1, 2,
  // 3, 4 above gives 0x04030201.
  const std::string words2 = Bytes({0x34, 0x12, 0x78, 0x56});
  // A packet's top bit marks a run and its low seven bits hold the count less one: 0x82 repeats
  // one pixel 3 times, 0x01 is followed by 2 raw pixels. 0x83 asks for 4 in a row of 2 and writes
  // 2. With an ID of 3 bytes and a map of 2 entries, 3 + 2 * 3 = 9 bytes are passed over before
  // the pixels. Four bytes of 24-bit data hold one whole pixel, so the second texel stays
  // unwritten.
  struct Case {
    const char* what;
    std::string file;
    int result;
    std::vector<DWORD> firstRow;  // texels 0..3
  } cases[] = {
      {"type 2, 24 bits: packed R5G6B5", Tga(2, 24, 2, 1, bgr2), 0, {0x07C0, 0xF800, kUnwritten16, kUnwritten16}},
      {"type 2, 32 bits: copied with alpha", Tga(2, 32, 2, 1, bgra2), 0, {0x04030201, 0x08070605, kUnwritten32, kUnwritten32}},
      {"type 2, 16 bits: words copied", Tga(2, 16, 2, 1, words2), 0, {0x1234, 0x5678, kUnwritten16, kUnwritten16}},
      {"type 10, 24 bits: run of 3", Tga(10, 24, 3, 1, Bytes({0x82, 0, 0, 255})), 0, {0xF800, 0xF800, 0xF800, kUnwritten16}},
      {"type 10, 32 bits: raw packet", Tga(10, 32, 2, 1, Bytes({0x01}) + bgra2), 0, {0x04030201, 0x08070605, kUnwritten32, kUnwritten32}},
      {"type 10, 16 bits: run", Tga(10, 16, 2, 1, Bytes({0x81, 0x34, 0x12})), 0, {0x1234, 0x1234, kUnwritten16, kUnwritten16}},
      {"type 9 fails", Tga(9, 8, 2, 1, Bytes({0x81, 0})), 1, {kUnwritten16, kUnwritten16, kUnwritten16, kUnwritten16}},
      {"type 11, 24 bits: packed runs", Tga(11, 24, 2, 1, Bytes({0x81, 255, 255, 255})), 0, {0xFFDF, 0xFFDF, kUnwritten16, kUnwritten16}},
      {"type 11, 8 bits: nothing written", Tga(11, 8, 2, 1, Bytes({0x81, 9})), 0, {kUnwritten16, kUnwritten16, kUnwritten16, kUnwritten16}},
      {"type 123: 4-byte packets", Tga(123, 32, 2, 1, Bytes({0x81, 1, 2, 3, 4})), 0, {0x04030201, 0x04030201, kUnwritten32, kUnwritten32}},
      {"type 3 (grey): nothing written", Tga(3, 8, 2, 1, Bytes({1, 2})), 0, {kUnwritten16, kUnwritten16, kUnwritten16, kUnwritten16}},
      {"colour map and ID skipped", Tga(2, 24, 1, 1, Bytes({255, 0, 0}), 0x20, 3, 2), 0, {0x001F, kUnwritten16, kUnwritten16, kUnwritten16}},
      {"a file cut short keeps what it has", Tga(2, 24, 2, 1, Bytes({255, 255, 255, 0})), 0, {0xFFDF, kUnwritten16, kUnwritten16, kUnwritten16}},
      {"a run past the row's end is cut there", Tga(10, 24, 2, 1, Bytes({0x83, 0, 255, 0})), 0, {0x07C0, 0x07C0, kUnwritten16, kUnwritten16}},
      {"no header", std::string(10, '\0'), 1, {kUnwritten16, kUnwritten16, kUnwritten16, kUnwritten16}},
  };
  for (const Case& c : cases) {
    // Decode would read byte 16 of a 10-byte string, so the short file is handed over here with
    // its own 4 x 2 buffer of 2-byte texels: 16 bytes, 8 to a row.
    if (c.file.size() < 18) {
      std::vector<BYTE> memory(16, 0xAB);
      EXPECT_EQ(DecodeTga(reinterpret_cast<const BYTE*>(c.file.data()), c.file.size(), memory.data(), 8, 4, 2), 1)
          << c.what;
      continue;
    }
    const Decoded d = Decode(c.file);
    EXPECT_EQ(d.result, c.result) << c.what;
    // The images are one row high, so the first four texels hold all that can be written, with the
    // unwritten ones beyond the image's width.
    EXPECT_EQ(std::vector<DWORD>(d.texels.begin(), d.texels.begin() + 4), c.firstRow) << c.what;
  }
}

// Bit 0x20 of the descriptor says the first stored row is the top one. Without it the rows are
// placed from the bottom up. The texture is 4 texels wide, so texel 4 starts the second row.
TEST(TgaDecoder, RowOrderFollowsTheDescriptor) {
  const std::string rows = Bytes({255, 0, 0, 0, 0, 255});  // stored first: blue, then red
  const Decoded topDown = Decode(Tga(2, 24, 1, 2, rows, 0x20));
  const Decoded bottomUp = Decode(Tga(2, 24, 1, 2, rows, 0x00));
  EXPECT_EQ(topDown.texels[0], 0x001Fu);
  EXPECT_EQ(topDown.texels[4], 0xF800u);
  EXPECT_EQ(bottomUp.texels[0], 0xF800u);
  EXPECT_EQ(bottomUp.texels[4], 0x001Fu);
}

TEST(TgaDecoder, OneRunPacketCoversAWholeRow) {
  // 0xFF is the longest packet: 0x7F + 1 = 128 pixels. The width of 128 lets one packet fill a row
  // exactly, so the second packet must start on the next row and not run on past the first.
  const Decoded d = Decode(Tga(10, 24, 128, 2, Bytes({0xFF, 0, 255, 0, 0xFF, 255, 0, 0})), 128, 2);
  for (int x = 0; x < 128; ++x) {
    ASSERT_EQ(d.texels[x], 0x07C0u) << x;
    ASSERT_EQ(d.texels[128 + x], 0x001Fu) << x;
  }
}

// Green keeps only its top five bits and the lowest bit of its 6-bit field stays 0. 255 >> 3 = 31,
// and 31 << 6 = 0x07C0, not 0x07E0, which is why white is 0xFFDF. (8, 8, 8) gives 0x0800 + 0x0040
// + 0x0001 = 0x0841.
TEST(TgaDecoder, PackedColours) {
  const struct {
    BYTE r, g, b;
    WORD texel;
  } cases[] = {{0, 255, 0, 0x07C0}, {255, 0, 0, 0xF800}, {0, 0, 255, 0x001F}, {255, 255, 255, 0xFFDF}, {8, 8, 8, 0x0841}};
  for (const auto& c : cases) EXPECT_EQ(PackR5G6B5(c.r, c.g, c.b), c.texel);
}

class ImageTextureTest : public SceneTest {};

// Reads back texel (x, y) of level 0 as a 16- or 32-bit word.
DWORD Texel(IDirect3DTexture8* texture, int x, int y, int bytes) {
  D3DLOCKED_RECT locked;
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  DWORD v = 0;
  // Rows are Pitch bytes apart, which may be more than the width times the texel size, so y is
  // stepped by Pitch and only x by the texel size.
  std::memcpy(&v, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes);
  texture->UnlockRect(0);
  return v;
}

// Sides grow to the next power of two, 100 x 60 to 128 x 64, and the scale factors give the part
// of the texture that is picture: 100 / 128 = 0.78125 and 60 / 64 = 0.9375.
TEST_F(ImageTextureTest, PaddedTextureWithScaleFactors) {
  std::string data;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) data += y == 0 ? Bytes({0, 0, 255}) : Bytes({0, 255, 0});  // top row red
  for (BYTE descriptor : {BYTE(0x20), BYTE(0x00)}) {
    // For the bottom-up file this makes the header alone, and the rows are added below in reverse
    // order.
    std::string file = descriptor ? Tga(2, 24, 100, 60, data, descriptor) : Tga(2, 24, 100, 60, std::string(), 0x00);
    if (!descriptor) {  // the same picture stored bottom row first
      // One row is 100 pixels of 3 bytes, so row y starts at byte y * 300.
      for (int y = 59; y >= 0; --y) file += data.substr(static_cast<size_t>(y) * 300, 300);
    }
    WriteTestFile("pic.tga", file);
    ImageTextureInfo info;
    ASSERT_EQ(LoadImageTextureFile(spy_, "pic.tga", info), 0);
    ASSERT_NE(info.pTexture, nullptr);
    EXPECT_EQ(info.bTexPadded, 1u);
    EXPECT_EQ(info.nWidth, 128);
    EXPECT_EQ(info.nHeight, 64);
    EXPECT_EQ(info.Format, D3DFMT_R5G6B5);
    EXPECT_FLOAT_EQ(info.fScaleU, 0.78125f);
    EXPECT_FLOAT_EQ(info.fScaleV, 0.9375f);
    // The red row must land in texture row 0 for both orders. Flipping by the texture's 64 rows
    // instead of the picture's 60 would put it in row 4.
    EXPECT_EQ(Texel(info.pTexture, 99, 0, 2), 0xF800u) << "descriptor " << int(descriptor);
    EXPECT_EQ(Texel(info.pTexture, 0, 59, 2), 0x07C0u);
    // A successful load hands the caller a texture reference, which has to be released once per
    // load.
    info.pTexture->Release();
  }
}

TEST_F(ImageTextureTest, ThirtyTwoBitKeepsAlpha) {
  WriteTestFile("a.tga", Tga(2, 32, 1, 1, Bytes({10, 20, 30, 40})));
  ImageTextureInfo info;
  ASSERT_EQ(LoadImageTextureFile(spy_, "a.tga", info), 0);
  EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
  // The file stores blue, green, red, alpha: 10, 20, 30, 40 are 0x0A, 0x14, 0x1E, 0x28, which read
  // as one word with alpha on top give 0x281E140A.
  EXPECT_EQ(Texel(info.pTexture, 0, 0, 4), 0x281E140Au);
  info.pTexture->Release();
}

// Only ".jpg" in lower case selects the JPEG reader: TGA bytes under a ".JPG" name
// decode, under ".jpg" the JPEG reader refuses them.
TEST_F(ImageTextureTest, ReaderChosenByLowerCaseJpgOnly) {
  // The same valid TGA bytes are used under each name, so a different result can only come from
  // the choice of reader.
  const std::string tga = Tga(2, 24, 1, 1, Bytes({0, 0, 255}));
  const struct {
    const char* name;
    int result;
  } cases[] = {{"pic.JPG", 0}, {"pic.jpg", 1}, {"pic.jpg.tga", 1}, {"pic.Jpg", 0}};
  // "pic.jpg.tga" is refused too: ".jpg" counts wherever it stands in the name, not just at the
  // end.
  for (const auto& c : cases) {
    WriteTestFile(c.name, tga);
    ImageTextureInfo info;
    EXPECT_EQ(LoadImageTextureFile(spy_, c.name, info), c.result) << c.name;
    if (c.result == 1) { EXPECT_EQ(info.pTexture, nullptr) << "a failed load leaves no texture"; }
    if (info.pTexture) info.pTexture->Release();
  }
}

TEST_F(ImageTextureTest, JpegIsReadThroughTheJpegLibrary) {
  const char* run = std::getenv("GAME_RUN_DIR");
  // The picture comes from the game's run directory, so without GAME_RUN_DIR this test fails
  // instead of being skipped.
  ASSERT_NE(run, nullptr);
  ImageTextureInfo info;
  const std::string file = std::string(run) + "/textures/puck.jpg";
  ASSERT_EQ(LoadImageTextureFile(spy_, file.c_str(), info), 0);
  EXPECT_EQ(info.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(info.bTexPadded, 1u);
  EXPECT_GT(info.fScaleU, 0.0f);
  info.pTexture->Release();
}

// Through the textured quad: a type-9 file falls back to the utility library (no
// padding), an undecoded type is an unwritten success, and a missing file still takes
// its name without a texture.
TEST_F(ImageTextureTest, TexturedQuadFallsBackOnlyWhenOurReaderFails) {
  WriteTestFile("xdata\\dummy.x", QuadX());
  // A type-9 image is refused by our decoder. The type-3 file below is accepted without a texel
  // being written, so it keeps our texture and never reaches the fallback.
  WriteTestFile("t9.tga", Tga(9, 8, 2, 1, Bytes({0x81, 0})));
  WriteTestFile("t3.tga", Tga(3, 8, 2, 1, Bytes({1, 2})));
  const struct {
    const char* name;
    bool texture;
    // Tells which reader made the texture. It is 1 for the type-3 file although 2 x 1 is already a
    // power of two on both sides, and 0 when our reader failed.
    DWORD padded;
  } cases[] = {{"t9.tga", false, 0}, {"t3.tga", true, 1}, {"missing.tga", false, 0}};
  for (const auto& c : cases) {
    // Every case uses the same pool slot, so FreeResources at the end of the loop must clear it
    // before the next load.
    CD3DFile_Mesh& quad = *g_GameApp.m_apMeshes[0];
    // The load reports success even when no texture could be made, so callers have to check the
    // texture pointer themselves.
    ASSERT_EQ(quad.LoadTexturedQuad(spy_, c.name), 0) << c.name;
    EXPECT_STREQ(quad.m_szName, c.name);
    EXPECT_EQ(quad.m_ppTextures[0] != nullptr, c.texture) << c.name;
    EXPECT_EQ(quad.m_bTexPadded, c.padded) << c.name;
    quad.FreeResources();
  }
}

}  // namespace
