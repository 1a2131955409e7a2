// SPDX-License-Identifier: MIT
#include "kit/framebuffer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "kit/image.h"

namespace kit {
namespace {

// A canvas whose pixels live as long as the process.
class WindowFramebuffer : public Canvas {
 public:
  WindowFramebuffer() {
    static COLORREF storage[kWindowWidth * kWindowHeight];
    pixels_ = storage;
    width_ = kWindowWidth;
    height_ = kWindowHeight;
    flags_ = kWindow;
  }
};

std::mutex g_lock;
std::atomic<int> g_presenterWaiting{0};
// Clean at first: the framebuffer starts black, as a window shows before it
// is drawn into.
std::atomic<bool> g_windowDirty{false};

}  // namespace

Canvas& WindowCanvas() {
  static WindowFramebuffer window;
  return window;
}

DrawLock::DrawLock() {
  // A main thread that draws in a tight loop would win the lock again and
  // again; let a waiting presenter have its turn first.
  while (g_presenterWaiting.load(std::memory_order_relaxed)) std::this_thread::yield();
  g_lock.lock();
}
DrawLock::~DrawLock() { g_lock.unlock(); }

PresenterLock::PresenterLock() {
  g_presenterWaiting.fetch_add(1, std::memory_order_relaxed);
  g_lock.lock();
  g_presenterWaiting.fetch_sub(1, std::memory_order_relaxed);
}
PresenterLock::~PresenterLock() { g_lock.unlock(); }

IMAGE CopyOfWindow() {
  IMAGE copy(kWindowWidth, kWindowHeight);
  const Canvas& window = WindowCanvas();
  const DrawLock hold;
  std::memcpy(copy.pixels(), window.pixels(), sizeof(COLORREF) * kWindowWidth * kWindowHeight);
  return copy;
}

bool TakeWindowDirty() { return g_windowDirty.exchange(false); }
void MarkWindowDirty() { g_windowDirty.store(true); }

}  // namespace kit
