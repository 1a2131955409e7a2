// SPDX-License-Identifier: MIT
// Key 3: ask for a text, then show it as 3D text.
#include "demos/demos.h"
#include "effects/effects.h"

void Run3DDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE*) {
  face.AskForText(text, demo.prompt);
  TellIfFailed(face, Draw3DText(text));
}
