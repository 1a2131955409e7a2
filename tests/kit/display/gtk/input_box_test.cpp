// SPDX-License-Identifier: MIT
// The input box's limit in UTF-16 units and its automatic size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kit/display/gtk/input_box_size.h"
#include "kit/display/gtk/input_limit.h"

namespace {

using kit::gtk::FittingPrefix;
using kit::gtk::InputBoxSize;
using kit::gtk::Utf16Units;

// Feeds strings of known byte and unit length to Utf16Units and FittingPrefix, then asks
// InputBoxSize for box sizes with and without a requested width and height. Room is counted in
// UTF-16 units but the kept length in UTF-8 bytes, so the sample characters differ in both
// measures. The size tests use PromptHeight of a single "x" as their yardstick, which lets the
// expected heights follow the font in use.
const std::string kHan = "\xE6\xB1\x89";             // 汉: 3 bytes, 1 unit
const std::string kEmoji = "\xF0\x9F\x98\x80";       // U+1F600: 4 bytes, a surrogate pair
const std::string kAccent = "\xC3\xA9";              // é: 2 bytes, 1 unit

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(InputLimit, CountsUtf16UnitsOfUtf8) {
  EXPECT_EQ(Utf16Units(""), 0u);
  EXPECT_EQ(Utf16Units("abc"), 3u);
  EXPECT_EQ(Utf16Units(kAccent + kHan), 2u);
  EXPECT_EQ(Utf16Units(kEmoji), 2u);
  EXPECT_EQ(Utf16Units("a" + kEmoji + kHan), 4u);
}

TEST(InputLimit, KeepsTheWholeCharactersThatFit) {
  struct Case {
    const char* name;
    std::string insert;
    std::size_t room;
    std::size_t keptBytes;
  };
  // The last row works out as follows: 1023 units hold 511 pairs (1022 units), the unit left over
  // cannot take half a pair, and 511 pairs are 2044 bytes.
  const Case cases[] = {
      {"no room", "abc", 0, 0},
      {"all fits", "abc", 5, 3},
      {"cut in ASCII", "abcdef", 4, 4},
      {"cut between Han characters", Repeat(kHan, 5), 2, 6},
      {"a pair fits exactly", "a" + kEmoji, 3, 5},
      {"a pair is never split at the limit", "a" + kEmoji, 2, 1},
      {"a lone unit of room takes no pair", kEmoji + "b", 1, 0},
      {"a long paste keeps what fits", Repeat(kEmoji, 600), 1023, 511 * 4},
  };
  for (const Case& c : cases) EXPECT_EQ(FittingPrefix(c.insert, c.room), c.keptBytes) << c.name;
}

TEST(InputBoxSize, ThePromptsOfTheProgramFitTheBaseSize) {
  for (const char* prompt : {"输入要测试的文字，最好稍微长一点", "输入要用以测试的文字，最好不要太长",
                             "输入要测试的文字，中文可能效果不佳", ""}) {
    const auto size = InputBoxSize(prompt, 0, 0);
    EXPECT_EQ(size.width, 357) << prompt;
    EXPECT_EQ(size.height, 93) << prompt;
  }
}

TEST(InputBoxSize, TheBoxGrowsByWhatThePromptNeedsBeyond45Pixels) {
  const int line = kit::gtk::PromptHeight("x", 267);
  // If a line were 5 pixels or less, eight of them would stay within 45 and the growth would go
  // unchecked.
  ASSERT_GT(line, 10);
  for (int lines = 1; lines <= 8; ++lines) {
    std::string prompt = "x";
    for (int i = 1; i < lines; ++i) prompt += "\nx";
    const auto size = InputBoxSize(prompt, 0, 0);
    EXPECT_EQ(size.width, 357);
    // With a line of 17 pixels, two lines need 34 and the height stays 93; three need 51, so the
    // box becomes 99 high.
    EXPECT_EQ(size.height, 93 + std::max(0, lines * line - 45)) << lines << " lines";
  }
}

TEST(InputBoxSize, ALongPromptWrapsToTheWidthLessTheButtonColumn) {
  const std::string prompt = Repeat("wrapping words ", 40);
  const int line = kit::gtk::PromptHeight("x", 267);
  // The prompt is 600 characters, far more than one row of 267 pixels takes.
  EXPECT_GE(kit::gtk::PromptHeight(prompt, 357 - 90), 4 * line);
  EXPECT_GT(InputBoxSize(prompt, 0, 0).height, 93);
  EXPECT_LT(kit::gtk::PromptHeight(prompt, 2000), kit::gtk::PromptHeight(prompt, 267));
}

TEST(InputBoxSize, AGivenSizeIsKept) {
  // Zeros ask for the automatic size; here both values are given.
  const auto size = InputBoxSize("prompt", 500, 200);
  EXPECT_EQ(size.width, 500);
  EXPECT_EQ(size.height, 200);
}

}  // namespace
