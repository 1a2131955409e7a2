// SPDX-License-Identifier: MIT
// The headless backend's script: every line it takes, and the lines it
// refuses with their number instead of stopping the run.
#include "kit/display/headless/script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kit::headless::ParseScript;
using kit::headless::Script;

// Parses whole scripts from a string and checks either the filled Script or the error text. Each
// line is a verb with its argument; repeated key, text, answer and file lines queue up in the
// order written, while frame, menu and log each set one path. Comments and blank lines add nothing
// to the queues but still count as lines in an error.
TEST(Script, EachVerbFillsItsQueue) {
  Script script;
  std::string error;
  ASSERT_TRUE(ParseScript("# a comment\n"
                          "\n"
                          "key 49\n"
                          "key 0x32\n"
                          "key 033\n"
                          "key -1\n"
                          "text Hello 世界\n"
                          "text\n"
                          "text16 d83d 0041\n"
                          "answer ok\n"
                          "answer cancel\n"
                          "file /tmp/a b.png\n"
                          "file cancel\n"
                          "frame /tmp/frame.ppm\n"
                          "menu /tmp/menu.ppm\n"
                          "log /tmp/log\n",
                          &script, &error))
      << error;
  // Numbers follow the C prefixes: 0x32 is 50 and 033 is octal, 27.
  EXPECT_EQ(script.keys, (std::deque<int>{49, 0x32, 033, -1}));
  // A bare "text" queues an empty string. text16 takes hexadecimal units, so it can supply a lone
  // surrogate, which valid UTF-8 cannot express.
  EXPECT_EQ(script.texts, (std::deque<std::u16string>{u"Hello 世界", u"", std::u16string{char16_t(0xD83D), u'A'}}));
  EXPECT_EQ(script.answers, (std::deque<bool>{true, false}));
  ASSERT_EQ(script.files.size(), 2u);
  EXPECT_EQ(script.files[0], "/tmp/a b.png");
  // A cancelled choice takes its own place in the queue as nullopt, distinct from any path.
  EXPECT_EQ(script.files[1], std::nullopt);
  EXPECT_EQ(script.framePath, "/tmp/frame.ppm");
  EXPECT_EQ(script.menuPath, "/tmp/menu.ppm");
  EXPECT_EQ(script.logPath, "/tmp/log");
}

struct BadLine {
  const char* text;
  const char* error;
};

class ScriptRefuses : public testing::TestWithParam<BadLine> {};

TEST_P(ScriptRefuses, TheLineWithItsNumber) {
  Script script;
  std::string error;
  EXPECT_FALSE(ParseScript(GetParam().text, &script, &error));
  EXPECT_EQ(error, GetParam().error);
}

// The cases cover a missing argument, trailing characters (4x), a number too large for its type, a
// prefix without digits, a unit above FFFF and an unknown verb. The message quotes the refused
// line whole, and in the last case the empty first line makes the number 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptRefuses,
    testing::Values(BadLine{"key one", "line 1: cannot read \"key one\""},
                    BadLine{"key 49\nkey", "line 2: cannot read \"key\""},
                    BadLine{"key 4x", "line 1: cannot read \"key 4x\""},
                    BadLine{"key 99999999999999999999", "line 1: cannot read \"key 99999999999999999999\""},
                    BadLine{"key 0x", "line 1: cannot read \"key 0x\""},
                    BadLine{"text16 d83d zz", "line 1: cannot read \"text16 d83d zz\""},
                    BadLine{"text16 10000", "line 1: cannot read \"text16 10000\""},
                    BadLine{"answer maybe", "line 1: cannot read \"answer maybe\""},
                    BadLine{"\nwait 5", "line 2: cannot read \"wait 5\""}));

}  // namespace
