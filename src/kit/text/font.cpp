// SPDX-License-Identifier: MIT
#include "kit/text/font.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kit/text/font_face.h"
#include "kit/text/font_match.h"
#include "kit/text/glyph_cache.h"
#include "kit/utf.h"

namespace kit {
namespace {

using fonts::Glyph;
using fonts::PlacedGlyph;
using fonts::SizedFace;

const Glyph kNoGlyph{};

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Calls `visit` once per character: a surrogate pair is one character, a
// lone surrogate one of its own (the surrogate's code point).
template <class Visit>
void ForEachCharacter(const char16_t* text, std::size_t n, Visit&& visit) {
  const std::u16string_view units(text, n);
  for (std::size_t i = 0; i < n;) visit(NextCodePoint(units, i));
}

// Every field of a LOGFONTW, the face name up to its NUL.
using StyleKey = std::tuple<LONG, LONG, LONG, LONG, LONG, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE,
                            std::u16string>;

std::u16string_view FaceName(const LOGFONTW& s) {
  const WCHAR* end = std::find(s.lfFaceName, s.lfFaceName + LF_FACESIZE, u'\0');
  return {s.lfFaceName, std::size_t(end - s.lfFaceName)};
}

StyleKey KeyOf(const LOGFONTW& s) {
  return {s.lfHeight,    s.lfWidth,     s.lfEscapement,    s.lfOrientation,  s.lfWeight,
          s.lfItalic,    s.lfUnderline, s.lfStrikeOut,     s.lfCharSet,      s.lfOutPrecision,
          s.lfClipPrecision, s.lfQuality, s.lfPitchAndFamily, std::u16string(FaceName(s))};
}

// Ink of one glyph with its box's top-left corner at (left, top), in the
// canvas rows [rowFrom, rowTo) only.
void DrawGlyph(Canvas& canvas, std::int64_t left, std::int64_t top, const Glyph& glyph, COLORREF ink,
               std::int64_t rowFrom, std::int64_t rowTo) {
  rowFrom = std::max<std::int64_t>(rowFrom, 0);
  rowTo = std::min<std::int64_t>(rowTo, canvas.height());
  if (left >= canvas.width() || left + glyph.columns <= 0 || top >= rowTo || top + glyph.rows <= rowFrom) return;
  for (const fonts::InkRun& run : glyph.ink) {
    const std::int64_t y = top + run.row;
    if (y < rowFrom || y >= rowTo) continue;
    const std::int64_t from = std::max<std::int64_t>(0, left + run.column);
    const std::int64_t to = std::min<std::int64_t>(canvas.width(), left + run.column + run.length);
    if (from < to) std::fill(canvas.row(int(y)) + from, canvas.row(int(y)) + to, ink);
  }
}

}  // namespace

struct Font::Impl {
  const fonts::FaceChain* chain = nullptr;
  int styleHeight = 0;
  std::vector<SizedFace*> faces;  // parallel to the chain, opened on first use
  std::vector<bool> tried;
  int primary = -1;  // the first face that opened; -1: no face at all
  int height = 0;
  int ascent = 0;
  fonts::CharMap characters;

  SizedFace* Face(std::size_t i) {
    if (!tried[i]) {
      tried[i] = true;
      faces[i] = SizedFace::For((*chain)[i], styleHeight);
    }
    return faces[i];
  }

  // The first face along the chain that has `c`, else the primary face's
  // .notdef. Lone surrogates always get .notdef, and control characters are
  // never looked for beyond the primary face.
  const PlacedGlyph& Place(char32_t c) {
    PlacedGlyph& slot = characters.Slot(c);
    if (slot.glyph) return slot;
    if (primary < 0) {
      slot.glyph = &kNoGlyph;
      return slot;
    }
    std::size_t chosen = std::size_t(primary);
    unsigned index = 0;
    if (IsControl(c)) {
      index = faces[chosen]->GlyphIndex(c);
    } else if (!IsSurrogate(c)) {
      for (std::size_t i = chosen; i < chain->size(); ++i) {
        if (!(*chain)[i].Has(c)) continue;
        SizedFace* face = Face(i);
        if (!face) continue;
        if (unsigned found = face->GlyphIndex(c)) {
          chosen = i;
          index = found;
          break;
        }
      }
    }
    const Glyph& glyph = faces[chosen]->Render(index);
    slot = {&glyph, ascent - glyph.top, false};
    // A face filling in for the primary one sits on the primary baseline,
    // moved up or down as far as it takes to keep its ink in the cell, and
    // cut to the cell where it is taller. The primary face's own ink may
    // reach beyond, as GDI lets it.
    if (chosen != std::size_t(primary)) {
      const int room = height - glyph.rows;
      slot.top = room >= 0 ? std::clamp(slot.top, 0, room) : std::clamp(slot.top, room, 0);
      slot.clipped = room < 0;
    }
    return slot;
  }
};

Font::Font(Impl* impl) : impl_(impl) {}

Font* Font::For(const LOGFONTW& style) {
  static auto& known = *new std::map<StyleKey, std::unique_ptr<Font>>;  // kept to the end
  std::unique_ptr<Font>& font = known[KeyOf(style)];
  if (font) return font.get();

  auto impl = std::make_unique<Impl>();
  impl->chain = &fonts::MatchFaces(FaceName(style), style.lfWeight, style.lfItalic != 0);
  impl->styleHeight = fonts::NormalHeight(style.lfHeight);
  impl->faces.assign(impl->chain->size(), nullptr);
  impl->tried.assign(impl->chain->size(), false);
  for (std::size_t i = 0; i < impl->chain->size() && impl->primary < 0; ++i)
    if (SizedFace* face = impl->Face(i)) {
      impl->primary = int(i);
      impl->ascent = face->ascent();
      impl->height = face->ascent() + face->descent();
    }
  if (impl->primary < 0) impl->ascent = impl->height = std::abs(impl->styleHeight);
  font.reset(new Font(impl.release()));
  return font.get();
}

int Font::height() const { return impl_->height; }

int Font::Measure(const char16_t* text, std::size_t n) {
  if (!text) return 0;
  std::int64_t width = 0;
  ForEachCharacter(text, n, [&](char32_t c) { width += impl_->Place(c).glyph->advance; });
  return int(std::clamp<std::int64_t>(width, 0, INT_MAX));
}

int Font::InkAbove(const char16_t* text, std::size_t n) {
  if (!text) return 0;
  int above = 0;
  ForEachCharacter(text, n, [&](char32_t c) {
    const PlacedGlyph& placed = impl_->Place(c);
    if (!placed.clipped && !placed.glyph->ink.empty()) above = std::max(above, -placed.top);
  });
  return above;
}

int Font::Draw(Canvas& canvas, int x, int y, const char16_t* text, std::size_t n, COLORREF ink,
               COLORREF background, bool opaque) {
  if (!text) return 0;
  const int width = Measure(text, n);
  if (opaque) {
    const std::int64_t left = std::max(0, x), right = std::min<std::int64_t>(canvas.width(), std::int64_t(x) + width);
    const std::int64_t top = std::max(0, y), bottom = std::min<std::int64_t>(canvas.height(), std::int64_t(y) + height());
    for (std::int64_t row = top; left < right && row < bottom; ++row)
      std::fill(canvas.row(int(row)) + left, canvas.row(int(row)) + right, background & 0xFFFFFF);
  }
  std::int64_t pen = x;
  ForEachCharacter(text, n, [&](char32_t c) {
    const PlacedGlyph& placed = impl_->Place(c);
    const std::int64_t cellTop = y;
    DrawGlyph(canvas, pen + placed.glyph->left, cellTop + placed.top, *placed.glyph, ink & 0xFFFFFF,
              placed.clipped ? cellTop : INT64_MIN, placed.clipped ? cellTop + height() : INT64_MAX);
    pen += placed.glyph->advance;
  });
  return width;
}

}  // namespace kit
