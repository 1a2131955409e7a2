// SPDX-License-Identifier: MIT
// The window's framebuffer: the 640 x 480 canvas a display shows, its lock
// and its dirty flag. It exists before any display is attached.
#pragma once

#include "kit/canvas.h"

class IMAGE;

namespace kit {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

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

// A copy of the window's pixels as they are now, taken under the lock.
IMAGE CopyOfWindow();

// Set by every change to the window's pixels, cleared by the presenter. Clear
// at start: the framebuffer is black until it is drawn into.
bool TakeWindowDirty();
void MarkWindowDirty();

}  // namespace kit
