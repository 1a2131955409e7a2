// SPDX-License-Identifier: MIT
#include "kit/display/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "kit/process_end.h"

namespace kit {
namespace {

std::mutex g_queueLock;
std::deque<int> g_queue;
int g_wakeup[2] = {-1, -1};  // written on every window key, polled beside the terminal
std::atomic<bool> g_windowKeys{false};
void (*g_beforeRead)() = nullptr;

enum class TerminalChoice { Default, Given };
TerminalChoice g_terminalChoice = TerminalChoice::Default;
int g_terminal = -1;

// The terminal's settings from before the program changed them, and the
// terminal that has to get them back (-1: none was changed). Echo is off
// from the window's opening (or, rendering, once the text is read) to the
// end of the run; from the key read on, line mode and the signal keys are
// off too. Nothing typed into the terminal is shown, and nothing of it
// reaches the shell after the program.
termios g_saved;
std::atomic<int> g_changed{-1};

// Whether the terminal is the program's to change: not when the program is
// a background job of it (the system would stop the program for changing or
// reading it, and the modes are the shell's meanwhile). A terminal that is
// not the controlling one has no foreground to ask about. Async-signal-safe.
bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

// Discards what was typed and never read, and puts the settings back.
// Async-signal-safe: an end signal or the window's end runs it too.
void PutTerminalBack() {
  const int fd = g_changed.exchange(-1);
  if (fd < 0 || !InForeground(fd)) return;
  tcflush(fd, TCIFLUSH);
  tcsetattr(fd, TCSANOW, &g_saved);
}

// Applies `edit` to the terminal's current settings; the first change keeps
// the settings to put back.
bool ChangeTerminal(int fd, void (*edit)(termios&)) {
  termios t;
  if (!InForeground(fd) || tcgetattr(fd, &t) != 0) return false;
  const bool first = g_changed.load() != fd;
  if (first) {
    PutTerminalBack();  // another terminal, given since
    g_saved = t;
    RunOnEarlyEnd(PutTerminalBack);
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(RestoreTerminal); });
  }
  edit(t);
  // Marked before the change, so that a signal in between still puts it back.
  g_changed.store(fd);
  // TCSANOW, not TCSAFLUSH: a key typed ahead of the read must still count.
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    if (first) g_changed.store(-1);
    return false;
  }
  return true;
}

void EnsureWakeupPipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_wakeup, O_CLOEXEC | O_NONBLOCK) != 0) g_wakeup[0] = g_wakeup[1] = -1;
  });
}

int Terminal() {
  if (g_terminalChoice == TerminalChoice::Default && g_terminal < 0) {
    g_terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    g_terminalChoice = TerminalChoice::Given;
  }
  return g_terminal;
}

bool PopQueued(int* key) {
  std::lock_guard<std::mutex> lock(g_queueLock);
  if (g_queue.empty()) return false;
  *key = g_queue.front();
  g_queue.pop_front();
  return true;
}

void DrainWakeup() {
  char buffer[64];
  while (g_wakeup[0] >= 0 && read(g_wakeup[0], buffer, sizeof buffer) > 0) {
  }
}

// Reads one byte from the terminal, waiting at most `timeoutMs` (-1: for ever).
int ReadByte(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return -1;
  unsigned char c;
  return read(fd, &c, 1) == 1 ? c : -1;
}

// Consumes the rest of an escape sequence after ESC and gives the key's code.
int ReadEscapeSequence(int fd) {
  const int kind = ReadByte(fd, 30);
  if (kind < 0) return 0x1B;  // Escape on its own
  if (kind == 'O') {          // SS3: F1..F4, and arrows in application mode
    const int final = ReadByte(fd, 30);
    return (final >= 'P' && final <= 'S') ? kFunctionKey : kExtendedKey;
  }
  if (kind != '[') return kind;  // Alt+key arrives as ESC key: the key counts
  int number = 0, c;
  while ((c = ReadByte(fd, 30)) >= 0 && !(c >= 0x40 && c <= 0x7E))
    if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
  if (c == '~') return (number >= 11 && number <= 24) ? kFunctionKey : kExtendedKey;
  if (c == 'P' || c == 'Q' || c == 'R' || c == 'S') return kFunctionKey;
  return kExtendedKey;
}

// One key from the terminal, already in raw mode.
int DecodeTerminalKey(int fd, int first) {
  if (first == 0x1B) return ReadEscapeSequence(fd);
  // Enter typed ahead of the read went through the line discipline as a newline.
  if (first == '\n') return '\r';
  if (first >= 0xC0) {  // a multi-byte UTF-8 character: its first byte counts, the rest is consumed
    const int continuation = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    for (int i = 0; i < continuation; ++i)
      if (ReadByte(fd, 30) < 0) break;
  }
  return first;
}

bool EnterRaw(int fd) {
  return ChangeTerminal(fd, [](termios& t) {
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~tcflag_t(ICRNL | INLCR | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  });
}

}  // namespace

void PushWindowKey(int code) {
  EnsureWakeupPipe();
  {
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_queue.push_back(code);
  }
  if (g_wakeup[1] >= 0) {
    const char one = 1;
    [[maybe_unused]] ssize_t n = write(g_wakeup[1], &one, 1);
  }
}

void SetWindowKeysAvailable(bool available) { g_windowKeys.store(available); }

void UseTerminalForKeys(int fd) {
  RestoreTerminal();
  g_terminalChoice = TerminalChoice::Given;
  g_terminal = fd;
}

void RestoreTerminal() { PutTerminalBack(); }

void SilenceTerminal() {
  const int fd = Terminal();
  if (fd >= 0) ChangeTerminal(fd, [](termios& t) { t.c_lflag &= ~tcflag_t(ECHO); });
}

void RunBeforeNextKeyRead(void (*hook)()) { g_beforeRead = hook; }

int ReadConsoleKey() {
  if (auto hook = g_beforeRead) {
    g_beforeRead = nullptr;
    hook();
  }
  EnsureWakeupPipe();
  int key;
  if (PopQueued(&key)) return key;

  int fd = Terminal();
  const bool raw = fd >= 0 && EnterRaw(fd);
  if (!raw) fd = -1;  // not a terminal we can read keys from
  if (fd < 0 && !g_windowKeys.load()) return -1;

  key = -1;
  for (;;) {
    if (PopQueued(&key)) break;
    pollfd p[2] = {{g_wakeup[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = poll(p, fd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) break;
    if (p[0].revents) DrainWakeup();
    if (fd >= 0 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[1].revents & POLLIN)) {
      fd = -1;  // the terminal went away; the window may still give a key
      if (!g_windowKeys.load()) break;
      continue;
    }
    if (fd >= 0 && (p[1].revents & POLLIN)) {
      unsigned char c;
      const ssize_t n = read(fd, &c, 1);
      if (n == 1) {
        key = DecodeTerminalKey(fd, c);
        break;
      }
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        fd = -1;
        if (!g_windowKeys.load()) break;
      }
    }
  }
  // The terminal stays raw: what is typed from now on is neither shown nor
  // read, and is discarded at the end.
  return key;
}

}  // namespace kit
