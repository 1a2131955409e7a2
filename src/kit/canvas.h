// SPDX-License-Identifier: MIT
// A pixel surface with the drawing state that every target carries.
#pragma once

#include <atomic>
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

namespace detail {
// The count of canvases sharing one buffer, made when a buffer is first shared.
struct PixelShare {
  std::atomic<int> canvases{1};
};
}  // namespace detail

// Pixels are COLORREF values, row after row, without padding.
//
// Images may share one buffer of pixels (a copy shares until one side
// writes). Every non-const accessor makes the pixels this canvas's own
// first, so that a write never shows through another image; a pointer
// taken from one stays valid until the canvas is copied, resized or goes.
class Canvas {
 public:
  int width() const { return int(width_); }
  int height() const { return int(height_); }
  COLORREF* pixels() {
    Own();
    return pixels_;
  }
  const COLORREF* pixels() const { return pixels_; }
  bool contains(int x, int y) const {
    return std::uint64_t(std::int64_t(x)) < std::uint64_t(width_) &&
           std::uint64_t(std::int64_t(y)) < std::uint64_t(height_);
  }
  COLORREF& at(int x, int y) {
    Own();
    return ownedAt(x, y);
  }
  COLORREF at(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
  COLORREF* row(int y) {
    Own();
    return pixels_ + std::size_t(y) * std::size_t(width_);
  }
  const COLORREF* row(int y) const { return pixels_ + std::size_t(y) * std::size_t(width_); }

  // True only for the window's framebuffer, which the display thread reads:
  // every operation on it is taken under the kit's lock.
  bool isWindow() const { return (flags_ & kWindow) != 0; }
  // True when a write has to take the long way: under the window's lock, or
  // after making shared pixels this canvas's own. One test for the kit's
  // per-pixel writes.
  bool guarded() const { return flags_ != 0; }
  // The pixel at (x, y) for writing, on a canvas that is not guarded().
  COLORREF& ownedAt(int x, int y) { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }

  DrawState state;

 protected:
  Canvas() = default;
  ~Canvas() = default;

  static constexpr std::uint8_t kWindow = 1;
  static constexpr std::uint8_t kShared = 2;

  void Own() {
    if (flags_ & kShared) [[unlikely]]
      Unshare();
  }
  // Gives this canvas pixels of its own, copied from the shared ones (or
  // just stops sharing when no other canvas is left). Throws std::bad_alloc
  // when there is no memory for the copy.
  void Unshare();

  COLORREF* pixels_ = nullptr;
  // 64-bit, although sizes fit an int: a pixel store (a 32-bit unsigned
  // value) may alias an int but not these, so the per-pixel operations keep
  // them in registers instead of reloading them after every write.
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  // Sharing is bookkeeping, not content: a const image that is copied
  // starts sharing too.
  mutable std::uint8_t flags_ = 0;
  mutable detail::PixelShare* share_ = nullptr;  // null: the pixels are this canvas's alone
};

namespace detail {
// Called as a canvas goes away: if it was the drawing target, the window
// becomes the target again.
void ForgetCanvas(const Canvas* canvas);
}  // namespace detail

// Fills `count` pixels with `color`.
void FillPixels(COLORREF* p, std::size_t count, COLORREF color);

}  // namespace kit
