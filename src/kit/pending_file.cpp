// SPDX-License-Identifier: MIT
#include "kit/pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kit/process_end.h"

namespace kit {
namespace {

// The files held, in storage an end signal can read: a fixed path buffer
// and a state each. While a slot is Naming its owner is writing the path
// (nothing is on disk yet); while it is Changing the path is complete and
// its owner is creating, renaming or removing the file. Both happen with the
// end signals blocked on the owner's thread; an early end on another thread
// waits a while for a change to finish.
enum State : int { Free, Naming, Changing, Held };
struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_MAX];
};
constexpr int kSlots = 4;
Slot g_slots[kSlots];

// Set when an early end has begun: no file is created after that, since
// the end may already have looked at the slots.
std::atomic<bool> g_ending{false};

// How long an early end waits for a create or rename under way (a file
// system that hangs must not keep the process from ending).
constexpr int kWaitSteps = 2000;
constexpr long kWaitStepNs = 1000 * 1000;

void RemoveHeldFiles() {
  g_ending.store(true);
  for (Slot& slot : g_slots) {
    int state = slot.state.load();
    for (int step = 0; state == Changing && step < kWaitSteps; ++step) {
      const timespec pause{0, kWaitStepNs};
      nanosleep(&pause, nullptr);
      state = slot.state.load();
    }
    // A change that did not finish (its thread stopped or stuck) may have
    // created the file already. The name is ours alone (made with O_EXCL),
    // so removing it cannot touch anybody else's file; a rename under way
    // then finds nothing to rename and the target stays as it was.
    if (state == Held || state == Changing) unlink(slot.path);
  }
}

// Keeps the end signals off this thread while a slot changes.
class SignalsHeldOff {
 public:
  SignalsHeldOff() {
    sigset_t ends;
    sigemptyset(&ends);
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) sigaddset(&ends, signal);
    pthread_sigmask(SIG_BLOCK, &ends, &old_);
  }
  ~SignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

template <class Make>
int PendingFile::Hold(const std::string& path, Make make) {
  Remove();
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  RunOnEarlyEnd(RemoveHeldFiles);
  const SignalsHeldOff quiet;
  for (int i = 0; i < kSlots; ++i) {
    int expected = Free;
    if (!g_slots[i].state.compare_exchange_strong(expected, Naming)) continue;
    Slot& slot = g_slots[i];
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(Changing);
    if (g_ending.load()) {
      // The process is ending: its clean-up may be past this slot already.
      slot.state.store(Free);
      errno = EINTR;
      return -1;
    }
    const int result = make(slot.path);
    const int error = errno;
    slot.state.store(result >= 0 ? Held : Free);
    if (result >= 0) slot_ = i;
    errno = error;
    return result;
  }
  errno = EBUSY;
  return -1;
}

int PendingFile::Create(const std::string& path, int flags, mode_t mode) {
  return Hold(path, [&](const char* name) { return open(name, flags | O_CREAT | O_EXCL, mode); });
}

int PendingFile::CreateNameless(const std::string& folder, int flags, mode_t mode) {
  // The name is given through /proc (see Link): without it, a file that
  // could never be named is not begun.
  if (access("/proc/self/fd", F_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = open(folder.c_str(), flags | O_TMPFILE, mode);
  // Kernels before O_TMPFILE take it for O_DIRECTORY and fail with EISDIR;
  // file systems without it say EOPNOTSUPP.
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
}

bool PendingFile::Link(int fd, const std::string& path) {
  return Hold(path, [&](const char* name) {
    // Through /proc, as any user may (AT_EMPTY_PATH needs a privilege).
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
  }) == 0;
}

bool PendingFile::RenameTo(const std::string& target) {
  if (slot_ < 0) {
    errno = ENOENT;
    return false;
  }
  Slot& slot = g_slots[slot_];
  const SignalsHeldOff quiet;
  slot.state.store(Changing);
  const bool renamed = rename(slot.path, target.c_str()) == 0;
  const int error = errno;
  slot.state.store(renamed ? Free : Held);
  if (renamed) slot_ = -1;
  errno = error;
  return renamed;
}

void PendingFile::Remove() {
  if (slot_ < 0) return;
  const int error = errno;
  Slot& slot = g_slots[slot_];
  {
    const SignalsHeldOff quiet;
    slot.state.store(Changing);
    unlink(slot.path);
    slot.state.store(Free);
  }
  slot_ = -1;
  errno = error;
}

}  // namespace kit
