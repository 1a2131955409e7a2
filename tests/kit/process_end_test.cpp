// SPDX-License-Identifier: MIT
// The early end: what is registered runs once on every end signal and on
// EndProcessNow, the process then ends as it was told to, and a signal that
// someone else owns is left to them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "kit/process_end.h"

namespace {

// The undo functions of a child write their letter to this pipe, which is
// async-signal-safe; the parent reads what ran, in order.
int g_ran = -1;
void UndoA() { [[maybe_unused]] ssize_t n = write(g_ran, "a", 1); }
void UndoB() { [[maybe_unused]] ssize_t n = write(g_ran, "b", 1); }

struct Ending {
  int status = 0;   // as waitpid gives it
  std::string ran;  // the letters of the functions that ran
};

// Runs `body` in a child process (which ends with status 0 if the body
// returns) and gives how it ended and what ran.
template <class Body>
Ending InChild(Body body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) ADD_FAILURE() << "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    g_ran = pipeEnds[1];
    const rlimit noCore{0, 0};  // SIGQUIT's default action would leave a core file
    setrlimit(RLIMIT_CORE, &noCore);
    body();
    _exit(0);
  }
  close(pipeEnds[1]);
  Ending ending;
  char c;
  while (read(pipeEnds[0], &c, 1) == 1) ending.ran += c;
  close(pipeEnds[0]);
  waitpid(pid, &ending.status, 0);
  return ending;
}

TEST(EarlyEnd, EveryEndSignalRunsEachFunctionOnceThenEndsAsTheSignalWould) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const Ending ending = InChild([signal] {
      kit::RunOnEarlyEnd(UndoA);
      kit::RunOnEarlyEnd(UndoB);
      kit::RunOnEarlyEnd(UndoA);  // a second registration is the same one
      raise(signal);
    });
    ASSERT_TRUE(WIFSIGNALED(ending.status)) << "status " << ending.status;
    EXPECT_EQ(WTERMSIG(ending.status), signal);
    EXPECT_EQ(ending.ran, "ab");
  }
}

TEST(EarlyEnd, EndProcessNowRunsTheFunctionsAndEndsWithTheStatusAtOnce) {
  const Ending ending = InChild([] {
    kit::RunOnEarlyEnd(UndoA);
    kit::RunOnEarlyEnd(UndoB);
    std::atexit([] { UndoA(); });  // not run: the end is immediate
    kit::EndProcessNow(3);
  });
  ASSERT_TRUE(WIFEXITED(ending.status));
  EXPECT_EQ(WEXITSTATUS(ending.status), 3);
  EXPECT_EQ(ending.ran, "ab");
}

TEST(EarlyEnd, ASecondEndSignalDuringTheWorkWaitsAndEndsNothingTwice) {
  static void (*const raiseTerm)() = [] {
    raise(SIGTERM);  // arrives while SIGHUP's work runs
    UndoA();
  };
  const Ending ending = InChild([] {
    kit::RunOnEarlyEnd(raiseTerm);
    raise(SIGHUP);
  });
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << "status " << ending.status;
  EXPECT_EQ(WTERMSIG(ending.status), SIGHUP);
  EXPECT_EQ(ending.ran, "a");
}

TEST(EarlyEnd, ASignalIgnoredOrHandledByWhoeverStartedTheProcessStaysTheirs) {
  // Ignored, as SIGHUP under nohup: the process goes on and nothing runs.
  const Ending ignored = InChild([] {
    signal(SIGHUP, SIG_IGN);
    kit::RunOnEarlyEnd(UndoA);
    raise(SIGHUP);
    _exit(7);
  });
  ASSERT_TRUE(WIFEXITED(ignored.status)) << "status " << ignored.status;
  EXPECT_EQ(WEXITSTATUS(ignored.status), 7);
  EXPECT_EQ(ignored.ran, "");

  // Handled by the program before the kit registered anything: its own
  // handler runs, not the kit's; the other end signals are still the kit's.
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "the program's own signal" : "another end signal");
    const Ending handled = InChild([own] {
      signal(SIGTERM, [](int) {
        UndoB();
        _exit(9);
      });
      kit::RunOnEarlyEnd(UndoA);
      raise(own ? SIGTERM : SIGINT);
    });
    if (own) {
      ASSERT_TRUE(WIFEXITED(handled.status)) << "status " << handled.status;
      EXPECT_EQ(WEXITSTATUS(handled.status), 9);
      EXPECT_EQ(handled.ran, "b");
    } else {
      ASSERT_TRUE(WIFSIGNALED(handled.status)) << "status " << handled.status;
      EXPECT_EQ(WTERMSIG(handled.status), SIGINT);
      EXPECT_EQ(handled.ran, "a");
    }
  }
}

}  // namespace
