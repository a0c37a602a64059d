// Our own image texture reader: JPEG files through the JPEG library, TGA files
// (uncompressed and run-length true colour) decoded here. The image goes into the
// top-left corner of a managed texture of the size the device accepts; the scale
// factors image size / texture size let a quad map just the image.
#pragma once

#include <windows.h>
#include <d3d8.h>

// What one load produced; the mesh and the screen element each keep these fields.
struct ImageTextureInfo {
  IDirect3DTexture8* pTexture = nullptr;
  DWORD bTexPadded = 0;
  int nWidth = 0, nHeight = 0;  // image size going in, texture size after the size check
  UINT nLevels = 1;
  D3DFORMAT Format = D3DFMT_R5G6B5;
  float fScaleU = 0.0f, fScaleV = 0.0f;
};

// 0 success, 1 failure. A name containing ".jpg" (lower case) is read as JPEG, every
// other name as TGA; the name is opened as given. On failure no texture is left in
// info.pTexture (one made on the way is released), so the caller's fall-back to the
// utility library starts clean. info's other fields keep what the load got to.
int LoadImageTextureFile(IDirect3DDevice8* device, const char* file, ImageTextureInfo& info);

// R5G6B5 from 8-bit channels as the reader packs them: five bits of each channel, green
// in the upper five bits of its six-bit field.
inline WORD PackR5G6B5(BYTE r, BYTE g, BYTE b) {
  return static_cast<WORD>(((r >> 3) << 11) | ((g >> 3) << 6) | (b >> 3));
}

// The decoder behind the TGA path, on a file already in memory: writes the picture into
// texels of `pitch` bytes per row for a texture of texWidth x texHeight in the layout the
// header selects (R5G6B5 up to 24 bits, A8R8G8B8 above). 0 decoded (also for the image
// types that write nothing, and for a file that ends before its picture, whose start is
// written: *cutShort, when given, then becomes true), 1 for type 9 or a file too short
// for its header.
struct TgaHeader {
  BYTE idLength, colourMapType, imageType;
  WORD colourMapFirst, colourMapLength;
  BYTE colourMapEntryBits;
  WORD xOrigin, yOrigin, width, height;
  BYTE depth, descriptor;
};
bool ReadTgaHeader(const BYTE* data, size_t size, TgaHeader& header);
int DecodeTga(const BYTE* data, size_t size, BYTE* texels, int pitch, int texWidth, int texHeight,
              bool* cutShort = nullptr);
