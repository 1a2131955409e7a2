// SPDX-License-Identifier: MIT
#include "kit/picture/png/whole_png.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "kit/picture/strip_writer.h"

namespace kit::picture {
namespace {

bool Fail(Error failure, std::string* error) {
  // Only the text is moved out, so `kind` can still be read below. Kinds other than the two there
  // leave errno alone, which lets the sink's own value reach the caller.
  if (error) *error = std::move(failure.detail);
  if (failure.kind == ErrorKind::OutOfMemory) errno = ENOMEM;
  if (failure.kind == ErrorKind::BadRequest) errno = EINVAL;
  return false;
}

// The whole picture through `create`'s writer, as one strip.
template <typename Create>
bool WriteWhole(const Create& create, const COLORREF* pixels, int width, int height, std::string* error) {
  // Checked before `create` runs, so no writer exists yet and the sink stays untouched.
  if (!pixels) return Fail(Error::From(ErrorKind::BadRequest, "there are no pixels to write"), error);
  auto writer = create();
  if (!writer) return Fail(writer.release_error(), error);
  // The stride equals the width, as the rows have no padding, and all rows go in at once.
  if (auto written = writer.value()->Write({pixels, width, height}); !written)
    return Fail(written.release_error(), error);
  if (auto finished = writer.value()->Finish(); !finished) return Fail(finished.release_error(), error);
  return true;
}

}  // namespace

bool WritePng(PngSink& sink, const COLORREF* pixels, int width, int height, const PngSettings& settings,
              std::string* error) {
  // The lambda may capture by reference, because WriteWhole calls it before returning.
  return WriteWhole([&] { return CreatePngWriter(sink, width, height, settings); }, pixels, width, height, error);
}

bool WritePng(int fd, const COLORREF* pixels, int width, int height, const PngSettings& settings,
              std::string* error) {
  return WriteWhole([&] { return CreatePngWriter(fd, width, height, settings); }, pixels, width, height, error);
}

}  // namespace kit::picture
