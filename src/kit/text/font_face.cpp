// SPDX-License-Identifier: MIT
#include "kit/text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

namespace kit::fonts {
namespace {

constexpr int kDefaultHeight = 16;

// Set up on first use and kept to the end; null when FreeType cannot start, which SizedFace::For
// checks before opening a face.
FT_Library Library() {
  static FT_Library const library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}

// OS/2's Windows metrics, else hhea, else what the driver makes of the face.
FaceExtent ExtentOf(FT_Face face) {
  FaceExtent e;
  e.unitsPerEm = face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // FreeType gives version 0xFFFF when the face has no usable OS/2 table.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    e.ascent = os2->usWinAscent;
    e.descent = os2->usWinDescent;
  } else if (hhea && hhea->Ascender - hhea->Descender > 0) {
    e.ascent = hhea->Ascender;
    // hhea counts a descender below the baseline as negative, while usWinDescent is positive, so
    // the sign is turned here.
    e.descent = -hhea->Descender;
  } else if (face->ascender - face->descender > 0) {
    e.ascent = face->ascender;
    e.descent = -face->descender;
  } else {
    e.ascent = 0.8 * e.unitsPerEm;
    e.descent = 0.2 * e.unitsPerEm;
  }
  // A descender above the baseline (or an ascender below it) adds nothing.
  e.ascent = std::max(0.0, e.ascent);
  e.descent = std::max(0.0, e.descent);
  // FitCell divides by the sum of the two, so it must not be zero.
  if (e.ascent + e.descent <= 0) e.ascent = e.unitsPerEm;
  return e;
}

// A face without outlines: the tallest strike that fits in the cell (the
// smallest one when none fits), the cell padded to the height.
bool SelectStrike(FT_Face face, int height, CellSize& size) {
  if (face->num_fixed_sizes <= 0) return false;
  const int cell = std::abs(height);
  auto tall = [&](int i) { return int(face->available_sizes[i].height); };
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; ++i) {
    const bool fits = tall(i) <= cell, bestFits = tall(best) <= cell;
    // A strike that fits beats one that does not; among fitting ones the taller wins, among the
    // others the shorter. Of strikes 10, 13 and 16 high, a cell of 15 takes 13 and a cell of 8
    // takes 10.
    if (fits ? !bestFits || tall(i) > tall(best) : !bestFits && tall(i) < tall(best)) best = i;
  }
  if (FT_Select_Size(face, best)) return false;
  size.ppem = int(face->size->metrics.y_ppem);
  // FreeType's metrics are in 64ths of a pixel. The clamp keeps the descent from going negative,
  // so the two always add up to the cell.
  size.ascent = std::clamp(int(face->size->metrics.ascender >> 6), 0, cell);
  size.descent = cell - size.ascent;
  return true;
}

struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FaceHandle = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

}  // namespace

// The sign is kept, as FitCell reads it. Clamping also bounds the value before other code negates
// it or takes its absolute value.
int NormalHeight(LONG height) {
  if (height == 0) return kDefaultHeight;
  return int(std::clamp<std::int64_t>(height, -kTallestCell, kTallestCell));
}

// A negative height asks for an em size, a positive one for a whole cell. With ascent 1854,
// descent 434 and 2048 units per em, -16 gives ppem 16 and a cell of 14 + 3 = 17, while 16 gives
// ppem 14 and a cell of 13 + 3 = 16. A positive height needs an extent whose sum is above zero.
CellSize FitCell(int height, const FaceExtent& e) {
  if (height == 0) height = kDefaultHeight;
  const double upem = e.unitsPerEm > 0 ? e.unitsPerEm : 1;
  auto ascentAt = [&](int ppem) { return int(std::lround(e.ascent * ppem / upem)); };
  auto descentAt = [&](int ppem) { return int(std::lround(e.descent * ppem / upem)); };
  CellSize size;
  if (height < 0) {
    size.ppem = -height;
    size.ascent = ascentAt(size.ppem);
    size.descent = descentAt(size.ppem);
    return size;
  }
  // Ascent and descent are rounded separately and may together exceed the cell by a row, so the
  // size is stepped down until they fit, though not below 1.
  int ppem = std::max(1, int(std::lround(height * upem / (e.ascent + e.descent))));
  while (ppem > 1 && ascentAt(ppem) + descentAt(ppem) > height) --ppem;
  size.ppem = ppem;
  // Even at ppem 1 the ascent may be taller than the cell; the limit keeps the descent from going
  // negative.
  size.ascent = std::min(ascentAt(ppem), height);
  size.descent = height - size.ascent;
  return size;
}

// Returns null when the face cannot be opened or sized. That result is stored too, so a bad file
// is not opened again for the same key.
SizedFace* SizedFace::For(const FaceSource& source, int height) {
  using Key = std::tuple<std::string, int, int, bool, bool>;
  static auto& faces = *new std::map<Key, std::unique_ptr<SizedFace>>;  // kept to the end
  Key key{source.file, source.index, height, source.embolden, source.oblique};
  auto found = faces.find(key);
  if (found != faces.end()) return found->second.get();

  std::unique_ptr<SizedFace> sized;
  FT_Face opened = nullptr;
  if (Library() && FT_New_Face(Library(), source.file.c_str(), source.index, &opened) == 0) {
    // Closes the face if no size can be set; only a usable face is released to the SizedFace.
    FaceHandle face(opened);
    CellSize size;
    bool usable = false;
    if (FT_IS_SCALABLE(opened)) {
      size = FitCell(height, ExtentOf(opened));
      usable = FT_Set_Pixel_Sizes(opened, 0, FT_UInt(size.ppem)) == 0;
    } else {
      usable = SelectStrike(opened, height, size);
    }
    if (usable) sized.reset(new SizedFace(face.release(), size, source.embolden, source.oblique));
  }
  return faces.emplace(std::move(key), std::move(sized)).first->second.get();
}

SizedFace::SizedFace(FT_Face face, const CellSize& size, bool embolden, bool oblique)
    : face_(face), size_(size), embolden_(embolden), oblique_(oblique) {}

unsigned SizedFace::GlyphIndex(char32_t c) const { return FT_Get_Char_Index(face_, c); }

// A glyph that fails to load or render is cached as a default one, so the failure is not repeated
// on each use.
const Glyph& SizedFace::Render(unsigned index) {
  if (const Glyph* known = glyphs_.Find(index)) return *known;

  // Monochrome hinting and, where the face has them, its bitmap strikes:
  // the kit's choice, whatever the user's fontconfig prefers.
  Glyph glyph;
  // The slot belongs to the face and the next load overwrites it, so everything needed is copied
  // into `glyph`.
  FT_GlyphSlot slot = face_->glyph;
  bool rendered = FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO) == 0;
  if (rendered && slot->format != FT_GLYPH_FORMAT_BITMAP)
    rendered = FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0;
  if (rendered && slot->format == FT_GLYPH_FORMAT_BITMAP) {
    const FT_Bitmap* bitmap = &slot->bitmap;
    FT_Bitmap converted;
    // Initialised even when nothing is converted, so that FT_Bitmap_Done below is valid on each
    // path.
    FT_Bitmap_Init(&converted);
    const bool direct = bitmap->pixel_mode == FT_PIXEL_MODE_MONO || bitmap->pixel_mode == FT_PIXEL_MODE_GRAY;
    // Other pixel modes, such as colour strikes, are turned into one gray byte per pixel, which
    // ReadInk is then given.
    if (!direct && FT_Bitmap_Convert(Library(), bitmap, &converted, 1) == 0) bitmap = &converted;
    if (direct || bitmap == &converted) {
      BitmapView view{bitmap->buffer, int(bitmap->width), int(bitmap->rows), bitmap->pitch,
                      bitmap->pixel_mode == FT_PIXEL_MODE_GRAY, std::max(2, int(bitmap->num_grays))};
      // The advance is in 64ths of a pixel and is rounded to the nearest: 480, or 7.5 pixels,
      // gives 512 >> 6 = 8. Emboldening adds one pixel.
      glyph.advance = int((slot->advance.x + 32) >> 6) + (embolden_ ? 1 : 0);
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      if (ReadInk(view, embolden_, glyph) && oblique_) Slant(glyph);
    }
    // Only after ReadInk, since the view may point into the converted bitmap's buffer.
    FT_Bitmap_Done(Library(), &converted);
  }
  return glyphs_.Add(index, std::move(glyph));
}

}  // namespace kit::fonts
