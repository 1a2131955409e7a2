// SPDX-License-Identifier: MIT
// Key 1: ask for a text, then show it as gradient text.
#include "demos/demos.h"
#include "effects/effects.h"

void RunGradientDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE*) {
  face.AskForText(text, demo.prompt);
  TellIfFailed(face, DrawGradientText(text));
}
