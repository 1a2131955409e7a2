// SPDX-License-Identifier: MIT
// Gradient text: the window turns white and the text's ink is shaded by its
// column, blue = column * (255 / text width).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "effects/effects.h"
#include "kit/kit.h"
#include "effects/measured_text.h"
#include "support/window_fixture.h"

namespace {

using GradientText = FreshWindow;

constexpr COLORREF kWhite = 0xFFFFFF;

// Something to paint over: nothing of it may survive the demo.
void Scribble(kit::Canvas& canvas) {
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) canvas.at(x, y) = COLORREF(x * 7 + y * 13) * 0x010203 & 0xFFFFFF;
}

// What the current target must hold after DrawGradientText(text): white,
// but for the text's ink at the top-left corner in blue column * step.
IMAGE ExpectedGradient(const std::u16string& text, int step) {
  const IMAGE ink = InkOf(text);
  IMAGE expected(kit::TargetWidth(), kit::TargetHeight());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const bool inked = ink.contains(x, y) && ink.at(x, y) != 0;
      expected.at(x, y) = inked ? COLORREF(x * step) << 16 : kWhite;
    }
  return expected;
}

int InkPixels(const IMAGE& image) {
  int n = 0;
  for (int i = 0; i < image.width() * image.height(); ++i) n += image.pixels()[i] != 0;
  return n;
}

struct WidthCase {
  int width;
  int step;  // 255 / width
  LONG height = 0;  // a text style of the window's own, if not 0
  const char16_t* face = nullptr;
};

void PrintTo(const WidthCase& c, std::ostream* out) {
  *out << c.width << " px" << (c.face ? " in a style of its own" : "");
}

class GradientByWidth : public GradientText, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(GradientByWidth, InkTakesTheColumnsBlueAndAllElseIsWhite) {
  const WidthCase c = GetParam();
  if (c.face) kit::SetFont(c.height, 0, c.face);
  const std::u16string text = TextOfWidth(c.width);
  ASSERT_FALSE(text.empty()) << "no text of " << c.width << " px in this style";
  ASSERT_EQ(kit::TextWidth(text.c_str()), c.width);
  ASSERT_GT(InkPixels(InkOf(text)), 0);

  Scribble(kit::WindowCanvas());
  EXPECT_FALSE(DrawGradientText(text.c_str()).is_error());
  EXPECT_TRUE(SamePixels(ExpectedGradient(text, c.step), kit::WindowCanvas()));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, GradientByWidth,
    ::testing::Values(WidthCase{1, 255}, WidthCase{2, 127}, WidthCase{3, 85}, WidthCase{50, 5}, WidthCase{100, 2},
                      WidthCase{127, 2}, WidthCase{128, 1}, WidthCase{255, 1}, WidthCase{256, 0},
                      WidthCase{700, 0},                      // wider than the window: cut off at its edge
                      WidthCase{100, 2, 30, u"Arial"}),       // the window's own style carries over
    [](const auto& info) {
      return std::to_string(info.param.width) + "px" + (info.param.face ? "InAStyleOfItsOwn" : "");
    });

TEST_F(GradientText, ALeadingSpaceMovesTheGradientOn) {
  const std::u16string word = TextOfWidth(40);
  ASSERT_FALSE(word.empty());
  const std::u16string spaced = u" " + word;
  const int w = kit::TextWidth(word.c_str());
  const int shift = kit::TextWidth(u" ");
  ASSERT_GT(shift, 0);
  ASSERT_EQ(kit::TextWidth(spaced.c_str()), w + shift);

  EXPECT_FALSE(DrawGradientText(word.c_str()).is_error());
  const IMAGE plain = Snapshot(kit::WindowCanvas());
  EXPECT_TRUE(SamePixels(ExpectedGradient(word, 255 / w), plain));
  EXPECT_FALSE(DrawGradientText(spaced.c_str()).is_error());
  EXPECT_TRUE(SamePixels(ExpectedGradient(spaced, 255 / (w + shift)), kit::WindowCanvas()));

  // The same letters, drawn further right, in other colours.
  const IMAGE ink = InkOf(word);
  int inked = 0, recoloured = 0;
  for (int y = 0; y < ink.height(); ++y)
    for (int x = 0; x < ink.width(); ++x)
      if (ink.at(x, y) != 0) {
        ++inked;
        recoloured += plain.at(x, y) != kit::WindowCanvas().at(x + shift, y);
      }
  ASSERT_GT(inked, 0);
  EXPECT_GT(recoloured, inked / 2);
}

// Texts that come from the prompt as they are: the longest (1023 units,
// far wider than the window), one ending in half a surrogate pair.
TEST_F(GradientText, TheLongestTextAndALoneSurrogate) {
  const std::u16string pattern = u"按1测试渐变色文字 Latin 123 ";
  std::u16string longest;
  while (longest.size() < 1023) longest += pattern[longest.size() % pattern.size()];
  const std::u16string lone = TextOfWidth(24) + u'\xD83D';
  for (const std::u16string& text : {longest, lone}) {
    const int w = kit::TextWidth(text.c_str());
    ASSERT_GT(w, 0);
    Scribble(kit::WindowCanvas());
    EXPECT_FALSE(DrawGradientText(text.c_str()).is_error());
    EXPECT_TRUE(SamePixels(ExpectedGradient(text, 255 / w), kit::WindowCanvas()));
  }
}

TEST_F(GradientText, ATextWithoutWidthLeavesTheWindowWhite) {
  for (const std::u16string& text : {std::u16string(), std::u16string(u"\u200B")}) {
    ASSERT_EQ(kit::TextWidth(text.c_str()), 0);
    Scribble(kit::WindowCanvas());
    kit::MoveTo(30, 40);
    EXPECT_FALSE(DrawGradientText(text.c_str()).is_error());
    EXPECT_EQ(CountOther(kit::WindowCanvas(), kWhite), 0);
    EXPECT_EQ(kit::CurrentTarget(), nullptr);
    EXPECT_EQ(kit::BackgroundColor(), kWhite);
    EXPECT_EQ(kit::CurrentX(), 0);
    EXPECT_EQ(kit::CurrentY(), 0);
  }
}

TEST_F(GradientText, TheWindowKeepsItsStyleAndTextColour) {
  kit::SetFont(20, 0, u"Arial");
  kit::SetTextColor(0x00FF00);
  kit::MoveTo(30, 40);
  LOGFONTW before;
  kit::GetTextStyle(&before);

  const std::u16string text = TextOfWidth(90);
  ASSERT_FALSE(text.empty());
  EXPECT_FALSE(DrawGradientText(text.c_str()).is_error());

  EXPECT_EQ(kit::CurrentTarget(), nullptr);
  LOGFONTW after;
  kit::GetTextStyle(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(kit::TextColor(), 0x00FF00u);
  EXPECT_EQ(kit::BackgroundColor(), kWhite);
  EXPECT_EQ(kit::CurrentX(), 0);
  EXPECT_EQ(kit::CurrentY(), 0);
  // Drawn in the window's style, not the default one.
  EXPECT_TRUE(SamePixels(ExpectedGradient(text, 255 / 90), kit::WindowCanvas()));
}

// Any target will do; it is the one that is current afterwards.
TEST_F(GradientText, DrawsOnTheCurrentImageAndSelectsItAgain) {
  IMAGE page(200, 40);
  Scribble(page);
  Scribble(kit::WindowCanvas());
  const IMAGE window = Snapshot(kit::WindowCanvas());

  kit::SelectTarget(&page);
  const std::u16string text = TextOfWidth(60);
  ASSERT_FALSE(text.empty());
  EXPECT_FALSE(DrawGradientText(text.c_str()).is_error());
  EXPECT_EQ(kit::CurrentTarget(), &page);
  EXPECT_TRUE(SamePixels(ExpectedGradient(text, 255 / 60), page));
  kit::SelectTarget(nullptr);
  EXPECT_TRUE(SamePixels(window, kit::WindowCanvas()));
}

}  // namespace
