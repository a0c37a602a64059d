// The little GDI: bitmaps made from the registered cursor and icon pictures and 32-bit DIB
// sections, device contexts that hold a selected bitmap and font with their text colours,
// the stock brushes, and text rendered with FreeType from the DejaVu Sans faces.
#include "win32/gdi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "win32/kernel.h"
#include "win32/resources.h"

namespace {

// Tags each entry of the handle table. Find and Remove compare it, so a font handle passed where a
// bitmap or a device context is expected counts as unknown.
enum class Kind { Bitmap, DC, Font };

// FreeType is not thread-safe: every use of the library and of a face holds this lock.
std::mutex s_typeMutex;
// Callers hold s_typeMutex. A failed initialisation is remembered as null, so CreateFontA then
// fails on each call and does not try again.
FT_Library TypeLibrary() {
  // Made once and never freed, so that faces released during static destruction still
  // have their library.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}

// A face at one pixel size, with the file it was read from kept alive for FreeType.
struct FontFace {
  // FT_New_Memory_Face does not copy the data, so these bytes must neither move nor change while
  // the face is open.
  std::vector<unsigned char> file;
  FT_Face face = nullptr;
  // Whole pixels above and below the baseline, both positive; their sum is the height of a text
  // cell.
  LONG ascent = 0, descent = 0;
  // The destructor body runs before the members are destroyed, so the face is closed while its
  // file bytes still exist. It takes s_typeMutex itself, so a FontFace must not be destroyed by
  // code that already holds that lock.
  ~FontFace() {
    std::lock_guard lock(s_typeMutex);
    if (face) FT_Done_Face(face);
  }
};

// One struct serves all three kinds; a field group means something only for its own kind. The
// address of the object is the handle that callers get.
struct GdiObject {
  Kind kind;
  // Bitmap: width x height, 1 or 32 bits per pixel, rows from the top, one value per
  // pixel (0/1 or 0x00RRGGBB).
  LONG width = 0, height = 0;
  WORD bits = 32;
  std::vector<uint32_t> pixels;
  // Font.
  std::unique_ptr<FontFace> font;
  // Device context: the selected bitmap (or other object) and font, and the text state.
  HGDIOBJ selected = nullptr;
  // Null means the initial font, which SelectObject reports as &s_initialFont.
  HGDIOBJ selectedFont = nullptr;
  COLORREF textColour = RGB(0, 0, 0);
  COLORREF bkColour = RGB(255, 255, 255);
  UINT textAlign = TA_LEFT | TA_TOP;
  // Set by GetDC and left false by CreateCompatibleDC; it decides whether ReleaseDC or DeleteDC
  // may remove the context.
  bool screen = false;
};

// The table owns the objects through unique_ptr, so rehashing the map does not move them and both
// handles and pointers into them stay valid until Remove.
struct Gdi {
  std::mutex m;
  std::unordered_map<uintptr_t, std::unique_ptr<GdiObject>> objects;
};
// Built on first use, so it is ready even for calls made during static initialisation.
Gdi& G() {
  static Gdi g;
  return g;
}

// Stock objects are fixed addresses that are never deleted.
struct StockBrush {
  int unused;
};
// Indexed directly by the stock object number, hence the one extra element. A brush has no content
// here: its address is its whole identity, and it is not in the handle table.
StockBrush s_stock[NULL_BRUSH + 1];
// Stands for the font a new device context starts with; selecting it back deselects the
// caller's font.
StockBrush s_initialFont;

// Takes ownership and returns the handle. The address is read before the move, because the
// unique_ptr is empty afterwards.
void* Add(std::unique_ptr<GdiObject> o) {
  void* h = o.get();
  std::lock_guard lock(G().m);
  G().objects[reinterpret_cast<uintptr_t>(h)] = std::move(o);
  return h;
}

// Null for an unknown handle and for one of another kind. The lock covers only the lookup, so the
// caller must make sure the object is not deleted while it uses the pointer.
GdiObject* Find(const void* h, Kind kind) {
  std::lock_guard lock(G().m);
  auto it = G().objects.find(reinterpret_cast<uintptr_t>(h));
  return it != G().objects.end() && it->second->kind == kind ? it->second.get() : nullptr;
}

// Erasing a font runs ~FontFace under the table lock, so the order of locks is table first, then
// s_typeMutex. Code that holds s_typeMutex must therefore not call Add, Find or Remove.
bool Remove(const void* h, Kind kind) {
  std::lock_guard lock(G().m);
  auto it = G().objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == G().objects.end() || it->second->kind != kind) return false;
  G().objects.erase(it);
  return true;
}

// The vector must hold width x height values in the layout of GdiObject::pixels; it is not checked
// here.
HBITMAP MakeBitmap(LONG width, LONG height, WORD bits, std::vector<uint32_t> pixels) {
  auto o = std::make_unique<GdiObject>();
  o->kind = Kind::Bitmap;
  o->width = width;
  o->height = height;
  o->bits = bits;
  o->pixels = std::move(pixels);
  return static_cast<HBITMAP>(Add(std::move(o)));
}

}  // namespace

// Numbers outside 0 to NULL_BRUSH give null, so stock fonts, whose numbers are higher, are not
// offered.
HGDIOBJ WINAPI GetStockObject(int i) {
  if (i < 0 || i > NULL_BRUSH) return nullptr;
  return &s_stock[i];
}

// Stock brushes and the initial font report success and stay as they are, so a caller may delete
// whatever SelectObject gave back. Device contexts are refused; they go through ReleaseDC or
// DeleteDC.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  for (const StockBrush& b : s_stock)
    if (ho == &b) return TRUE;
  if (ho == &s_initialFont) return TRUE;
  return Remove(ho, Kind::Bitmap) || Remove(ho, Kind::Font);
}

// Answers for bitmaps only and returns the bytes written, or 0. The structure is built locally and
// copied, so the caller's buffer needs no alignment.
int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
  const GdiObject* o = Find(h, Kind::Bitmap);
  if (!o || !pv || c < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm{};
  bm.bmWidth = o->width;
  bm.bmHeight = o->height;
  // Monochrome rows are counted in 16-bit words: 17 pixels give (17 + 15) / 16 = 2 words, 4 bytes.
  // This describes the nominal format; in memory each pixel still takes one uint32_t.
  bm.bmWidthBytes = o->bits == 1 ? ((o->width + 15) / 16) * 2 : o->width * 4;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = o->bits;
  std::memcpy(pv, &bm, sizeof bm);
  return sizeof bm;
}

// Splits one ARGB picture into the mask and colour bitmaps of an icon. Both are new objects that
// the caller must free with DeleteObject. The info structure is written only once all checks have
// passed.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO info) {
  if (!info) return FALSE;
  const Win32Image* image = nullptr;
  int hotX = 0, hotY = 0;
  BOOL isIcon = FALSE;
  if (const Win32CursorResource* cursor = Win32CursorOf(hIcon)) {
    image = &cursor->image;
    hotX = cursor->hotX;
    hotY = cursor->hotY;
  } else if ((image = Win32IconOf(hIcon))) {
    isIcon = TRUE;
    // An icon has no hot spot of its own, so its centre is reported: 16, 16 for a 32 x 32 picture.
    hotX = image->width / 2;
    hotY = image->height / 2;
  }
  if (!image || image->width <= 0 || image->height <= 0) return FALSE;
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  // The loop below reads count pixels, so a picture with fewer is rejected first.
  if (image->pixels.size() < count) return FALSE;
  std::vector<uint32_t> mask(count), colour(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = image->pixels[i];
    // Fully transparent pixels get mask 1 and colour 0, which leaves the background alone when the
    // mask is ANDed and the colour XORed. Any other alpha counts as opaque: 0x80FF0000 becomes
    // mask 0 and colour 0x00FF0000.
    mask[i] = (p >> 24) == 0 ? 1u : 0u;
    colour[i] = (p >> 24) == 0 ? 0u : (p & 0x00FFFFFFu);
  }
  info->fIcon = isIcon;
  info->xHotspot = static_cast<DWORD>(hotX);
  info->yHotspot = static_cast<DWORD>(hotY);
  info->hbmMask = MakeBitmap(image->width, image->height, 1, std::move(mask));
  info->hbmColor = MakeBitmap(image->width, image->height, 32, std::move(colour));
  return TRUE;
}

// Each call adds a new context to the table, so each needs its own ReleaseDC.
HDC WINAPI GetDC(HWND) {
  auto o = std::make_unique<GdiObject>();
  o->kind = Kind::DC;
  o->screen = true;
  return static_cast<HDC>(Add(std::move(o)));
}

// Returns 1 only for a context that came from GetDC. The screen flag is read before Remove, which
// destroys the object.
int WINAPI ReleaseDC(HWND, HDC hDC) {
  const GdiObject* o = Find(hDC, Kind::DC);
  return o && o->screen && Remove(hDC, Kind::DC) ? 1 : 0;
}

HDC WINAPI CreateCompatibleDC(HDC) {
  auto o = std::make_unique<GdiObject>();
  o->kind = Kind::DC;
  return static_cast<HDC>(Add(std::move(o)));
}

// The counterpart of ReleaseDC: contexts from GetDC are refused and stay in the table.
BOOL WINAPI DeleteDC(HDC hdc) {
  const GdiObject* o = Find(hdc, Kind::DC);
  return o && !o->screen && Remove(hdc, Kind::DC);
}

// A context has two slots, one for the font and one for everything else, and the object's kind
// picks the slot. Only the handle is stored, so ownership stays with the table and a selected
// object is looked up again at each use.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  GdiObject* dc = Find(hdc, Kind::DC);
  if (!dc) return nullptr;
  if (h == &s_initialFont || Find(h, Kind::Font)) {
    // The first font selected returns &s_initialFont; passing that back clears the slot, and the
    // context then has no usable font for TextOutA.
    HGDIOBJ previous = dc->selectedFont ? dc->selectedFont : &s_initialFont;
    dc->selectedFont = h == &s_initialFont ? nullptr : h;
    return previous;
  }
  HGDIOBJ previous = dc->selected;
  dc->selected = h;
  // A memory context starts with a 1 x 1 monochrome bitmap selected; stand for it with
  // the stock null brush so that putting it back is harmless.
  return previous ? previous : &s_stock[NULL_BRUSH];
}

// With null lpvBits it only fills in the header and returns the height. Otherwise it copies up to
// cLines rows as 32-bit pixels and returns the number copied, 0 on a mismatch.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT) {
  const GdiObject* bm = Find(hbm, Kind::Bitmap);
  if (!Find(hdc, Kind::DC) || !bm || !lpbmi) return 0;
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (!lpvBits) {
    h.biWidth = bm->width;
    h.biHeight = bm->height;
    h.biPlanes = 1;
    h.biBitCount = bm->bits;
    h.biCompression = BI_RGB;
    // DIB rows are padded to 32 bits, unlike the 16-bit rows of GetObjectA: a monochrome width of
    // 33 takes 8 bytes here and 6 there.
    h.biSizeImage = static_cast<DWORD>(bm->height * (bm->bits == 1 ? ((bm->width + 31) / 32) * 4 : bm->width * 4));
    return bm->height;
  }
  // There is no scaling or format conversion of the output, so the request must match the bitmap's
  // width and ask for plain 32-bit pixels.
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth != bm->width) return 0;
  const bool bottomUp = h.biHeight > 0;
  if (start >= static_cast<UINT>(bm->height)) return 0;
  // The check above guarantees start < height, so this subtraction cannot wrap.
  const UINT lines = std::min<UINT>(cLines, static_cast<UINT>(bm->height) - start);
  auto* out = static_cast<uint32_t*>(lpvBits);
  for (UINT i = 0; i < lines; ++i) {
    const UINT row = start + i;  // row of the request, counted in its own direction
    // Stored rows run from the top. For a bottom-up request on a 32-row bitmap, request row 0 is
    // stored row 31; for a top-down one it is row 0.
    const LONG source = bottomUp ? bm->height - 1 - static_cast<LONG>(row) : static_cast<LONG>(row);
    for (LONG x = 0; x < bm->width; ++x) {
      uint32_t p = bm->pixels[static_cast<size_t>(source) * bm->width + x];
      if (bm->bits == 1) p = p ? 0x00FFFFFFu : 0u;
      out[static_cast<size_t>(i) * bm->width + x] = p;
    }
  }
  return static_cast<int>(lines);
}


// Accepts only 32-bit top-down sections, whose memory layout equals GdiObject::pixels, so the
// caller can draw straight into the vector. The pixels start at zero, which is black.
HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection, DWORD) {
  if (ppvBits) *ppvBits = nullptr;
  if (!pbmi || usage != DIB_RGB_COLORS || hSection) return nullptr;
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  constexpr LONG kLargest = 16384;
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biWidth > kLargest ||
      h.biHeight >= 0 || h.biHeight < -kLargest)
    return nullptr;
  // The limits above keep this negation from overflowing and the pixel array at 1 GiB or less.
  const LONG height = -h.biHeight;
  HBITMAP bitmap = MakeBitmap(h.biWidth, height, 32, std::vector<uint32_t>(size_t(h.biWidth) * size_t(height)));
  // The pointer is valid until DeleteObject; for that, the vector must not be resized after this
  // point.
  if (ppvBits) *ppvBits = Find(bitmap, Kind::Bitmap)->pixels.data();
  return bitmap;
}

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Succeeds only when the number of bytes read equals the reported size; a short read is a failure.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* out) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  out->resize(size);
  DWORD read = 0;
  const bool ok = size != 0xFFFFFFFFu && ReadFile(file, out->data(), size, &read, nullptr) && read == size;
  CloseHandle(file);
  return ok;
}

// The selected font of a device context, or null.
FontFace* SelectedFont(const GdiObject& dc) {
  GdiObject* f = dc.selectedFont ? Find(dc.selectedFont, Kind::Font) : nullptr;
  return f ? f->font.get() : nullptr;
}

// Loads the glyph of a Latin-1 character, hinted; false when the face cannot.
bool LoadGlyph(FT_Face face, unsigned char c, bool render) {
  return FT_Load_Char(face, c, render ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) == 0;
}

// Rounds the 26.6 fixed-point advance to whole pixels: 500 (7.8 pixels) gives 532 >> 6 = 8.
// Measuring and drawing both use it, so their widths agree.
LONG AdvanceOf(FT_Face face) { return LONG((face->glyph->advance.x + 32) >> 6); }

uint32_t PixelOf(COLORREF c) {  // 0x00BBGGRR to the DIB's 0x00RRGGBB
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

}  // namespace

// Uses only the height, weight and italic arguments; the face name does not affect the choice.
// Returns null if the file cannot be read or FreeType rejects it.
HFONT WINAPI CreateFontA(int cHeight, int, int, int, int cWeight, DWORD bItalic, DWORD, DWORD, DWORD, DWORD, DWORD,
                         DWORD, DWORD, LPCSTR) {
  const bool bold = cWeight >= 600, italic = bItalic != 0;
  static const char* const kFaces[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                        "DejaVuSans-BoldOblique.ttf"};
  // Declared outside the locked block: on an early return the lock is released first, and
  // ~FontFace can then take it without deadlock.
  auto font = std::make_unique<FontFace>();
  // Bold adds 1 and italic adds 2, so bold italic picks entry 3.
  if (!ReadWholeFile(std::string(kFontFolder) + kFaces[(bold ? 1 : 0) + (italic ? 2 : 0)], &font->file))
    return nullptr;
  {
    std::lock_guard lock(s_typeMutex);
    FT_Library library = TypeLibrary();
    if (!library || FT_New_Memory_Face(library, font->file.data(), FT_Long(font->file.size()), 0, &font->face) != 0) {
      font->face = nullptr;
      return nullptr;
    }
    // Negative: the em height; positive: ascent plus descent; 0: a 16-pixel cell.
    FT_Size_RequestRec request{};
    request.type = cHeight < 0 ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_REAL_DIM;
    const long pixels = cHeight < 0 ? -long(cHeight) : cHeight > 0 ? long(cHeight) : 16;
    // FreeType wants 26.6 fixed point, so 13 pixels become 832. Sizes are capped at 4096 pixels.
    request.height = FT_Long(std::min(pixels, 4096L) * 64);
    if (FT_Request_Size(font->face, &request) != 0) return nullptr;
    const FT_Size_Metrics& m = font->face->size->metrics;
    // Both are rounded up so that the cell does not cut glyphs: an ascender of 700 gives 763 >> 6
    // = 11, a descender of -150 gives 213 >> 6 = 3.
    font->ascent = LONG((m.ascender + 63) >> 6);
    font->descent = LONG((-m.descender + 63) >> 6);
  }
  auto o = std::make_unique<GdiObject>();
  o->kind = Kind::Font;
  o->font = std::move(font);
  return static_cast<HFONT>(Add(std::move(o)));
}

// Like SetBkColor and SetTextAlign, it returns the old value so that the caller can restore it, or
// an error value for an unknown context.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  GdiObject* dc = Find(hdc, Kind::DC);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->textColour, color);
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  GdiObject* dc = Find(hdc, Kind::DC);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->bkColour, color);
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  GdiObject* dc = Find(hdc, Kind::DC);
  if (!dc) return GDI_ERROR;
  return std::exchange(dc->textAlign, align);
}

// The resolution is fixed at 96 dots per inch whatever the context; a 10-point font thus comes to
// MulDiv(10, 96, 72) = 13 pixels.
int WINAPI GetDeviceCaps(HDC, int index) { return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 0; }

// The product is formed in 64 bits, so it cannot overflow. The result is rounded to nearest with
// halves away from zero: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3. Division by zero and results
// outside int give -1.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const long long product = (long long)nNumber * nNumerator;
  long long d = nDenominator;
  long long n = product;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const long long q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
  return q > INT32_MAX || q < INT32_MIN ? -1 : int(q);
}

// Goes by the count, not by a terminator. An empty string is 0 wide but still one cell high.
// Characters that fail to load add no width, just as TextOutA skips them.
BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  const GdiObject* dc = Find(hdc, Kind::DC);
  FontFace* font = dc ? SelectedFont(*dc) : nullptr;
  if (!font || !psizl || c < 0 || (c > 0 && !lpString)) return FALSE;
  LONG width = 0;
  std::lock_guard lock(s_typeMutex);
  for (int i = 0; i < c; ++i)
    if (LoadGlyph(font->face, static_cast<unsigned char>(lpString[i]), false)) width += AdvanceOf(font->face);
  psizl->cx = width;
  psizl->cy = font->ascent + font->descent;
  return TRUE;
}

// Needs a selected font and a selected 32-bit bitmap. x, y is the top left corner of the text
// cell; whatever falls outside the bitmap is clipped.
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  const GdiObject* dc = Find(hdc, Kind::DC);
  FontFace* font = dc ? SelectedFont(*dc) : nullptr;
  GdiObject* bm = dc && dc->selected ? Find(dc->selected, Kind::Bitmap) : nullptr;
  if (!font || !bm || bm->bits != 32 || c < 0 || (c > 0 && !lpString)) return FALSE;
  SIZE extent{};
  // Must come before the lock below: the call takes s_typeMutex itself, and that mutex is not
  // recursive.
  GetTextExtentPoint32A(hdc, lpString, c, &extent);

  const uint32_t ink = PixelOf(dc->textColour), paper = PixelOf(dc->bkColour);
  // Blends one ink pixel over what is there. Glyphs can reach beyond the text cell, so each pixel
  // is clipped on its own.
  auto put = [&](long px, long py, unsigned coverage) {
    if (px < 0 || py < 0 || px >= bm->width || py >= bm->height) return;
    uint32_t& p = bm->pixels[size_t(py) * size_t(bm->width) + size_t(px)];
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int from = int((p >> shift) & 0xFF), to = int((ink >> shift) & 0xFF);
      // The 127 with the sign of the difference rounds to nearest in both directions. From 255 to
      // 0 at coverage 128: (-32640 - 127) / 255 = -128, giving 127; coverage 255 lands exactly on
      // the ink.
      out |= uint32_t(from + ((to - from) * int(coverage) + (to >= from ? 127 : -127)) / 255) << shift;
    }
    p = out;
  };
  // The text cell in the background colour (the opaque background mode).
  for (long py = y; py < long(y) + extent.cy; ++py)
    for (long px = x; px < long(x) + extent.cx; ++px)
      if (px >= 0 && py >= 0 && px < bm->width && py < bm->height)
        bm->pixels[size_t(py) * size_t(bm->width) + size_t(px)] = paper;

  std::lock_guard lock(s_typeMutex);
  long pen = x;
  // The cell's top is y, so the baseline lies one ascent below it.
  const long baseline = long(y) + font->ascent;
  for (int i = 0; i < c; ++i) {
    if (!LoadGlyph(font->face, static_cast<unsigned char>(lpString[i]), true)) continue;
    const FT_GlyphSlot g = font->face->glyph;
    const FT_Bitmap& b = g->bitmap;
    // Only 8-bit coverage bitmaps are drawn; a glyph in another format leaves no ink but still
    // moves the pen.
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
      for (unsigned row = 0; row < b.rows; ++row)
        for (unsigned col = 0; col < b.width; ++col) {
          const unsigned coverage = b.buffer[long(row) * b.pitch + col];
          if (coverage) put(pen + g->bitmap_left + long(col), baseline - g->bitmap_top + long(row), coverage);
        }
    pen += AdvanceOf(font->face);
  }
  return TRUE;
}
