// SPDX-License-Identifier: MIT
#include "kit/picture/source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "kit/picture/native_path.h"

namespace kit::picture {
namespace {

constexpr std::size_t kPipeChunk = std::size_t(1) << 16;

Error CannotOpen(std::string detail) { return Error::From(ErrorKind::CannotOpen, std::move(detail)); }

const char* WhatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file";
}

}  // namespace

PictureSource::PictureSource(int fd, bool regular, std::string path)
    : fd_(fd), regular_(regular), path_(std::move(path)) {}

PictureSource::~PictureSource() {
  if (mapped_) munmap(mapped_, mappedSize_);
  if (fd_ >= 0) close(fd_);
}

const std::uint8_t* PictureSource::Map() {
  if (fd_ < 0) return kept_.data();
  if (!regular_) return nullptr;
  if (!mapped_) {
    const std::uint64_t size = Size();
    if (size == 0 || size > SIZE_MAX) return nullptr;
    void* at = mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (at == MAP_FAILED) return nullptr;
    mapped_ = at;
    mappedSize_ = std::size_t(size);
  }
  return static_cast<const std::uint8_t*>(mapped_);
}

ErrorOr<std::unique_ptr<PictureSource>> PictureSource::Open(const std::string& path) {
  // Opened without blocking, so that a FIFO without a writer or a device
  // cannot hold us up before fstat tells what it is.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return CannotOpen(ErrnoText(path));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const std::string reason = ErrnoText(path);
    close(fd);
    return CannotOpen(reason);
  }
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
    close(fd);
    return CannotOpen(path + ": " + WhatItIs(st.st_mode) + ", not a regular file or a pipe");
  }
  // A pipe is read by waiting for its data.
  if (!regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<PictureSource>(new PictureSource(fd, regular, path));
}

std::unique_ptr<PictureSource> PictureSource::FromBytes(std::vector<std::uint8_t> bytes, std::string path) {
  std::unique_ptr<PictureSource> source(new PictureSource(-1, false, std::move(path)));
  source->kept_ = std::move(bytes);
  source->head_.assign(source->kept_.begin(),
                       source->kept_.begin() + std::ptrdiff_t(std::min(kHeadBytes, source->kept_.size())));
  return source;
}

ErrorOr<void> PictureSource::ReadHead() {
  if (!Rewind()) return CannotOpen(path_ + ": cannot read from the start");
  head_.resize(kHeadBytes);
  std::size_t got = 0;
  while (got < kHeadBytes) {
    const std::ptrdiff_t n = Read(head_.data() + got, kHeadBytes - got);
    if (n < 0) return CannotOpen(path_ + ": " + error_);
    if (n == 0) break;
    got += std::size_t(n);
  }
  head_.resize(got);
  Rewind();
  return {};
}

std::ptrdiff_t PictureSource::ReadPipe(void* buffer, std::size_t size) {
  const std::uint64_t keptEnd = keptFrom_ + kept_.size();
  if (position_ < keptEnd) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, keptEnd - position_));
    std::memcpy(buffer, kept_.data() + (position_ - keptFrom_), n);
    position_ += n;
    if (!keeping_ && position_ == keptEnd) {
      std::vector<std::uint8_t>().swap(kept_);
      keptFrom_ = position_;
    }
    return std::ptrdiff_t(n);
  }
  ssize_t n;
  do n = read(fd_, buffer, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_ = ErrnoText("read");
    return -1;
  }
  if (keeping_ && n > 0) {
    try {
      kept_.insert(kept_.end(), static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + n);
    } catch (const std::bad_alloc&) {
      error_ = "not enough memory to keep the start of the pipe";
      return -1;
    }
  }
  position_ += std::uint64_t(n);
  if (!keeping_) keptFrom_ = position_;
  return n;
}

std::ptrdiff_t PictureSource::Read(void* buffer, std::size_t size) {
  if (size == 0) return 0;
  if (!seekable()) return ReadPipe(buffer, size);
  const std::ptrdiff_t n = ReadAt(position_, buffer, size);
  if (n > 0) position_ += std::uint64_t(n);
  return n;
}

bool PictureSource::Rewind() {
  if (!seekable() && (!keeping_ || keptFrom_ != 0)) return false;
  position_ = 0;
  return true;
}

void PictureSource::Forget() {
  if (seekable() || !keeping_) return;
  keeping_ = false;
  if (position_ == keptFrom_ + kept_.size()) {
    std::vector<std::uint8_t>().swap(kept_);
    keptFrom_ = position_;
  }
}

std::ptrdiff_t PictureSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (fd_ < 0) {
    if (offset >= kept_.size()) return 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, kept_.size() - offset));
    std::memcpy(buffer, kept_.data() + offset, n);
    return std::ptrdiff_t(n);
  }
  if (!regular_) {
    error_ = "a pipe cannot be read out of order";
    return -1;
  }
  ssize_t n;
  do n = pread(fd_, buffer, size, off_t(offset));
  while (n < 0 && errno == EINTR);
  if (n < 0) error_ = ErrnoText("read");
  return n;
}

std::uint64_t PictureSource::Size() const {
  if (fd_ < 0) return kept_.size();
  struct stat st;
  return fstat(fd_, &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

ErrorOr<std::unique_ptr<PictureSource>> PictureSource::ReadWhole(std::uint64_t limit) {
  if (seekable() || !Rewind()) return CannotOpen(path_ + ": cannot read the pipe from its start");
  std::vector<std::uint8_t> bytes;
  try {
    bytes = kept_;
    std::vector<std::uint8_t>().swap(kept_);
    keeping_ = false;
    for (;;) {
      if (bytes.size() > limit)
        return Error::From(ErrorKind::TooLarge, path_ + ": the picture must be read whole from the pipe first, and " +
                                                    "it is larger than the memory free for it (" +
                                                    std::to_string(limit >> 20) + " MB)");
      const std::size_t at = bytes.size();
      bytes.resize(at + kPipeChunk);
      ssize_t n;
      do n = read(fd_, bytes.data() + at, kPipeChunk);
      while (n < 0 && errno == EINTR);
      if (n < 0) return CannotOpen(path_ + ": " + ErrnoText("read"));
      bytes.resize(at + std::size_t(n));
      if (n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return Error::From(ErrorKind::TooLarge, path_ + ": not enough memory to read the picture whole from the pipe");
  }
  bytes.shrink_to_fit();
  return FromBytes(std::move(bytes), path_);
}

}  // namespace kit::picture
