// SPDX-License-Identifier: MIT
// The console key read, on a pseudo-terminal and on the window's key queue.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <thread>

#include "kit/display/keyboard.h"
#include "kit/process_end.h"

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

  // Whether anything shows on the terminal within a moment (an echo).
  bool Echoes() {
    pollfd shown{master_, POLLIN, 0};
    if (poll(&shown, 1, 100) <= 0) return false;
    char echoed[64];
    return read(master_, echoed, sizeof echoed) > 0;
  }

  // Bytes typed into the terminal that nobody has read yet.
  int Unread() {
    int n = -1;
    return ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
  }

  template <class Done>
  static bool WaitFor(Done done) {
    for (int i = 0; i < 10000; ++i) {
      if (done()) return true;
      usleep(500);
    }
    return false;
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

TEST_F(KeyRead, AfterTheKeyTheTerminalStaysQuietUntilTheEnd) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_lflag & ICANON);

  EXPECT_EQ(ReadWhileTyping("q"), 'q');

  // No echo, no line mode, no signal keys for the rest of the run: a line
  // typed now is neither shown nor handed on.
  termios quiet;
  ASSERT_EQ(tcgetattr(slave_, &quiet), 0);
  EXPECT_FALSE(quiet.c_lflag & (ECHO | ICANON | ISIG));
  Type("rm -rf ~\n");
  EXPECT_FALSE(Echoes()) << "a line typed after the key was echoed";
  EXPECT_TRUE(WaitFor([&] { return Unread() == 9; })) << Unread() << " bytes unread";

  // The end: what was typed and never read is gone, the settings are back.
  kit::RestoreTerminal();
  EXPECT_EQ(Unread(), 0);
  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // Echo is back: the newline typed afterwards is shown.
  Type("\n");
  EXPECT_TRUE(Echoes());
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
  EXPECT_FALSE(Echoes()) << "the early key was echoed";
  EXPECT_EQ(kit::ReadConsoleKey(), '5');

  kit::RestoreTerminal();
  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// However the program ends after its key, the terminal gets its settings
// back and what was typed into it since is discarded, not run by the shell.
TEST_F(KeyRead, EveryWayOutPutsTheTerminalBackAndDiscardsWhatWasTyped) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  struct Way {
    const char* name;
    int signal;  // sent by the test; 0: the child ends by itself when told
    void (*end)();
  };
  const Way ways[] = {
      {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},
      {"SIGQUIT", SIGQUIT, nullptr},
      {"SIGINT", SIGINT, nullptr},
      {"the window's end", 0, [] { kit::EndProcessNow(0); }},
      {"a return from main", 0, [] { std::exit(0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    int go[2], hasKey[2];  // the test's go to the child, the child's word that it has the key
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(hasKey), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
      setrlimit(RLIMIT_CORE, &noCore);
      close(go[1]);
      close(hasKey[0]);
      kit::SilenceTerminal();
      if (kit::ReadConsoleKey() != '1') _exit(3);
      char byte = 'k';
      if (write(hasKey[1], &byte, 1) != 1) _exit(5);
      if (read(go[0], &byte, 1) == 1 && way.end) way.end();
      _exit(4);
    }
    close(go[0]);
    close(hasKey[1]);
    ASSERT_TRUE(WaitForRawMode());
    Type("1");
    pollfd keyRead{hasKey[0], POLLIN, 0};
    ASSERT_EQ(poll(&keyRead, 1, 10000), 1) << "the key was not read";
    close(hasKey[0]);
    Type("echo typed\n");
    EXPECT_FALSE(Echoes());
    EXPECT_TRUE(WaitFor([&] { return Unread() == 11; })) << Unread() << " bytes unread";
    if (way.signal)
      kill(pid, way.signal);
    else
      ASSERT_EQ(write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(go[1]);
    if (way.signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), way.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(Unread(), 0);
    termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  }
}

// A program started as a background job of its terminal (`textfx &`) leaves
// the terminal to the shell: the system would stop it for changing the
// modes, and a key comes from the window only.
TEST_F(KeyRead, ABackgroundJobLeavesTheTerminalAlone) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  const pid_t session = fork();
  if (session == 0) {
    // A session with the pseudo-terminal as its controlling terminal, and a
    // job in a process group of its own, not the foreground one.
    if (setsid() < 0 || ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(10);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      kit::SilenceTerminal();
      _exit(kit::ReadConsoleKey() == -1 ? 0 : 11);
    }
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) _exit(12);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      _exit(13);  // stopped by the system for touching the terminal
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(session, &status, 0), session);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "13: the job was stopped; 11: it read the terminal";
  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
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
