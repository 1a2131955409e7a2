// SPDX-License-Identifier: MIT
#include "support/photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

std::string MakeBenchFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in the string's own buffer, so
  // the value returned is the name actually made.
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return folder;
}

void WritePhoto(const std::string& path, int width, int height, int quality) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so each one starts from the stride, not where the last ended.
    guchar* p = pixels + std::size_t(y) * std::size_t(stride);
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = guchar(x * 255 / width);
      p[1] = guchar(y * 255 / height);
      // The cast keeps the sum modulo 256: x = 300, y = 200 gives (100 ^ 40) * 7 + 117 = 649,
      // stored as 137.
      p[2] = guchar(((x / 3) ^ (y / 5)) * 7 + (x * y >> 9));
    }
  }
  GError* error = nullptr;
  const std::string q = std::to_string(quality);
  if (!gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", q.c_str(), nullptr)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error ? error->message : "?");
    std::exit(1);
  }
  g_object_unref(pixbuf);
}
