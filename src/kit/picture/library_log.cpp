// SPDX-License-Identifier: MIT
// The picture libraries' own log lines kept off stderr while a picture is read or written.
#include "kit/picture/library_log.h"

#include <glib.h>

#include <mutex>

namespace kit::picture {
namespace {

thread_local int t_quiet = 0;
GLogFunc g_passOn = g_log_default_handler;

// GLib's default handler, in front of the one it had: every domain without
// a handler of its own comes here.
void Handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  if (t_quiet > 0 && !(level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL))) return;
  g_passOn(domain, level, message, data);
}

}  // namespace

QuietLibraryLog::QuietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (g_getenv("G_MESSAGES_DEBUG")) return;
    g_passOn = g_log_set_default_handler(Handle, nullptr);
  });
  ++t_quiet;
}

QuietLibraryLog::~QuietLibraryLog() { --t_quiet; }

}  // namespace kit::picture
