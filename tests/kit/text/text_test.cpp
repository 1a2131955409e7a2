// SPDX-License-Identifier: MIT
// Text: cell heights, widths, monochrome ink in an opaque cell, per-character
// font fallback, surrogates, clipping, and the faces the program names.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "kit/text/font.h"
#include "kit/text/font_match.h"
#include "kit/kit.h"
#include "kit/utf.h"
#include "support/window_fixture.h"

namespace {

using Text = FreshWindow;

constexpr COLORREF kPaper = 0x563412;  // the canvas before drawing: neither ink nor cell
constexpr COLORREF kInk = 0x00FFFF;
constexpr COLORREF kCell = 0x800000;
constexpr int kMargin = 30;

const std::u16string kMenuLine = u"按1测试渐变色文字，按2测试用不同颜色的文字显示图像，按3测试3D文字";
const char16_t* const kProgramFaces[] = {u"System", u"Arial", u"Impact"};

std::string Utf8(std::u16string_view s) { return kit::ToUtf8(s); }

struct Extent {
  int width;
  int height;
};

// Sets the current target's text style: the face at a height, with a weight and slant.
void UseStyle(const char16_t* face, LONG height, LONG weight, BYTE italic) {
  kit::SetFont(height, 0, face);
  LOGFONTW style;
  kit::GetTextStyle(&style);
  style.lfWeight = weight;
  style.lfItalic = italic;
  kit::SetTextStyle(style);
}

// The text's cell in a style, measured on an image of its own.
Extent Measure(const char16_t* face, LONG height, const std::u16string& text, LONG weight = 0, BYTE italic = 0) {
  IMAGE probe;
  kit::SelectTarget(&probe);
  UseStyle(face, height, weight, italic);
  const Extent e{kit::TextWidth(text.c_str()), kit::TextHeight(text.c_str())};
  kit::SelectTarget(nullptr);
  return e;
}

int Width(const char16_t* face, LONG height, const std::u16string& text) { return Measure(face, height, text).width; }

// Text drawn at (kMargin, kMargin) on paper with a margin all round.
struct Drawing {
  IMAGE image;
  Extent cell{0, 0};
  int endX = 0, endY = 0;  // the current position afterwards

  bool InCell(int x, int y) const {
    return x >= kMargin && x < kMargin + cell.width && y >= kMargin && y < kMargin + cell.height;
  }
  int InkIn(int left, int right) const {  // ink pixels in columns [left, right) from the pen's start
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = kMargin + left; x < kMargin + right; ++x) n += image.at(x, y) == kInk;
    return n;
  }
};

Drawing DrawOnPaper(const char16_t* face, LONG height, const std::u16string& text, bool opaque = true,
                    LONG weight = 0, BYTE italic = 0) {
  Drawing d;
  d.cell = Measure(face, height, text, weight, italic);
  d.image = IMAGE(d.cell.width + 2 * kMargin, d.cell.height + 2 * kMargin);
  kit::SelectTarget(&d.image);
  kit::SetBackgroundColor(kPaper);
  kit::ClearTarget();
  UseStyle(face, height, weight, italic);
  kit::SetTextColor(kInk);
  kit::SetBackgroundColor(kCell);
  kit::SetOpaqueText(opaque);
  kit::MoveTo(kMargin, kMargin);
  kit::DrawText(text.c_str());
  d.endX = kit::CurrentX();
  d.endY = kit::CurrentY();
  kit::SelectTarget(nullptr);
  return d;
}

// What a drawing holds, pixel by pixel.
struct Census {
  int stray = 0;        // neither paper, ink nor cell colour: smoothing or garbage
  int holes = 0;        // paper left inside the cell
  int cellOutside = 0;  // cell colour outside the cell
  int inkOutsideRows = 0;
  int ink = 0;
};

Census Count(const Drawing& d) {
  Census c;
  for (int y = 0; y < d.image.height(); ++y)
    for (int x = 0; x < d.image.width(); ++x) {
      const COLORREF p = d.image.at(x, y);
      const bool inCell = d.InCell(x, y);
      c.stray += p != kPaper && p != kInk && p != kCell;
      c.holes += inCell && p == kPaper;
      c.cellOutside += !inCell && p == kCell;
      c.inkOutsideRows += p == kInk && (y < kMargin || y >= kMargin + d.cell.height);
      c.ink += p == kInk;
    }
  return c;
}

// A drawing whose every pixel is paper, ink or cell colour: no holes in the
// cell, no cell colour outside it, ink only in its rows, and some ink.
void ExpectExactInkInAFullCell(const Drawing& d) {
  const Census c = Count(d);
  EXPECT_EQ(c.stray, 0);
  EXPECT_EQ(c.holes, 0);
  EXPECT_EQ(c.cellOutside, 0);
  EXPECT_EQ(c.inkOutsideRows, 0);
  EXPECT_GT(c.ink, 0);
}

// Whether `a` shifted right by `dx` columns shows the same ink as `b` over b's columns [from, to).
bool SameInk(const Drawing& a, const Drawing& b, int dx, int from, int to) {
  if (a.image.height() != b.image.height()) return false;
  for (int y = 0; y < a.image.height(); ++y)
    for (int x = from; x < to; ++x) {
      const int ax = kMargin + x - dx, bx = kMargin + x;
      const bool inkA = a.image.contains(ax, y) && a.image.at(ax, y) == kInk;
      const bool inkB = b.image.contains(bx, y) && b.image.at(bx, y) == kInk;
      if (inkA != inkB) return false;
    }
  return true;
}

bool SamePixels(const IMAGE& a, const IMAGE& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

// The first face of a chain that has `c`.
std::string FaceWith(const kit::fonts::FaceChain& chain, char32_t c) {
  for (const auto& face : chain)
    if (face.Has(c)) return face.family;
  return "(none)";
}

// ---------------------------------------------------------------- the cell

// Plain letters and digits stay in the cell. So does Chinese where it comes
// from a fallback face (Arial, Impact); a primary face's ink may reach beyond
// it at the smallest sizes, as GDI's does.
TEST_F(Text, CellHeightIsTheStyleHeightForTheProgramsFacesAtEverySize) {
  for (const char16_t* face : kProgramFaces) {
    const kit::fonts::FaceChain& chain = kit::fonts::MatchFaces(face, 0, false);
    const bool hanFallsBack = FaceWith(chain, U'按') != chain.at(0).family;
    for (LONG h = 6; h <= 96; ++h) {
      SCOPED_TRACE(Utf8(face) + " " + std::to_string(h));
      EXPECT_EQ(Measure(face, h, u"").height, h);
      const Drawing d = DrawOnPaper(face, h, u"Ag0");
      EXPECT_EQ(d.cell.height, h);
      ExpectExactInkInAFullCell(d);
      const Drawing han = DrawOnPaper(face, h, u"按测");
      EXPECT_EQ(han.cell.height, h);
      if (hanFallsBack) {
        EXPECT_EQ(Count(han).inkOutsideRows, 0);
      }
      EXPECT_GT(Count(han).ink, 0);
    }
  }
}

TEST_F(Text, HeightsBeyondThePositiveCell) {
  for (const char16_t* face : kProgramFaces) {
    SCOPED_TRACE(Utf8(face));
    // 0 is the default height, 16.
    EXPECT_EQ(Measure(face, 0, u"Ag按").height, 16);
    EXPECT_EQ(Measure(face, 0, u"Ag按").width, Measure(face, 16, u"Ag按").width);
    // A negative height is the em: the cell adds the face's ascent and descent beyond it.
    const Extent em = Measure(face, -50, u"Ag按");
    EXPECT_GE(em.height, 50);
    EXPECT_LT(em.height, 100);
    EXPECT_GE(em.width, Measure(face, 50, u"Ag按").width);
    // Absurd heights are set at the tallest cell the kit sets; no overflow.
    EXPECT_EQ(Measure(face, INT_MAX, u"A").height, 1024);
    EXPECT_EQ(Measure(face, INT_MIN, u"A").height, Measure(face, -1024, u"A").height);
  }
}

// ------------------------------------------------------------ ink and cell

struct DrawCase {
  const char16_t* face;
  LONG height;
  std::u16string text;
};

TEST_F(Text, DrawnTextIsExactInkInAFullCellAndMovesThePen) {
  const DrawCase cases[] = {
      {u"System", 16, kMenuLine},
      {u"", 16, u"Empty face: System 系统"},
      {u"System", 16, u"Hello, World! gjpq_ \U0002070E"},
      {u"Arial", 14, u"OK Cancel 确定 取消"},
      {u"Arial", -20, u"Em height 文字"},
      {u"Impact", 50, u"Hello, World 3D"},
      {u"Impact", 50, u"Impact 中文可能效果不佳"},
      {u"System", 16, std::u16string(u"lone \xD83D surrogate \xDE00.")},
  };
  for (const DrawCase& t : cases) {
    SCOPED_TRACE(Utf8(t.face) + " " + std::to_string(t.height) + " " + Utf8(t.text));
    const Drawing d = DrawOnPaper(t.face, t.height, t.text);
    EXPECT_EQ(d.endX, kMargin + d.cell.width);
    EXPECT_EQ(d.endY, kMargin);
    ExpectExactInkInAFullCell(d);
  }
}

TEST_F(Text, TransparentTextDrawsTheSameInkAndNothingElse) {
  for (const char16_t* face : kProgramFaces) {
    SCOPED_TRACE(Utf8(face));
    const Drawing opaque = DrawOnPaper(face, 30, u"Mixed 混合 text");
    const Drawing clear = DrawOnPaper(face, 30, u"Mixed 混合 text", false);
    EXPECT_EQ(clear.endX, opaque.endX);
    for (int y = 0; y < opaque.image.height(); ++y)
      for (int x = 0; x < opaque.image.width(); ++x) {
        const COLORREF want = opaque.image.at(x, y) == kInk ? kInk : kPaper;
        ASSERT_EQ(clear.image.at(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(Text, DrawingIsClippedToTheTarget) {
  const std::u16string text = u"Clip 裁剪 me";
  for (const char16_t* face : {u"System", u"Impact"}) {
    const LONG height = face[0] == u'I' ? 50 : 16;
    const Drawing whole = DrawOnPaper(face, height, text);
    const Extent e = whole.cell;
    const int w = 40, h = height / 2 + 3;
    const int offsets[][2] = {{0, 0},     {-7, -5},   {-e.width + 3, 2}, {w - 4, h - 3},
                              {5, -e.height + 1}, {-e.width, 0}, {w, 0}, {0, h}};
    for (const auto& o : offsets) {
      SCOPED_TRACE(Utf8(face) + " at " + std::to_string(o[0]) + "," + std::to_string(o[1]));
      IMAGE small(w, h);
      kit::SelectTarget(&small);
      kit::SetBackgroundColor(kPaper);
      kit::ClearTarget();
      kit::SetFont(height, 0, face);
      kit::SetTextColor(kInk);
      kit::SetBackgroundColor(kCell);
      kit::MoveTo(o[0], o[1]);
      kit::DrawText(text.c_str());
      kit::SelectTarget(nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int wx = kMargin + x - o[0], wy = kMargin + y - o[1];
          const COLORREF want = whole.image.contains(wx, wy) ? whole.image.at(wx, wy) : kPaper;
          ASSERT_EQ(small.at(x, y), want) << x << "," << y;
        }
    }
  }
  // Positions at the ends of the integers write nothing and overflow nothing.
  LOGFONTW style = kit::DefaultTextStyle();
  kit::Font* font = kit::Font::For(style);
  IMAGE image(20, 20);
  const int far[][2] = {{INT_MAX - 2, 0}, {INT_MIN, 0}, {0, INT_MAX - 2}, {0, INT_MIN}, {INT_MIN, INT_MIN}};
  for (const auto& p : far) {
    EXPECT_EQ(font->Draw(image, p[0], p[1], text.data(), text.size(), kInk, kCell, true),
              Width(u"System", 16, text));
    EXPECT_EQ(CountOther(image, 0), 0) << p[0] << "," << p[1];
  }
}

// ------------------------------------------------------------------ widths

TEST_F(Text, WidthIsTheSumOfTheCharacterAdvances) {
  const std::u16string text = u"AVAWTo Ty 1234, 按键测试。Wave";
  const DrawCase styles[] = {{u"System", 16, {}}, {u"Arial", 14, {}}, {u"Impact", 50, {}}, {u"Arial", -33, {}}};
  for (const DrawCase& s : styles) {
    SCOPED_TRACE(Utf8(s.face) + " " + std::to_string(s.height));
    int sum = 0;
    for (char16_t c : text) sum += Width(s.face, s.height, std::u16string(1, c));
    EXPECT_EQ(Width(s.face, s.height, text), sum);  // no kerning, no shaping
    EXPECT_EQ(Measure(s.face, s.height, u"").width, 0);
    EXPECT_EQ(Measure(s.face, s.height, u"").height, Measure(s.face, s.height, u"x").height);
  }
}

// Drawing one character at a time, as the picture demo wraps text, gives
// exactly the pixels of the whole line.
TEST_F(Text, CharacterByCharacterMatchesTheWholeLine) {
  const std::u16string text = u"Wrap 按字 Avoid, kerning";
  for (const char16_t* face : kProgramFaces) {
    SCOPED_TRACE(Utf8(face));
    const Drawing whole = DrawOnPaper(face, 24, text);
    IMAGE pieces(whole.image.width(), whole.image.height());
    kit::SelectTarget(&pieces);
    kit::SetBackgroundColor(kPaper);
    kit::ClearTarget();
    kit::SetFont(24, 0, face);
    kit::SetTextColor(kInk);
    kit::SetBackgroundColor(kCell);
    kit::MoveTo(kMargin, kMargin);
    for (char16_t c : text) kit::DrawChar(c);
    EXPECT_EQ(kit::CurrentX(), whole.endX);
    kit::SelectTarget(nullptr);
    EXPECT_TRUE(SamePixels(pieces, whole.image));
  }
}

// --------------------------------------------------------- faces, fallback

TEST_F(Text, TheProgramsFacesMapToTheShippedFamilies) {
  struct Case {
    const char16_t* face;
    const char* primary;
    const char* han;  // the face that draws Chinese
  };
  const Case cases[] = {{u"System", "AR PL UMing CN", "AR PL UMing CN"},
                        {u"", "AR PL UMing CN", "AR PL UMing CN"},
                        {u"Arial", "Liberation Sans", "AR PL UMing CN"},
                        {u"Impact", "PT Sans Narrow", "WenQuanYi Zen Hei"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.face));
    const kit::fonts::FaceChain& chain = kit::fonts::MatchFaces(c.face, 0, false);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain[0].family, c.primary);
    EXPECT_EQ(FaceWith(chain, U'测'), c.han);
    EXPECT_FALSE(chain[0].embolden);
    EXPECT_FALSE(chain[0].oblique);
  }
}

// Impact must come out as letters, bold and narrow, not as a dingbats face.
TEST_F(Text, ImpactIsABoldCondensedLetterFace) {
  const Drawing a = DrawOnPaper(u"Impact", 50, u"A"), v = DrawOnPaper(u"Impact", 50, u"V");
  EXPECT_FALSE(a.cell.width == v.cell.width && SameInk(a, v, 0, 0, a.cell.width));
  // 'A' is wider at its foot than at its top; 'V' the other way round.
  auto inkInRow = [](const Drawing& d, int row) {
    int n = 0, first = -1, last = -1;
    for (int x = 0; x < d.image.width(); ++x)
      if (d.image.at(x, kMargin + row) == kInk) {
        ++n;
        if (first < 0) first = x;
        last = x;
      }
    return n ? last - first : -1;
  };
  const int high = 50 / 4, low = 50 * 2 / 3;
  EXPECT_LT(inkInRow(a, high), inkInRow(a, low));
  EXPECT_GT(inkInRow(v, high), inkInRow(v, low));
  // Narrower than Arial at the same height, and with heavier strokes.
  EXPECT_LT(Width(u"Impact", 50, u"Hello World"), Width(u"Arial", 50, u"Hello World"));
  EXPECT_GT(inkInRow(DrawOnPaper(u"Impact", 50, u"l"), 25), inkInRow(DrawOnPaper(u"Arial", 50, u"l"), 25));
}

TEST_F(Text, ChineseComesFromTheFallbackFaceInsideTheCell) {
  const std::u16string han = u"测试文字";
  for (const DrawCase& s : {DrawCase{u"Arial", 14, {}}, DrawCase{u"Impact", 50, {}}, DrawCase{u"Arial", 72, {}}}) {
    SCOPED_TRACE(Utf8(s.face) + " " + std::to_string(s.height));
    const Drawing d = DrawOnPaper(s.face, s.height, u"A" + han);
    const Census c = Count(d);
    EXPECT_EQ(c.inkOutsideRows, 0);
    EXPECT_EQ(c.stray, 0);
    // Each character has ink of its own, and none is the primary face's missing-glyph box.
    const Drawing box = DrawOnPaper(s.face, s.height, std::u16string(1, u'\xD800'));
    int x = Width(s.face, s.height, u"A");
    for (char16_t ch : han) {
      const int w = Width(s.face, s.height, std::u16string(1, ch));
      EXPECT_GT(d.InkIn(x, x + w), w) << Utf8(std::u16string(1, ch));
      EXPECT_FALSE(w == box.cell.width && SameInk(box, d, x, x, x + w)) << Utf8(std::u16string(1, ch));
      x += w;
    }
  }
}

// ------------------------------------------------- surrogates and controls

TEST_F(Text, SurrogatePairIsOneCharacterAndALoneSurrogateOneBox) {
  const std::u16string high(1, u'\xD83D'), low(1, u'\xDE00');
  const std::u16string pair = u"\U0002070E";  // a Han character beyond the BMP that UMing has
  for (const DrawCase& s : {DrawCase{u"System", 16, {}}, DrawCase{u"Arial", 14, {}}, DrawCase{u"Impact", 50, {}}}) {
    SCOPED_TRACE(Utf8(s.face));
    auto W = [&](const std::u16string& t) { return Width(s.face, s.height, t); };
    const int box = W(high);
    EXPECT_GT(box, 0);
    EXPECT_EQ(W(low), box);
    EXPECT_GT(Count(DrawOnPaper(s.face, s.height, high)).ink, 0);  // a visible box
    EXPECT_EQ(W(low + high), 2 * box);                            // reversed: two lone ones
    EXPECT_EQ(W(u"AB" + high), W(u"AB") + box);                    // cut off at the end

    // A lone surrogate takes nothing from its neighbour: the letter after it
    // is the letter drawn alone, moved by the box.
    for (const std::u16string& lone : {high, low}) {
      const Drawing both = DrawOnPaper(s.face, s.height, lone + u"A");
      const Drawing letter = DrawOnPaper(s.face, s.height, u"A");
      EXPECT_EQ(both.cell.width, box + letter.cell.width);
      EXPECT_TRUE(SameInk(letter, both, box, box, both.cell.width));
    }

    // The pair is one character, drawn from the face that has it.
    const int one = W(pair);
    EXPECT_GT(one, 0);
    EXPECT_EQ(W(u"A" + pair + u"B"), W(u"A") + one + W(u"B"));
    const Drawing drawn = DrawOnPaper(s.face, s.height, pair);
    const Drawing boxes = DrawOnPaper(s.face, s.height, high + low);
    EXPECT_FALSE(one == 2 * box && SameInk(boxes, drawn, 0, 0, one));
    EXPECT_GT(drawn.InkIn(0, one), one);
  }
}

// DEL and U+0085 exist only in fallback faces (WenQuanYi, the URW dingbats);
// control characters must still come from the primary face: here its box.
TEST_F(Text, ControlCharactersUseThePrimaryFaceOnly) {
  for (const char16_t* face : kProgramFaces)
    for (char16_t control : {u'\x01', u'\x1F', u'\x7F', u'\x85', u'\x9F'}) {
      SCOPED_TRACE(Utf8(face) + " U+" + std::to_string(int(control)));
      const Drawing c = DrawOnPaper(face, 20, std::u16string(1, control));
      const Drawing box = DrawOnPaper(face, 20, std::u16string(1, u'\xDBFF'));
      EXPECT_EQ(c.cell.width, box.cell.width);
      EXPECT_TRUE(SameInk(box, c, 0, 0, c.cell.width));
    }
}

// ------------------------------------------------------------ long texts

TEST_F(Text, TextOf1023Characters) {
  std::u16string text;
  const std::u16string pattern = kMenuLine + u" Latin 123 ";
  while (text.size() < 1023) text += pattern[text.size() % pattern.size()];
  int sum = 0;
  for (char16_t c : pattern) sum += Width(u"System", 16, std::u16string(1, c));
  const int w = Width(u"System", 16, text);
  EXPECT_EQ(w, sum * int(1023 / pattern.size()) + Width(u"System", 16, text.substr(1023 - 1023 % pattern.size())));

  // Drawn whole on an image exactly its size, as the renderers do.
  IMAGE image(w, 16);
  kit::SelectTarget(&image);
  kit::SetTextColor(kInk);
  kit::SetBackgroundColor(kCell);
  kit::DrawText(text.c_str());
  EXPECT_EQ(kit::CurrentX(), w);
  kit::SelectTarget(nullptr);
  int ink = 0, other = 0, lastInk = -1;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < w; ++x) {
      ink += image.at(x, y) == kInk;
      other += image.at(x, y) != kInk && image.at(x, y) != kCell;
      if (image.at(x, y) == kInk) lastInk = std::max(lastInk, x);
    }
  EXPECT_EQ(other, 0);
  EXPECT_GT(ink, w);
  EXPECT_GE(lastInk, w - Width(u"System", 16, text.substr(1020)));  // ink up to the last characters

  // The entry field's limit may split a pair: the high half left at the end is one box.
  std::u16string cut = text.substr(0, 1022) + u'\xD83D';
  EXPECT_EQ(Width(u"System", 16, cut), Width(u"System", 16, text.substr(0, 1022)) +
                                           Width(u"System", 16, std::u16string(1, u'\xD83D')));
}

// ------------------------------------------------------------ weight, slant

TEST_F(Text, BoldAndItalicAreMadeWhereTheFaceLacksThem) {
  // UMing has one light weight and no italic: bold widens every character by
  // a pixel, italic leans the ink and keeps the advances.
  const std::u16string text = u"按1测A";
  const Drawing plain = DrawOnPaper(u"System", 16, text);
  const Drawing bold = DrawOnPaper(u"System", 16, text, true, FW_BOLD);
  const Drawing italic = DrawOnPaper(u"System", 16, text, true, 0, 1);
  EXPECT_TRUE(kit::fonts::MatchFaces(u"System", FW_BOLD, false)[0].embolden);
  EXPECT_TRUE(kit::fonts::MatchFaces(u"System", 0, true)[0].oblique);
  EXPECT_EQ(bold.cell.width, plain.cell.width + int(text.size()));
  EXPECT_EQ(italic.cell.width, plain.cell.width);
  for (const Drawing* d : {&bold, &italic}) {
    const Census c = Count(*d);
    EXPECT_EQ(d->cell.height, 16);
    EXPECT_EQ(c.stray, 0);
    EXPECT_EQ(c.holes, 0);
    EXPECT_EQ(c.cellOutside, 0);
  }
  EXPECT_GT(Count(bold).ink, Count(plain).ink);
  EXPECT_FALSE(SameInk(plain, italic, 0, 0, plain.cell.width));
  // A face that has a bold of its own is not widened.
  EXPECT_FALSE(kit::fonts::MatchFaces(u"Arial", FW_BOLD, false)[0].embolden);
}

// ---------------------------------------------------------------- the cache

TEST(TextFonts, OneFontPerDistinctStyle) {
  const LOGFONTW base = kit::DefaultTextStyle();
  kit::Font* font = kit::Font::For(base);
  LOGFONTW same = base;
  same.lfFaceName[7] = u'x';  // beyond the NUL: not part of the name
  EXPECT_EQ(kit::Font::For(same), font);

  void (*const changes[])(LOGFONTW&) = {
      [](LOGFONTW& s) { s.lfHeight = 17; },        [](LOGFONTW& s) { s.lfWidth = 3; },
      [](LOGFONTW& s) { s.lfEscapement = 900; },   [](LOGFONTW& s) { s.lfOrientation = 900; },
      [](LOGFONTW& s) { s.lfWeight = FW_BOLD; },   [](LOGFONTW& s) { s.lfItalic = 1; },
      [](LOGFONTW& s) { s.lfUnderline = 1; },      [](LOGFONTW& s) { s.lfStrikeOut = 1; },
      [](LOGFONTW& s) { s.lfCharSet = 0; },        [](LOGFONTW& s) { s.lfOutPrecision = 1; },
      [](LOGFONTW& s) { s.lfClipPrecision = 1; },  [](LOGFONTW& s) { s.lfQuality = 0; },
      [](LOGFONTW& s) { s.lfPitchAndFamily = 1; }, [](LOGFONTW& s) { s.lfFaceName[6] = u'X'; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    LOGFONTW other = base;
    changes[i](other);
    EXPECT_NE(kit::Font::For(other), font) << "change " << i;
    EXPECT_EQ(kit::Font::For(other), kit::Font::For(other)) << "change " << i;
  }
}

// -------------------------------------- in a fresh process: the environment

// The families chosen in this process, one line.
void PrintFamilies() {
  std::string line;
  for (const char16_t* face : kProgramFaces) {
    const kit::fonts::FaceChain& chain = kit::fonts::MatchFaces(face, 0, false);
    line += Utf8(face) + "=" + (chain.empty() ? "(none)" : chain[0].family) + "/" + FaceWith(chain, U'测') + ";";
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// fontconfig reads the language once per process, so each language runs in
// a child process of its own.
TEST(TextFaces, TheLanguageDoesNotChangeTheFaces) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* expected =
      "System=AR PL UMing CN/AR PL UMing CN;Arial=Liberation Sans/AR PL UMing CN;"
      "Impact=PT Sans Narrow/WenQuanYi Zen Hei;";
  for (const char* lang : {"C", "zh_CN.UTF-8", "zh_TW.UTF-8", "ja_JP.UTF-8", "ko_KR.UTF-8", "en_US.UTF-8"}) {
    EXPECT_EXIT(
        {
          unsetenv("FC_LANG");
          unsetenv("LC_ALL");
          unsetenv("LC_CTYPE");
          setenv("LANG", lang, 1);
          PrintFamilies();
          std::exit(0);
        },
        testing::ExitedWithCode(0), expected)
        << lang;
  }
}

// With no fonts at all, text still has its cell and draws nothing but it.
[[noreturn]] void DrawWithoutFonts() {
  const std::string config = testing::TempDir() + "textfx-no-fonts.conf";
  if (FILE* f = std::fopen(config.c_str(), "w")) {
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig><dir>/nonexistent-textfx-fonts</dir></fontconfig>\n", f);
    std::fclose(f);
  }
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  IMAGE image(40, 20);
  kit::SelectTarget(&image);
  kit::SetBackgroundColor(kCell);
  kit::SetTextColor(kInk);
  kit::MoveTo(2, 1);
  kit::DrawText(u"no fonts 无字体");
  const int x = kit::CurrentX();
  const int h = kit::TextHeight(u"x");
  const int w = kit::TextWidth(u"abc");
  kit::SetFont(-20, 0, u"Impact");
  const int em = kit::TextHeight(u"");
  kit::SelectTarget(nullptr);
  std::fprintf(stderr, "families=%zu x=%d h=%d w=%d em=%d changed=%d\n",
               kit::fonts::MatchFaces(u"System", 0, false).size(), x, h, w, em, CountOther(image, 0));
  std::exit(0);
}

TEST(TextFaces, WithoutAnyFontTheCellRemains) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawWithoutFonts(), testing::ExitedWithCode(0), "families=0 x=2 h=16 w=0 em=20 changed=0");
}

}  // namespace
