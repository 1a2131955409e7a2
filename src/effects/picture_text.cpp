// SPDX-License-Identifier: MIT
// Picture-coloured text: copies of the text tiled over the picture's area,
// every ink pixel in the picture's colour there, everything else black.
//
// The copies are laid out line by line as if drawn one after the other onto
// a black image of the picture's size: a copy (or, wrapping, a unit) starts
// a new line one text height further down when the position is at or past
// the right edge, and drawing stops after CopiesToCover(...) copies or once
// a line starts so far below the image that no glyph's ink above its cell
// reaches back into it. That image is never made. Each line's cells fill
// its whole band of rows, so a band holds only its own line's ink and what
// the next few lines' taller glyphs put into it from below: a few bands are
// drawn into a small strip at a time, and the result is made from the strip
// and the picture row by row, in parallel. The tiling is worked out once per
// picture size (PictureTextRows); any range of the result's rows is then made
// from the same rows of the picture, so that a picture can also be drawn a
// strip at a time as it is read.
#include "effects/effects.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <new>

#include "effects/picture_text_ink.h"
#include "effects/picture_text_rows.h"
#include "effects/text_tiling.h"
#include "kit/kit.h"
#include "kit/workers.h"
#include "win32/strings.h"

namespace {

// Bands drawn per strip when lines differ (wrapping); a strip of a 6000-pixel
// wide picture in 16-pixel text is then 6 MB.
constexpr int kBandsPerStrip = 16;
// Below this many pixels the result is made on one thread: a 640 x 480 picture
// takes about a millisecond, and a team of threads would then spin on every
// core for longer than that (`render picture` of 640 x 480 took 2.2x the wall
// time and 8x the CPU time with a team).
constexpr std::int64_t kParallelPixels = std::int64_t(1) << 19;
// The most the bits of the different lines may take; beyond it the bands are
// drawn into strips.
constexpr std::size_t kInkBitsBudget = std::size_t(256) << 20;

// Runs body(begin, end) over [from, to), shared out over the workers in parts
// of at least kParallelPixels / 4 pixels where the whole is `pixels` of at
// least kParallelPixels and `everyCore` allows, else on this thread. The
// bodies here write each element from its inputs alone, so a part run twice
// (the pool refusing work for want of memory, then the whole run here)
// gives the same result.
template <class Body>
void ForParts(int from, int to, std::int64_t pixels, bool everyCore, const Body& body) {
  const std::int64_t count = std::int64_t(to) - from;
  if (!everyCore || count < 2 || pixels < kParallelPixels || kit::Workers() < 2) {
    body(from, to);
    return;
  }
  const std::int64_t perElement = std::max<std::int64_t>(1, pixels / count);
  const int grain = int(std::clamp<std::int64_t>(kParallelPixels / 4 / perElement, 1, count));
  try {
    tbb::parallel_for(tbb::blocked_range<int>(from, to, std::size_t(grain)),
                      [&](const tbb::blocked_range<int>& part) { body(part.begin(), part.end()); });
  } catch (const std::bad_alloc&) {
    body(from, to);
  }
}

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
    above_ = above;
    reach_ = (above + th_ - 1) / th_;
    units_ = CopiesToCover(width, height, tw_, th_) * (wrap_ ? length : 1);
    // Where each line starts: the index of its first unit.
    Cursor c;
    while (Next(&c)) {
      if (c.lineStart) lineStarts_.push_back(c.unit);
      c.x += Advance(c.unit);
      ++c.unit;
    }
    drawn_ = c.unit;
  }

  bool empty() const { return tw_ <= 0 || th_ <= 0 || lineStarts_.empty(); }
  int lines() const { return int(lineStarts_.size()); }
  int lineHeight() const { return th_; }
  // How many lines further down a glyph's ink may still reach into a band.
  int reach() const { return reach_; }
  bool wrap() const { return wrap_; }
  LPCWSTR text() const { return text_; }
  // Units the text has (1 without wrapping: the unit is the whole text).
  int length() const { return wrap_ ? int(advances_.size()) : 1; }
  // The units of a line: from its first one up to the next line's first one.
  std::int64_t LineStart(int line) const { return lineStarts_[std::size_t(line)]; }
  std::int64_t LineEnd(int line) const {
    return line + 1 < lines() ? lineStarts_[std::size_t(line) + 1] : drawn_;
  }
  int Advance(std::int64_t unit) const {
    return wrap_ ? advances_[std::size_t(unit % std::int64_t(advances_.size()))] : tw_;
  }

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
  // the line's ink cannot reach the image (a line starting at or below the
  // bottom edge still puts the ink above its cells into the last rows).
  bool Next(Cursor* c) const {
    if (c->unit >= units_) return false;
    c->lineStart = c->unit == 0;
    if (c->x >= width_) {
      c->x = 0;
      c->y += th_;
      c->lineStart = true;
    }
    return c->y - above_ < height_;
  }

  LPCWSTR text_;
  bool wrap_;
  int width_, height_;
  int tw_ = 0, th_ = 0;
  int above_ = 0;  // the most rows a unit's ink stands above its cell
  int reach_ = 0;
  std::int64_t units_ = 0;
  std::int64_t drawn_ = 0;
  std::vector<int> advances_;
  std::vector<std::int64_t> lineStarts_;
};

// A row of ink as bits, bit x of word x / 64 for column x.
using Word = std::uint64_t;

// Sets (or clears) columns [from, to) of a bit row `width` columns wide.
void SetBits(Word* row, std::int64_t from, std::int64_t to, int width, bool on) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, width);
  if (from >= to) return;
  const std::size_t a = std::size_t(from >> 6), b = std::size_t((to - 1) >> 6);
  const Word head = ~Word(0) << (from & 63);
  const Word tail = ~Word(0) >> (63 - ((to - 1) & 63));
  auto apply = [&](std::size_t i, Word m) { row[i] = on ? row[i] | m : row[i] & ~m; };
  if (a == b) {
    apply(a, head & tail);
    return;
  }
  apply(a, head);
  for (std::size_t i = a + 1; i < b; ++i) row[i] = on ? ~Word(0) : 0;
  apply(b, tail);
}

// One unit's ink as it lands when drawn alone with its cell's top-left corner
// at (0, 0): runs of columns, rows counted from the cell's top (negative
// above it), columns from the pen.
struct Stamp {
  struct Run {
    int row, from, to;
  };
  std::vector<Run> runs;
  int advance = 0;
};

// The tiling's ink as bits, worked out from each unit's ink measured once
// through the kit: a unit drawn at the pen fills its cell, then puts its ink,
// wherever it is drawn, cut only to the image. So a line is its units' cells
// cleared and their ink set in turn, and a line's bits depend only on the unit
// it starts at and how many units it has: at most one line per unit of the
// text (and a shorter last one) is worked out, each once, whatever the size
// of the picture.
class InkBits {
 public:
  // Measures the units on the current target; false when some unit's ink
  // reaches the edge of the room it was measured in (it might run on
  // further) or the lines would not fit in memory: then the bits are not to
  // be used.
  bool Measure(const Layout& layout, int width, IMAGE* probe) {
    width_ = width;
    words_ = (std::size_t(width) + 63) / 64;
    th_ = layout.lineHeight();
    const int length = layout.length();
    std::map<WCHAR, int> known;  // a repeated character has the stamp of its first place
    unitStamp_.assign(std::size_t(length), 0);
    int top = 0, bottom = th_;  // rows of the cell with ink, from the cell's top
    for (int i = 0; i < length; ++i) {
      const auto same = known.find(layout.text()[i]);
      if (same != known.end()) {
        unitStamp_[std::size_t(i)] = same->second;
        continue;
      }
      Stamp stamp;
      stamp.advance = layout.Advance(i);
      if (!MeasureOne(layout, i, stamp.advance, probe, &stamp)) return false;
      for (const Stamp::Run& run : stamp.runs) {
        top = std::min(top, run.row);
        bottom = std::max(bottom, run.row + 1);
      }
      unitStamp_[std::size_t(i)] = int(stamps_.size());
      if (layout.wrap()) known.emplace(layout.text()[i], int(stamps_.size()));
      stamps_.push_back(std::move(stamp));
    }
    up_ = -top;
    rows_ = bottom - top;
    reachUp_ = (up_ + th_ - 1) / th_;
    reachDown_ = (bottom - th_ + th_ - 1) / th_;

    // Lines with the same first unit (of the text) and as many units are the same.
    const int lines = layout.lines();
    lineKind_.resize(std::size_t(lines));
    std::map<std::pair<int, std::int64_t>, int> kinds;
    for (int line = 0; line < lines; ++line) {
      const std::int64_t first = layout.LineStart(line), count = layout.LineEnd(line) - first;
      const auto [at, fresh] = kinds.try_emplace({int(first % length), count}, int(kinds_.size()));
      if (fresh) kinds_.push_back({first, count, 0});
      lineKind_[std::size_t(line)] = at->second;
    }
    const std::size_t bytes = kinds_.size() * std::size_t(rows_) * words_ * sizeof(Word);
    if (bytes > kInkBitsBudget) return false;
    bits_.assign(bytes / sizeof(Word), 0);
    return true;
  }

  // Works out every kind of line, on every core when there are many.
  void DrawLines(const Layout& layout) {
    const int count = int(kinds_.size());
    ForParts(0, count, std::int64_t(count) * rows_ * width_, true, [&](int begin, int end) {
      for (int k = begin; k < end; ++k) DrawLine(layout, &kinds_[std::size_t(k)], Rows(k));
    });
  }

  // Row y of the image's ink; `scratch` holds a row's words when it has to
  // be put together from several lines.
  const Word* Row(int y, int lines, Word* scratch) const {
    const int line = y / th_, r = y % th_;
    const Word* own = line < lines ? Rows(lineKind_[std::size_t(line)]) + std::size_t(up_ + r) * words_ : nullptr;
    // The ink of the lines below standing above their cells, drawn after this
    // line; and where this line's cells do not reach (past the last unit, or
    // below the last line), what the lines above put below their cells.
    const int upTo = std::min(lines - 1, line + reachUp_);
    const bool open = line >= lines || kinds_[std::size_t(lineKind_[std::size_t(line)])].end < width_;
    const int downFrom = open ? std::max(0, line - reachDown_) : line;
    if (own && upTo <= line && downFrom >= line) return own;
    if (own)
      std::copy_n(own, words_, scratch);
    else
      std::fill_n(scratch, words_, Word(0));
    for (int m = line + 1; m <= upTo; ++m) {
      const int row = up_ + r - (m - line) * th_;
      if (row < 0) break;
      Or(Rows(lineKind_[std::size_t(m)]) + std::size_t(row) * words_, scratch);
    }
    for (int m = std::min(line, lines) - 1; m >= downFrom; --m) {
      const std::int64_t row = up_ + r + std::int64_t(line - m) * th_;
      if (row >= rows_) break;
      Or(Rows(lineKind_[std::size_t(m)]) + std::size_t(row) * words_, scratch);
    }
    return scratch;
  }

  std::size_t words() const { return words_; }

 private:
  struct Kind {
    std::int64_t first, count;
    std::int64_t end;  // where the line's last cell ends
  };

  // Draws unit `unit` alone with room on every side and takes its ink.
  bool MeasureOne(const Layout& layout, int unit, int advance, IMAGE* probe, Stamp* stamp) const {
    const int room = layout.reach() * th_ + 2 * th_ + 2;
    const std::int64_t w = std::int64_t(advance) + 2 * std::int64_t(room), h = std::int64_t(th_) + 2 * room;
    if (w > INT_MAX || h > INT_MAX || !probe->Resize(int(w), int(h))) return false;
    kit::ClearTarget();
    kit::MoveTo(room, room);
    if (layout.wrap())
      kit::DrawChar(layout.text()[unit]);
    else
      kit::DrawText(layout.text());
    const COLORREF* pixels = std::as_const(*probe).pixels();
    for (int y = 0; y < int(h); ++y) {
      const COLORREF* row = pixels + std::size_t(y) * std::size_t(w);
      for (int x = 0; x < int(w);) {
        if (row[x] == 0) {
          ++x;
          continue;
        }
        const int from = x;
        while (x < int(w) && row[x] != 0) ++x;
        if (y == 0 || y == int(h) - 1 || from == 0 || x == int(w)) return false;
        stamp->runs.push_back({y - room, from - room, x - room});
      }
    }
    return true;
  }

  void DrawLine(const Layout& layout, Kind* kind, Word* rows) const {
    std::int64_t x = 0;
    const int length = layout.length();
    for (std::int64_t unit = kind->first; unit < kind->first + kind->count; ++unit) {
      const Stamp& stamp = stamps_[std::size_t(unitStamp_[std::size_t(unit % length)])];
      for (int r = 0; r < th_; ++r) SetBits(rows + std::size_t(up_ + r) * words_, x, x + stamp.advance, width_, false);
      for (const Stamp::Run& run : stamp.runs)
        SetBits(rows + std::size_t(up_ + run.row) * words_, x + run.from, x + run.to, width_, true);
      x += stamp.advance;
    }
    kind->end = x;
  }

  Word* Rows(int kind) { return bits_.data() + std::size_t(kind) * std::size_t(rows_) * words_; }
  const Word* Rows(int kind) const { return bits_.data() + std::size_t(kind) * std::size_t(rows_) * words_; }
  void Or(const Word* from, Word* to) const {
    for (std::size_t i = 0; i < words_; ++i) to[i] |= from[i];
  }

  int width_ = 0, th_ = 0;
  std::size_t words_ = 0;
  int up_ = 0, rows_ = 0;  // rows above the cell with ink, and rows a line's ink spans
  int reachUp_ = 0, reachDown_ = 0;  // lines away a line's ink may reach
  std::vector<Stamp> stamps_;
  std::vector<int> unitStamp_;
  std::vector<Kind> kinds_;
  std::vector<int> lineKind_;
  std::vector<Word> bits_;
};

// For each byte of a bit row, the masks of its eight pixels: the colour's
// bits where the bit is set (bit 0 the leftmost pixel), nothing elsewhere.
// Bytes in memory order are pixels in order since the words are little-endian.
struct ByteMasks {
  COLORREF masks[256][8];
  constexpr ByteMasks() : masks() {
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) masks[b][k] = (b >> k & 1) ? 0xFFFFFF : 0;
  }
};
constexpr ByteMasks kByteMasks;
static_assert(std::endian::native == std::endian::little, "bit rows are read byte by byte");

// Rows [from, to) of the result from the ink's bits, in parallel; `picture`
// and `out` point at row `from`.
void RecolourFromBits(const InkBits& ink, int lines, const COLORREF* picture, std::ptrdiff_t pictureStride,
                      COLORREF* out, std::ptrdiff_t outStride, int width, int from, int to, bool everyCore) {
  ForParts(from, to, std::int64_t(to - from) * width, everyCore, [&](int begin, int end) {
    // Kept by the thread from call to call: a stream draws a strip at a time.
    thread_local std::vector<Word> scratch;
    scratch.resize(ink.words());
    for (int y = begin; y < end; ++y) {
      const Word* bits = ink.Row(y, lines, scratch.data());
      const COLORREF* p = picture + (y - from) * pictureStride;
      COLORREF* o = out + (y - from) * outStride;
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(bits);
      int x = 0;
      for (; x + 8 <= width; x += 8) {
        const COLORREF* mask = kByteMasks.masks[bytes[x >> 3]];
        for (int k = 0; k < 8; ++k) o[x + k] = p[x + k] & mask[k];
      }
      for (; x < width; ++x) o[x] = p[x] & kByteMasks.masks[bytes[x >> 3]][x & 7];
    }
  });
}

// Rows [from, to) of the result: the picture's pixel under ink, black
// elsewhere. `ink(y)` is row y of the tiling's ink; `picture` and `out`
// point at row `from`.
template <class InkRow>
void Recolour(const COLORREF* picture, std::ptrdiff_t pictureStride, COLORREF* out, std::ptrdiff_t outStride,
              int width, int from, int to, bool everyCore, InkRow ink) {
  ForParts(from, to, std::int64_t(to - from) * width, everyCore, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const COLORREF* mask = ink(y);
      const COLORREF* p = picture + (y - from) * pictureStride;
      COLORREF* o = out + (y - from) * outStride;
      for (int x = 0; x < width; ++x) o[x] = (mask[x] != 0 ? p[x] : 0) & 0xFFFFFF;
    }
  });
}

}  // namespace

// What the rows are made from: the tiling, and its ink as bits or, where
// those cannot be made, drawn into a strip of bands.
struct PictureTextRows::Ink {
  Ink(LPCWSTR text, bool wrap, int width, int height) : layout(text, wrap, width, height) {}
  Layout layout;
  InkBits bits;
  bool useBits = false;
  IMAGE strip;
  int stripFirst = -1;  // the first line drawn into the strip, -1: none yet
};

PictureTextRows::PictureTextRows(LPCWSTR text, bool wrap, int width, int height, PictureTextInk way)
    : width_(width), height_(height) {
  if (!text || width <= 0 || height <= 0) return;
  const kit::TargetSaver saver;
  // Measured in a fresh image's drawing state, as on a new work image.
  IMAGE fresh;
  kit::SelectTarget(&fresh);
  auto ink = std::make_unique<Ink>(text, wrap, width, height);
  kit::SelectTarget(&ink->strip);
  // Nothing to tile with: the rows are not to be drawn.
  if (ink->layout.empty()) return;
  ink->useBits = way == PictureTextInk::Bits && ink->bits.Measure(ink->layout, width, &ink->strip);
  if (ink->useBits) {
    ink->bits.DrawLines(ink->layout);
    ink->strip = IMAGE();
  } else if (!wrap) {
    // Every line is the same line, so every band is the same but the last
    // few, which have fewer lines below them: draw those and use the first
    // of them for every band above.
    const int lines = ink->layout.lines();
    const int first = std::max(0, lines - ink->layout.reach() - 2);
    if (!DrawBands(*ink, first, lines - first)) {
      outOfMemory_ = true;
      return;
    }
  }
  ink_ = std::move(ink);
}

PictureTextRows::~PictureTextRows() = default;

bool PictureTextRows::drawsOnAnyThread() const { return !ink_ || ink_->useBits; }

// Bands of `count` lines from line `first`, with the lines after them whose
// ink reaches up into them; rows below the image are never drawn. With the
// last line, the strip runs on to the image's bottom: wrapped units can run
// out before it (a character beyond the BMP is wider whole than its two
// halves), and the rows below the last line are black.
bool PictureTextRows::DrawBands(Ink& ink, int first, int count) const {
  const Layout& layout = ink.layout;
  const int th = layout.lineHeight(), lines = layout.lines();
  const int last = std::min(lines - 1, first + count - 1 + layout.reach());
  const std::int64_t below = height_ - std::int64_t(first) * th;
  const std::int64_t rows =
      last == lines - 1 ? below : std::min<std::int64_t>(std::int64_t(last - first + 1) * th, below);
  const kit::TargetSaver saver;
  kit::SelectTarget(&ink.strip);
  ink.stripFirst = -1;
  if (!ink.strip.Resize(width_, int(rows))) return false;
  kit::ClearTarget();
  layout.DrawLines(first, last);
  ink.stripFirst = first;
  return true;
}

bool PictureTextRows::Draw(const COLORREF* picture, std::ptrdiff_t pictureStride, COLORREF* out,
                           std::ptrdiff_t outStride, int width, int from, int to, bool everyCore) const {
  width = std::min(width, width_);
  to = std::min(to, height_);
  if (!ink_ || width <= 0 || from >= to) return true;
  Ink& ink = *ink_;
  const Layout& layout = ink.layout;
  const int lines = layout.lines();
  if (ink.useBits) {
    RecolourFromBits(ink.bits, lines, picture, pictureStride, out, outStride, width, from, to, everyCore);
    return true;
  }

  const int th = layout.lineHeight();
  if (!layout.wrap()) {
    const std::int64_t top = std::int64_t(ink.stripFirst) * th;
    const COLORREF* strip = std::as_const(ink.strip).pixels();
    Recolour(picture, pictureStride, out, outStride, width, from, to, everyCore, [&](int y) {
      const std::int64_t row = y >= top ? y - top : y % th;
      return strip + std::size_t(row) * std::size_t(width_);
    });
    return true;
  }

  // Strips of kBandsPerStrip lines from line 0 on, each drawn when first
  // needed; the last one runs on to the bottom.
  const int firstLine = std::min(from / th, lines - 1);
  for (int first = firstLine / kBandsPerStrip * kBandsPerStrip; first < lines; first += kBandsPerStrip) {
    const std::int64_t top = std::int64_t(first) * th;
    if (top >= to) break;
    const bool lastStrip = first + kBandsPerStrip >= lines;
    const int end = lastStrip ? to : int(std::min<std::int64_t>(to, top + std::int64_t(kBandsPerStrip) * th));
    const int begin = int(std::max<std::int64_t>(from, top));
    if (begin >= end) continue;
    if (ink.stripFirst != first && !DrawBands(ink, first, kBandsPerStrip)) return false;
    const COLORREF* strip = std::as_const(ink.strip).pixels();
    Recolour(picture + (begin - from) * pictureStride, pictureStride, out + (begin - from) * outStride, outStride,
             width, begin, end, everyCore, [&](int y) { return strip + std::size_t(y - top) * std::size_t(width_); });
  }
  return true;
}

kit::ErrorOr<void> DrawPictureText(IMAGE picture, LPCWSTR text, IMAGE* destination, bool wrap) {
  return DrawPictureTextWith(PictureTextInk::Bits, std::move(picture), text, destination, wrap);
}

kit::ErrorOr<void> DrawPictureTextWith(PictureTextInk way, IMAGE picture, LPCWSTR text, IMAGE* destination,
                                       bool wrap) {
  const auto noMemory = [] { return kit::Error::From(kit::ErrorKind::OutOfMemory); };
  const kit::TargetSaver saver;
  const int w = picture.width(), h = picture.height();
  // No destination: the result has nowhere to go. An empty picture covers
  // nothing of it.
  if (!destination || w == 0 || h == 0 || !text) return {};
  const PictureTextRows rows(text, wrap, w, h, way);
  if (rows.outOfMemory()) return noMemory();
  // Nothing to tile with: the destination keeps what it has.
  if (rows.empty()) return {};
  const int outWidth = std::min(w, destination->width());
  const int outHeight = std::min(h, destination->height());
  if (outWidth <= 0 || outHeight <= 0) return {};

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
  if (!rows.Draw(in, w, out, destination->width(), outWidth, 0, outHeight)) return noMemory();
  return {};
}
