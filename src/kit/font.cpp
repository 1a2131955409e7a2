// Placeholder until the fontconfig/FreeType engine lands: fixed 8 px cells, no ink.
#include "kit/font.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace kit {

// Gives text a size without drawing glyphs: a font is only a height, each UTF-16 unit counts as 8
// pixels of width, and Draw fills at most a background box sized by Measure and height. For hands
// out one shared Font for each lfHeight, kept until the process exits, so callers must not delete
// it.
struct Font::Impl {
  int height;
};

Font::Font(Impl* impl) : impl_(impl) {}

Font* Font::For(const LOGFONTW& style) {
  static std::map<int, std::unique_ptr<Font>> fonts;
  auto& f = fonts[style.lfHeight];
  if (!f) f.reset(new Font(new Impl{std::max<int>(1, style.lfHeight)}));
  return f.get();
}

int Font::height() const { return impl_->height; }

int Font::Measure(const char16_t*, std::size_t n) { return int(n) * 8; }

int Font::Draw(Canvas& canvas, int x, int y, const char16_t* text, std::size_t n, COLORREF, COLORREF background,
               bool opaque) {
  const int w = Measure(text, n);
  // The box is clipped to the canvas: two units at x = -4 fill columns 0 to 11.
  if (opaque)
    for (int row = std::max(0, y); row < std::min(canvas.height(), y + height()); ++row)
      for (int col = std::max(0, x); col < std::min(canvas.width(), x + w); ++col) canvas.at(col, row) = background;
  return w;
}

}  // namespace kit
