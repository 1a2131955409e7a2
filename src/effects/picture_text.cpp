// Picture-coloured text: copies of the text tiled over the picture's area,
// every ink pixel in the picture's colour there, everything else black.
//
// The copies are laid out line by line as if drawn one after the other onto
// a black image of the picture's size: a copy (or, wrapping, a unit) starts
// a new line one text height further down when the position is at or past
// the right edge, and drawing stops below the image or after
// CopiesToCover(...) copies. That image is never made. Each line's cells fill
// its whole band of rows, so a band holds only its own line's ink and what
// the next few lines' taller glyphs put into it from below: a few bands are
// drawn into a small strip at a time, and the result is made from the strip
// and the picture row by row, in parallel.
#include "effects/effects.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/text_tiling.h"
#include "kit/kit.h"
#include "win32/strings.h"

namespace {

// Bands drawn per strip when lines differ (wrapping); a strip of a 6000-pixel
// wide picture in 16-pixel text is then 6 MB.
constexpr int kBandsPerStrip = 16;
// Below this many pixels the result is made on one thread.
constexpr std::int64_t kParallelPixels = std::int64_t(1) << 16;

// The tiling, worked out from the text's measurements: what the drawing
// loop does, one unit (a copy, or with wrapping a character unit) at a time.
class Layout {
 public:
  Layout(LPCWSTR text, bool wrap, int width, int height)
      : text_(text), wrap_(wrap), width_(width), height_(height) {
    tw_ = kit::TextWidth(text);
    th_ = kit::TextHeight(text);
    const int length = lstrlenW(text);
    int above = kit::TextInkAbove(text);
    if (wrap_) {
      for (int i = 0; i < length; ++i) {
        const WCHAR unit[2] = {text[i], 0};
        advances_.push_back(kit::TextWidth(unit));
        above = std::max(above, kit::TextInkAbove(unit));
      }
    }
    if (tw_ <= 0 || th_ <= 0) return;
    reach_ = (above + th_ - 1) / th_;
    units_ = CopiesToCover(width, height, tw_, th_) * (wrap_ ? length : 1);
    // Where each line starts: the index of its first unit.
    Cursor c;
    while (Next(&c)) {
      if (c.lineStart) lineStarts_.push_back(c.unit);
      c.x += Advance(c.unit);
      ++c.unit;
    }
  }

  bool empty() const { return tw_ <= 0 || th_ <= 0 || lineStarts_.empty(); }
  int lines() const { return int(lineStarts_.size()); }
  int lineHeight() const { return th_; }
  // How many lines further down a glyph's ink may still reach into a band.
  int reach() const { return reach_; }

  // Draws lines [first, last] onto the current target, whose row 0 is the
  // first line's top, exactly as the whole tiling would draw them.
  void DrawLines(int first, int last) const {
    const std::int64_t top = std::int64_t(first) * th_;
    Cursor c;
    c.unit = lineStarts_[std::size_t(first)];
    c.y = top;
    int line = first;
    while (Next(&c)) {
      if (c.lineStart && c.unit != lineStarts_[std::size_t(first)] && ++line > last) return;
      kit::MoveTo(int(c.x), int(c.y - top));
      if (wrap_)
        kit::DrawChar(text_[c.unit % std::int64_t(advances_.size())]);
      else
        kit::DrawText(text_);
      c.x += Advance(c.unit);
      ++c.unit;
    }
  }

 private:
  struct Cursor {
    std::int64_t unit = 0;
    std::int64_t x = 0, y = 0;
    bool lineStart = true;
  };

  // Moves to the line the next unit goes on; false when no unit is left or
  // the line is below the image.
  bool Next(Cursor* c) const {
    if (c->unit >= units_) return false;
    c->lineStart = c->unit == 0;
    if (c->x >= width_) {
      c->x = 0;
      c->y += th_;
      c->lineStart = true;
    }
    return c->y < height_;
  }

  int Advance(std::int64_t unit) const {
    return wrap_ ? advances_[std::size_t(unit % std::int64_t(advances_.size()))] : tw_;
  }

  LPCWSTR text_;
  bool wrap_;
  int width_, height_;
  int tw_ = 0, th_ = 0;
  int reach_ = 0;
  std::int64_t units_ = 0;
  std::vector<int> advances_;
  std::vector<std::int64_t> lineStarts_;
};

// Rows [from, to) of the result: the picture's pixel under ink, black
// elsewhere. `ink(y)` is row y of the tiling's ink.
template <class InkRow>
void Recolour(const COLORREF* picture, int pictureStride, COLORREF* out, int outStride, int width, int from, int to,
              InkRow ink) {
#pragma omp parallel for schedule(static) if (std::int64_t(to - from) * width >= kParallelPixels)
  for (int y = from; y < to; ++y) {
    const COLORREF* mask = ink(y);
    const COLORREF* p = picture + std::size_t(y) * std::size_t(pictureStride);
    COLORREF* o = out + std::size_t(y) * std::size_t(outStride);
    for (int x = 0; x < width; ++x) o[x] = (mask[x] != 0 ? p[x] : 0) & 0xFFFFFF;
  }
}

}  // namespace

void DrawPictureText(IMAGE picture, LPCWSTR text, IMAGE* destination, bool wrap) {
  const kit::TargetSaver saver;
  const int w = picture.width(), h = picture.height();
  // No destination: the result has nowhere to go. An empty picture covers
  // nothing of it.
  if (!destination || w == 0 || h == 0 || !text) return;

  // Measured in a fresh image's drawing state, as on a new work image.
  IMAGE strip;
  kit::SelectTarget(&strip);
  const Layout layout(text, wrap, w, h);
  // Nothing to tile with: the destination keeps what it has.
  if (layout.empty()) return;

  const int th = layout.lineHeight();
  const int lines = layout.lines();
  // Bands of `count` lines from line `first`, with the lines after them whose
  // ink reaches up into them; rows below the image are never drawn.
  auto drawBands = [&](int first, int count) {
    const int last = std::min(lines - 1, first + count - 1 + layout.reach());
    const std::int64_t rows = std::min<std::int64_t>(std::int64_t(last - first + 1) * th, h - std::int64_t(first) * th);
    if (!strip.Resize(w, int(rows))) return false;
    kit::ClearTarget();
    layout.DrawLines(first, last);
    return true;
  };

  const int outWidth = std::min(w, destination->width());
  const int outHeight = std::min(h, destination->height());
  if (outWidth <= 0 || outHeight <= 0) return;

  // Drawing into the picture's own pixels (the caller's image passed as both):
  // let go of this copy's share, so that the result is made in place instead
  // of in a copy. Each pixel is read before it is written.
  const IMAGE* source = &picture;
  if (destination->SharesPixelsWith(picture)) {
    picture = IMAGE();
    source = destination;
  }
  COLORREF* out = destination->pixels();
  const COLORREF* in = source->pixels();
  const int inStride = w, outStride = destination->width();

  if (!wrap) {
    // Every line is the same line, so every band is the same but the last
    // few, which have fewer lines below them: draw those and use the first
    // of them for every band above.
    const int first = std::max(0, lines - layout.reach() - 2);
    if (!drawBands(first, lines - first)) return;
    const std::int64_t top = std::int64_t(first) * th;
    const COLORREF* ink = strip.pixels();
    Recolour(in, inStride, out, outStride, outWidth, 0, outHeight, [&](int y) {
      const std::int64_t row = y >= top ? y - top : y % th;
      return ink + std::size_t(row) * std::size_t(w);
    });
    return;
  }

  for (int first = 0; first < lines; first += kBandsPerStrip) {
    const std::int64_t top = std::int64_t(first) * th;
    if (top >= outHeight) break;
    if (!drawBands(first, kBandsPerStrip)) return;
    const int to = int(std::min<std::int64_t>(outHeight, top + std::int64_t(kBandsPerStrip) * th));
    const COLORREF* ink = strip.pixels();
    Recolour(in, inStride, out, outStride, outWidth, int(top), to,
             [&](int y) { return ink + std::size_t(y - top) * std::size_t(w); });
  }
}
