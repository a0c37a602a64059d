// The JPEG library stand-in on libjpeg.
#include "ijl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jpeg_reader.h"

namespace {

IJL_COLOR ColourOf(jpegread::ColourSpace space) {
  switch (space) {
    case jpegread::ColourSpace::Grey: return IJL_G;
    case jpegread::ColourSpace::YCbCr: return IJL_YCBCR;
    case jpegread::ColourSpace::Rgb: return IJL_RGB;
    default: return IJL_OTHER;
  }
}

// An unset or empty name is told apart from a file that cannot be read, and ijlRead passes either
// code on unchanged.
IJLERR ReadFile(const JPEG_CORE_PROPERTIES* p, std::vector<uint8_t>* bytes) {
  if (!p->JPGFile || !*p->JPGFile) return IJL_INVALID_FILENAME;
  if (!jpegread::ReadWholeFile(p->JPGFile, bytes)) return IJL_FILE_ERROR;
  return IJL_OK;
}

}  // namespace

IJLERR ijlInit(JPEG_CORE_PROPERTIES* p) {
  if (!p) return IJL_INVALID_JPEG_PROPERTIES;
  // Clearing also wipes JPGFile and DIBBytes, so a caller sets them after this call, not before.
  std::memset(p, 0, sizeof(*p));
  p->DIBChannels = 3;
  p->DIBColor = IJL_BGR;
  p->JPGChannels = 3;
  p->JPGColor = IJL_YCBCR;
  return IJL_OK;
}

IJLERR ijlFree(JPEG_CORE_PROPERTIES* p) {
  // Nothing is held between calls: ijlRead keeps the file in a local vector, and the picture
  // buffer stays the caller's.
  return p ? IJL_OK : IJL_INVALID_JPEG_PROPERTIES;
}

IJLERR ijlRead(JPEG_CORE_PROPERTIES* p, IJLIOTYPE iotype) {
  if (!p) return IJL_INVALID_JPEG_PROPERTIES;
  if (iotype != IJL_JFILE_READPARAMS && iotype != IJL_JFILE_READWHOLEIMAGE) return IJL_INVALID_JPEG_PROPERTIES;
  std::vector<uint8_t> file;
  if (IJLERR e = ReadFile(p, &file); e != IJL_OK) return e;

  jpegread::Info info;
  if (!jpegread::ReadInfo(file.data(), file.size(), &info)) return IJL_ERR_NOT_JPEG;
  if (iotype == IJL_JFILE_READPARAMS) {
    p->JPGWidth = static_cast<DWORD>(info.width);
    p->JPGHeight = static_cast<DWORD>(info.height);
    p->JPGChannels = static_cast<DWORD>(info.components);
    p->JPGColor = ColourOf(info.space);
    return IJL_OK;
  }

  // The buffer must describe the picture exactly.
  if (!p->DIBBytes) return IJL_INVALID_JPEG_PROPERTIES;
  // The row callback walks DIBWidth pixels in each decoded row and stores info.height rows, so a
  // mismatch would run past the row or the buffer. The sign of DIBHeight only picks the row order,
  // so its magnitude is compared.
  long height = std::labs(static_cast<long>(p->DIBHeight));
  if (p->DIBWidth != static_cast<DWORD>(info.width) || height != info.height) return IJL_INVALID_JPEG_PROPERTIES;
  jpegread::Output output;
  int stored = 0;  // components of each delivered pixel
  switch (p->DIBColor) {
    case IJL_RGB:
    case IJL_BGR:
      if (p->DIBChannels != 3) return IJL_UNSUPPORTED_CONVERSION;
      output = jpegread::Output::Rgb;
      stored = 3;
      break;
    case IJL_G:
      if (p->DIBChannels != 1) return IJL_UNSUPPORTED_CONVERSION;
      output = jpegread::Output::Grey;
      stored = 1;
      break;
    case IJL_OTHER:
      // Stored components unconverted, as many as the buffer has room for.
      if (p->DIBChannels < 1 || p->DIBChannels > 4) return IJL_UNSUPPORTED_CONVERSION;
      output = jpegread::Output::Raw;
      stored = info.components;
      break;
    default:
      return IJL_UNSUPPORTED_CONVERSION;
  }

  const size_t channels = p->DIBChannels;
  // Width 5 with 3 channels and 1 pad byte gives 5 * 3 + 1 = 16 bytes a row; the pad bytes are not
  // written.
  const size_t stride = static_cast<size_t>(p->DIBWidth) * channels + p->DIBPadBytes;
  const bool bottomUp = p->DIBHeight < 0;
  const bool swap = p->DIBColor == IJL_BGR;
  // Only IJL_OTHER can make these differ: 4 channels from 3 components copy 3 bytes and zero the
  // fourth, 1 channel from 3 keeps just the first.
  const size_t copied = std::min(channels, static_cast<size_t>(stored));
  BYTE* const base = p->DIBBytes;
  const int rows = info.height;
  bool ok = jpegread::Decode(file.data(), file.size(), output, &info, [&](int row, const uint8_t* pixels) {
    // Rows arrive from the top, so with 4 rows and a negative height row 0 lands in slot 3 and row
    // 3 in slot 0.
    BYTE* dst = base + stride * static_cast<size_t>(bottomUp ? rows - 1 - row : row);
    for (DWORD x = 0; x < p->DIBWidth; ++x, dst += channels, pixels += stored) {
      if (swap) {
        dst[0] = pixels[2];
        dst[1] = pixels[1];
        dst[2] = pixels[0];
      } else {
        std::memcpy(dst, pixels, copied);
        if (copied < channels) std::memset(dst + copied, 0, channels - copied);
      }
    }
  });
  return ok ? IJL_OK : IJL_ERR_DATA;
}
