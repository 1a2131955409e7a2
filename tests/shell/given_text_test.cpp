// SPDX-License-Identifier: MIT
// The text given to `render`: standard input read within bounds, and the checks of any text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "shell/given_text.h"

namespace {

// A pipe fed with `bytes` by a thread, as another program would; the reading end is returned.
class Feeder {
 public:
  // Feeds the pipe from its own thread because a pipe holds only a limited amount: writing 1 MiB
  // on the test's thread would block before the reader ever started. The object keeps the reading
  // end, while the writing end belongs to the thread, which closes it.
  explicit Feeder(std::string bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    read_ = ends[0];
    writer_ = std::thread([bytes = std::move(bytes), fd = ends[1]] {
      // A reader that stops early closes the pipe: the write then fails instead of ending the tests.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      // The mask holds for this thread alone. A write to a pipe without a reader raises SIGPIPE in
      // the writing thread, so it stays pending here and write returns -1.
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      for (std::size_t done = 0; done < bytes.size();) {
        // One write may take only part of the bytes, so the next one goes on from `done`.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;  // the reader has gone: as `yes` ends on a closed pipe
        done += std::size_t(n);
      }
      // The reader sees the end of its input only once this end is closed. For empty `bytes` the
      // loop does nothing and this close is all that happens.
      close(fd);
    });
  }
  ~Feeder() {
    // Closing comes before joining: a writer blocked on a full pipe then fails and leaves its
    // loop, where joining first would wait forever after a reader that stopped early.
    close(read_);
    writer_.join();
  }
  int fd() const { return read_; }

 private:
  int read_ = -1;
  std::thread writer_;
};

TEST(ReadBoundedInput, ReadsUpToWhatATextCanTakeAndRefusesMoreAtOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    bool taken;
  };
  const Case cases[] = {
      {"nothing", "", true},
      {"the most a text can take", std::string(kMaxTextBytes, 'x'), true},
      {"one byte more", std::string(kMaxTextBytes + 1, 'x'), false},
      {"much more", std::string(1 << 20, 'y'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feeder feeder(c.bytes);
    std::string bytes;
    const std::optional<std::string> why = ReadBoundedInput(feeder.fd(), &bytes);
    if (c.taken) {
      EXPECT_EQ(why, std::nullopt);
      EXPECT_EQ(bytes, c.bytes);
    } else {
      ASSERT_TRUE(why);
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // and leaves the rest of the message open.
      EXPECT_EQ(why->rfind("文字太长", 0), 0u) << *why;
      EXPECT_LE(bytes.size(), kMaxTextBytes + 1) << "never more than the bound is read";
    }
  }
}

TEST(ReadBoundedInput, AnEndlessInputIsRefusedWithoutReadingItAll) {
  const int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  std::string bytes;
  const auto why = ReadBoundedInput(zero, &bytes);
  close(zero);
  ASSERT_TRUE(why);
  EXPECT_EQ(why->rfind("文字太长", 0), 0u) << *why;
  // The one byte past the bound tells an input that is too long from one that just fits.
  EXPECT_EQ(bytes.size(), kMaxTextBytes + 1);
}

TEST(ReadBoundedInput, AnInputThatCannotBeReadHasItsOwnReason) {
  // A folder can be opened for reading; it is the read that fails.
  const int folder = open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  std::string bytes;
  EXPECT_EQ(ReadBoundedInput(folder, &bytes), "无法读取标准输入：标准输入是文件夹");
  close(folder);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  close(ends[1]);
  // The number now names no open descriptor, as long as nothing opens a file in between and is
  // given it again.
  EXPECT_EQ(ReadBoundedInput(ends[0], &bytes), "无法读取标准输入：标准输入已关闭");

  const int writeOnly = open("/dev/null", O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  // Reading a write-only descriptor fails with EBADF, just as reading a closed one does, yet the
  // two must be told apart in the message.
  EXPECT_EQ(ReadBoundedInput(writeOnly, &bytes), "无法读取标准输入：标准输入只能写入");
  close(writeOnly);
}

TEST(GivenText, TakesWhatTheBufferHoldsAndSaysWhyNot) {
  const std::string longest = std::string(1021, 'x') + "\xF0\x9F\x98\x80";  // 1023 units, a pair last
  struct Case {
    const char* name;
    std::string given, input;
    std::optional<std::u16string> text;  // nullopt: refused with `why`
    std::string why;
  };
  // `why` is compared only for refused texts. The widest accepted input is 1023 characters of 3
  // bytes and a CR LF, 3071 bytes, so the byte bound must not be lower than that.
  const Case cases[] = {
      {"an argument", "画 ab", "", u"画 ab", ""},
      {"standard input", "-", "标准\n", u"标准", ""},
      {"one CR LF dropped", "-", "ab\r\n", u"ab", ""},
      {"only one line end dropped", "-", "ab\n\n", u"ab\n", ""},
      {"1023 units", longest, "", std::u16string(1021, u'x') + u"\U0001F600", ""},
      {"1023 units on standard input, and a line end", "-", longest + "\r\n", std::u16string(1021, u'x') + u"\U0001F600", ""},
      {"the widest 1023 units", "-", [] { std::string s; for (int i = 0; i < 1023; ++i) s += "长"; return s + "\r\n"; }(),
       std::u16string(1023, u'长'), ""},
      {"1024 units", std::string(1024, 'x'), "", std::nullopt, "文字太长：1024 个字符，最多 1023 个（1023 个 UTF-16 单元）"},
      {"1024 units on standard input", "-", std::string(1024, 'x'), std::nullopt,
       "文字太长：1024 个字符，最多 1023 个（1023 个 UTF-16 单元）"},
      // Fewer characters than the limit, but more units: the brackets say why.
      {"1024 units in pairs", std::string(1020, 'x') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "", std::nullopt,
       "文字太长：1022 个字符，最多 1023 个（1023 个 UTF-16 单元，这段文字占 1024 个：表情符号等少数字符各占两个）"},
      {"empty", "", "", std::nullopt, "文字是空的"},
      {"an empty standard input", "-", "", std::nullopt, "文字是空的"},
      {"a line end alone", "-", "\n", std::nullopt, "文字是空的"},
      {"NUL", "-", std::string("a\0b", 3), std::nullopt, "文字中含有 NUL 字符"},
      {"not UTF-8", "ab\xff", "", std::nullopt, "文字不是有效的 UTF-8"},
      {"a surrogate in UTF-8", "-", "\xed\xa0\x80", std::nullopt, "文字不是有效的 UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that pass the text as an argument get a pipe too, with nothing in it.
    Feeder feeder(c.input);
    std::u16string text;
    const std::optional<std::string> why = GivenText(c.given, feeder.fd(), &text);
    if (c.text) {
      EXPECT_EQ(why, std::nullopt);
      EXPECT_EQ(text, *c.text);
    } else {
      EXPECT_EQ(why, c.why);
    }
  }
}

}  // namespace
