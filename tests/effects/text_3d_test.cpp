// SPDX-License-Identifier: MIT
// 3D text: the edge rule on small pictures, and whole texts through
// Draw3DText against an outline derived here from the drawn Impact text.
#include <gtest/gtest.h>


#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "effects/edge_outline.h"
#include "effects/effects.h"
#include "kit/kit.h"
#include "effects/measured_text.h"
#include "support/address_space.h"
#include "support/window_fixture.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrey = 0x808080;
constexpr int kLeft = 20, kTop = 20;

// A picture from rows of characters: '.' black, '#' white, '+' a dark
// colour that is still not black.
IMAGE FromArt(const std::vector<std::string>& rows) {
  IMAGE image(int(rows[0].size()), int(rows.size()));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const char c = rows[y][x];
      image.at(x, y) = c == '#' ? kWhite : c == '+' ? 0x000001 : 0;
    }
  return image;
}

struct OutlineCase {
  const char* name;
  std::vector<std::string> ink;
  std::vector<std::string> outline;
};

void PrintTo(const OutlineCase& c, std::ostream* out) { *out << c.name; }

class EdgeOutline : public FreshWindow, public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(EdgeOutline, KeepsTheEdgesAndWidensThoseWithBlackToTheRight) {
  IMAGE image = FromArt(GetParam().ink);
  bool done = false;
  DrawOn(image, [&] { done = DrawEdgeOutline(image.width(), image.height()); });
  EXPECT_TRUE(done);
  EXPECT_TRUE(SamePixels(FromArt(GetParam().outline), image));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, EdgeOutline,
    ::testing::Values(
        OutlineCase{"IsolatedPixel",
                    {"........",
                     "..#.....",
                     "........"},
                    {"........",
                     "..####..",
                     "........"}},
        OutlineCase{"VerticalStroke",  // any colour but black is ink
                    {".......",
                     "..#....",
                     "..+....",
                     "..#....",
                     "......."},
                    {".......",
                     "..####.",
                     "..####.",
                     "..####.",
                     "......."}},
        OutlineCase{"HorizontalStroke",
                    {"........",
                     ".####...",
                     "........"},
                    {"........",
                     ".#######",
                     "........"}},
        OutlineCase{"SolidBlock",
                    {"........",
                     ".###....",
                     ".#+#....",
                     ".###....",
                     "........"},
                    {"........",
                     ".######.",
                     ".#.####.",
                     ".######.",
                     "........"}},
        OutlineCase{"InkOnTheTopAndLeftBorders",  // beyond the border is never black
                    {"###....",
                     "###....",
                     "###....",
                     "......."},
                    {"..####.",
                     "..####.",
                     "######.",
                     "......."}},
        OutlineCase{"WideningCutAtTheRightBorder",  // and not carried into the next row
                    {"......",
                     "....#.",
                     ".....#",
                     "......"},
                    {"......",
                     "....##",
                     ".....#",
                     "......"}},
        OutlineCase{"NoInk", {"...", "..."}, {"...", "..."}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ whole texts

// The text in Impact 50 on an image three pixels larger each way, as the
// effect draws it, turned into its outline by a plain pass over the pixels.
IMAGE OutlineOf(const std::u16string& text) {
  IMAGE drawn;
  DrawOn(drawn, [&] {
    kit::SetFont(50, 0, u"Impact");
    drawn.Resize(kit::TextWidth(text.c_str()) + 3, kit::TextHeight(text.c_str()) + 3);
    kit::DrawText(text.c_str());
  });
  auto black = [&](int x, int y) { return drawn.contains(x, y) && drawn.at(x, y) == 0; };
  IMAGE outline(drawn.width(), drawn.height());
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      if (black(x, y)) continue;
      if (black(x, y - 1) || black(x, y + 1) || black(x - 1, y) || black(x + 1, y)) outline.at(x, y) = kWhite;
      if (black(x + 1, y))
        for (int i = 1; i <= 3 && x + i < outline.width(); ++i) outline.at(x + i, y) = kWhite;
    }
  return outline;
}

// What the window shows: `paper`, with `picture` at (20, 20), cut at the edges.
IMAGE WindowWith(const IMAGE& picture, COLORREF paper) {
  IMAGE window(kit::kWindowWidth, kit::kWindowHeight);
  kit::FillPixels(window.pixels(), std::size_t(window.width()) * window.height(), paper);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (window.contains(kLeft + x, kTop + y)) window.at(kLeft + x, kTop + y) = picture.at(x, y);
  return window;
}

void Paint(COLORREF color) {
  kit::Canvas& window = kit::WindowCanvas();
  kit::FillPixels(window.pixels(), std::size_t(window.width()) * window.height(), color);
}

class Text3D : public FreshWindow, public ::testing::WithParamInterface<std::u16string> {};

TEST_P(Text3D, TheOutlineOfTheImpactTextSitsAt20_20) {
  const std::u16string& text = GetParam();
  const IMAGE outline = OutlineOf(text);
  int white = 0;
  for (int i = 0; i < outline.width() * outline.height(); ++i) white += outline.pixels()[i] == kWhite;
  ASSERT_GT(white, 0);

  // A window in a state of its own, painted grey so that the whole rectangle shows.
  Paint(kGrey);
  kit::SetFont(20, 0, u"Arial");
  kit::SetTextColor(0x00FF00);
  kit::SetBackgroundColor(0x0000FF);
  kit::MoveTo(7, 9);
  const kit::DrawState before = kit::WindowCanvas().state;

  EXPECT_FALSE(Draw3DText(text.c_str()).is_error());

  EXPECT_TRUE(SamePixels(WindowWith(outline, kGrey), kit::WindowCanvas()));
  EXPECT_EQ(kit::CurrentTarget(), nullptr);
  const kit::DrawState& after = kit::WindowCanvas().state;
  EXPECT_EQ(std::memcmp(&after.style, &before.style, sizeof before.style), 0);
  EXPECT_EQ(after.text, before.text);
  EXPECT_EQ(after.background, before.background);
  EXPECT_EQ(after.opaqueText, before.opaqueText);
  EXPECT_EQ(after.x, 7);
  EXPECT_EQ(after.y, 9);
}

std::u16string Repeated(char16_t c, int n) { return std::u16string(std::size_t(n), c); }

INSTANTIATE_TEST_SUITE_P(Texts, Text3D,
                         ::testing::Values(u"Hi 3D", u"Wide words run off the window's right edge",
                                           Repeated(u'W', 1023), std::u16string(u"3D") + u'\xDC00'),
                         [](const auto& info) { return "Text" + std::to_string(info.index); });

TEST_F(Text3D, AnEmptyTextIsABlackRectangleThreePixelsWide) {
  IMAGE probe;
  int height = 0;
  DrawOn(probe, [&] {
    kit::SetFont(50, 0, u"Impact");
    height = kit::TextHeight(u"") + 3;
  });

  EXPECT_FALSE(Draw3DText(u"").is_error());  // on the black window: nothing to see
  EXPECT_EQ(CountOther(kit::WindowCanvas(), 0), 0);

  Paint(kGrey);
  EXPECT_FALSE(Draw3DText(u"").is_error());
  EXPECT_TRUE(SamePixels(WindowWith(IMAGE(3, height), kGrey), kit::WindowCanvas()));
  EXPECT_EQ(kit::CurrentTarget(), nullptr);
}

// In a child process: draws the text with only `room` bytes of address space
// to spare and exits with 0 if the grey window stayed as it was and current,
// and the want of memory was reported.
[[noreturn]] void DrawWithRoomFor(const std::u16string& text, long room) {
  Paint(kGrey);
  if (!LimitAddressSpaceToRoomFor(room)) std::_Exit(2);
  const kit::ErrorOr<void> drawn = Draw3DText(text.c_str());
  const bool reported = drawn.is_error() && drawn.error().kind == kit::ErrorKind::OutOfMemory;
  const bool untouched = CountOther(kit::WindowCanvas(), kGrey) == 0;
  std::_Exit(untouched && reported && kit::CurrentTarget() == nullptr ? 0 : 1);
}

// A text of 1023 wide characters needs an edge table of many megabytes.
// When memory runs out (for the image or for the table) nothing is drawn and
// the window stays the target, and the want of memory is reported.
TEST_F(Text3D, WithoutMemoryNothingIsDrawnAndThatIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit and the address sanitizer do not mix";
#endif
  const std::u16string text = Repeated(u'W', 1023);
  const IMAGE outline = OutlineOf(text);  // also warms the font for the text
  const long imageBytes = long(outline.width()) * outline.height() * long(sizeof(COLORREF));
  ASSERT_GT(imageBytes, 4l << 20);

  // Room for the image but not the table (three times its size), then not even for the image.
  for (long room : {imageBytes + imageBytes / 2, imageBytes / 2}) {
    SCOPED_TRACE(room);
    EXPECT_EXIT(DrawWithRoomFor(text, room), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
