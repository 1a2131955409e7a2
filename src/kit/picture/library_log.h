// SPDX-License-Identifier: MIT
// The picture libraries' own log lines kept off stderr while a picture is read or written.
#pragma once

namespace kit::picture {

// While one of these lives, what GLib-based libraries (gdk-pixbuf and its
// loaders) log on this thread is dropped: their warnings ("Bug! loader ...
// didn't set an error", a decoder's "Invalid input") come beside the
// program's own one-line reason, which already says what failed. What
// decoders print to stderr themselves, from any thread, goes to /dev/null
// meanwhile (the process's stderr, so a window thread's warning at that
// moment is dropped too). Nothing is dropped when G_MESSAGES_DEBUG is set
// (someone is looking into the libraries). Fatal errors still abort.
class QuietLibraryLog {
 public:
  QuietLibraryLog();
  ~QuietLibraryLog();
  QuietLibraryLog(const QuietLibraryLog&) = delete;
  QuietLibraryLog& operator=(const QuietLibraryLog&) = delete;
};

}  // namespace kit::picture
