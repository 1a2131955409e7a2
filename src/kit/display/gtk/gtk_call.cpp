// SPDX-License-Identifier: MIT
#include "kit/display/gtk/gtk_call.h"

#include <glib.h>

namespace kit::gtk {
namespace {

gboolean StartCall(gpointer data) {
  auto* call = static_cast<Call*>(data);
  call->start(call);
  return G_SOURCE_REMOVE;
}

}  // namespace

void Call::Finish() {
  // Notify while holding the lock: the Call lives on the waiting thread's
  // stack and is gone as soon as that thread sees `done`.
  std::lock_guard<std::mutex> hold(lock);
  done = true;
  finished.notify_one();
}

void CallOnGtkThread(std::function<void(Call*)> start) {
  Call call;
  call.start = std::move(start);
  g_idle_add_full(G_PRIORITY_DEFAULT, StartCall, &call, nullptr);
  std::unique_lock<std::mutex> hold(call.lock);
  call.finished.wait(hold, [&] { return call.done; });
}

}  // namespace kit::gtk
