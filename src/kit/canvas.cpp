// SPDX-License-Identifier: MIT
#include "kit/canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace kit {

LOGFONTW DefaultTextStyle() {
  LOGFONTW style{};
  style.lfHeight = 16;
  style.lfCharSet = DEFAULT_CHARSET;
  style.lfQuality = NONANTIALIASED_QUALITY;
  const char16_t face[] = u"System";
  std::copy(std::begin(face), std::end(face), style.lfFaceName);
  return style;
}

void FillPixels(COLORREF* p, std::size_t count, COLORREF color) {
  // Only a colour whose four bytes are equal suits memset; zero is the one tested for.
  if (color == 0)
    std::memset(p, 0, count * sizeof(COLORREF));
  else
    std::fill_n(p, count, color);
}

// Needs a non-null share_. A failed allocation throws before the count or any member changes, so
// the canvas still shares its old pixels.
void Canvas::Unshare() {
  if (share_->canvases.load(std::memory_order_acquire) > 1) {
    const std::size_t bytes = std::size_t(width_) * std::size_t(height_) * sizeof(COLORREF);
    auto* own = static_cast<COLORREF*>(std::malloc(bytes));
    if (!own) throw std::bad_alloc();
    std::memcpy(own, pixels_, bytes);
    // fetch_sub returns the count before subtracting: if two canvases shared and the other left
    // after the load above, this gets 1 and must free the old block itself.
    if (share_->canvases.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The others let go meanwhile.
      std::free(pixels_);
      delete share_;
    }
    pixels_ = own;
  } else {
    delete share_;  // the others have gone: the pixels are this canvas's alone
  }
  share_ = nullptr;
  flags_ &= std::uint8_t(~kShared);
}

}  // namespace kit
