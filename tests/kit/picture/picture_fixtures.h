// SPDX-License-Identifier: MIT
// Picture files for the codec tests, made on the spot: written by gdk-pixbuf
// where it has an encoder, crafted byte by byte where it has none (palette and
// 16-bit PNG, GIF) or where the file must be broken on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace fixtures {

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

struct Rgba {
  std::uint8_t r, g, b, a = 255;
};
using Painter = std::function<Rgba(int x, int y)>;

// Writes a `width` x `height` picture through gdk-pixbuf's encoder `type`
// ("png", "jpeg", ...), with alpha when `alpha`. Returns false when it fails.
bool WriteWithPixbuf(const std::string& path, const char* type, int width, int height, bool alpha,
                     const Painter& paint);

using Bytes = std::string;

// PNG from rows of raw samples (without filter bytes); `extra` are chunks
// placed before IDAT (PLTE, tRNS), each made with PngChunk.
Bytes PngFile(int width, int height, int bitDepth, int colorType, const std::vector<Bytes>& rows,
              const std::vector<Bytes>& extra = {});
Bytes PngChunk(const char type[4], const Bytes& data);

// One GIF frame: its place on the logical screen and a palette index per pixel.
struct GifFrame {
  int left, top, width, height;
  std::vector<std::uint8_t> indices;
};
// A GIF with a global palette of up to 4 colours; `transparent` >= 0 marks an
// index as transparent in every frame.
Bytes GifFile(int width, int height, const std::vector<Rgba>& palette, const std::vector<GifFrame>& frames,
              int transparent = -1);

Bytes ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const Bytes& bytes);

std::u16string Utf16(const std::string& path);

}  // namespace fixtures
