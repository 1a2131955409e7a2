// SPDX-License-Identifier: MIT
// A file being written that must not be left behind: removed unless it was
// renamed into place, also when the process ends early (see process_end.h).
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

  // Renames the file over `target` and lets it go. On failure (errno set)
  // the file is still held.
  bool RenameTo(const std::string& target);

  // Removes the file now, if one is held.
  void Remove();

  bool held() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

}  // namespace kit
