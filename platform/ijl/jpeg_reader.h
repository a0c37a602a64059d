// libjpeg behind a small memory-to-rows interface, shared by the JPEG library
// stand-in and the utility library's texture reader. Also the whole-file read that
// both use for names in the game's Windows form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jpegread {

enum class ColourSpace { Grey, YCbCr, Rgb, Cmyk, Ycck, Unknown };

struct Info {
  int width = 0;
  int height = 0;
  int components = 0;
  ColourSpace space = ColourSpace::Unknown;
};

// What each delivered pixel holds.
enum class Output {
  Rgb,   // three bytes R, G, B (grey is repeated into all three)
  Grey,  // one byte (colour pictures are converted)
  Raw,   // the stored components, unconverted
};

// Reads the header only. False for anything that is not a readable JPEG header. When
// the data is damaged, *faultAt (when given) becomes the byte at which it stopped making
// sense: the size of the data when it ended too soon.
bool ReadInfo(const uint8_t* data, size_t size, Info* info, size_t* faultAt = nullptr);

// Decodes the whole picture; rows arrive from the top down as (row index, pixels),
// each row Info::width pixels of the output's component count (Info::components for
// Raw). False on any damage, including a stream that ends before the last row; rows
// already delivered stay delivered. *faultAt as for ReadInfo.
bool Decode(const uint8_t* data, size_t size, Output output, Info* info,
            const std::function<void(int row, const uint8_t* pixels)>& sink, size_t* faultAt = nullptr);

// Reads a whole file. The name may use '\' as a separator; it is opened relative to
// the working directory. False when it cannot be opened or read.
bool ReadWholeFile(const char* name, std::vector<uint8_t>* bytes);

}  // namespace jpegread
