// SPDX-License-Identifier: MIT
// The demos around one table: for each effect its menu key, its name on the command line, its prompt,
// its run and its line of usage.
#pragma once

#include <span>
#include <string_view>

#include "demos/face.h"
#include "kit/image.h"
#include "win32/types.h"

constexpr int kTextCapacity = 1024;  // UTF-16 units of the program's text buffer, the NUL included

struct Demo {
  char key;            // the menu key
  const char* name;    // the effect's name after `render`
  LPCWSTR menuEntry;   // what the menu line says after "按" and the key
  LPCWSTR prompt;      // the text prompt's words
  // Asks through `face`, draws into the window; `text` is the program's text buffer (kTextCapacity
  // units, all zero), `picture` its empty demo picture.
  void (*run)(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture);
  const char* usage;   // its line in the command line's help
  bool takesPicture;   // asks for a picture and whether to wrap (--picture, --wrap)
};

// The demos' runs, one file each.
void RunGradientDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture);
void RunPictureDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture);
void Run3DDemo(const Demo& demo, Face& face, LPWSTR text, IMAGE* picture);

// In menu order.
std::span<const Demo> Demos();
const Demo* DemoForKey(char key);
const Demo* DemoNamed(std::string_view name);

// What the program does once the menu key is read: clears the window and runs `demo` (none: nothing)
// with a zeroed text buffer and an empty demo picture.
void RunDemo(const Demo* demo, Face& face);
