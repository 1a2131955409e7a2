// SPDX-License-Identifier: MIT
// The picture libraries' own log lines kept off stderr while a picture is read or written.
#include "kit/picture/library_log.h"

#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace kit::picture {
namespace {

thread_local int t_quiet = 0;
GLogFunc g_passOn = g_log_default_handler;
bool g_debugging = false;

// Some decoders print straight to stderr, from threads of their own (dav1d,
// behind the AVIF loader: "Unknown OBU type ..."): while any quiet scope
// lives, stderr leads to /dev/null.
std::mutex g_stderrLock;
int g_stderrUsers = 0;
int g_savedStderr = -1;

void SilenceStderr() {
  std::lock_guard hold(g_stderrLock);
  if (g_stderrUsers++ > 0) return;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  std::fflush(stderr);
  g_savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g_savedStderr >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

void RestoreStderr() {
  std::lock_guard hold(g_stderrLock);
  if (--g_stderrUsers > 0 || g_savedStderr < 0) return;
  std::fflush(stderr);
  dup2(g_savedStderr, STDERR_FILENO);
  close(g_savedStderr);
  g_savedStderr = -1;
}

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
    g_debugging = g_getenv("G_MESSAGES_DEBUG") != nullptr;
    if (!g_debugging) g_passOn = g_log_set_default_handler(Handle, nullptr);
  });
  ++t_quiet;
  if (!g_debugging) SilenceStderr();
}

QuietLibraryLog::~QuietLibraryLog() {
  --t_quiet;
  if (!g_debugging) RestoreStderr();
}

}  // namespace kit::picture
