// SPDX-License-Identifier: MIT
// One face opened for one style height, sized the way GDI sizes it, with its
// monochrome glyphs.
#pragma once

#include "kit/text/font_match.h"
#include "kit/text/glyph_cache.h"

using FT_Face = struct FT_FaceRec_*;

namespace kit::fonts {

// The tallest cell the kit sets; a taller style is set at this height.
constexpr int kTallestCell = 1024;

// A face's vertical extent in font units: what GDI uses for the cell.
struct FaceExtent {
  double ascent = 0;
  double descent = 0;
  double unitsPerEm = 0;
};

struct CellSize {
  int ppem = 0;     // the integer em size the glyphs are made at
  int ascent = 0;   // pixels above the baseline
  int descent = 0;  // pixels below it; ascent + descent is the cell
};

// GDI's rule. A positive `height` is the cell: the largest integer ppem at
// which the rounded ascent and descent fit in it, the ascent at that ppem,
// the descent the rest. A negative one is the em: ppem = -height, the cell
// the rounded ascent and descent. 0 means 16.
CellSize FitCell(int height, const FaceExtent& extent);

// A style height brought into the range the kit sets: 0 becomes 16, and
// neither the cell nor the em is taller than kTallestCell.
int NormalHeight(LONG height);

class SizedFace {
 public:
  // The face of `source` for a style of `height` (see FitCell). Opened once
  // per file, face, height and synthesis, and kept for the life of the
  // process. Null when the file cannot be opened or sized.
  static SizedFace* For(const FaceSource& source, int height);

  int ascent() const { return size_.ascent; }
  int descent() const { return size_.descent; }
  // The face's own glyph for `c`; 0 (.notdef) when it has none.
  unsigned GlyphIndex(char32_t c) const;
  // The monochrome glyph, made with the same hinting for drawing and
  // measuring. A glyph FreeType cannot make is empty, without advance; one
  // too large to keep has its advance but no ink.
  const Glyph& Render(unsigned index);

  SizedFace(const SizedFace&) = delete;
  SizedFace& operator=(const SizedFace&) = delete;

 private:
  SizedFace(FT_Face face, const CellSize& size, bool embolden, bool oblique);

  FT_Face face_;
  CellSize size_;
  bool embolden_;
  bool oblique_;
  GlyphCache glyphs_;
};

}  // namespace kit::fonts
