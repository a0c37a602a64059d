// Reads an area of the X display (what a GTK window shows there) for the tests' checks
// and screenshots.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

// The area's pixels as RGBA, four bytes each, top row first; empty when it cannot be read.
inline std::vector<uint8_t> ScreenArea(int x, int y, int width, int height) {
  std::vector<uint8_t> rgba;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  if (!shot) return rgba;
  const guchar* px = gdk_pixbuf_get_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  rgba.resize(size_t(width) * height * 4);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const guchar* p = px + j * stride + i * channels;
      uint8_t* q = &rgba[(size_t(j) * width + i) * 4];
      q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
    }
  g_object_unref(shot);
  return rgba;
}
