// SPDX-License-Identifier: MIT
// Failing as a value: every call that can fail returns an ErrorOr, its result or an Error (a kind and a detail).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace kit {

// What went wrong, each kind told to the user in a sentence of its own (the
// program words them; the kit says none). The detail beside it is what a
// library or the system said, in its own words, and nothing else: the file's
// name is the caller's to tell.
enum class ErrorKind {
  OutOfMemory,  // an allocation failed while the work was under way
  BadRequest,   // a caller's mistake: no image, an empty path, a negative size (its detail says which,
                // to the programmer: it is never shown)
  NameTooLong,  // a chosen file's path does not fit the dialog's buffer

  // The file system's reasons, reading and saving alike (picture/file_output.h: FileErrorKind).
  NotFound,      // no such file, or no such folder on the way to it (ENOENT)
  NotUnicode,    // the name holds a lone surrogate: it names no file that could be opened or made
  LinkLoop,      // too many symbolic links on the way, or links that go round in a circle (ELOOP)
  NotAFolder,    // a name on the way to the file is not a folder (ENOTDIR)
  PathTooLong,   // a name or the path is longer than the file system takes (ENAMETOOLONG)
  NoPermission,  // the file or its folder may not be read, or written (EACCES, EPERM)
  ReadOnly,      // the file system is mounted read-only (EROFS)
  NoRoom,        // the disk is full (ENOSPC)
  QuotaFull,     // the user's disk quota is used up (EDQUOT)
  FileTooBig,    // the file outgrows the process's or the file system's file size limit (EFBIG)
  ReaderGone,    // the program reading the output (a pipe) has ended (EPIPE)
  IsAFolder,     // the path names a folder
  NotAFile,      // the path names a device or another file that is neither a regular one nor a pipe

  // Loading a picture.
  CannotOpen,   // a read error, a pipe that cannot be read again
  EmptyFile,    // the file (or the pipe) holds no byte
  NotAPicture,  // in no format that can be read, damaged, or without pixels
  CutOff,       // the file ends before its last row: figures are the rows there and the rows in all
  TooLarge,     // more pixels than this machine's memory allows, also as the size asked for;
                // figures are the picture's width and height where it has them
  NoReader,     // a format the formats table knows by its first bytes (the error's `format`), but gdk-pixbuf has no loader for it here

  // Saving a picture.
  NothingToSave,     // the image has no pixels, or the path is empty
  NoExtension,       // no '.' in the file name, or nothing after the last one
  ExtensionTooLong,  // an extension of over 4 units: none the program knows is that long
  UnknownExtension,  // no encoder lists the extension
  NoWriter,          // the error's `format` is written by a gdk-pixbuf saver that is not installed here
  TooLargeForFormat,  // wider or higher than the error's `format` holds: its `limit` pixels a side
  TooLargeToSave,    // the encoder would need more memory than the process may still take:
                     // figures are the megabytes needed and the megabytes free
  WriteFailed,       // the encoder or the file system failed otherwise

  // Opening the window.
  NoDisplay,             // neither DISPLAY nor WAYLAND_DISPLAY names a display
  DisplayModuleMissing,  // the display module is not where the program looks for it (place: where an
                         // installed program has it)
  DisplayModuleBroken,   // the display module (place) is there but cannot be loaded or is not this program's
  DisplayFailed,         // the toolkit could not reach the display (place: its name)
  NoFirstFrame,          // the display (place) showed no first frame within figures[0] seconds
  NoThreadLeft,          // the window's thread could not be made (the tasks allowed are used up, or the memory)
};

// The step of a job of several steps (reading a picture, drawing over it,
// writing the result) that the error stopped; None where no job tells it.
enum class ErrorStep { None, Read, Draw, Write };

struct Error {
  ErrorKind kind;
  std::string detail;  // a library's or the system's own words; may be empty
  ErrorStep step = ErrorStep::None;
  // The figures the kind's sentence tells, where its kind has any (see ErrorKind).
  long long figures[2] = {0, 0};
  // Where the failure was, when it is not the file the caller names: a save's temporary folder,
  // the display that could not be reached, the display module's file. Empty otherwise.
  std::string place = {};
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
  // The same error, at `where`.
  Error In(std::string where) && {
    place = std::move(where);
    return std::move(*this);
  }
  // The same error, telling `first` and `second`.
  Error With(long long first, long long second) && {
    figures[0] = first;
    figures[1] = second;
    return std::move(*this);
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
