// SPDX-License-Identifier: MIT
// Fonts for the kit's text: fontconfig matching with per-character fallback,
// FreeType monochrome glyphs, GDI's cell-height rule.
#pragma once

#include <cstddef>

#include "kit/canvas.h"
#include "win32/types.h"

namespace kit {

class Font {
 public:
  // The font for a text style, made once and kept for the life of the
  // process. Never null: with no usable face at all, a font whose glyphs are
  // empty but whose cell is still the style's height.
  static Font* For(const LOGFONTW& style);

  // Cell height in pixels: the text height of every string, also the empty one.
  int height() const;
  // Sum of the advances of `n` UTF-16 units (a surrogate pair is one character).
  int Measure(const char16_t* text, std::size_t n);
  // How many rows above the cell's top the ink of these `n` units may reach
  // (0 when it stays inside): a glyph's box, not only its set pixels.
  int InkAbove(const char16_t* text, std::size_t n);
  // Draws with the top-left corner of the cell at (x, y): with `opaque`, the
  // whole cell (measured width x height) in `background`, then the ink in
  // `ink`. Clipped to the canvas. Returns the advance (= Measure).
  int Draw(Canvas& canvas, int x, int y, const char16_t* text, std::size_t n, COLORREF ink,
           COLORREF background, bool opaque);

 private:
  // Implementation details are private to font*.cpp.
  struct Impl;
  explicit Font(Impl* impl);
  Impl* impl_;
};

}  // namespace kit
