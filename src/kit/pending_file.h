// SPDX-License-Identifier: MIT
// A file being written that must not be left behind: removed unless it was
// renamed into place, also when the process ends early (see process_end.h).
// Where the file system allows, the file has no name at all until it is
// whole (CreateNameless, then Link): then even a kill that runs no clean-up
// (SIGKILL, the OOM killer) leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace kit {

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { Remove(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the file `path` with open(path, flags | O_CREAT | O_EXCL, mode)
  // and holds it. Returns the descriptor, or -1 with errno set (EEXIST: the
  // name is taken; ENAMETOOLONG; EBUSY: too many files held at once; EINTR:
  // the process is ending early and creates no more files).
  int Create(const std::string& path, int flags, mode_t mode);

  // Creates a file without a name in `folder` (O_TMPFILE) with
  // open(folder, flags | O_TMPFILE, mode) and returns its descriptor; it is
  // gone with its last descriptor, whatever ends the process. -1 with errno
  // set, EOPNOTSUPP where the file system (or the kernel) cannot make one
  // or /proc, through which it is named, is not there.
  // Nothing is held: Link gives the file a name once it is complete.
  static int CreateNameless(const std::string& folder, int flags, mode_t mode);

  // Gives the nameless file open at `fd` the name `path` and holds it, as
  // Create does a file it made. Returns false with errno set (EEXIST: the
  // name is taken; EINTR: the process is ending early).
  bool Link(int fd, const std::string& path);

  // Renames the file over `target` and lets it go. On failure (errno set)
  // the file is still held.
  bool RenameTo(const std::string& target);

  // Removes the file now, if one is held.
  void Remove();

  bool held() const { return slot_ >= 0; }

 private:
  // Runs `make` (open or link, returning -1 with errno on failure) with the
  // path in a free slot, so that an early end removes what it makes.
  template <class Make>
  int Hold(const std::string& path, Make make);

  int slot_ = -1;
};

}  // namespace kit
