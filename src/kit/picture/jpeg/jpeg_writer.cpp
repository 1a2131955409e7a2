// SPDX-License-Identifier: MIT
// The JPEG writer: COLORREF rows handed to libjpeg-turbo as they are (R, G, B and a spare byte).
// The kit's headers before libjpeg's, which defines TRUE and FALSE as macros.
#include "kit/picture/jpeg/jpeg_writer.h"

#include "kit/picture/file_output.h"

#include <csetjmp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace kit::picture {
namespace {

constexpr std::size_t kOutputBytes = std::size_t(1) << 16;

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the call that began the step, with the failure
// kept. Warnings are not printed.
struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
  std::optional<Error> failure;
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<Errors*>(info->err);
  if (!errors->failure) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    const bool noMemory = info->err->msg_code == JERR_OUT_OF_MEMORY;
    errors->failure = Error::From(noMemory ? ErrorKind::OutOfMemory : ErrorKind::WriteFailed, text);
  }
  std::longjmp(errors->exit, 1);
}
void OnMessage(j_common_ptr, int) {}

// Writes the coded bytes to the file in blocks; a failed write ends the
// compression through error_exit, with the system's reason.
struct Destination {
  jpeg_destination_mgr manager;
  int fd;
  JOCTET buffer[kOutputBytes];
};

void InitDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<Destination*>(info->dest);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = kOutputBytes;
}

void Flush(j_compress_ptr info, std::size_t size) {
  auto* destination = reinterpret_cast<Destination*>(info->dest);
  if (auto written = WriteAll(destination->fd, destination->buffer, size); !written) {
    reinterpret_cast<Errors*>(info->err)->failure = written.release_error();
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
  }
}

boolean EmptyOutput(j_compress_ptr info) {
  Flush(info, kOutputBytes);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<Destination*>(info->dest);
  Flush(info, kOutputBytes - destination->manager.free_in_buffer);
}

class JpegWriter final : public StripWriter {
 public:
  JpegWriter(int fd, int width, int height, int quality) : width_(width), height_(height), quality_(quality) {
    info_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = OnError;
    errors_.manager.emit_message = OnMessage;
    destination_.fd = fd;
    destination_.manager.init_destination = InitDestination;
    destination_.manager.empty_output_buffer = EmptyOutput;
    destination_.manager.term_destination = TermDestination;
  }
  ~JpegWriter() override {
    if (created_) jpeg_destroy_compress(&info_);
  }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  ErrorOr<void> Start() {
    if (setjmp(errors_.exit)) return Failure();
    jpeg_create_compress(&info_);
    created_ = true;
    info_.dest = &destination_.manager;
    info_.image_width = JDIMENSION(width_);
    info_.image_height = JDIMENSION(height_);
    // A COLORREF in memory is red, green, blue and a spare byte.
    info_.input_components = 4;
    info_.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info_);
    jpeg_set_quality(&info_, quality_, TRUE);
    jpeg_start_compress(&info_, TRUE);
    return {};
  }

  ErrorOr<void> Write(const Strip& strip) override {
    if (errors_.failure) return *errors_.failure;
    if (strip.rows < 0 || strip.rows > height_ - rows_)
      return Error::From(ErrorKind::BadRequest, "more rows than the picture has");
    rowPointers_.resize(std::size_t(strip.rows));
    for (int r = 0; r < strip.rows; ++r)
      rowPointers_[std::size_t(r)] =
          reinterpret_cast<JSAMPROW>(const_cast<COLORREF*>(strip.pixels + strip.stride * r));
    if (!WriteRows(strip.rows)) return Failure();
    rows_ += strip.rows;
    return {};
  }

  ErrorOr<void> Finish() override {
    if (errors_.failure) return *errors_.failure;
    if (rows_ != height_) return Error::From(ErrorKind::BadRequest, "the picture's rows are not all there");
    if (setjmp(errors_.exit)) return Failure();
    jpeg_finish_compress(&info_);
    return {};
  }

 private:
  // Kept free of objects with destructors: error_exit jumps out of it.
  bool WriteRows(int rows) {
    if (setjmp(errors_.exit)) return false;
    JDIMENSION done = 0;
    while (done < JDIMENSION(rows)) done += jpeg_write_scanlines(&info_, rowPointers_.data() + done, JDIMENSION(rows) - done);
    return true;
  }

  Error Failure() {
    if (!errors_.failure) errors_.failure = Error::From(ErrorKind::WriteFailed);
    return *errors_.failure;
  }

  jpeg_compress_struct info_{};
  Errors errors_{};
  Destination destination_{};
  bool created_ = false;
  int width_, height_, quality_;
  int rows_ = 0;
  std::vector<JSAMPROW> rowPointers_;
};

}  // namespace

ErrorOr<std::unique_ptr<StripWriter>> CreateJpegWriter(int fd, int width, int height, int quality) {
  // JPEG's header holds the size in 16 bits.
  if (width <= 0 || height <= 0) return Error::From(ErrorKind::BadRequest, "there are no pixels to write");
  if (quality < 1 || quality > 100) return Error::From(ErrorKind::BadRequest, "a JPEG's quality is 1 to 100");
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return Error::From(ErrorKind::WriteFailed, "too large for a JPEG file (65500 pixels a side at most)");
  auto writer = std::make_unique<JpegWriter>(fd, width, height, quality);
  if (auto started = writer->Start(); !started) return started.release_error();
  return std::unique_ptr<StripWriter>(std::move(writer));
}

}  // namespace kit::picture
