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

#include "kit/picture/file_output.h"

namespace kit::picture {
namespace {

// Hands out a picture's bytes from one of three backings: a regular file read with pread, a pipe
// or socket read forward once, or anonymous memory filled from a drained pipe, which is marked by
// a descriptor of -1. Read moves position_ along whichever it is, while Map and ReadAt go by
// offset and refuse a pipe. While keeping_ is set, bytes taken from a pipe stay in kept_, so
// ReadHead can look at the start and go back. Forget ends that, so ReadWhole, which needs the
// pipe's bytes from the first one on, has to come before it.
constexpr std::size_t kPipeChunk = std::size_t(1) << 20;

Error CannotOpen(std::string detail) { return Error::From(ErrorKind::CannotOpen, std::move(detail)); }

}  // namespace

PictureSource::PictureSource(int fd, bool regular, std::string path)
    : fd_(fd), regular_(regular), path_(std::move(path)) {}

// Unmapping takes the reserved capacities, not the byte counts, which may be smaller. Pointers
// that Map returned die here.
PictureSource::~PictureSource() {
  if (mapped_) munmap(mapped_, mappedCapacity_);
  if (memory_) munmap(memory_, memoryCapacity_);
  if (fd_ >= 0) close(fd_);
}

const std::uint8_t* PictureSource::Map() {
  if (fd_ < 0) return memory_;
  if (!regular_) return nullptr;
  if (!mapped_) {
    // A copy in memory of the process's own, not the file mapped: a file
    // cut short by another process while it is read would otherwise end
    // this one with SIGBUS. A file cut short while it is copied is copied
    // as far as it goes.
    const std::uint64_t size = Size();
    // mmap refuses a length of zero, and a size beyond SIZE_MAX would be cut by the cast below.
    if (size == 0 || size > SIZE_MAX) return nullptr;
    void* at = mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    std::size_t got = 0;
    while (got < size) {
      const std::ptrdiff_t n = ReadAt(got, static_cast<std::uint8_t*>(at) + got, std::size_t(size) - got);
      if (n <= 0) break;
      got += std::size_t(n);
    }
    mapped_ = at;
    mappedCapacity_ = std::size_t(size);
    // The bytes really copied, fewer than the capacity when the file ended early or a read failed.
    mappedSize_ = got;
  }
  return static_cast<const std::uint8_t*>(mapped_);
}

ErrorOr<std::unique_ptr<PictureSource>> PictureSource::Open(const std::string& path) {
  // Opened without blocking, so that a FIFO without a writer or a device
  // cannot hold us up before fstat tells what it is.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FileError(errno, ErrorKind::CannotOpen);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Kept aside because close may overwrite errno.
    const int error = errno;
    close(fd);
    return FileError(error, ErrorKind::CannotOpen);
  }
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
    close(fd);
    return Error::From(S_ISDIR(st.st_mode) ? ErrorKind::IsAFolder : ErrorKind::NotAFile);
  }
  // A pipe is read by waiting for its data.
  if (!regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<PictureSource>(new PictureSource(fd, regular, path));
}

// Room for `size` bytes, doubling so that repeated growth copies little, but held to `most` unless
// `size` itself is larger. With 4 MiB held, 5 asked for and `most` at 6, doubling proposes 8 and 6
// is taken. The mapping may move, so earlier pointers into memory_ are void after a success; on
// failure the old mapping stays as it was.
bool PictureSource::Grow(std::size_t size, std::size_t most) {
  if (size <= memoryCapacity_) return true;
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  std::size_t capacity = std::min(std::max({size, memoryCapacity_ * 2, std::size_t(1) << 20}), std::max(size, most));
  capacity = (capacity + page - 1) / page * page;
  void* at = memory_ ? mremap(memory_, memoryCapacity_, capacity, MREMAP_MAYMOVE)
                     : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return false;
  memory_ = static_cast<std::uint8_t*>(at);
  memoryCapacity_ = capacity;
  return true;
}

ErrorOr<void> PictureSource::ReadHead() {
  if (!Rewind()) return CannotOpen(std::strerror(ESPIPE));
  head_.resize(kHeadBytes);
  std::size_t got = 0;
  // A pipe may give less than was asked for, so only a read of zero ends the head early; head_ is
  // then shorter than kHeadBytes.
  while (got < kHeadBytes) {
    const std::ptrdiff_t n = Read(head_.data() + got, kHeadBytes - got);
    if (n < 0) return CannotOpen(error_);
    if (n == 0) break;
    got += std::size_t(n);
  }
  head_.resize(got);
  Rewind();
  return {};
}

std::ptrdiff_t PictureSource::ReadPipe(void* buffer, std::size_t size) {
  // kept_ holds the pipe's bytes from keptFrom_ up to keptEnd, and the descriptor stands at
  // keptEnd. Kept bytes go out first, without being topped up from the pipe: with 4096 kept and
  // position_ at 4000, a request for 1000 returns 96.
  const std::uint64_t keptEnd = keptFrom_ + kept_.size();
  if (position_ < keptEnd) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, keptEnd - position_));
    std::memcpy(buffer, kept_.data() + (position_ - keptFrom_), n);
    position_ += n;
    if (!keeping_ && position_ == keptEnd) {
      // Swapping with an empty vector gives the memory back, which clear() would not.
      std::vector<std::uint8_t>().swap(kept_);
      keptFrom_ = position_;
    }
    return std::ptrdiff_t(n);
  }
  ssize_t n;
  do n = read(fd_, buffer, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_ = std::strerror(errno);
    return -1;
  }
  if (keeping_ && n > 0) {
    try {
      kept_.insert(kept_.end(), static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + n);
    } catch (const std::bad_alloc&) {
      error_ = std::strerror(ENOMEM);
      return -1;
    }
  }
  position_ += std::uint64_t(n);
  // Moves the empty kept range along, so that the next call finds nothing kept and reads the
  // descriptor.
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
  // After a rewind some kept bytes may still be unread; they stay, and ReadPipe frees them once
  // the last is handed out.
  if (position_ == keptFrom_ + kept_.size()) {
    std::vector<std::uint8_t>().swap(kept_);
    keptFrom_ = position_;
  }
}

std::ptrdiff_t PictureSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (fd_ < 0) {
    if (offset >= memorySize_) return 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, memorySize_ - offset));
    std::memcpy(buffer, memory_ + offset, n);
    return std::ptrdiff_t(n);
  }
  if (!regular_) {
    error_ = std::strerror(ESPIPE);
    return -1;
  }
  ssize_t n;
  do n = pread(fd_, buffer, size, off_t(offset));
  while (n < 0 && errno == EINTR);
  if (n < 0) error_ = std::strerror(errno);
  return n;
}

// As ReadAt, but it writes no member, not even error_, so calls on several threads do not disturb
// each other; a failed pread is told by errno alone.
std::ptrdiff_t PictureSource::ReadAtShared(std::uint64_t offset, void* buffer, std::size_t size) const {
  if (fd_ < 0) {
    if (offset >= memorySize_) return 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, memorySize_ - offset));
    std::memcpy(buffer, memory_ + offset, n);
    return std::ptrdiff_t(n);
  }
  if (!regular_) return -1;
  ssize_t n;
  do n = pread(fd_, buffer, size, off_t(offset));
  while (n < 0 && errno == EINTR);
  return n;
}

std::uint64_t PictureSource::Size() const {
  if (fd_ < 0) return memorySize_;
  struct stat st;
  return fstat(fd_, &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

ErrorOr<std::unique_ptr<PictureSource>> PictureSource::ReadWhole(std::uint64_t limit) {
  if (seekable() || !Rewind()) return CannotOpen(std::strerror(ESPIPE));
  std::unique_ptr<PictureSource> whole(new PictureSource(-1, false, path_));
  // One chunk beyond the limit, since the loop wants a full chunk of room even when exactly
  // `limit` bytes are in. With a limit of 10 MiB, a pipe of 10 MiB passes on the read that returns
  // zero, and one byte more is too large. The inner minimum keeps the sum from overflowing.
  const std::size_t most = std::size_t(std::min<std::uint64_t>(limit, SIZE_MAX - kPipeChunk)) + kPipeChunk;
  auto tooLarge = [&] {
    // Read out of order, the picture must be in memory whole first.
    return Error::From(ErrorKind::TooLarge);
  };
  if (kept_.size() > limit) return tooLarge();
  if (!whole->Grow(kept_.size() + kPipeChunk, most)) return tooLarge();
  std::memcpy(whole->memory_, kept_.data(), kept_.size());
  whole->memorySize_ = kept_.size();
  std::vector<std::uint8_t>().swap(kept_);
  // From here this source cannot be rewound, even if the rest fails: its kept bytes have moved to
  // `whole`.
  keeping_ = false;
  for (;;) {
    if (whole->memorySize_ > limit) return tooLarge();
    if (!whole->Grow(whole->memorySize_ + kPipeChunk, most)) return tooLarge();
    ssize_t n;
    do n = read(fd_, whole->memory_ + whole->memorySize_, kPipeChunk);
    while (n < 0 && errno == EINTR);
    if (n < 0) return FileError(errno, ErrorKind::CannotOpen);
    if (n == 0) break;
    whole->memorySize_ += std::size_t(n);
  }
  whole->head_ = head_;
  return whole;
}

}  // namespace kit::picture
