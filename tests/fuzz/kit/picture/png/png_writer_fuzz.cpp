// SPDX-License-Identifier: MIT
// Fuzzing the PNG writer: any pixels, size, filter, level, strategy, threads and strips come back exactly through libpng's decoder.
//
// The input: width, height and the settings in its first bytes, the pixels
// (repeated as needed) after them.
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/picture/png/whole_png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fault(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "PNG writer: %s %s\n", what, detail.c_str());
  std::abort();
}

class Memory final : public kit::picture::PngSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

// The file decoded by libpng into COLORREF pixels; false when it is refused.
bool Decode(const Bytes& file, int width, int height, std::vector<COLORREF>* pixels, std::string* why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    *why = image.message;
    return false;
  }
  if (int(image.width) != width || int(image.height) != height) {
    png_image_free(&image);
    *why = "another size";
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    *why = image.message;
    return false;
  }
  pixels->resize(std::size_t(width) * std::size_t(height));
  for (std::size_t i = 0; i < pixels->size(); ++i)
    (*pixels)[i] = COLORREF(rgb[3 * i]) | COLORREF(rgb[3 * i + 1]) << 8 | COLORREF(rgb[3 * i + 2]) << 16;
  return true;
}

Bytes ReadBack(int fd) {
  Bytes bytes;
  std::uint8_t buffer[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  // Small pictures: each strip has a deflate stream of its own, costly under the sanitizers.
  const int width = 1 + data[0] % 80, height = 1 + data[1] % 24;
  kit::picture::PngSettings settings;
  settings.filter = kit::picture::PngFilter(data[2] % 6);
  settings.level = data[2] / 6 % 13;
  settings.followContent = data[3] / 20 % 2;
  settings.threads = 1 + data[3] / 5 % 4;
  settings.stripRows = data[4] % 6;  // 0: the writer's own choice
  // Pixels with their top byte set too: it is not part of the colour.
  std::vector<COLORREF> pixels(std::size_t(width) * std::size_t(height));
  const std::uint8_t* body = data + 6;
  const std::size_t bodySize = size - 6;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    COLORREF c = 0;
    for (std::size_t k = 0; k < 4; ++k) c |= COLORREF(bodySize ? body[(4 * i + k) % bodySize] : 0) << (8 * k);
    pixels[i] = c;
  }

  Memory memory;
  std::string error;
  if (!kit::picture::WritePng(memory, pixels.data(), width, height, settings, &error)) Fault("refused", error);
  std::vector<COLORREF> decoded;
  if (!Decode(memory.bytes, width, height, &decoded, &error)) Fault("libpng refuses the file:", error);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (decoded[i] != (pixels[i] & 0xFFFFFF)) Fault("a pixel changed at", std::to_string(i));

  // The same bytes on one thread.
  kit::picture::PngSettings alone = settings;
  alone.threads = 1;
  Memory one;
  if (!kit::picture::WritePng(one, pixels.data(), width, height, alone, &error)) Fault("refused on one thread", error);
  if (one.bytes != memory.bytes) Fault("the bytes depend on the threads");

  // Fed as strips of the heights data[5] gives, in order: the same picture.
  const int fd = memfd_create("png", MFD_CLOEXEC);
  if (fd < 0) Fault("no memory file");
  {
    auto writer = kit::picture::CreatePngWriter(fd, width, height, settings);
    if (!writer) Fault("the strip writer refused", writer.error().detail);
    for (int y = 0, cut = 1 + data[5] % 7; y < height; y += cut, cut = cut % 7 + 1) {
      const int rows = std::min(cut, height - y);
      const kit::picture::Strip strip{pixels.data() + std::size_t(y) * std::size_t(width), width, rows};
      if (auto written = writer.value()->Write(strip); !written) Fault("a strip was refused", written.error().detail);
    }
    if (auto finished = writer.value()->Finish(); !finished) Fault("the end was refused", finished.error().detail);
  }
  const Bytes streamed = ReadBack(fd);
  close(fd);
  std::vector<COLORREF> again;
  if (!Decode(streamed, width, height, &again, &error)) Fault("libpng refuses the strip writer's file:", error);
  if (again != decoded) Fault("the strip writer's pixels differ");
  return 0;
}
