// A pixel surface with the drawing state that every target carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

namespace kit {

class Font;

// The text style every new target starts with: 16 px cells in "System".
LOGFONTW DefaultTextStyle();

struct DrawState {
  COLORREF background = 0x000000;
  COLORREF text = 0xFFFFFF;
  bool opaqueText = true;  // character cells are filled with the background colour
  int x = 0;
  int y = 0;
  LOGFONTW style = DefaultTextStyle();
  Font* font = nullptr;  // resolved lazily from `style`; reset whenever `style` changes
};

// Pixels are COLORREF values, row after row, without padding.
class Canvas {
 public:
  int width() const { return int(width_); }
  int height() const { return int(height_); }
  COLORREF* pixels() { return pixels_; }
  const COLORREF* pixels() const { return pixels_; }
  bool contains(int x, int y) const {
    return std::uint64_t(std::int64_t(x)) < std::uint64_t(width_) &&
           std::uint64_t(std::int64_t(y)) < std::uint64_t(height_);
  }
  COLORREF& at(int x, int y) { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
  COLORREF at(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
  COLORREF* row(int y) { return pixels_ + std::size_t(y) * std::size_t(width_); }
  const COLORREF* row(int y) const { return pixels_ + std::size_t(y) * std::size_t(width_); }

  // True only for the window's framebuffer, which the display thread reads:
  // every operation on it is taken under the kit's lock.
  bool isWindow() const { return isWindow_; }

  DrawState state;

 protected:
  Canvas() = default;
  ~Canvas() = default;

  COLORREF* pixels_ = nullptr;
  // 64-bit, although sizes fit an int: a pixel store (a 32-bit unsigned
  // value) may alias an int but not these, so the per-pixel operations keep
  // them in registers instead of reloading them after every write.
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  bool isWindow_ = false;
};

namespace detail {
// Called as a canvas goes away: if it was the drawing target, the window
// becomes the target again.
void ForgetCanvas(const Canvas* canvas);
}  // namespace detail

// Fills `count` pixels with `color`.
void FillPixels(COLORREF* p, std::size_t count, COLORREF color);

}  // namespace kit
