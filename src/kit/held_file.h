// SPDX-License-Identifier: MIT
// A file's bytes read once into memory the process owns (an anonymous memory
// file): opened again by name later, they are the bytes the file had when it
// was read, whatever has happened to the file since.
#pragma once

#include <cstdint>
#include <string>

#include "kit/error.h"
#include "win32/types.h"

namespace kit {

class HeldFile {
 public:
  HeldFile() = default;  // holds nothing
  ~HeldFile();
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Reads the regular file at `path` whole. The errors are LoadPicture's for
  // a file that cannot be read (the file system's reasons, IsAFolder,
  // NotAFile, NotUnicode, CannotOpen for a read error; the open does not
  // wait on a FIFO or a device), and OutOfMemory when the bytes do
  // not fit in the memory left. Holding nothing (not an error) where the
  // system has no anonymous memory files or no /proc to open them by name.
  static ErrorOr<HeldFile> Read(LPCWSTR path);

  bool held() const { return fd_ >= 0; }
  // A name that opens the held bytes, read-only, while this object lives
  // (empty when nothing is held).
  LPCWSTR path() const { return path_.c_str(); }
  std::uint64_t size() const { return size_; }

 private:
  void Drop();

  int fd_ = -1;
  std::u16string path_;
  std::uint64_t size_ = 0;
};

}  // namespace kit
