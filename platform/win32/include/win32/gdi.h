// The little GDI of the Win32 stand-in: the stock brush of the window class, what it
// takes to read a cursor's bitmaps (icon information, bitmap descriptions, memory device
// contexts and device-independent bits), and text drawn into a 32-bit DIB section.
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

// Font weights, character set, precisions, quality and pitch of CreateFontA.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define VARIABLE_PITCH 2

// Text alignment: text is drawn with the reference point at its top-left.
#define TA_LEFT 0
#define TA_TOP 0

// Failure values of the colour and alignment setters.
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

// GetDeviceCaps indices.
#define LOGPIXELSX 88
#define LOGPIXELSY 90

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

// A bitmap whose pixels the caller reads and writes directly through *ppvBits. Only 32-bit
// BI_RGB top-down bitmaps (negative biHeight) are made; anything else returns null. The
// pixels start black.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection,
                                DWORD offset);

// Fonts. Every typeface name maps to DejaVu Sans, read from the system font folder: bold
// for a weight of 600 or more, oblique when italic is non-zero. A negative height is the
// character (em) height in pixels, a positive one the cell height (ascent plus descent), 0
// a 16-pixel cell. Null when the font file cannot be read. Width, angles, underline,
// strike-out, character set, precisions, quality and pitch are accepted and ignored; text
// is always anti-aliased.
HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                         DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName);

// Text state of a device context; each returns the previous value. A new context draws
// black text on white.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
UINT WINAPI SetTextAlign(HDC hdc, UINT align);

// LOGPIXELSX and LOGPIXELSY are 96; every other index 0.
int WINAPI GetDeviceCaps(HDC hdc, int index);

// nNumber * nNumerator / nDenominator in 64 bits, rounded half away from zero; -1 when
// nDenominator is 0 or the result does not fit.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

// Width (the sum of the characters' advances) and height (the font's cell) of the first c
// characters of the string in the selected font. FALSE without a selected font.
BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
// Draws c characters with their cell's top-left at (x, y) into the selected bitmap: the cell
// is filled with the background colour, then the glyphs are blended on in the text colour,
// clipped to the bitmap. Characters are taken as Latin-1. FALSE without a selected font
// and bitmap.
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);

#define GetObject GetObjectA
#define CreateFont CreateFontA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define TextOut TextOutA
