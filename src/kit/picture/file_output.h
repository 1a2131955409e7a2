// SPDX-License-Identifier: MIT
// Bytes to a file descriptor, and what the system's reasons for a failed file operation mean to the user.
#pragma once

#include <cstddef>

#include "kit/error.h"

namespace kit::picture {

// The kind a file operation that failed with `error` (an errno value) is told as: one of the
// file system's reasons (NotFound ... IsAFolder), OutOfMemory, or `otherwise` for the rest.
ErrorKind FileErrorKind(int error, ErrorKind otherwise = ErrorKind::WriteFailed);

// That kind with the system's words for `error`.
Error FileError(int error, ErrorKind otherwise = ErrorKind::WriteFailed);

// Writes all `size` bytes at `data` to `fd`, through short writes and
// interruptions.
ErrorOr<void> WriteAll(int fd, const void* data, std::size_t size);

}  // namespace kit::picture
