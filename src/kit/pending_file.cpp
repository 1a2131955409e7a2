#include "kit/pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "kit/process_end.h"

namespace kit {
namespace {

// The files held, in storage an end signal can read: a fixed path buffer
// and a state each. While a slot is Changing its owner is creating,
// renaming or removing the file, with the end signals blocked on its thread;
// an early end on another thread waits for that to finish.
enum State : int { Free, Changing, Held };
struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_MAX];
};
constexpr int kSlots = 4;
Slot g_slots[kSlots];

// How long an early end waits for a create or rename under way (a file
// system that hangs must not keep the process from ending).
constexpr int kWaitSteps = 2000;
constexpr long kWaitStepNs = 1000 * 1000;

void RemoveHeldFiles() {
  for (Slot& slot : g_slots) {
    int state = slot.state.load();
    for (int step = 0; state == Changing && step < kWaitSteps; ++step) {
      const timespec pause{0, kWaitStepNs};
      nanosleep(&pause, nullptr);
      state = slot.state.load();
    }
    if (state == Held) unlink(slot.path);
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

int PendingFile::Create(const std::string& path, int flags, mode_t mode) {
  Remove();
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  RunOnEarlyEnd(RemoveHeldFiles);
  const SignalsHeldOff quiet;
  for (int i = 0; i < kSlots; ++i) {
    int expected = Free;
    if (!g_slots[i].state.compare_exchange_strong(expected, Changing)) continue;
    Slot& slot = g_slots[i];
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    const int fd = open(slot.path, flags | O_CREAT | O_EXCL, mode);
    const int error = errno;
    slot.state.store(fd >= 0 ? Held : Free);
    if (fd >= 0) slot_ = i;
    errno = error;
    return fd;
  }
  errno = EBUSY;
  return -1;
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
