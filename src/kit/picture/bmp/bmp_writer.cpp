// SPDX-License-Identifier: MIT
// The BMP writer: a 54-byte header, then the rows from the bottom up, each padded to four bytes.
#include "kit/picture/bmp/bmp_writer.h"

#include "kit/picture/file_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

namespace kit::picture {
namespace {

constexpr std::uint32_t kHeaderBytes = 14 + 40;  // file header and BITMAPINFOHEADER

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Goes on after short writes and interrupted calls. A write of 0 bytes becomes an I/O error, as
// the loop would otherwise never end. pwrite leaves the descriptor's own position alone.
ErrorOr<void> WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileError(errno);
    if (n == 0) return FileError(EIO);
    data += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return {};
}

// Start writes the header, Write takes strips from the top down, and Finish checks that they add
// up to the full height. `rows_`, the number of rows taken so far, alone decides where the next
// strip goes. The descriptor is not closed here; that stays with the caller.
class BmpWriter final : public StripWriter {
 public:
  BmpWriter(int fd, int width, int height, std::size_t rowBytes)
      : fd_(fd), width_(width), height_(height), rowBytes_(rowBytes) {}

  ErrorOr<void> Start() {
    // Fields not set below stay zero, the compression among them.
    std::uint8_t header[kHeaderBytes] = {'B', 'M'};
    // The cast loses nothing, since CreateBmpWriter refuses sizes that do not fit in 32 bits.
    const std::uint32_t imageBytes = std::uint32_t(rowBytes_ * std::size_t(height_));
    Put32(header + 2, kHeaderBytes + imageBytes);  // the file's size
    Put32(header + 10, kHeaderBytes);              // where the rows begin
    Put32(header + 14, 40);                        // BITMAPINFOHEADER
    Put32(header + 18, std::uint32_t(width_));
    Put32(header + 22, std::uint32_t(height_));    // positive: bottom up
    Put16(header + 26, 1);                         // planes
    Put16(header + 28, 24);                        // bits a pixel
    Put32(header + 34, imageBytes);                // no compression (0), the rows' bytes
    return WriteAllAt(fd_, header, sizeof header, 0);
  }

  ErrorOr<void> Write(const Strip& strip) override {
    if (strip.rows < 0 || strip.rows > height_ - rows_)
      return Error::From(ErrorKind::BadRequest, "more rows than the picture has");
    if (strip.rows == 0) return {};
    try {
      // Zeroing the whole buffer also sets the padding at the end of each row, which the pixel
      // loop does not touch.
      buffer_.assign(rowBytes_ * std::size_t(strip.rows), 0);
    } catch (const std::bad_alloc&) {
      return Error::From(ErrorKind::OutOfMemory);
    }
    // The strip's rows lie in the file in reverse order, its last row first.
    for (int r = 0; r < strip.rows; ++r) {
      const COLORREF* in = strip.pixels + strip.stride * r;
      std::uint8_t* out = buffer_.data() + rowBytes_ * std::size_t(strip.rows - 1 - r);
      for (int x = 0; x < width_; ++x, out += 3) {
        const COLORREF c = in[x];
        out[0] = std::uint8_t(c >> 16);  // blue, green, red
        out[1] = std::uint8_t(c >> 8);
        out[2] = std::uint8_t(c);
      }
    }
    const int lastRow = rows_ + strip.rows - 1;
    // The strip's last row has the lowest offset. With a height of 100 and 20 rows written, a
    // strip of 10 ends at row 29 and starts at stored row 70, directly below the strip before it,
    // which began at row 80.
    const std::uint64_t offset = kHeaderBytes + std::uint64_t(rowBytes_) * std::uint64_t(height_ - 1 - lastRow);
    if (auto written = WriteAllAt(fd_, buffer_.data(), buffer_.size(), offset); !written) return written;
    // Counted only after the write succeeded, so a failed strip does not move the position.
    rows_ += strip.rows;
    return {};
  }

  ErrorOr<void> Finish() override {
    if (rows_ != height_) return Error::From(ErrorKind::BadRequest, "the picture's rows are not all there");
    return {};
  }

 private:
  int fd_, width_, height_;
  std::size_t rowBytes_;
  int rows_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

ErrorOr<std::unique_ptr<StripWriter>> CreateBmpWriter(int fd, int width, int height) {
  if (width <= 0 || height <= 0) return Error::From(ErrorKind::BadRequest, "there are no pixels to write");
  // Rounds the row up to a multiple of four: a width of 5 gives 15 bytes, stored as 16.
  const std::size_t rowBytes = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
  // The header holds the file's size in 32 bits.
  if (rowBytes * std::size_t(height) > UINT32_MAX - kHeaderBytes)
    return Error::From(ErrorKind::WriteFailed, "too large for a BMP file (4 GB at most)");
  auto writer = std::make_unique<BmpWriter>(fd, width, height, rowBytes);
  // The header is in the file before the caller gets the writer, so a descriptor that cannot be
  // written fails here and not at the first strip.
  if (auto started = writer->Start(); !started) return started.release_error();
  return std::unique_ptr<StripWriter>(std::move(writer));
}

}  // namespace kit::picture
