// SPDX-License-Identifier: MIT
// The picture text's top-left part drawn from that part of the picture
// alone: the pixels of the whole picture's result there, for pictures
// narrower, wider, shorter and taller than the part.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "effects/effects.h"
#include "effects/picture_text_ink.h"
#include "effects/picture_text_rows.h"
#include "kit/kit.h"
#include "kit/utf.h"
#include "effects/many_colours.h"
#include "support/window_fixture.h"

namespace {

using effects_fixtures::Picture;

IMAGE Corner(const IMAGE& image, int width, int height) {
  IMAGE corner(std::min(width, image.width()), std::min(height, image.height()));
  for (int y = 0; y < corner.height(); ++y)
    for (int x = 0; x < corner.width(); ++x) corner.at(x, y) = image.at(x, y);
  return corner;
}

// The pixels of `got` that differ from the same place of `whole`.
int Misses(const IMAGE& got, const IMAGE& whole) {
  int misses = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) misses += got.at(x, y) != whole.at(x, y);
  return misses;
}

class PictureTextCorner : public FreshWindow {};

TEST_F(PictureTextCorner, IsTheWholeResultsCornerForEverySize) {
  struct Size {
    int width, height;
  } sizes[] = {{1, 1}, {57, 1}, {1, 77}, {200, 100}, {640, 480}, {641, 481}, {700, 520}, {1300, 90}, {70, 1500}};
  // A corner of the window's size, and a small one that cuts the lines and the 64-pixel words.
  struct Part {
    int width, height;
  } parts[] = {{640, 480}, {65, 23}};
  for (const std::u16string text : {u"Hi 文字", u"图文 Tiles ok", u""})
    for (const Size size : sizes)
      for (const Part part : parts)
        for (const bool wrap : {false, true}) {
          SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", the top-left " +
                       std::to_string(part.width) + " x " + std::to_string(part.height) + (wrap ? ", wrapped, " : ", ") +
                       kit::ToUtf8(text));
          const IMAGE picture = Picture(size.width, size.height);
          IMAGE whole = picture;
          ASSERT_TRUE(DrawPictureText(whole, text.c_str(), &whole, wrap));
          IMAGE part1 = Corner(picture, part.width, part.height);
          ASSERT_TRUE(DrawPictureTextCorner(part1, size.width, size.height, text.c_str(), &part1, wrap));
          EXPECT_EQ(Misses(part1, whole), 0) << "drawn in place";
          const IMAGE source = Corner(picture, part.width, part.height);
          IMAGE other(source.width(), source.height());
          ASSERT_TRUE(DrawPictureTextCorner(source, size.width, size.height, text.c_str(), &other, wrap));
          // Nothing to tile with leaves the destination as it was: black here.
          EXPECT_EQ(Misses(other, text.empty() ? IMAGE(size.width, size.height) : whole), 0) << "into another image";
        }
}

// The ink drawn through the kit (where it cannot be made as bits), cut to a
// corner's columns, is the whole drawing's there too.
TEST_F(PictureTextCorner, TheKitDrawnInkCutToTheCornerIsTheWholeDrawings) {
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrapped" : "not wrapped");
    const std::u16string text = u"图文 Tiles ok";
    const int width = 1100, height = 700;
    const IMAGE picture = Picture(width, height);
    IMAGE whole = picture;
    ASSERT_TRUE(DrawPictureTextWith(PictureTextInk::DrawnBands, whole, text.c_str(), &whole, wrap));
    const PictureTextRows rows(text.c_str(), wrap, width, height, PictureTextInk::DrawnBands);
    ASSERT_FALSE(rows.empty());
    IMAGE corner = Corner(picture, 640, 480);
    ASSERT_TRUE(rows.Draw(corner.pixels(), corner.width(), corner.pixels(), corner.width(), corner.width(), 0,
                          corner.height()));
    EXPECT_EQ(Misses(corner, whole), 0);
  }
}

TEST_F(PictureTextCorner, NothingToDrawOnOrNoPictureLeavesTheDestination) {
  const IMAGE corner = Picture(40, 30);
  struct Case {
    const char* name;
    int width, height;
    LPCWSTR text;
  } cases[] = {{"no picture", 0, 0, u"Hi"}, {"no text", 40, 30, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMAGE destination(40, 30);
    ASSERT_TRUE(DrawPictureTextCorner(corner, c.width, c.height, c.text, &destination, false));
    EXPECT_EQ(Misses(destination, IMAGE(40, 30)), 0);
  }
  EXPECT_TRUE(DrawPictureTextCorner(corner, 40, 30, u"Hi", nullptr, false));
}

}  // namespace
