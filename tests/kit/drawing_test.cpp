// SPDX-License-Identifier: MIT
// The drawing core: images, targets, drawing state, pixels and image copies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/kit.h"
#include "support/window_fixture.h"

namespace {

using Drawing = FreshWindow;

// Exercises drawing functions that act on the current target, which SelectTarget sets to an IMAGE
// or, with nullptr, to the window. Position, colours and font belong to the target, so selecting
// another one switches them all at once. Results are read back both through the kit's getters and
// straight from the image. Copies of an IMAGE share one pixel buffer until one of them writes, and
// the later tests check when that sharing ends.
void ExpectDefaultState(const kit::DrawState& s) {
  EXPECT_EQ(s.background, 0u);
  EXPECT_EQ(s.text, 0xFFFFFFu);
  EXPECT_TRUE(s.opaqueText);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 0);
  const LOGFONTW& f = s.style;
  EXPECT_EQ(f.lfHeight, 16);
  EXPECT_EQ(f.lfWidth, 0);
  EXPECT_EQ(f.lfEscapement, 0);
  EXPECT_EQ(f.lfOrientation, 0);
  EXPECT_EQ(f.lfWeight, 0);
  EXPECT_EQ(f.lfItalic, 0);
  EXPECT_EQ(f.lfUnderline, 0);
  EXPECT_EQ(f.lfStrikeOut, 0);
  EXPECT_EQ(f.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(f.lfOutPrecision, 0);
  EXPECT_EQ(f.lfClipPrecision, 0);
  EXPECT_EQ(f.lfQuality, NONANTIALIASED_QUALITY);
  EXPECT_EQ(f.lfPitchAndFamily, 0);
  EXPECT_EQ(std::u16string(f.lfFaceName), u"System");
  // "System" fills units 0 to 5; the terminator and the unused rest must be zero, so that styles
  // can be compared byte for byte.
  for (int i = 6; i < LF_FACESIZE; ++i) EXPECT_EQ(f.lfFaceName[i], 0) << i;
}

TEST_F(Drawing, NewImagesAndTheWindowStartAlike) {
  IMAGE image(5, 4);
  EXPECT_EQ(image.width(), 5);
  EXPECT_EQ(image.height(), 4);
  EXPECT_EQ(CountOther(image, 0), 0);
  ExpectDefaultState(image.state);
  ExpectDefaultState(kit::WindowCanvas().state);
  EXPECT_EQ(kit::TargetWidth(), 640);
  EXPECT_EQ(kit::TargetHeight(), 480);

  // An image without pixels still has a complete drawing state.
  IMAGE empty;
  EXPECT_EQ(empty.width(), 0);
  EXPECT_EQ(empty.height(), 0);
  ExpectDefaultState(empty.state);
}

TEST_F(Drawing, SelectingATargetKeepsEachTargetsOwnState) {
  EXPECT_EQ(kit::CurrentTarget(), nullptr);
  IMAGE a(4, 4), b(4, 4);
  // Non-default values on the window make it visible if selecting an image copied or overwrote
  // them.
  kit::SetBackgroundColor(0x123456);
  kit::MoveTo(7, 8);

  kit::SelectTarget(&a);
  EXPECT_EQ(kit::CurrentTarget(), &a);
  EXPECT_EQ(kit::BackgroundColor(), 0u);  // nothing was copied from the window
  EXPECT_EQ(kit::CurrentX(), 0);
  kit::SetTextColor(0x00FF00);
  kit::SetFont(30, 2, u"Arial");

  kit::SelectTarget(&b);
  // Checked after a was changed, so a state shared between images would show here.
  ExpectDefaultState(b.state);
  kit::SelectTarget(&a);
  EXPECT_EQ(kit::TextColor(), 0x00FF00u);  // nor reset by selecting again

  kit::SelectTarget(nullptr);
  EXPECT_EQ(kit::CurrentTarget(), nullptr);
  EXPECT_EQ(kit::BackgroundColor(), 0x123456u);
  EXPECT_EQ(kit::CurrentX(), 7);
  EXPECT_EQ(kit::CurrentY(), 8);
}

TEST_F(Drawing, PixelsInsideAndBeyondEveryBorder) {
  IMAGE image(3, 2);
  kit::SelectTarget(&image);
  struct Case {
    int x, y;
    bool inside;
  };
  // The image holds x 0..2 and y 0..1. A check of the buffer index alone would miss (3, 0), which
  // with 3 pixels a row is index 3, the pixel (0, 1). The two far points would expose an overflow
  // in the index calculation.
  const Case cases[] = {{0, 0, true},   {2, 0, true},   {0, 1, true},  {2, 1, true},  {-1, 0, false},
                        {0, -1, false}, {3, 0, false},  {0, 2, false}, {3, 2, false}, {-1, -1, false},
                        {1 << 30, 0, false}, {0, -(1 << 30), false}};
  for (const Case& c : cases) {
    kit::WritePixel(c.x, c.y, 0xABCDEF);
    EXPECT_EQ(kit::ReadPixel(c.x, c.y), c.inside ? 0xABCDEFu : kit::kOutside) << c.x << "," << c.y;
  }
  EXPECT_EQ(CountOther(image, 0), 4);  // exactly the four inside points, nothing else touched

  // The window behaves the same, through its lock.
  kit::SelectTarget(nullptr);
  kit::WritePixel(639, 479, 0x0000FF);
  // One past the last column of the last row, which is one past the end of the whole 640 x 480
  // buffer.
  kit::WritePixel(640, 479, 0x0000FF);
  EXPECT_EQ(kit::ReadPixel(639, 479), 0x0000FFu);
  EXPECT_EQ(kit::ReadPixel(640, 0), kit::kOutside);
  EXPECT_EQ(kit::ReadPixel(0, -1), kit::kOutside);
  EXPECT_EQ(CountOther(kit::WindowCanvas(), 0), 1);
}

TEST_F(Drawing, ClearFillsWithTheBackgroundAndResetsThePosition) {
  IMAGE image(4, 3);
  kit::SelectTarget(&image);
  kit::SetBackgroundColor(0x010203);
  // Moved away from the origin first, or the reset could not be seen.
  kit::MoveTo(3, 2);
  kit::ClearTarget();
  EXPECT_EQ(CountOther(image, 0x010203), 0);
  EXPECT_EQ(kit::CurrentX(), 0);
  EXPECT_EQ(kit::CurrentY(), 0);
}

// Draws a 3 x 2 image of distinct colours onto a 5 x 4 target at each offset
// and compares with a pixel-by-pixel model.
TEST_F(Drawing, DrawImageClipsAtEveryOffset) {
  IMAGE source(3, 2);
  // The low byte holds the column plus one and the next byte the row plus one, so (2, 1) is 0x203
  // and a misplaced pixel is told apart from its neighbours.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) source.at(x, y) = COLORREF(0x100 * (y + 1) + x + 1);
  // The first seven offsets leave some overlap; the last five put the source wholly outside the
  // target.
  const int offsets[][2] = {{0, 0}, {1, 1}, {-1, 0}, {0, -1}, {-2, -1}, {3, 3}, {4, 2},
                            {-3, 0}, {5, 0}, {0, 4}, {-100, -100}, {2, -5}};
  for (const auto& o : offsets) {
    IMAGE target(5, 4);
    kit::SelectTarget(&target);
    kit::SetBackgroundColor(0x777777);
    kit::ClearTarget();
    kit::DrawImage(o[0], o[1], &source, SRCCOPY);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        // The target pixel (x, y) shows the source pixel shifted back by the offset. At offset
        // (-2, -1), for instance, just (0, 0) is covered, by source (2, 1).
        const int sx = x - o[0], sy = y - o[1];
        const COLORREF want = source.contains(sx, sy) ? source.at(sx, sy) : 0x777777;
        ASSERT_EQ(target.at(x, y), want) << "offset " << o[0] << "," << o[1] << " at " << x << "," << y;
      }
    // The target is destroyed at the end of this round, so the window is made current first.
    kit::SelectTarget(nullptr);
  }
}

TEST_F(Drawing, DrawImageOntoItselfAtAnOffsetReadsBeforeItWrites) {
  for (int dy : {-1, 1}) {
    IMAGE image(2, 4);
    // Rows are 1, 2, 3, 4. Moved down by one they must become 1, 1, 2, 3; copying in place from
    // the top would smear the first row into 1, 1, 1, 1. Moving up by one has the same trap from
    // the bottom, hence both directions.
    for (int y = 0; y < 4; ++y) image.at(0, y) = image.at(1, y) = COLORREF(y + 1);
    IMAGE expected(image);
    kit::SelectTarget(&expected);
    // The expected result comes from a separate source image, where reading and writing cannot
    // interfere.
    IMAGE original(image);
    kit::DrawImage(0, dy, &original);
    kit::SelectTarget(&image);
    kit::DrawImage(0, dy, &image);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(image.at(0, y), expected.at(0, y)) << "dy " << dy << " row " << y;
    kit::SelectTarget(nullptr);
  }
}

TEST_F(Drawing, CopyOwnsItsPixelsAndResizeKeepsTheState) {
  IMAGE a(3, 3);
  a.at(1, 1) = 0x00FF00;
  a.state.text = 0x112233;
  IMAGE b(a);
  EXPECT_EQ(b.width(), 3);
  EXPECT_EQ(b.at(1, 1), 0x00FF00u);
  b.at(1, 1) = 0;
  EXPECT_EQ(a.at(1, 1), 0x00FF00u);
  EXPECT_NE(a.pixels(), b.pixels());

  IMAGE empty;
  IMAGE emptyCopy(empty);
  EXPECT_EQ(emptyCopy.width(), 0);

  // From here the kit's setters write into a's own state, which Resize must leave alone.
  kit::SelectTarget(&a);
  kit::SetBackgroundColor(0x0000FF);
  kit::MoveTo(2, 1);
  kit::SetFont(40, 0, u"Impact");
  EXPECT_TRUE(a.Resize(6, 2));
  EXPECT_EQ(a.width(), 6);
  EXPECT_EQ(a.height(), 2);
  EXPECT_EQ(CountOther(a, 0x0000FF), 0);  // new pixels in the background colour
  EXPECT_EQ(kit::CurrentX(), 2);
  EXPECT_EQ(a.state.style.lfHeight, 40);
  EXPECT_EQ(a.state.text, 0x112233u);

  for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}, std::pair{-1, 3}}) {
    a.Resize(size.first, size.second);
    EXPECT_EQ(a.width(), 6);  // a zero or negative size does nothing
    EXPECT_EQ(a.height(), 2);
  }
}

// A copy shares the pixels until one side writes, by any way of writing;
// the other side never sees the write, whichever of the two writes.
TEST_F(Drawing, ACopySharesItsPixelsUntilEitherSideWrites) {
  struct Writer {
    const char* name;
    std::function<void(IMAGE&)> write;
  };
  // Turns a function that draws on the current target into a writer for a given image, and makes
  // the window current again before that image goes out of scope.
  auto onTarget = [](std::function<void()> draw) {
    return [draw](IMAGE& image) {
      kit::SelectTarget(&image);
      draw();
      kit::SelectTarget(nullptr);
    };
  };
  IMAGE stamp(2, 2);
  stamp.at(0, 0) = 0x445566;
  // The first four writers hit the same point: in a row of 4 pixels, index 2 * 4 + 1 is (1, 2).
  // The stamp passed as a temporary is smaller than the image, so its pixels are copied in. Resize
  // to the unchanged size counts as a write too, because it refills the image with the background.
  const std::vector<Writer> writers = {
      {"at", [](IMAGE& i) { i.at(1, 2) = 0x0000FF; }},
      {"row", [](IMAGE& i) { i.row(2)[1] = 0x0000FF; }},
      {"pixels", [](IMAGE& i) { i.pixels()[2 * 4 + 1] = 0x0000FF; }},
      {"WritePixel", onTarget([] { kit::WritePixel(1, 2, 0x0000FF); })},
      {"DrawText", onTarget([] { kit::DrawText(u"W"); })},
      {"ClearTarget", onTarget([] {
         kit::SetBackgroundColor(0x0000FF);
         kit::ClearTarget();
       })},
      {"DrawImage", onTarget([&] { kit::DrawImage(1, 1, &stamp); })},
      {"DrawImageTakingIt", onTarget([&] { kit::DrawImage(0, 0, IMAGE(stamp)); })},
      {"Resize", [](IMAGE& i) { i.Resize(4, 3); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    for (bool writeTheCopy : {true, false}) {
      IMAGE original(4, 3);
      // The values run from 0x010101 to 0x0C0C0C, none of them black, so a refill in the default
      // background shows as a change.
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) original.at(x, y) = COLORREF(0x010101 * (y * 4 + x + 1));
      const IMAGE before = [&] {
        IMAGE deep(4, 3);
        // Copying the bytes gives the reference a buffer of its own; an IMAGE copy would share the
        // one under test.
        std::memcpy(deep.pixels(), std::as_const(original).pixels(), 4 * 3 * sizeof(COLORREF));
        return deep;
      }();
      IMAGE copy(original);
      EXPECT_TRUE(copy.SharesPixelsWith(original));
      EXPECT_EQ(copy.at(3, 2), before.at(3, 2));

      IMAGE& written = writeTheCopy ? copy : original;
      IMAGE& other = writeTheCopy ? original : copy;
      w.write(written);
      EXPECT_FALSE(written.SharesPixelsWith(other));
      int changed = 0, unchanged = 0;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          unchanged += other.at(x, y) == before.at(x, y);
          changed += written.at(x, y) != before.at(x, y);
        }
      EXPECT_EQ(unchanged, 12);
      // Guards against a writer that draws nothing, which would pass the check on the other side
      // trivially.
      EXPECT_GT(changed, 0);
    }
  }
}

// However many share one buffer and in whatever order they go or write,
// each keeps its pixels (and the sanitizer build sees no leak or double free).
TEST_F(Drawing, ManyCopiesOfOneBufferComeAndGoInAnyOrder) {
  // Held by pointer so that the first two owners can be released at a chosen moment, before the
  // others.
  auto a = std::make_unique<IMAGE>(3, 2);
  a->at(2, 1) = 0xABCDEF;
  auto b = std::make_unique<IMAGE>(*a);
  const IMAGE c = *b;
  IMAGE d;
  d = c;
  IMAGE e(std::move(*b));  // a move keeps the sharing
  EXPECT_TRUE(e.SharesPixelsWith(c));
  EXPECT_EQ(b->width(), 0);
  a.reset();
  b.reset();
  // Parts d from the buffer that c and e still share; both must keep 0 at this point.
  d.at(0, 0) = 1;
  EXPECT_EQ(c.at(0, 0), 0u);
  // Read through const, because non-const access counts as a write and would end the sharing
  // checked below.
  EXPECT_EQ(std::as_const(e).at(0, 0), 0u);
  EXPECT_EQ(d.at(2, 1), 0xABCDEFu);
  EXPECT_TRUE(e.SharesPixelsWith(c));
  // Asking for a writable pointer is enough to part e from c, even though no pixel is changed. The
  // next line shows that the new buffer then stays in place.
  const COLORREF* buffer = e.pixels();  // the last two: e writes into a copy of its own
  EXPECT_EQ(std::as_const(e).pixels(), buffer);
  EXPECT_FALSE(e.SharesPixelsWith(c));
  EXPECT_EQ(e.at(2, 1), 0xABCDEFu);
  EXPECT_EQ(c.at(2, 1), 0xABCDEFu);
}

// DrawImage(x, y, IMAGE&&): an image of the target's size at (0, 0) gives
// the target its buffer and keeps the target's drawing state; any other
// placement copies as DrawImage always does.
TEST_F(Drawing, DrawImageOfADyingImageHandsItsPixelsOver) {
  IMAGE target(5, 4);
  target.state.text = 0x123456;
  target.state.x = 3;
  IMAGE source(5, 4);
  source.at(4, 3) = 0x00FF00;
  // The address is noted before the move; finding it again in the target proves that no pixels
  // were copied.
  const COLORREF* buffer = std::as_const(source).pixels();
  kit::SelectTarget(&target);
  kit::DrawImage(0, 0, std::move(source));
  EXPECT_EQ(std::as_const(target).pixels(), buffer);
  EXPECT_EQ(target.at(4, 3), 0x00FF00u);
  EXPECT_EQ(target.state.text, 0x123456u);
  EXPECT_EQ(kit::CurrentX(), 3);
  // The source gave up its buffer and is left as an empty image.
  EXPECT_EQ(source.width(), 0);

  IMAGE smaller(2, 2);
  smaller.at(1, 1) = 0x0000FF;
  // Pixel (1, 1) of the source lands at (2, 2). The target keeps its size and its pixels outside
  // the stamp, and the source stays usable despite the std::move.
  kit::DrawImage(1, 1, std::move(smaller));  // not full size: copied
  EXPECT_EQ(target.width(), 5);
  EXPECT_EQ(target.at(2, 2), 0x0000FFu);
  EXPECT_EQ(target.at(4, 3), 0x00FF00u);
  EXPECT_EQ(smaller.at(1, 1), 0x0000FFu);
  kit::SelectTarget(nullptr);

  IMAGE full(640, 480);  // onto the window: always copied
  full.at(0, 0) = 0x0000FF;
  kit::DrawImage(0, 0, std::move(full));
  EXPECT_EQ(kit::ReadPixel(0, 0), 0x0000FFu);
  EXPECT_EQ(full.width(), 640);
}

TEST_F(Drawing, SetFontChangesOnlyHeightWidthAndFace) {
  LOGFONTW before;
  kit::GetTextStyle(&before);
  kit::SetFont(50, 7, u"A face name that is much longer than thirty-one units");
  LOGFONTW after;
  kit::GetTextStyle(&after);
  EXPECT_EQ(after.lfHeight, 50);
  EXPECT_EQ(after.lfWidth, 7);
  // LF_FACESIZE is 32 including the terminator, so 31 units of the name remain.
  EXPECT_EQ(std::u16string(after.lfFaceName), std::u16string(u"A face name that is much longer").substr(0, 31));
  // With the three changed fields put back, the byte comparison proves that every other field was
  // left alone.
  after.lfHeight = before.lfHeight;
  after.lfWidth = before.lfWidth;
  std::memcpy(after.lfFaceName, before.lfFaceName, sizeof after.lfFaceName);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);

  LOGFONTW style = before;
  style.lfWeight = FW_BOLD;
  style.lfItalic = 1;
  kit::SetTextStyle(style);
  kit::GetTextStyle(&after);
  EXPECT_EQ(std::memcmp(&after, &style, sizeof style), 0);
}

TEST_F(Drawing, AnImageReleasedWhileCurrentLeavesTheWindowCurrent) {
  {
    // The inner block ends the image's life while it is the current target; without the fallback
    // to the window, later drawing would use a destroyed object.
    IMAGE image(2, 2);
    kit::SelectTarget(&image);
  }
  EXPECT_EQ(kit::CurrentTarget(), nullptr);
  EXPECT_EQ(kit::TargetWidth(), 640);
}

TEST_F(Drawing, AnImageTooLargeToAllocateIsEmpty) {
  // This asks for 2^60 pixels. A product in 32 bits would wrap to 0 and make the request look
  // tiny.
  IMAGE huge(1 << 30, 1 << 30);
  EXPECT_EQ(huge.width(), 0);
  EXPECT_EQ(huge.height(), 0);
  IMAGE small(2, 2);
  // A failed Resize reports false and leaves the image as it was.
  EXPECT_FALSE(small.Resize(1 << 30, 1 << 30));
  EXPECT_EQ(small.width(), 2);
}

}  // namespace
