// SPDX-License-Identifier: MIT
#include "kit/held_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "kit/native_path.h"
#include "kit/picture/file_output.h"
#include "kit/utf.h"

namespace kit {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Bytes asked of the kernel per copy, and the buffer of the copy by hand.
constexpr std::size_t kCopyBytes = std::size_t(1) << 30;
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

bool OutOfRoom(int error) { return error == ENOMEM || error == ENOSPC || error == EFBIG; }

// Copies everything from the current offset of `from` to its end into `to`.
// False with errno set on a failure.
bool CopyAll(int from, int to, std::uint64_t* copied) {
  *copied = 0;
  for (;;) {
    const ssize_t n = sendfile(to, from, nullptr, kCopyBytes);
    if (n > 0) {
      *copied += std::uint64_t(n);
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    break;  // no kernel copy between these two: by hand, from where it stopped
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferBytes]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  for (;;) {
    ssize_t n = read(from, buffer.get(), kBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer.get() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
    *copied += std::uint64_t(n);
  }
}

}  // namespace

HeldFile::~HeldFile() { Drop(); }

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(std::exchange(other.size_, 0)) {
  other.path_.clear();
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Drop();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void HeldFile::Drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
  size_ = 0;
}

ErrorOr<HeldFile> HeldFile::Read(LPCWSTR path) {
  if (!path || !*path) return Error::From(ErrorKind::BadRequest, "no file name");
  const auto native = NativePath(path);
  if (!native) return Error::From(ErrorKind::NotUnicode);
  const Descriptor file(open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return picture::FileError(errno, ErrorKind::CannotOpen);
  struct stat info;
  if (fstat(file.get(), &info) != 0) return picture::FileError(errno, ErrorKind::CannotOpen);
  if (!S_ISREG(info.st_mode)) return Error::From(S_ISDIR(info.st_mode) ? ErrorKind::IsAFolder : ErrorKind::NotAFile);

  HeldFile held;
  Descriptor memory(memfd_create("textfx-held", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (memory.get() < 0) {
    if (OutOfRoom(errno)) return Error::From(ErrorKind::OutOfMemory);
    return held;  // none to be had here
  }
  std::uint64_t copied = 0;
  if (!CopyAll(file.get(), memory.get(), &copied)) {
    if (OutOfRoom(errno))
      return Error::From(ErrorKind::OutOfMemory);
    return picture::FileError(errno, ErrorKind::CannotOpen);
  }
  // Nothing may change the bytes from here on, through any name.
  fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);

  const std::string name = "/proc/self/fd/" + std::to_string(memory.get());
  const Descriptor probe(open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (probe.get() < 0) return held;  // no /proc: it could not be read by name
  held.fd_ = memory.release();
  held.path_ = ToUtf16(name);
  held.size_ = copied;
  return held;
}

}  // namespace kit
