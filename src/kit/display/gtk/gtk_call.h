// SPDX-License-Identifier: MIT
// The bridge from the program's thread to the GTK thread. A request is queued
// on GTK's main loop with g_idle_add (g_main_context_invoke would run it on
// the calling thread whenever the loop happens to be idle) and the caller
// sleeps until the request is answered.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace kit::gtk {

// One pending request. Its start function runs on the GTK thread; whatever
// answers it (a dialog's response, often long after the start returned) calls
// Finish once the answer is stored. After Finish the caller may be gone.
struct Call {
  std::function<void(Call*)> start;

  void Finish();

  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
};

// Runs `start` on the GTK thread and blocks until Finish is called.
void CallOnGtkThread(std::function<void(Call*)> start);

}  // namespace kit::gtk
