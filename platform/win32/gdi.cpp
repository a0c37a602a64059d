// The little GDI: bitmaps made from the registered cursor and icon pictures, device
// contexts that only hold a selected object, and the stock brushes.
#include "win32/gdi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "win32/resources.h"

namespace {

enum class Kind { Bitmap, DC };

struct GdiObject {
  Kind kind;
  // Bitmap: width x height, 1 or 32 bits per pixel, rows from the top, one value per
  // pixel (0/1 or 0x00RRGGBB).
  LONG width = 0, height = 0;
  WORD bits = 32;
  std::vector<uint32_t> pixels;
  // Device context: the selected object.
  HGDIOBJ selected = nullptr;
  bool screen = false;
};

struct Gdi {
  std::mutex m;
  std::unordered_map<uintptr_t, std::unique_ptr<GdiObject>> objects;
};
Gdi& G() {
  static Gdi g;
  return g;
}

// Stock objects are fixed addresses that are never deleted.
struct StockBrush {
  int unused;
};
StockBrush s_stock[NULL_BRUSH + 1];

void* Add(std::unique_ptr<GdiObject> o) {
  void* h = o.get();
  std::lock_guard lock(G().m);
  G().objects[reinterpret_cast<uintptr_t>(h)] = std::move(o);
  return h;
}

GdiObject* Find(const void* h, Kind kind) {
  std::lock_guard lock(G().m);
  auto it = G().objects.find(reinterpret_cast<uintptr_t>(h));
  return it != G().objects.end() && it->second->kind == kind ? it->second.get() : nullptr;
}

bool Remove(const void* h, Kind kind) {
  std::lock_guard lock(G().m);
  auto it = G().objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == G().objects.end() || it->second->kind != kind) return false;
  G().objects.erase(it);
  return true;
}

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

HGDIOBJ WINAPI GetStockObject(int i) {
  if (i < 0 || i > NULL_BRUSH) return nullptr;
  return &s_stock[i];
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  for (const StockBrush& b : s_stock)
    if (ho == &b) return TRUE;
  return Remove(ho, Kind::Bitmap);
}

int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
  const GdiObject* o = Find(h, Kind::Bitmap);
  if (!o || !pv || c < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm{};
  bm.bmWidth = o->width;
  bm.bmHeight = o->height;
  bm.bmWidthBytes = o->bits == 1 ? ((o->width + 15) / 16) * 2 : o->width * 4;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = o->bits;
  std::memcpy(pv, &bm, sizeof bm);
  return sizeof bm;
}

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
    hotX = image->width / 2;
    hotY = image->height / 2;
  }
  if (!image || image->width <= 0 || image->height <= 0) return FALSE;
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  if (image->pixels.size() < count) return FALSE;
  std::vector<uint32_t> mask(count), colour(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = image->pixels[i];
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

HDC WINAPI GetDC(HWND) {
  auto o = std::make_unique<GdiObject>();
  o->kind = Kind::DC;
  o->screen = true;
  return static_cast<HDC>(Add(std::move(o)));
}

int WINAPI ReleaseDC(HWND, HDC hDC) {
  const GdiObject* o = Find(hDC, Kind::DC);
  return o && o->screen && Remove(hDC, Kind::DC) ? 1 : 0;
}

HDC WINAPI CreateCompatibleDC(HDC) {
  auto o = std::make_unique<GdiObject>();
  o->kind = Kind::DC;
  return static_cast<HDC>(Add(std::move(o)));
}

BOOL WINAPI DeleteDC(HDC hdc) {
  const GdiObject* o = Find(hdc, Kind::DC);
  return o && !o->screen && Remove(hdc, Kind::DC);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  GdiObject* dc = Find(hdc, Kind::DC);
  if (!dc) return nullptr;
  HGDIOBJ previous = dc->selected;
  dc->selected = h;
  // A memory context starts with a 1 x 1 monochrome bitmap selected; stand for it with
  // the stock null brush so that putting it back is harmless.
  return previous ? previous : &s_stock[NULL_BRUSH];
}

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
    h.biSizeImage = static_cast<DWORD>(bm->height * (bm->bits == 1 ? ((bm->width + 31) / 32) * 4 : bm->width * 4));
    return bm->height;
  }
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth != bm->width) return 0;
  const bool bottomUp = h.biHeight > 0;
  if (start >= static_cast<UINT>(bm->height)) return 0;
  const UINT lines = std::min<UINT>(cLines, static_cast<UINT>(bm->height) - start);
  auto* out = static_cast<uint32_t*>(lpvBits);
  for (UINT i = 0; i < lines; ++i) {
    const UINT row = start + i;  // row of the request, counted in its own direction
    const LONG source = bottomUp ? bm->height - 1 - static_cast<LONG>(row) : static_cast<LONG>(row);
    for (LONG x = 0; x < bm->width; ++x) {
      uint32_t p = bm->pixels[static_cast<size_t>(source) * bm->width + x];
      if (bm->bits == 1) p = p ? 0x00FFFFFFu : 0u;
      out[static_cast<size_t>(i) * bm->width + x] = p;
    }
  }
  return static_cast<int>(lines);
}
