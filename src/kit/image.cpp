// SPDX-License-Identifier: MIT
#include "kit/image.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// Pixel buffers come from calloc: a large black image is then mapped zero
// pages, faulted in only where something is drawn.
COLORREF* AllocatePixels(int width, int height, COLORREF fill) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  // Keeps the byte count handed to malloc below from wrapping round to a small buffer that the
  // fill would overrun.
  if (count > SIZE_MAX / sizeof(COLORREF)) return nullptr;
  auto* p = static_cast<COLORREF*>(fill == 0 ? std::calloc(count, sizeof(COLORREF))
                                             : std::malloc(count * sizeof(COLORREF)));
  if (!p) return nullptr;
  if (fill != 0) kit::FillPixels(p, count, fill);
  return p;
}

}  // namespace

IMAGE::IMAGE(int width, int height) {
  pixels_ = AllocatePixels(width, height, 0);
  if (pixels_) {
    width_ = width;
    height_ = height;
  }
}

IMAGE::IMAGE(const IMAGE& other) : Canvas() {
  state = other.state;
  if (other.pixels_) {
    // The first copy creates the share record and flags the source as well as the copy, since a
    // write through either must first give that image pixels of its own. Later copies only raise
    // the count.
    if (!other.share_) {
      other.share_ = new kit::detail::PixelShare;
      other.flags_ |= kShared;
    }
    other.share_->canvases.fetch_add(1, std::memory_order_relaxed);
    share_ = other.share_;
    flags_ |= kShared;
    pixels_ = other.pixels_;
    width_ = other.width_;
    height_ = other.height_;
  }
}

IMAGE& IMAGE::operator=(const IMAGE& other) {
  if (this != &other) {
    IMAGE copy(other);
    *this = std::move(copy);
  }
  return *this;
}

IMAGE::IMAGE(IMAGE&& other) noexcept : Canvas() {
  state = other.state;
  SwapPixels(other);
}

IMAGE& IMAGE::operator=(IMAGE&& other) noexcept {
  if (this != &other) {
    // The old pixels go first, so the swap hands `other` an empty canvas.
    Release();
    state = other.state;
    SwapPixels(other);
  }
  return *this;
}

IMAGE::~IMAGE() {
  // An image that goes away while it is the target leaves the window current.
  kit::detail::ForgetCanvas(this);
  Release();
}

bool IMAGE::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return true;
  // Allocated before Release, so a failure returns with the old pixels still in place.
  COLORREF* fresh = AllocatePixels(width, height, state.background);
  if (!fresh) return false;
  Release();
  pixels_ = fresh;
  width_ = width;
  height_ = height;
  return true;
}

void IMAGE::TakePixels(IMAGE&& other) noexcept {
  if (this == &other) return;
  Release();
  SwapPixels(other);
}

// The flags travel with share_, because kShared has to match it. The drawing state is left out:
// each caller decides whether it follows the pixels.
void IMAGE::SwapPixels(IMAGE& other) noexcept {
  std::swap(pixels_, other.pixels_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(share_, other.share_);
  std::swap(flags_, other.flags_);
}

void IMAGE::Release() {
  // fetch_sub gives the count before the subtraction. Of two canvases sharing a buffer, the first
  // to leave sees 2 and only lets go, the second sees 1 and frees it. A null share_ means a sole
  // owner.
  if (!share_ || share_->canvases.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::free(pixels_);
    delete share_;
  }
  share_ = nullptr;
  flags_ &= std::uint8_t(~kShared);
  pixels_ = nullptr;
  width_ = 0;
  height_ = 0;
}
