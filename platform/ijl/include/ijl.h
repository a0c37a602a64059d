// The JPEG library stand-in: the three calls the game makes (initialise, read the
// parameters or the whole image of a JPEG file, free), decoded with libjpeg.
#pragma once

#include "win32/types.h"

typedef enum {
  IJL_OK = 0,
  IJL_MEMORY_ERROR = -5,
  IJL_INVALID_JPEG_PROPERTIES = -8,
  IJL_INVALID_FILENAME = -10,
  IJL_ERROR_EOF = -11,
  IJL_ERR_NOT_JPEG = -13,
  IJL_ERR_DATA = -21,
  IJL_FILE_ERROR = -23,
  IJL_BUFFER_TOO_SMALL = -28,
  IJL_UNSUPPORTED_CONVERSION = -31
} IJLERR;

// What ijlRead reads.
typedef enum {
  IJL_JFILE_READPARAMS = 0,       // the header: JPGWidth, JPGHeight, JPGChannels, JPGColor
  IJL_JFILE_READWHOLEIMAGE = 2,   // the whole picture into DIBBytes
} IJLIOTYPE;

typedef enum {
  IJL_RGB = 1,
  IJL_BGR = 2,
  IJL_YCBCR = 3,
  IJL_G = 4,
  IJL_OTHER = 255
} IJL_COLOR;

// The caller's description of the picture buffer (DIB*) and of the JPEG file (JPG*).
// DIBBytes holds DIBHeight rows of DIBWidth x DIBChannels bytes, each followed by
// DIBPadBytes. A positive DIBHeight receives the rows from the top of the picture
// down; a negative one from the bottom up.
typedef struct {
  BYTE* DIBBytes;
  DWORD DIBWidth;
  int DIBHeight;
  DWORD DIBPadBytes;
  DWORD DIBChannels;
  IJL_COLOR DIBColor;

  const char* JPGFile;
  DWORD JPGWidth;
  DWORD JPGHeight;
  DWORD JPGChannels;
  IJL_COLOR JPGColor;
} JPEG_CORE_PROPERTIES;

// Clears the record and sets the defaults (DIB and JPEG both 3-channel, BGR and
// YCbCr).
IJLERR ijlInit(JPEG_CORE_PROPERTIES* jcprops);
// Reads the file named by JPGFile: its parameters, or the whole picture converted
// from JPGColor to DIBColor. A missing file, a damaged or truncated stream or a buffer
// description that does not fit the picture is an error code, and nothing is
// written past the described buffer.
IJLERR ijlRead(JPEG_CORE_PROPERTIES* jcprops, IJLIOTYPE iotype);
// Ends the use of the record.
IJLERR ijlFree(JPEG_CORE_PROPERTIES* jcprops);
