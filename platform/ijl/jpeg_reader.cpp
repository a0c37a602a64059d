#include "jpeg_reader.h"

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>
#include <jerror.h>

namespace jpegread {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool endOfData;  // the data ended before the picture did
};

// libjpeg requires that this handler does not return; its default one ends the process.
[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are silent, except that data ending before the picture does is damage.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->endOfData = true;
    OnError(cinfo);
  }
}

// Where the decompressor stood in the data when it gave up: the end when the data ran
// out (the memory source then reads from a buffer of its own), else its read position.
size_t FaultOffset(const jpeg_decompress_struct& cinfo, const ErrorManager& err, const uint8_t* data, size_t size) {
  if (err.endOfData || !cinfo.src) return size;
  const uint8_t* at = cinfo.src->next_input_byte;
  if (at < data || at > data + size) return size;
  return static_cast<size_t>(at - data);
}

ColourSpace FromLibrary(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return ColourSpace::Grey;
    case JCS_YCbCr: return ColourSpace::YCbCr;
    case JCS_RGB: return ColourSpace::Rgb;
    case JCS_CMYK: return ColourSpace::Cmyk;
    case JCS_YCCK: return ColourSpace::Ycck;
    default: return ColourSpace::Unknown;
  }
}

// Runs the decompressor: when sink is empty only the header is read. Kept free of
// objects with destructors between setjmp and the calls that may jump back.
bool Run(const uint8_t* data, size_t size, Output output, Info* info,
         const std::function<void(int, const uint8_t*)>* sink, size_t* faultAt) {
  if (!data || size == 0) {
    if (faultAt) *faultAt = 0;
    return false;
  }
  if (size > 0xffffffffu) return false;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  err.endOfData = false;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = OnMessage;
  err.base.output_message = [](j_common_ptr) {};
  JSAMPARRAY row = nullptr;
  if (setjmp(err.jump)) {
    if (faultAt) *faultAt = FaultOffset(cinfo, err, data, size);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    if (faultAt) *faultAt = FaultOffset(cinfo, err, data, size);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  info->width = static_cast<int>(cinfo.image_width);
  info->height = static_cast<int>(cinfo.image_height);
  info->components = cinfo.num_components;
  info->space = FromLibrary(cinfo.jpeg_color_space);
  if (sink) {
    switch (output) {
      case Output::Rgb: cinfo.out_color_space = JCS_RGB; break;
      case Output::Grey: cinfo.out_color_space = JCS_GRAYSCALE; break;
      case Output::Raw: cinfo.out_color_space = cinfo.jpeg_color_space; break;
    }
    jpeg_start_decompress(&cinfo);
    row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                     cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
      int index = static_cast<int>(cinfo.output_scanline);
      if (jpeg_read_scanlines(&cinfo, row, 1) != 1) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
      (*sink)(index, row[0]);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool ReadInfo(const uint8_t* data, size_t size, Info* info, size_t* faultAt) {
  return Run(data, size, Output::Raw, info, nullptr, faultAt);
}

bool Decode(const uint8_t* data, size_t size, Output output, Info* info,
            const std::function<void(int row, const uint8_t* pixels)>& sink, size_t* faultAt) {
  return Run(data, size, output, info, &sink, faultAt);
}

bool ReadWholeFile(const char* name, std::vector<uint8_t>* bytes) {
  if (!name || !*name) return false;
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;  // folders and devices are not read
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  if (length < 0 || uint64_t(length) > (uint64_t(1) << 31)) return false;
  in.seekg(0, std::ios::beg);
  bytes->resize(static_cast<size_t>(length));
  // An empty file succeeds with an empty vector; Run then rejects its zero size.
  if (length > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), length)) return false;
  return true;
}

}  // namespace jpegread
