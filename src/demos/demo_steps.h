// SPDX-License-Identifier: MIT
// The demos' runs, for their table, and the steps they share.
#pragma once

#include "demos/demos.h"
#include "demos/face.h"
#include "kit/error.h"

void RunGradientDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture);
void RunPictureDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture);
void Run3DDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture);

// Tells a drawing that could not be finished.
inline void TellIfFailed(Face& face, kit::ErrorOr<void> drawn) {
  if (drawn.is_error()) face.Fail(Failure{Failure::Step::Draw, drawn.release_error()});
}
