// Image files decoded into plain 32-bit pixels, the first step of every texture the
// utility library makes from a file. Each reader checks every length and index
// against the bytes it was given and fails rather than reading past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3dx {

enum class ImageFileFormat { Bmp, Jpg, Tga, Png, Unknown };

struct Image {
  int width = 0;
  int height = 0;
  // A8R8G8B8 values (alpha 0xFF where the file has none), top row first.
  std::vector<uint32_t> pixels;
  // The file stores an alpha channel (or transparency) of this many bits: 0, 1 or 8.
  int alphaBits = 0;
  // The file's colour depth: 16 for 5-bit channels, 8 for grey, 32 for the rest.
  int colourBits = 32;
  ImageFileFormat format = ImageFileFormat::Unknown;
};

// The largest width or height any reader accepts.
constexpr int kMaxImageSide = 8192;

// Tells the format by the file's signature; anything unsigned is taken as TGA.
ImageFileFormat DetectImageFormat(const uint8_t* data, size_t size);

// When the TGA and JPEG readers find the data damaged they set *faultAt (when given) to
// the byte at which the file stopped making sense (its size when it ends too soon);
// other failures leave it as it was.
bool DecodeImage(const uint8_t* data, size_t size, Image* out, size_t* faultAt = nullptr);
bool DecodeTga(const uint8_t* data, size_t size, Image* out, size_t* faultAt = nullptr);
bool DecodeBmp(const uint8_t* data, size_t size, Image* out);
bool DecodePng(const uint8_t* data, size_t size, Image* out);
bool DecodeJpg(const uint8_t* data, size_t size, Image* out, size_t* faultAt = nullptr);

}  // namespace d3dx
