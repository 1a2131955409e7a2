// SPDX-License-Identifier: MIT
// Bytes to a file descriptor, and what the system's reasons mean to the user.
#include "kit/picture/file_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kit::picture {

// Turns failed system calls into errors a user can be told, and writes whole buffers to a
// descriptor. WriteAll reports through FileError, which joins the kind chosen here with the
// system's text; an errno without a kind of its own becomes WriteFailed.
ErrorKind FileErrorKind(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return ErrorKind::NoPermission;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return ErrorKind::NoRoom;
  if (error == ENOMEM) return ErrorKind::OutOfMemory;
  return ErrorKind::WriteFailed;
}

Error FileError(int error) { return Error::From(FileErrorKind(error), std::strerror(error)); }

ErrorOr<void> WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    // Interrupted before any byte was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileError(errno);
    // A write of zero bytes sets no errno, so EIO stands in and the loop ends.
    if (n == 0) return FileError(EIO);
    bytes += n;
    size -= std::size_t(n);
  }
  return {};
}

}  // namespace kit::picture
