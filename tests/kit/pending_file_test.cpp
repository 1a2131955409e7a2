// SPDX-License-Identifier: MIT
// A file being written is removed on every way out but the rename into
// place: its owner going, a signal that ends the process, an early end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "kit/pending_file.h"
#include "kit/picture/picture_fixtures.h"
#include "kit/process_end.h"

namespace {

using fixtures::TempDir;

// Gives "(missing)" only when the file could not be opened. Copying an empty file sets the fail
// bit on `text`, not on `in`, so an empty file gives "" and the two stay distinct.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : "(missing)";
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs `body` in a child process and gives its wait status.
template <class Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGQUIT's default action would leave a core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    body();
    // Keeps the child from returning into the test as a second copy of it, and skips the exit
    // handlers and unflushed output it took over from the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(PendingFile, GoesWithItsOwnerUnlessRenamedIntoPlace) {
  TempDir dir;
  {
    kit::PendingFile file;
    const int fd = file.Create(dir / "part", O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The caller closes the descriptor itself; the file stays, since its removal hangs on the
    // PendingFile and not on the descriptor.
    close(fd);
    EXPECT_TRUE(Exists(dir / "part"));
  }
  EXPECT_FALSE(Exists(dir / "part"));

  // The temporary stream closes at the end of the statement, so "old" is in the file before the
  // rename replaces it.
  std::ofstream(dir / "target") << "old";
  {
    kit::PendingFile file;
    const int fd = file.Create(dir / "part", O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new", 3), 3);
    close(fd);
    ASSERT_TRUE(file.RenameTo(dir / "target"));
    EXPECT_FALSE(file.held());
  }
  EXPECT_EQ(Contents(dir / "target"), "new");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"target"});

  // A rename that fails keeps the file held, and so removed in the end.
  {
    kit::PendingFile file;
    const int fd = file.Create(dir / "part", O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // The target's folder does not exist, so the rename must fail and leave `part` under its own
    // name.
    EXPECT_FALSE(file.RenameTo(dir / "no such folder/target"));
    EXPECT_TRUE(file.held());
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"target"});
}

TEST(PendingFile, ANamelessFileAppearsOnlyWhenLinkedAndIsThenHeldLikeACreatedOne) {
  TempDir dir;
  std::ofstream(dir / "taken") << "someone else's";
  {
    const int fd = kit::PendingFile::CreateNameless(dir.path(), O_WRONLY | O_CLOEXEC, 0600);
    // errno is looked at straight after the call, before anything can change it. Only EOPNOTSUPP
    // skips the test; another error fails at the next line.
    if (fd < 0 && errno == EOPNOTSUPP) GTEST_SKIP() << "no O_TMPFILE on this file system";
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new", 3), 3);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"taken"});
    kit::PendingFile file;
    // Link must not replace an existing name, unlike RenameTo. The refusal leaves the object
    // holding nothing and the descriptor usable: the same fd is linked as .part below.
    EXPECT_FALSE(file.Link(fd, dir / "taken"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(file.held());
    ASSERT_TRUE(file.Link(fd, dir / ".part"));
    EXPECT_EQ(Contents(dir / ".part"), "new");
    // From the link on, the name keeps the file in being, so the descriptor can go before the
    // rename.
    close(fd);
    ASSERT_TRUE(file.RenameTo(dir / "target"));
  }
  EXPECT_EQ(Contents(dir / "target"), "new");
  EXPECT_EQ(Contents(dir / "taken"), "someone else's");
  {
    // The second round has no rename: a linked file must go with its owner, as a created one does.
    const int fd = kit::PendingFile::CreateNameless(dir.path(), O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    kit::PendingFile file;
    ASSERT_TRUE(file.Link(fd, dir / ".part"));
    close(fd);
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"taken", "target"}));
}

TEST(PendingFile, ATakenNameIsRefusedAndNeverRemoved) {
  TempDir dir;
  std::ofstream(dir / "taken") << "someone else's";
  const int status = InChild([&] {
    kit::PendingFile file;
    if (file.Create(dir / "taken", O_WRONLY, 0600) >= 0 || errno != EEXIST) _exit(1);
    // The signal comes while `file` is still in scope, so the clean-up on a signal is tried on an
    // object whose Create was refused. It must not remove a name it did not make.
    raise(SIGTERM);
  });
  // An _exit(1) from the child, for a Create that succeeded or failed with another error, is no
  // signal and so fails here.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Contents(dir / "taken"), "someone else's");
}

TEST(PendingFile, AnEarlyEndRemovesTheFileAndEndsAsTheSignalWould) {
  TempDir dir;
  std::ofstream(dir / "target") << "old";
  struct Case {
    const char* name;
    int signal;  // 0: the window's end, status 0
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}, {"window closed", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // InChild does not fit here: the parent has to act between the fork and the wait.
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      close(pipeEnds[0]);
      kit::PendingFile file;
      const int fd = file.Create(dir / ".part", O_WRONLY, 0600);
      if (fd < 0 || write(fd, "half", 4) != 4) _exit(1);
      // Sent only once the file exists and is half written, so the parent's signal cannot come
      // before there is something to remove.
      if (write(pipeEnds[1], "!", 1) != 1) _exit(1);
      if (c.signal == 0) kit::EndProcessNow(0);
      // pause returns after a handled signal, hence the loop: the child may end only by the signal
      // itself.
      for (;;) pause();  // the signal comes from outside
    }
    // With the parent's write end closed, a child that ends early makes the read below return 0
    // instead of blocking for good.
    close(pipeEnds[1]);
    char ready = 0;
    ASSERT_EQ(read(pipeEnds[0], &ready, 1), 1);
    close(pipeEnds[0]);
    if (c.signal) kill(pid, c.signal);
    int status = 0;
    waitpid(pid, &status, 0);
    if (c.signal) {
      ASSERT_TRUE(WIFSIGNALED(status));
      // The status must name the signal itself; a handler that tidied up and then called exit
      // would not pass.
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"target"});
    EXPECT_EQ(Contents(dir / "target"), "old");
  }
}

}  // namespace
