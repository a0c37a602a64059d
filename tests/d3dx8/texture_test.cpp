// Textures from files on a CPU device: the size and format check, the texels written,
// scaling, mip levels, colour keys and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <d3dx8.h>

#include "fake_device.h"
#include "image_files.h"
#include "jpeg_testing.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace imagefiles;

// Each test gets its own fixture, so its caps, format lists and texture records start afresh, and
// its temporary folder goes when the fixture is destroyed. File names need to be unique only
// within one test.
struct TextureTest : ::testing::Test {
  fake::Device* device = new fake::Device;
  TempFiles files{"d3dxtex"};
  // This reference is bound to a member of `files`, so `files` has to stay declared above it:
  // members are initialised in declaration order.
  const fs::path& dir = files.Dir();
  // GoogleTest runs this even after a failed ASSERT has left the test body early, so the device is
  // released on that path too.
  void TearDown() override { device->Release(); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) { return files.Write(name, bytes); }
};

// Each row gives the requested values, what the device offers and the values that must come back.
// 100 x 20 on a square-only device becomes 128 x 128, since the larger side rounds up and sets
// both. A 16 x 4 texture has the levels 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so a request for 50
// is cut to 5. The 5000 x 3 row has no power-of-two cap, yet 3 still becomes 4.
TEST_F(TextureTest, RequirementsRoundSizesAndFallBackInFormat) {
  struct Case {
    const char* what;
    UINT w, h, levels;
    D3DFORMAT format;
    DWORD textureCaps;
    // The formats the fake reports as usable for textures; a requested format that is not among
    // them has to be replaced by one that is.
    std::vector<D3DFORMAT> deviceFormats;
    UINT wantW, wantH, wantLevels;
    D3DFORMAT wantFormat;
  } cases[] = {
      {"100 x 60 needs 128 x 64", 100, 60, 1, D3DFMT_R5G6B5, D3DPTEXTURECAPS_POW2, {D3DFMT_R5G6B5}, 128, 64, 1, D3DFMT_R5G6B5},
      {"powers of two stay", 64, 256, 1, D3DFMT_A8R8G8B8, D3DPTEXTURECAPS_POW2, {D3DFMT_A8R8G8B8}, 64, 256, 1, D3DFMT_A8R8G8B8},
      {"defaults", D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPTEXTURECAPS_MIPMAP, {D3DFMT_A8R8G8B8}, 256, 256, 9, D3DFMT_A8R8G8B8},
      {"limited to the maximum", 5000, 3, 1, D3DFMT_X8R8G8B8, 0, {D3DFMT_X8R8G8B8}, 2048, 4, 1, D3DFMT_X8R8G8B8},
      {"square only", 100, 20, 1, D3DFMT_X8R8G8B8, D3DPTEXTURECAPS_SQUAREONLY, {D3DFMT_X8R8G8B8}, 128, 128, 1, D3DFMT_X8R8G8B8},
      {"mip chain limited", 16, 4, 50, D3DFMT_X8R8G8B8, D3DPTEXTURECAPS_MIPMAP, {D3DFMT_X8R8G8B8}, 16, 4, 5, D3DFMT_X8R8G8B8},
      {"no mipmaps", 16, 4, 0, D3DFMT_X8R8G8B8, 0, {D3DFMT_X8R8G8B8}, 16, 4, 1, D3DFMT_X8R8G8B8},
      {"opaque fall-back", 8, 8, 1, D3DFMT_R5G6B5, 0, {D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5}, 8, 8, 1, D3DFMT_X1R5G5B5},
      {"alpha fall-back", 8, 8, 1, D3DFMT_A8R8G8B8, 0, {D3DFMT_R5G6B5, D3DFMT_A4R4G4B4}, 8, 8, 1, D3DFMT_A4R4G4B4},
  };
  for (const Case& c : cases) {
    device->caps.TextureCaps = c.textureCaps;
    device->d3d->textureFormats = c.deviceFormats;
    // The check writes its answers back through the pointers, so it works on copies and the table
    // row stays unchanged for the comparisons.
    UINT w = c.w, h = c.h, levels = c.levels;
    D3DFORMAT format = c.format;
    ASSERT_EQ(D3D_OK, D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED)) << c.what;
    EXPECT_EQ(c.wantW, w) << c.what;
    EXPECT_EQ(c.wantH, h) << c.what;
    EXPECT_EQ(c.wantLevels, levels) << c.what;
    EXPECT_EQ(c.wantFormat, format) << c.what;
  }
  // With no usable format at all there is nothing to fall back to, so the check must fail. The
  // null level and format pointers show that both are optional.
  device->d3d->textureFormats = {};
  UINT w = 8, h = 8;
  EXPECT_EQ(D3DERR_NOTAVAILABLE, D3DXCheckTextureRequirements(device, &w, &h, nullptr, 0, nullptr, D3DPOOL_MANAGED));
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCheckTextureRequirements(nullptr, &w, &h, nullptr, 0, nullptr, D3DPOOL_MANAGED));
}

// The 5 x 3 picture lands in an 8 x 4 texture because the sides are rounded up. D3DX_FILTER_NONE
// copies without scaling, so picture pixel (x, y) must be texel (x, y); columns 5 to 7 and row 3
// are not compared.
TEST_F(TextureTest, EachFileFormatFillsTheTopLeftCorner) {
  const Picture pic = Sample();  // 5 x 3
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    D3DFORMAT format;      // the format the file's own pixels ask for
    // Turns a source ARGB pixel into the texel expected in `format`. For A1R5G5B5, 0xFF4080C0
    // keeps the top alpha bit and five bits per colour, 8, 16 and 24, which pack to 0xA218. The X8
    // formats expect the unused byte to be 0xFF.
    uint32_t (*texel)(uint32_t);
  } cases[] = {
      {"a.tga", Tga(pic, {.depth = 24}), D3DFMT_X8R8G8B8, [](uint32_t c) { return c | 0xFF000000u; }},
      {"b.tga", Tga(pic, {.depth = 32, .rle = true, .topDown = true}), D3DFMT_A8R8G8B8, [](uint32_t c) { return c; }},
      {"c.tga", Tga(pic, {.depth = 16, .rle = true}), D3DFMT_A1R5G5B5,
       [](uint32_t c) { return ((c >> 31) << 15) | (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31); }},
      {"d.bmp", Bmp(pic, {.bits = 24, .topDown = true}), D3DFMT_X8R8G8B8, [](uint32_t c) { return c | 0xFF000000u; }},
      {"e.png", Png(pic, PngKind::Rgba), D3DFMT_A8R8G8B8, [](uint32_t c) { return c; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.name, c.bytes);
    IDirect3DTexture8* tex = nullptr;
    D3DXIMAGE_INFO info{};
    // Default sizes and an unknown format leave both choices to the file, and the colour key of 0
    // turns keying off, so nothing but the decoded pixels decides the texels.
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                   D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                   D3DX_FILTER_NONE, 0, &info, nullptr, &tex));
    ASSERT_EQ(device->textures.back(), tex);
    auto* t = device->textures.back();
    EXPECT_EQ(c.format, t->format);
    EXPECT_EQ(D3DPOOL_MANAGED, t->pool);
    EXPECT_EQ(8u, t->levels[0].width);
    EXPECT_EQ(4u, t->levels[0].height);
    // `info` describes the file as stored, so it keeps 5 x 3 although the texture level is 8 x 4.
    EXPECT_EQ(5u, info.Width);
    EXPECT_EQ(3u, info.Height);
    EXPECT_EQ(c.format, info.Format);
    // No lock may still be counted on the level once the load has returned.
    EXPECT_EQ(0, t->levels[0].locks);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(c.texel(pic.At(x, y)), t->Texel(0, x, y)) << x << "," << y;
    EXPECT_EQ(0u, tex->Release());  // the caller holds the only reference
    // Emptying the list lets `back()` in the next pass refer only to a texture made in that pass.
    device->textures.clear();
  }
}

// JPEG is lossy, so the expected texels come from decoding the encoded file separately and not
// from the gradient it was made of. Both sides are already powers of two, which keeps scaling out
// of level 0.
TEST_F(TextureTest, JpegThroughAllDefaults) {
  const int W = 16, H = 8;
  auto file = jpegtest::Encode(jpegtest::Gradient(W, H), W, H, 3);
  int rw, rh;
  auto rgb = jpegtest::DecodeRgb(file, &rw, &rh);
  std::string path = Write("pic.jpg", file);
  IDirect3DTexture8* tex = nullptr;
  // The short call asks for a full mip chain, which is only granted with the mipmap cap; without
  // it the level count checked below would be 1.
  device->caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_MIPMAP;
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileA(device, path.c_str(), &tex));
  auto* t = device->textures.back();
  EXPECT_EQ(D3DFMT_X8R8G8B8, t->format);
  ASSERT_EQ(5u, t->levels.size());  // 16 x 8 down to 1 x 1
  // `i` runs row by row with three bytes per pixel: i = 17 is texel (1, 1), read from bytes 51 to
  // 53.
  for (int i = 0; i < W * H; ++i)
    ASSERT_EQ(0xFF000000u | (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2],
              t->Texel(0, i % W, i / W));
  tex->Release();
}

TEST_F(TextureTest, ScalingMipLevelsAndColourKey) {
  Picture pic{4, 4, {}};
  for (int i = 0; i < 16; ++i) pic.argb.push_back(i < 8 ? 0xFF000000u : 0xFF4080C0u);  // black top half
  std::string path = Write("k.tga", Tga(pic, {.depth = 32}));
  IDirect3DTexture8* tex = nullptr;
  device->caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
  // The key includes alpha, so it matches opaque black, and D3DX_DEFAULT as the level count asks
  // for the whole chain.
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileExA(device, path.c_str(), 8, 2, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0xFF000000u,
                                                 nullptr, nullptr, &tex));
  auto* t = device->textures.back();
  EXPECT_EQ(D3DFMT_A8R8G8B8, t->format);
  ASSERT_EQ(4u, t->levels.size());  // 8 x 2, 4 x 1, 2 x 1, 1 x 1
  // Keyed black is transparent; each texel row of the 8 x 2 level covers two rows.
  EXPECT_EQ(0x00000000u, t->Texel(0, 0, 0));
  EXPECT_EQ(0xFF4080C0u, t->Texel(0, 7, 1));
  // The next level averages a transparent and an opaque texel.
  EXPECT_EQ(0x80204060u, t->Texel(1, 0, 0));
  tex->Release();
}

TEST_F(TextureTest, MissingAndDamagedFilesMakeNothing) {
  const Picture pic = Sample();
  // This local hides the fixture's `files`, but `Write` is a member function and still reaches the
  // temporary folder.
  std::vector<std::vector<uint8_t>> files = {Tga(pic, {.depth = 24, .rle = true}), Bmp(pic, {.bits = 8}),
                                             Png(pic, PngKind::Rgb),
                                             jpegtest::Encode(jpegtest::Gradient(8, 8), 8, 8, 3)};
  for (auto& f : files) {
    f.resize(f.size() * 2 / 3);
    // The pointer starts as a non-null dummy so that the check below proves a failed load sets it
    // to null.
    IDirect3DTexture8* tex = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateTextureFromFileA(device, Write("t.img", f).c_str(), &tex));
    EXPECT_EQ(nullptr, tex);
  }
  IDirect3DTexture8* tex = nullptr;
  EXPECT_EQ(D3DERR_NOTFOUND, D3DXCreateTextureFromFileA(device, (dir / "none.tga").c_str(), &tex));
  EXPECT_TRUE(device->textures.empty());
  // A device that refuses the texture passes its code on.
  device->failCreate = D3DERR_OUTOFVIDEOMEMORY;
  // The file is whole this time, so the failure can only come from the device's refusal to create
  // the texture.
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
            D3DXCreateTextureFromFileA(device, Write("ok.tga", Tga(pic, {.depth = 24})).c_str(), &tex));
}

// Where a damaged file went wrong, as the layer tells it after the failed load.
TEST_F(TextureTest, DamagedFilesTellTheByteTheirReaderGaveUpAt) {
  const Picture pic = Sample();
  const std::vector<uint8_t> tga = Tga(pic, {.depth = 24});
  const std::vector<uint8_t> jpeg = jpegtest::Encode(jpegtest::Gradient(8, 8), 8, 8, 3);
  std::vector<uint8_t> wrongType = tga;
  // Byte 2 of a TGA header holds the image type, which is why the expected offset of this case is
  // 2.
  wrongType[2] = 5;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // For a cut file this is the length that remains, the point where data ran out; for a bad
    // value it is the position of that value. A TGA header is 18 bytes long, so a cut at 10 falls
    // inside it and one at 40 falls after it.
    DWORD offset;
  } cases[] = {
      {"TGA cut in its pixels", std::vector<uint8_t>(tga.begin(), tga.begin() + 40), 40},
      {"TGA cut in its header", std::vector<uint8_t>(tga.begin(), tga.begin() + 10), 10},
      {"TGA of an unknown image type", wrongType, 2},
      {"JPEG cut short", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3),
       DWORD(jpeg.size() * 2 / 3)},
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateTextureFromFileA(device, Write("t.img", c.bytes).c_str(), &tex)) << c.what;
    DWORD offset = 0;
    // The fault belongs to the latest load, so it has to be asked for before another file is
    // loaded.
    EXPECT_EQ(S_OK, D3DXGetLastFileFault(&offset)) << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
  }
  // A load that reads its file, or finds none, leaves no fault behind.
  IDirect3DTexture8* tex = nullptr;
  // The loop has just left a fault behind, so the E_FAIL below shows that a successful load clears
  // it.
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileA(device, Write("ok.tga", tga).c_str(), &tex));
  tex->Release();
  DWORD offset = 0;
  EXPECT_EQ(E_FAIL, D3DXGetLastFileFault(&offset));
  // Loads a damaged file again only to set a fault, so that the not-found load after it has
  // something to clear.
  D3DXCreateTextureFromFileA(device, Write("t.img", cases[0].bytes).c_str(), &tex);
  EXPECT_EQ(D3DERR_NOTFOUND, D3DXCreateTextureFromFileA(device, (dir / "none.tga").c_str(), &tex));
  EXPECT_EQ(E_FAIL, D3DXGetLastFileFault(&offset));
}

}  // namespace
