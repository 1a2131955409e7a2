// SPDX-License-Identifier: MIT
// The progress line of a long step on a terminal: what it writes as rows are done, how often, and how
// it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/progress_line.h"
#include "shell/words.h"

namespace {

using std::chrono::milliseconds;

// Drives a ProgressLine with invented times and a sink that gathers its bytes, so the output can
// be compared exactly without waiting or a terminal. Written runs a list of these steps between
// Begin and End, and the last test makes its calls outside that span as well.
struct Step {
  int done, total;
  int at;  // milliseconds after the start
};

std::string Written(const std::vector<Step>& steps) {
  std::string written;
  ProgressLine line(ProgressWords("保存"), [&](std::string_view bytes) { written += bytes; });
  line.Begin();
  // An hour past the clock's zero, so that no step falls within 250 ms of a default-made time
  // point.
  const auto start = ProgressLine::Clock::time_point{} + std::chrono::hours(1);
  for (const Step& step : steps) line.Advance(step.done, step.total, start + milliseconds(step.at));
  line.End();
  return written;
}

TEST(ProgressLine, RedrawsTheShareDoneAtMostFourTimesASecondAndEndsAsThePlainLine) {
  const std::string step = "textfx: 保存…";
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string written;
  };
  // The end overwrites the last figure with as many spaces: four for " 33%", five for " 100%".
  // Shares are rounded down, so 9 of 1000 is still 0%. In the third case 10% is drawn at 0 ms, 100
  // and 249 are too early, 250 draws 50%, 260 is too early again and 600 draws 100%.
  const Case cases[] = {
      {"no rows told: the step on a line of its own", {}, step + "\n"},
      {"the first figure at once, the end over it",
       {{1, 3, 0}},
       step + "\r" + step + " 33%" + "\r" + step + "    \n"},
      {"within 250 ms of a figure nothing is redrawn, the next one after",
       {{10, 100, 0}, {20, 100, 100}, {40, 100, 249}, {50, 100, 250}, {60, 100, 260}, {100, 100, 600}},
       step + "\r" + step + " 10%" + "\r" + step + " 50%" + "\r" + step + " 100%" + "\r" + step + "     \n"},
      {"the same figure is not written again, however late",
       {{1, 1000, 0}, {5, 1000, 5000}, {9, 1000, 9000}},
       step + "\r" + step + " 0%" + "\r" + step + "   \n"},
      {"rows beyond the total count as all of them; no total is ignored",
       {{0, 0, 0}, {-1, 10, 0}, {12, 10, 0}},
       step + "\r" + step + " 100%" + "\r" + step + "     \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Written(c.steps), c.written);
  }
}

TEST(ProgressLine, WritesNothingBeforeItBeginsOrAfterItEnds) {
  std::string written;
  ProgressLine line(ProgressWords("绘制"), [&](std::string_view bytes) { written += bytes; });
  const auto now = ProgressLine::Clock::now();
  line.Advance(1, 2, now);
  line.End();
  EXPECT_EQ(written, "");
  EXPECT_FALSE(line.open());
  line.Begin();
  EXPECT_TRUE(line.open());
  line.End();
  // A full second later, so it is the ended line and not the 250 ms limit that keeps this silent.
  line.Advance(2, 2, now + std::chrono::seconds(1));
  line.End();
  EXPECT_EQ(written, "textfx: 绘制…\n");
}

}  // namespace
