// SPDX-License-Identifier: MIT
// Monochrome glyphs kept as runs of ink, and the caches that keep them: one
// per face and size from glyph index, one per font from character.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kit::fonts {

// `length` ink pixels from `column` on, in row `row` of the glyph's box.
struct InkRun {
  std::int16_t row;
  std::int16_t column;
  std::int16_t length;
};

struct Glyph {
  int advance = 0;  // how far the pen moves, in whole pixels
  int left = 0;     // the box's first column, from the pen
  int top = 0;      // the box's first row, above the baseline
  int columns = 0;  // the box's width
  int rows = 0;     // the box's height
  std::vector<InkRun> ink;
};

// A bitmap as FreeType lays it out: `pitch` bytes a row (negative: bottom
// row first), 1 bit a pixel, or 1 byte a pixel (`gray`, ink from half of
// `levels` on).
struct BitmapView {
  const unsigned char* buffer = nullptr;
  int width = 0;
  int rows = 0;
  int pitch = 0;
  bool gray = false;
  int levels = 2;
};

// The runs of ink of `bitmap`. With `widen`, every run is one pixel longer on
// the right, the way GDI simulates bold. False when the bitmap is too large
// for a glyph (the glyph is then left without ink).
bool ReadInk(const BitmapView& bitmap, bool widen, Glyph& glyph);

// Leans the glyph's ink to the right about its baseline, the way GDI
// simulates italic: each row moves by a fifth of its height over the
// baseline, rows below it to the left. The advance stays.
void Slant(Glyph& glyph);

// Glyphs of one face at one size, by glyph index. References stay valid.
class GlyphCache {
 public:
  const Glyph* Find(unsigned index) const {
    auto it = glyphs_.find(index);
    return it == glyphs_.end() ? nullptr : &it->second;
  }
  const Glyph& Add(unsigned index, Glyph glyph) { return glyphs_[index] = std::move(glyph); }

 private:
  std::unordered_map<unsigned, Glyph> glyphs_;
};

// Where a character's glyph goes in a font's cell.
struct PlacedGlyph {
  const Glyph* glyph = nullptr;  // null: not looked up yet
  int top = 0;                   // the glyph box's first row, from the cell's top
  bool clipped = false;          // ink beyond the cell's rows is left out
};

// A font's character -> glyph map. The Basic Multilingual Plane sits in
// pages of 256 made on first use; the rest of Unicode in a hash map.
class CharMap {
 public:
  PlacedGlyph& Slot(char32_t c) {
    if (c < 0x10000) {
      auto& page = pages_[c >> 8];
      if (!page) page = std::make_unique<Page>();
      return (*page)[c & 0xFF];
    }
    return astral_[c];
  }

 private:
  using Page = std::array<PlacedGlyph, 256>;
  std::array<std::unique_ptr<Page>, 256> pages_;
  std::unordered_map<char32_t, PlacedGlyph> astral_;
};

}  // namespace kit::fonts
