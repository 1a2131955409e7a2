// The console key read, on a pseudo-terminal and on the window's key queue.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <thread>

#include "kit/display/key_feed.h"
#include "kit/display/keyboard.h"

namespace {

class KeyRead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    kit::UseTerminalForKeys(slave_);
    kit::SetWindowKeysAvailable(false);
  }
  void TearDown() override {
    kit::UseTerminalForKeys(-1);
    close(master_);
    close(slave_);
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Waits until a key read has the terminal in raw mode, as when a user
  // types while the program waits for the key.
  bool WaitForRawMode() {
    termios t;
    for (int i = 0; i < 10000; ++i) {
      if (tcgetattr(slave_, &t) != 0) return false;
      if (!(t.c_lflag & (ECHO | ICANON | ISIG))) return true;
      usleep(500);
    }
    return false;
  }

  // Reads one key while `bytes` are typed into the waiting read.
  int ReadWhileTyping(const std::string& bytes) {
    int key = -2;
    std::thread reader([&] { key = kit::ReadConsoleKey(); });
    const bool raw = WaitForRawMode();
    if (raw) Type(bytes);
    else kit::PushWindowKey(-3);  // let the reader go
    reader.join();
    return raw ? key : -3;
  }

  int master_ = -1, slave_ = -1;
};

TEST_F(KeyRead, EachKeyGivesItsCodeAndConsumesItsWholeSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  const Case cases[] = {
      {"letter", "a", 'a'},
      {"digit", "1", '1'},
      {"Enter", "\r", 13},
      {"Ctrl+C", "\x03", 3},
      {"Escape alone", "\x1b", 27},
      {"Up arrow", "\x1b[A", 0xE0},
      {"Right arrow, application mode", "\x1bOC", 0xE0},
      {"Delete", "\x1b[3~", 0xE0},
      {"Ctrl+Left", "\x1b[1;5D", 0xE0},
      {"F1", "\x1bOP", 0},
      {"F5", "\x1b[15~", 0},
      {"F12", "\x1b[24~", 0},
      {"Chinese character", "\xe4\xb8\xad", 0xE4},
      {"accented letter", "\xc3\xa9", 0xC3},
      {"emoji", "\xf0\x9f\x98\x80", 0xF0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadWhileTyping(c.bytes), c.code) << c.name;
    // A marker key behind it comes next: nothing of the sequence was left
    // behind as a key of its own.
    EXPECT_EQ(ReadWhileTyping("z"), 'z') << c.name;
  }
}

TEST_F(KeyRead, AKeyTypedBeforeTheReadCounts) {
  Type("3");
  EXPECT_EQ(kit::ReadConsoleKey(), '3');
}

TEST_F(KeyRead, ReadsWithoutEchoAndLeavesTheTerminalAsItWas) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_lflag & ICANON);

  EXPECT_EQ(ReadWhileTyping("q"), 'q');

  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // Nothing was echoed during the read; the newline typed afterwards is.
  Type("\n");
  char echoed[8] = {};
  const ssize_t n = read(master_, echoed, sizeof echoed);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(echoed, std::size_t(n)).find('q'), std::string::npos);
}

TEST_F(KeyRead, EchoIsOffFromTheWindowsOpeningOnSoAnEarlyKeyIsNotShown) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  kit::SilenceTerminal();
  termios silent;
  ASSERT_EQ(tcgetattr(slave_, &silent), 0);
  EXPECT_FALSE(silent.c_lflag & ECHO);
  EXPECT_TRUE(silent.c_lflag & ICANON) << "only the echo goes before the read";

  Type("5");  // before the read begins
  pollfd echoed{master_, POLLIN, 0};
  EXPECT_EQ(poll(&echoed, 1, 100), 0) << "the early key was echoed";
  EXPECT_EQ(kit::ReadConsoleKey(), '5');

  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(KeyRead, AnEndSignalAtTheKeyReadPutsTheTerminalBackAndEndsAsTheSignalWould) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
      setrlimit(RLIMIT_CORE, &noCore);
      kit::SilenceTerminal();
      kit::ReadConsoleKey();
      _exit(0);
    }
    ASSERT_TRUE(WaitForRawMode());
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  }
}

TEST_F(KeyRead, AWindowKeyWinsWhileTheTerminalIsQuiet) {
  kit::SetWindowKeysAvailable(true);
  kit::PushWindowKey('2');
  EXPECT_EQ(kit::ReadConsoleKey(), '2');

  std::thread window([] { kit::PushWindowKey('7'); });  // arrives while the read waits
  EXPECT_EQ(kit::ReadConsoleKey(), '7');
  window.join();
  kit::SetWindowKeysAvailable(false);
}

TEST(KeyReadWithoutInput, GivesMinusOneAtOnce) {
  kit::UseTerminalForKeys(-1);
  kit::SetWindowKeysAvailable(false);
  EXPECT_EQ(kit::ReadConsoleKey(), -1);
}

}  // namespace
