// SPDX-License-Identifier: MIT
#include "kit/process_end.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kit {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int kMaxWork = 8;

std::mutex g_registering;
std::atomic<void (*)()> g_work[kMaxWork];

// Runs the registered functions; async-signal-safe.
void RunEarlyEndWork() {
  for (auto& slot : g_work)
    if (void (*work)() = slot.load()) work();
}

// Ends the process by `signal`'s default action; the work has run.
[[noreturn]] void RaiseByDefault(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // a signal whose default is to go on: end anyway
}

// Runs the work, then ends the process as the signal itself would.
void OnEndSignal(int signal) {
  RunEarlyEndWork();
  RaiseByDefault(signal);
}

void InstallHandlers() {
  struct sigaction handler {};
  handler.sa_handler = OnEndSignal;
  sigemptyset(&handler.sa_mask);
  // One end at a time: the others wait while the work runs.
  for (int signal : kEndSignals) sigaddset(&handler.sa_mask, signal);
  for (int signal : kEndSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) continue;
    // Ignored on purpose by whoever started us, or handled by the program
    // itself: not ours to take.
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    sigaction(signal, &handler, nullptr);
  }
}

}  // namespace

void RunOnEarlyEnd(void (*undo)()) {
  std::lock_guard<std::mutex> hold(g_registering);
  int free = -1;
  for (int i = 0; i < kMaxWork; ++i) {
    void (*work)() = g_work[i].load();
    if (work == undo) return;
    if (!work && free < 0) free = i;
  }
  if (free < 0) return;
  if (free == 0) InstallHandlers();
  g_work[free].store(undo);
}

void EndProcessNow(int status) {
  RunEarlyEndWork();
  _exit(status);
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  RunEarlyEndWork();
  RaiseByDefault(signal);
}

}  // namespace kit
