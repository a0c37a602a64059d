// The little GDI of the Win32 stand-in: the stock brush of the window class and what it
// takes to read a cursor's bitmaps (icon information, bitmap descriptions, memory device
// contexts and device-independent bits).
#pragma once

#include "win32/types.h"

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

// Bitmap compression and colour-table use.
#define BI_RGB 0L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;   // AND mask, 1 bit per pixel (1 = transparent); a monochrome cursor
                     // has its XOR half below the AND half, twice the height
  HBITMAP hbmColor;  // 32-bit colour bitmap, null for a monochrome cursor
} ICONINFO, *PICONINFO;

HGDIOBJ WINAPI GetStockObject(int i);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// For a bitmap: fills a BITMAP (c at least its size) and returns the bytes written;
// 0 for anything else.
int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv);
// The two bitmaps of a cursor or icon with a picture; the caller deletes them. FALSE for
// the system arrow and unknown handles.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);

// Device contexts: the screen's (GetDC of null or of a window) and memory ones.
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
// Rows start..start+cLines-1 of the bitmap (counted from the bottom for a bottom-up
// request) as 32-bit BI_RGB pixels 0x00RRGGBB. With lpvBits null only the header is
// filled. Returns the rows copied, 0 on failure.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                     UINT usage);

#define GetObject GetObjectA
