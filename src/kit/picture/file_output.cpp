// SPDX-License-Identifier: MIT
// Bytes to a file descriptor, and what the system's reasons mean to the user.
#include "kit/picture/file_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kit::picture {

// Turns errno values into the kinds of error a user is told, and writes whole buffers to a
// descriptor. WriteAll hands a failed write's errno to FileError, which pairs the kind chosen by
// FileErrorKind with strerror's words.
ErrorKind FileErrorKind(int error, ErrorKind otherwise) {
  switch (error) {
    case ENOENT:
      return ErrorKind::NotFound;
    case ENOTDIR:
      return ErrorKind::NotAFolder;
    case ELOOP:
      return ErrorKind::LinkLoop;
    case ENAMETOOLONG:
      return ErrorKind::PathTooLong;
    case EACCES:
    case EPERM:
      return ErrorKind::NoPermission;
    case EROFS:
      return ErrorKind::ReadOnly;
    case ENOSPC:
      return ErrorKind::NoRoom;
    case EDQUOT:
      return ErrorKind::QuotaFull;
    case EFBIG:
      return ErrorKind::FileTooBig;
    case EPIPE:
      return ErrorKind::ReaderGone;
    case EISDIR:
      return ErrorKind::IsAFolder;
    case ENOMEM:
      return ErrorKind::OutOfMemory;
    default:
      return otherwise;
  }
}

Error FileError(int error, ErrorKind otherwise) { return Error::From(FileErrorKind(error, otherwise), std::strerror(error)); }

ErrorOr<void> WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    // A signal came before any byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileError(errno);
    // Retrying on 0 could loop forever. EIO has no case in FileErrorKind, so this is told as
    // WriteFailed.
    if (n == 0) return FileError(EIO);
    bytes += n;
    size -= std::size_t(n);
  }
  return {};
}

}  // namespace kit::picture
