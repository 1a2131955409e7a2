#include "kit/image.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// A large buffer is faulted in 2 MB at a time rather than 4 KB: a fresh
// picture-sized image then costs a fraction of the page faults, and walking
// it column by column does not miss the TLB on every row. Only a hint.
void PreferHugePages(void* buffer, std::size_t bytes) {
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  if (bytes < 4 * kHuge) return;
  const auto start = (reinterpret_cast<std::uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Pixel buffers come from calloc: a large black image is then mapped zero
// pages, faulted in only where something is drawn.
COLORREF* AllocatePixels(int width, int height, COLORREF fill) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  if (count > SIZE_MAX / sizeof(COLORREF)) return nullptr;
  auto* p = static_cast<COLORREF*>(fill == 0 ? std::calloc(count, sizeof(COLORREF))
                                             : std::malloc(count * sizeof(COLORREF)));
  if (!p) return nullptr;
  PreferHugePages(p, count * sizeof(COLORREF));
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
    const std::size_t bytes = std::size_t(other.width_) * std::size_t(other.height_) * sizeof(COLORREF);
    pixels_ = static_cast<COLORREF*>(std::malloc(bytes));
    if (pixels_) {
      PreferHugePages(pixels_, bytes);
      std::memcpy(pixels_, other.pixels_, bytes);
      width_ = other.width_;
      height_ = other.height_;
    }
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
  std::swap(pixels_, other.pixels_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
}

IMAGE& IMAGE::operator=(IMAGE&& other) noexcept {
  if (this != &other) {
    Release();
    state = other.state;
    std::swap(pixels_, other.pixels_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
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
  COLORREF* fresh = AllocatePixels(width, height, state.background);
  if (!fresh) return false;
  Release();
  pixels_ = fresh;
  width_ = width;
  height_ = height;
  return true;
}

void IMAGE::Release() {
  std::free(pixels_);
  pixels_ = nullptr;
  width_ = 0;
  height_ = 0;
}
