// SPDX-License-Identifier: MIT
// Failing as a value: every call that can fail returns an ErrorOr, its result or an Error (a kind and a detail).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace kit {

// What went wrong, in the words a user is told (the program keeps one text for
// each kind). The detail beside it is what a library or the system said.
enum class ErrorKind {
  OutOfMemory,  // an allocation failed while the work was under way
  BadRequest,   // a caller's mistake: no image, an empty path, a negative size
  NameTooLong,  // a chosen file's path does not fit the dialog's buffer

  // Loading a picture.
  CannotOpen,   // missing, not allowed, not a regular file, a read error, a name that is not valid Unicode
  NotAPicture,  // empty, in no format that can be read, damaged or cut off
  TooLarge,     // more pixels than this machine's memory allows, also as the size asked for
  NoReader,     // a format the formats table knows by its first bytes (the error's `format`), but gdk-pixbuf has no loader for it here

  // Saving a picture.
  NothingToSave,     // the image has no pixels, or the path is empty
  NoExtension,       // no '.' in the file name, or nothing after the last one
  ExtensionTooLong,  // an extension of over 4 units: none the program knows is that long
  UnknownExtension,  // no encoder lists the extension
  IsAFolder,         // the path names a folder
  NotAFile,          // the path names a device or another file that is not a regular one
  TooLargeForFormat,  // wider or higher than the error's `format` holds: its `limit` pixels a side
  NoPermission,      // the file or its folder may not be written (also a read-only file system)
  NoRoom,            // the disk or the user's quota is full, or the file outgrows a size limit
  TooLargeToSave,    // the encoder would need more memory than the process may still take
  WriteFailed,       // the encoder or the file system failed otherwise

  // Opening the window.
  NoDisplay,             // neither DISPLAY nor WAYLAND_DISPLAY names a display
  DisplayModuleMissing,  // the display module is not where the program looks for it
  DisplayModuleBroken,   // the display module is there but cannot be loaded or is not this program's
  DisplayFailed,         // the toolkit could not reach the display or show the window
  NoThreadLeft,          // the window's thread could not be made (the tasks allowed are used up, or the memory)
};

// The step of a job of several steps (reading a picture, drawing over it,
// writing the result) that the error stopped; None where no job tells it.
enum class ErrorStep { None, Read, Draw, Write };

struct Error {
  ErrorKind kind;
  std::string detail;  // may be empty
  ErrorStep step = ErrorStep::None;
  // The picture format concerned, by its name in the formats table
  // (picture/formats.h), and for TooLargeForFormat the most pixels it holds a
  // side; empty and 0 where no format is concerned.
  std::string format = {};
  int limit = 0;

  static Error From(ErrorKind kind, std::string detail = {}) { return Error{kind, std::move(detail)}; }
  // Wider or higher than `format` holds.
  static Error OverLimit(std::string format, int limit, std::string detail) {
    Error error{ErrorKind::TooLargeForFormat, std::move(detail)};
    error.format = std::move(format);
    error.limit = limit;
    return error;
  }
  // The same error, told as a failure of `at`.
  Error At(ErrorStep at) && {
    step = at;
    return std::move(*this);
  }
};

// A T, or the Error that stood in its way.
template <class T>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : value_(std::move(value)) {}
  ErrorOr(Error error) : value_(std::move(error)) {}

  bool is_error() const { return std::holds_alternative<Error>(value_); }
  explicit operator bool() const { return !is_error(); }

  T& value() {
    assert(!is_error());
    return std::get<T>(value_);
  }
  const T& value() const {
    assert(!is_error());
    return std::get<T>(value_);
  }
  T release_value() { return std::move(value()); }

  const Error& error() const {
    assert(is_error());
    return std::get<Error>(value_);
  }
  Error release_error() { return std::move(std::get<Error>(value_)); }

 private:
  std::variant<T, Error> value_;
};

// Success with nothing to give, or the Error.
template <>
class [[nodiscard]] ErrorOr<void> {
 public:
  ErrorOr() = default;
  ErrorOr(Error error) : error_(std::move(error)), failed_(true) {}

  bool is_error() const { return failed_; }
  explicit operator bool() const { return !failed_; }

  const Error& error() const {
    assert(failed_);
    return error_;
  }
  Error release_error() { return std::move(error_); }

 private:
  Error error_{ErrorKind::BadRequest, {}};
  bool failed_ = false;
};

}  // namespace kit
