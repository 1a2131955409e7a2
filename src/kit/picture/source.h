// SPDX-License-Identifier: MIT
// The bytes of a picture file for the readers: a regular file, a pipe or a
// FIFO (standard input among them), or bytes already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/error.h"

namespace kit::picture {

// A picture's bytes read from the start. A regular file is read where the
// reader asks (it may seek); a pipe is read once, in order, and the bytes
// taken since the start are kept until Forget, so that a reader that turns
// a file down leaves it whole for the next one (Rewind).
class PictureSource {
 public:
  // The first bytes, for telling the format; fewer for a shorter file.
  static constexpr std::size_t kHeadBytes = 4096;

  // Opens `path`: a regular file, a FIFO, a pipe or a socket. A folder
  // (IsAFolder), a device and the like (NotAFile) are refused; so is a name
  // that cannot be opened, with the system's reason (see FileErrorKind). Nothing is waited for: opening a FIFO
  // without a writer returns at once (reading it then finds it empty).
  static ErrorOr<std::unique_ptr<PictureSource>> Open(const std::string& path);
  ~PictureSource();
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;

  const std::string& path() const { return path_; }
  // Whether ReadAt and Size may be used: a regular file or bytes in memory.
  bool seekable() const { return fd_ < 0 || regular_; }
  bool inMemory() const { return fd_ < 0; }

  // The first up to kHeadBytes bytes; CannotOpen on a read error.
  ErrorOr<void> ReadHead();
  const std::uint8_t* head() const { return head_.data(); }
  std::size_t headSize() const { return head_.size(); }

  // The next bytes in order, up to `size`: how many came, 0 at the end, -1
  // on a read error (the system's words for it in error()).
  std::ptrdiff_t Read(void* buffer, std::size_t size);
  // Back to the start: always possible on a seekable source, on a pipe only
  // until Forget.
  bool Rewind();
  // The bytes kept for Rewind are no longer needed.
  void Forget();
  std::uint64_t position() const { return position_; }

  // Seekable sources only: bytes at `offset` (-1 on an error), and the size.
  std::ptrdiff_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  std::uint64_t Size() const;
  // ReadAt from several threads at once: the same bytes, -1 on an error
  // whose reason is not kept.
  std::ptrdiff_t ReadAtShared(std::uint64_t offset, void* buffer, std::size_t size) const;
  // The whole of a seekable source in memory (a regular file copied), or
  // null. Kept until the source is dropped.
  const std::uint8_t* Map();
  // The bytes Map gives: fewer than Size when the file was cut short meanwhile.
  std::uint64_t MappedSize() const { return fd_ < 0 ? memorySize_ : mappedSize_; }

  // The whole of a pipe read into memory, for a reader that must seek: at
  // most `limit` bytes, else TooLarge; CannotOpen on a read error.
  ErrorOr<std::unique_ptr<PictureSource>> ReadWhole(std::uint64_t limit);

  const std::string& error() const { return error_; }

 private:
  PictureSource(int fd, bool regular, std::string path);
  std::ptrdiff_t ReadPipe(void* buffer, std::size_t size);

  int fd_;
  bool regular_;
  std::string path_;
  std::vector<std::uint8_t> head_;
  // What was read from a pipe since its start.
  std::vector<std::uint8_t> kept_;
  // The bytes of a source in memory (fd_ < 0), in pages of their own that
  // grow without being copied.
  std::uint8_t* memory_ = nullptr;
  std::size_t memorySize_ = 0, memoryCapacity_ = 0;
  bool Grow(std::size_t size, std::size_t most);
  bool keeping_ = true;
  std::uint64_t keptFrom_ = 0;  // the offset of kept_[0] in the stream
  std::uint64_t position_ = 0;
  std::string error_;
  void* mapped_ = nullptr;
  std::size_t mappedSize_ = 0, mappedCapacity_ = 0;
};

}  // namespace kit::picture
