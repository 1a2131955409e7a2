// SPDX-License-Identifier: MIT
// Picture-coloured text: the layouts of the worked cases, and the colours
// taken from the picture, against a layout worked out here position by
// position.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "effects/effects.h"
#include "effects/picture_text_ink.h"
#include "effects/picture_text_reference.h"
#include "effects/picture_text_rows.h"
#include "effects/text_tiling.h"
#include "win32/strings.h"
#include "kit/kit.h"
#include "effects/measured_text.h"
#include "support/address_space.h"
#include "effects/many_colours.h"
#include "support/window_fixture.h"

namespace {

using effects_fixtures::Picture;

void Scribble(kit::Canvas& canvas) {
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) canvas.at(x, y) = COLORREF(x * 31 + y * 17) * 0x030507 & 0xFFFFFF;
}

// The text's ink on a width x height image laid out line by line: lines th
// apart from the top, each from x = 0 until one reaches the right edge;
// whole copies tw apart, or with wrapping one unit after the other, the text
// running on from line to line.
IMAGE TiledInk(const std::u16string& text, int width, int height, bool wrap) {
  IMAGE ink(width, height);
  DrawOn(ink, [&] {
    const int tw = kit::TextWidth(text.c_str()), th = kit::TextHeight(text.c_str());
    std::size_t next = 0;
    for (int y = 0; y < height; y += th)
      for (int x = 0; x < width;) {
        kit::MoveTo(x, y);
        if (!wrap) {
          kit::DrawText(text.c_str());
          x += tw;
        } else {
          kit::DrawChar(text[next]);
          x += kit::TextWidth(text.substr(next, 1).c_str());
          next = (next + 1) % text.size();
        }
      }
  });
  return ink;
}

// Where `ink` has ink, the picture's pixel; black everywhere else.
IMAGE Recoloured(const IMAGE& picture, const IMAGE& ink) {
  IMAGE result(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) result.at(x, y) = ink.at(x, y) != 0 ? picture.at(x, y) : 0;
  return result;
}

int InkPixels(const IMAGE& image) {
  int n = 0;
  for (int i = 0; i < image.width() * image.height(); ++i) n += image.pixels()[i] != 0;
  return n;
}

// DrawPictureText's result on a scribbled destination of the picture's size.
IMAGE Rendered(const IMAGE& picture, const std::u16string& text, bool wrap) {
  IMAGE destination(picture.width(), picture.height());
  Scribble(destination);
  EXPECT_FALSE(DrawPictureText(picture, text.c_str(), &destination, wrap).is_error());
  return destination;
}

class PictureText : public FreshWindow {
 protected:
  void SetUp() override {
    FreshWindow::SetUp();
    Scribble(kit::WindowCanvas());
    window_ = Snapshot(kit::WindowCanvas());
  }
  // The renderer leaves the window as it was, and its target.
  void TearDown() override {
    EXPECT_EQ(kit::CurrentTarget(), nullptr);
    EXPECT_TRUE(SamePixels(window_, kit::WindowCanvas()));
    FreshWindow::TearDown();
  }
  IMAGE window_;
};

// ------------------------------------------------------------ layouts

struct LayoutCase {
  const char* name;
  std::function<std::u16string()> text;  // made by measuring in the default style
  int width, height;
  bool wrap;
  int perLine = 0;  // copies or units a line must hold, where the case names it
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class PictureTextLayout : public PictureText, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PictureTextLayout, TilesTheAreaAsWorkedOut) {
  const LayoutCase& c = GetParam();
  const std::u16string text = c.text();
  ASSERT_FALSE(text.empty());
  const int tw = kit::TextWidth(text.c_str());
  if (c.perLine) {
    const int unit = c.wrap ? kit::TextWidth(text.substr(0, 1).c_str()) : tw;
    ASSERT_EQ(c.width / unit, c.perLine);
  }
  const IMAGE picture = Picture(c.width, c.height);
  const IMAGE ink = TiledInk(text, c.width, c.height, c.wrap);
  ASSERT_GT(InkPixels(ink), 0);
  EXPECT_TRUE(SamePixels(Recoloured(picture, ink), Rendered(picture, text, c.wrap)));
}

std::u16string Longest() {
  const std::u16string pattern = u"按1测试渐变色文字 Latin 123 ";
  std::u16string text;
  while (text.size() < 1023) text += pattern[text.size() % pattern.size()];
  return text;
}
std::u16string Sixteen() { return TextOfWidth(16); }
std::u16string Units(int width, std::size_t n) { return InkedCharacters(width, n); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureTextLayout,
    ::testing::Values(
        // 16 x 16 on 640 x 480: (30 + 1) * (40 + 1) = 1271 copies, 40 a line.
        LayoutCase{"Worked16By16", Sixteen, 640, 480, false, 40},
        // Two 8-pixel units with wrapping: 2542 units, 80 a line.
        LayoutCase{"WorkedTwoUnitsWrapped", [] { return Units(8, 2); }, 640, 480, true, 80},
        LayoutCase{"WiderThanThePicture", [] { return TextOfWidth(100); }, 60, 50, false},
        LayoutCase{"WiderThanThePictureWrapped", [] { return TextOfWidth(100); }, 60, 50, true},
        LayoutCase{"TallerThanThePicture", [] { return TextOfWidth(40); }, 100, 10, false},
        LayoutCase{"TallerThanThePictureWrapped", [] { return TextOfWidth(40); }, 100, 10, true},
        // The last copy of each line ends exactly at the edge.
        LayoutCase{"WidthAMultipleOfTheText", [] { return TextOfWidth(24); }, 72, 40, false, 3},
        // Five units a line, the text three long: every line starts on another unit.
        LayoutCase{"RunsOnAcrossLines", [] { return Units(8, 3); }, 40, 64, true, 5},
        // Units of different widths: lines break at different units.
        LayoutCase{"MixedWidthsWrapped", [] { return Units(8, 2) + Units(15, 1) + Units(3, 1); }, 101, 70, true},
        LayoutCase{"MixedWidths", [] { return Units(8, 2) + Units(15, 1) + Units(3, 1); }, 101, 70, false},
        // A character beyond the BMP: two lone units when wrapping.
        LayoutCase{"SurrogatePairWrapped", [] { return Units(8, 1) + u"\U0002070E"; }, 90, 40, true},
        LayoutCase{"SurrogatePair", [] { return Units(8, 1) + u"\U0002070E"; }, 90, 40, false},
        // The longest text the prompt takes, in both layouts.
        LayoutCase{"LongestTextWrapped", [] { return Longest(); }, 300, 100, true},
        LayoutCase{"LongestText", [] { return Longest(); }, 300, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureText, WorkedCaseCopyCounts) {
  EXPECT_EQ(CopiesToCover(640, 480, 16, 16), 1271);
  EXPECT_EQ(CopiesToCover(0, 0, 16, 16), 1);
  EXPECT_EQ(CopiesToCover(60, 50, 100, 16), 4);  // wider than the picture: one a line
  // A huge picture and a one-pixel text: far beyond 32 bits.
  EXPECT_EQ(CopiesToCover(INT_MAX, INT_MAX, 1, 1), std::int64_t(1) << 62);
}

TEST_F(PictureText, OneCharacterIsTheSameInBothLayouts) {
  const std::u16string one = Units(15, 1);
  ASSERT_EQ(one.size(), 1u);
  const IMAGE picture = Picture(200, 90);
  const IMAGE whole = Rendered(picture, one, false);
  EXPECT_GT(InkPixels(whole), 0);
  EXPECT_TRUE(SamePixels(whole, Rendered(picture, one, true)));
}

TEST_F(PictureText, ASurrogatePairIsTwoBoxesWhenWrapping) {
  const std::u16string pair = u"\U0002070E";
  const IMAGE picture = Picture(120, 40);
  const IMAGE wrapped = Rendered(picture, pair, true);
  EXPECT_TRUE(SamePixels(Recoloured(picture, TiledInk(pair, 120, 40, true)), wrapped));
  EXPECT_FALSE(SamePixels(Rendered(picture, pair, false), wrapped));
}

// ------------------------------------------------------------ the straightforward form

// A character of the default style whose ink stands above its cell, so
// that a line's ink reaches into the band of the line above; empty if the
// fonts have none.
std::u16string Tall() {
  IMAGE probe(40, 40);
  std::u16string found;
  DrawOn(probe, [&] {
    for (const char16_t* c : {u"\u4B41", u"\u5042", u"\u5D70", u"\u71F7", u"\u77E6", u"\u7ABB", u"\u7B7C", u"\u8FA0"}) {
      kit::ClearTarget();
      kit::MoveTo(5, 10);
      kit::DrawText(c);
      for (int y = 0; y < 10 && found.empty(); ++y)
        for (int x = 0; x < 40 && found.empty(); ++x)
          if (kit::ReadPixel(x, y) != 0) found = c;
    }
  });
  return found;
}

// The widest character that draws ink in the default style.
std::u16string Widest() {
  for (int width = 200; width > 0; --width)
    if (std::u16string one = Units(width, 1); !one.empty()) return one;
  return {};
}

// A character beyond the BMP whose two lone units, as wrapping draws them,
// are narrower together than the character itself; empty if the fonts have
// none.
std::u16string NarrowWhenSplit() {
  IMAGE probe(1, 1);
  std::u16string found;
  DrawOn(probe, [&] {
    for (char32_t c = 0x10000; c < 0x30000 && found.empty(); ++c) {
      const char16_t high = char16_t(0xD800 + ((c - 0x10000) >> 10)), low = char16_t(0xDC00 + (c & 0x3FF));
      const std::u16string pair = {high, low};
      const int split = kit::TextWidth(pair.substr(0, 1).c_str()) + kit::TextWidth(pair.substr(1, 1).c_str());
      if (split < kit::TextWidth(pair.c_str()) && InkPixels(InkOf(pair)) > 0) found = pair;
    }
  });
  return found;
}

struct MatchCase {
  const char* name;
  std::function<std::u16string()> text;
  int width, height;
  std::function<COLORREF(int, int)> colour = nullptr;  // the picture; null: the usual one
  int destinationWidth = -1, destinationHeight = -1;  // -1: the picture's
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class PictureTextMatches : public PictureText, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(PictureTextMatches, TheStraightforwardForm) {
  const MatchCase& c = GetParam();
  const std::u16string text = c.text();
  ASSERT_FALSE(text.empty());
  IMAGE picture = Picture(c.width, c.height);
  if (c.colour)
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) picture.at(x, y) = c.colour(x, y);
  const IMAGE pristine = Snapshot(picture);
  const int dw = c.destinationWidth < 0 ? c.width : c.destinationWidth;
  const int dh = c.destinationHeight < 0 ? c.height : c.destinationHeight;
  for (bool wrap : {false, true})
    for (PictureTextInk way : {PictureTextInk::Bits, PictureTextInk::DrawnBands}) {
      SCOPED_TRACE(wrap ? "wrapped" : "not wrapped");
      SCOPED_TRACE(way == PictureTextInk::Bits ? "ink as bits" : "ink drawn in bands");
      IMAGE expected(dw, dh), actual(dw, dh);
      Scribble(expected);
      Scribble(actual);
      ReferencePictureText(picture, text.c_str(), &expected, wrap);
      EXPECT_FALSE(DrawPictureTextWith(way, picture, text.c_str(), &actual, wrap).is_error());
      EXPECT_TRUE(SamePixels(expected, actual));
      // The picture as both source and destination: made in place, same pixels.
      IMAGE self = picture, selfExpected = picture;
      ReferencePictureText(selfExpected, text.c_str(), &selfExpected, wrap);
      EXPECT_FALSE(DrawPictureTextWith(way, self, text.c_str(), &self, wrap).is_error());
      EXPECT_TRUE(SamePixels(selfExpected, self));
      // The image passed stays as it was, also where a copy of it was the destination.
      EXPECT_TRUE(SamePixels(pristine, picture));

      // A range of rows at a time, in place or not: the same result however
      // the rows are split (one row, around the line height, many lines).
      const PictureTextRows rows(text.c_str(), wrap, c.width, c.height, way);
      const int outWidth = std::min(c.width, dw), outHeight = std::min(c.height, dh);
      if (rows.empty() || outWidth == 0 || outHeight == 0) continue;
      const int th = kit::TextHeight(text.c_str());
      for (const int step : {1, 7, th - 1, th + 1, 3 * th + 5}) {
        SCOPED_TRACE("ranges of " + std::to_string(step) + " rows");
        IMAGE ranged(dw, dh), inPlace = Snapshot(picture);
        Scribble(ranged);
        for (int from = 0; from < outHeight; from += step) {
          const int to = std::min(outHeight, from + step);
          const COLORREF* source = std::as_const(picture).pixels() + std::size_t(from) * std::size_t(c.width);
          ASSERT_TRUE(rows.Draw(source, c.width, ranged.pixels() + std::size_t(from) * std::size_t(dw), dw, outWidth,
                                from, to));
          COLORREF* own = inPlace.pixels() + std::size_t(from) * std::size_t(c.width);
          ASSERT_TRUE(rows.Draw(own, c.width, own, c.width, c.width, from, std::min(c.height, from + step)));
        }
        EXPECT_TRUE(SamePixels(expected, ranged));
        if (outWidth == c.width && outHeight == c.height) {
          EXPECT_TRUE(SamePixels(selfExpected, inPlace));
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureTextMatches,
    ::testing::Values(
        MatchCase{"OddSizes", [] { return TextOfWidth(24) + Units(15, 1); }, 97, 61},
        MatchCase{"ManyLinesAndStrips", [] { return Units(8, 3) + Units(15, 1); }, 123, 611},
        MatchCase{"TextWiderThanThePicture", [] { return TextOfWidth(100); }, 37, 45},
        MatchCase{"TextTallerThanThePicture", [] { return TextOfWidth(40); }, 91, 7},
        MatchCase{"OnePixel", [] { return TextOfWidth(16); }, 1, 1},
        MatchCase{"ABlackPicture", [] { return TextOfWidth(24); }, 83, 59, [](int, int) { return COLORREF(0); }},
        MatchCase{"TopBytesSet", [] { return TextOfWidth(24); }, 50, 40,
                  [](int x, int y) { return COLORREF(0xFF000000u | COLORREF(x * 5 + y)); }},
        MatchCase{"AnEmptyPicture", [] { return TextOfWidth(16); }, 0, 0},
        MatchCase{"ASmallerDestination", [] { return TextOfWidth(24); }, 90, 70, nullptr, 41, 33},
        MatchCase{"ALargerDestination", [] { return TextOfWidth(24); }, 60, 50, nullptr, 77, 93},
        MatchCase{"InkAboveTheCell", [] { return Units(8, 2) + Tall(); }, 150, 611},
        MatchCase{"LongestText", [] { return Longest(); }, 301, 157},
        // Thirteen units a line of a text seven long: the lines start on
        // every unit in turn, and the pattern repeats every seven lines.
        MatchCase{"LineStartsCycle", [] { return Units(8, 7); }, 100, 300},
        // Ink above the cell, drawn by lines starting on different units.
        MatchCase{"InkAboveTheCellOnCyclingLines", [] { return Tall() + Units(8, 4) + Tall(); }, 75, 397},
        MatchCase{"OneVeryWideCharacter", [] { return Units(8, 2) + Widest(); }, 131, 200},
        MatchCase{"AWideCharacterWiderThanThePicture", [] { return Widest() + Units(8, 1); }, 9, 120},
        MatchCase{"ChineseAndLatin", [] { return std::u16string(u"文字ab汉字 Latin 12") + Tall(); }, 173, 250},
        // Rows of more than one 64-pixel word, and a last word nearly empty.
        MatchCase{"WordEdges", [] { return Units(8, 3) + Units(15, 1); }, 129, 83},
        MatchCase{"ManyLines", [] { return Units(8, 3) + Tall() + Units(3, 1); }, 61, 3001},
        // A height of whole lines: the line starting at the bottom edge puts
        // its ink above the cells into the last row.
        MatchCase{"InkAboveTheCellIntoTheLastRow", [] { return std::u16string(u"ab\u5042\u5D70\u71F7\u77E6"); }, 160,
                  48}),
    [](const auto& info) { return std::string(info.param.name); });

// A text whose units, wrapped, are narrower than the text: the copies run
// out before the image is covered, the last line stops part way, and the
// rows below it stay black.
TEST_F(PictureText, WrappedUnitsRunOutBeforeTheBottom) {
  const std::u16string pair = NarrowWhenSplit();
  if (pair.empty()) GTEST_SKIP() << "no character of the fonts is narrower whole than split";
  const std::u16string text = Units(8, 1) + pair;
  const int width = kit::TextWidth(text.c_str()) - 1, height = 200;
  const IMAGE picture = Picture(width, height);
  IMAGE expected(width, height);
  ReferencePictureText(picture, text.c_str(), &expected, true);
  for (PictureTextInk way : {PictureTextInk::Bits, PictureTextInk::DrawnBands}) {
    IMAGE actual(width, height);
    EXPECT_FALSE(DrawPictureTextWith(way, picture, text.c_str(), &actual, true).is_error());
    EXPECT_TRUE(SamePixels(expected, actual)) << (way == PictureTextInk::Bits ? "ink as bits" : "ink drawn in bands");
  }
  const int th = kit::TextHeight(text.c_str());
  int inkBelow = 0;
  for (int y = height - th; y < height; ++y)
    for (int x = 0; x < width; ++x) inkBelow += expected.at(x, y) != 0;
  EXPECT_EQ(inkBelow, 0);
  EXPECT_GT(InkPixels(expected), 0);
}

// The last rows of a picture are those of a taller one: the lines that start
// at or below the bottom edge still put their ink above the cells there.
TEST_F(PictureText, TheLastRowsAreThoseOfATallerPicture) {
  const std::u16string text = u"ab\u5042\u5D70\u71F7\u77E6";
  const int th = kit::TextHeight(text.c_str());
  const IMAGE picture = Picture(160, 4 * th);
  IMAGE cut(160, 3 * th);
  for (int y = 0; y < cut.height(); ++y)
    for (int x = 0; x < cut.width(); ++x) cut.at(x, y) = picture.at(x, y);
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrapped" : "not wrapped");
    const IMAGE tall = Rendered(picture, text, wrap), result = Rendered(cut, text, wrap);
    EXPECT_TRUE(SamePixels(result, tall));
    int lastRow = 0;
    for (int x = 0; x < 160; ++x) lastRow += result.at(x, cut.height() - 1) != 0;
    EXPECT_GT(lastRow, 0);
  }
}

TEST_F(PictureText, SomeCharacterStandsAboveItsCell) {
  // Without one, InkAboveTheCell above does not cover lines reaching up.
  EXPECT_FALSE(Tall().empty());
}

// A picture copy as argument costs no pixels: the caller's image is left as
// it was, and when it is also the destination the result is made in its own
// buffer.
TEST_F(PictureText, TheResultIsMadeInTheCallersBufferWhenItIsTheDestination) {
  IMAGE picture = Picture(120, 80);
  const IMAGE before = Snapshot(picture);
  const COLORREF* buffer = std::as_const(picture).pixels();
  EXPECT_FALSE(DrawPictureText(picture, TextOfWidth(24).c_str(), &picture, false).is_error());
  EXPECT_EQ(std::as_const(picture).pixels(), buffer);
  IMAGE expected = before;
  ReferencePictureText(before, TextOfWidth(24).c_str(), &expected, false);
  EXPECT_TRUE(SamePixels(expected, picture));
}

// ------------------------------------------------------------ colours

TEST_F(PictureText, InkShowsThePictureAndIsBlackWhereThePictureIs) {
  const std::u16string text = TextOfWidth(40);
  const IMAGE picture = Picture(160, 96);
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap);
    const IMAGE result = Rendered(picture, text, wrap);
    int shown = 0, darkInk = 0, other = 0;
    const IMAGE ink = TiledInk(text, 160, 96, wrap);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 160; ++x) {
        const bool inked = ink.at(x, y) != 0;
        shown += inked && picture.at(x, y) != 0 && result.at(x, y) == picture.at(x, y);
        darkInk += inked && picture.at(x, y) == 0 && result.at(x, y) == 0;
        other += result.at(x, y) != (inked ? picture.at(x, y) : 0);
      }
    EXPECT_GT(shown, 0);
    EXPECT_GT(darkInk, 0);  // the picture's black patches lie under ink
    EXPECT_EQ(other, 0);
  }
}

TEST_F(PictureText, TheDestinationChangesOnlyInsideThePictureArea) {
  const std::u16string text = TextOfWidth(32);
  const IMAGE picture = Picture(150, 70);
  IMAGE destination(190, 100);
  Scribble(destination);
  destination.state.background = 0x123456;
  destination.state.text = 0x00FF00;
  destination.state.x = 11;
  destination.state.y = 12;
  DrawOn(destination, [] { kit::SetFont(30, 0, u"Arial"); });
  const IMAGE before = Snapshot(destination);
  const kit::DrawState state = destination.state;

  EXPECT_FALSE(DrawPictureText(picture, text.c_str(), &destination, false).is_error());

  ASSERT_EQ(destination.width(), 190);
  ASSERT_EQ(destination.height(), 100);
  EXPECT_TRUE(SamePixels(Recoloured(picture, TiledInk(text, 150, 70, false)), destination));
  int changedOutside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 190; ++x)
      changedOutside += (x >= 150 || y >= 70) && destination.at(x, y) != before.at(x, y);
  EXPECT_EQ(changedOutside, 0);
  EXPECT_EQ(destination.state.background, state.background);
  EXPECT_EQ(destination.state.text, state.text);
  EXPECT_EQ(destination.state.x, 11);
  EXPECT_EQ(destination.state.y, 12);
  EXPECT_EQ(std::memcmp(&destination.state.style, &state.style, sizeof state.style), 0);
}

TEST_F(PictureText, TheSourceImageAsDestinationGivesTheSameResult) {
  const std::u16string text = TextOfWidth(24) + Units(15, 1);
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap);
    IMAGE picture = Picture(130, 60);
    const IMAGE apart = Rendered(picture, text, wrap);
    EXPECT_FALSE(DrawPictureText(picture, text.c_str(), &picture, wrap).is_error());
    EXPECT_TRUE(SamePixels(apart, picture));
  }
}

// The current target on entry, an image here, is current again afterwards.
TEST_F(PictureText, SelectsTheCurrentImageAgain) {
  IMAGE current(10, 10);
  IMAGE destination(50, 20);
  kit::SelectTarget(&current);
  EXPECT_FALSE(DrawPictureText(Picture(50, 20), TextOfWidth(16).c_str(), &destination, true).is_error());
  EXPECT_EQ(kit::CurrentTarget(), &current);
  EXPECT_GT(InkPixels(destination), 0);
  kit::SelectTarget(nullptr);
}

// ------------------------------------------------------------ nothing to do

TEST_F(PictureText, NothingToTileOrNowhereToTileLeavesTheDestination) {
  struct Case {
    const char* name;
    int width, height;
    std::u16string text;
  };
  for (const Case& c : {Case{"EmptyPicture", 0, 0, u"ab"}, Case{"NoRows", 40, 0, u"ab"},
                        Case{"EmptyText", 40, 30, u""}, Case{"ZeroWidthText", 40, 30, u"\u200B\u200B"}}) {
    SCOPED_TRACE(c.name);
    for (bool wrap : {false, true}) {
      IMAGE destination(40, 30);
      Scribble(destination);
      const IMAGE before = Snapshot(destination);
      EXPECT_FALSE(DrawPictureText(Picture(c.width, c.height), c.text.c_str(), &destination, wrap).is_error());
      EXPECT_TRUE(SamePixels(before, destination));
      EXPECT_EQ(kit::CurrentTarget(), nullptr);
    }
  }
}

TEST_F(PictureText, WithoutADestinationNothingIsDrawn) {
  EXPECT_FALSE(DrawPictureText(Picture(64, 48), TextOfWidth(16).c_str(), nullptr, false).is_error());
  // The window's pixels are checked on tear-down.
}

}  // namespace

namespace {

// In a child process: tiles a wide picture, its ink drawn into strips, with
// only `room` bytes of address space to spare (less than a strip needs);
// exits with 0 when the want of memory was reported.
[[noreturn]] void DrawWrappedWithRoomFor(IMAGE& picture, const std::u16string& text, long room) {
  if (!LimitAddressSpaceToRoomFor(room)) std::_Exit(2);
  const kit::ErrorOr<void> drawn = DrawPictureTextWith(PictureTextInk::DrawnBands, picture, text.c_str(), &picture, true);
  std::_Exit(drawn.is_error() && drawn.error().kind == kit::ErrorKind::OutOfMemory ? 0 : 1);
}

// A strip that cannot be allocated while wrapping used to end the drawing
// silently, with part of the result made.
TEST_F(PictureText, AStripWithoutMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit and the address sanitizer do not mix";
#endif
  const std::u16string text = TextOfWidth(24);
  IMAGE picture = Picture(20000, 400);  // a strip of 16 bands of 16 rows is 20 MB
  IMAGE small = Picture(64, 48);
  ASSERT_FALSE(DrawPictureTextWith(PictureTextInk::DrawnBands, small, text.c_str(), &small, true).is_error());
  EXPECT_EXIT(DrawWrappedWithRoomFor(picture, text, 8l << 20), ::testing::ExitedWithCode(0), "");
}

}  // namespace
