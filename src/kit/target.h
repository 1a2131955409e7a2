// The current drawing target: the window's framebuffer or one IMAGE.
#pragma once

#include <mutex>

#include "kit/canvas.h"

class IMAGE;

namespace kit {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

// The image that is the target, or nullptr while the window is.
IMAGE* CurrentTarget();
// Selects `image`, or the window for nullptr. Copies or resets nothing.
void SelectTarget(IMAGE* image);

// The window's framebuffer. It exists before any display is attached.
Canvas& WindowCanvas();

// The kit's one lock, guarding the window's framebuffer. The display thread
// takes it with PresenterLock so that a main thread drawing in a tight loop
// steps aside for it; the main thread takes it with DrawLock.
class DrawLock {
 public:
  DrawLock();
  ~DrawLock();
  DrawLock(const DrawLock&) = delete;
  DrawLock& operator=(const DrawLock&) = delete;
};
class PresenterLock {
 public:
  PresenterLock();
  ~PresenterLock();
  PresenterLock(const PresenterLock&) = delete;
  PresenterLock& operator=(const PresenterLock&) = delete;
};

// Set by every change to the window's pixels, cleared by the presenter.
bool TakeWindowDirty();
void MarkWindowDirty();

namespace detail {
extern Canvas* g_target;
}

}  // namespace kit
