// SPDX-License-Identifier: MIT
// Fuzzing the picture load on arbitrary bytes: the table's strip readers (JPEG, PNG, BMP, TIFF), gdk-pixbuf's decoders behind them and the memory check before both.
//
// The first byte picks the file's extension (gdk-pixbuf weighs the name
// beside the content) and how the picture is placed; the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "kit/image.h"
#include "kit/picture/load_scaled.h"
#include "kit/picture/picture.h"
#include "kit/utf.h"

namespace {

constexpr const char* kExtensions[] = {".png", ".jpg", ".gif", ".bmp", ".ico", ".tif", ".webp", ".svg",
                                       ".ppm", ".tga", ".xpm", ".avif", ".heic", ".ani", ".xbm", ""};
// Small enough that a claim of a few million pixels is refused, as on a
// small machine, and a fuzzed picture stays quick to decode.
constexpr const char* kAvailableMemory = "67108864";

std::string g_folder;

[[noreturn]] void Fault(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "picture load: %s %s\n", what, detail.c_str());
  std::abort();
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TEXTFX_AVAILABLE_MEMORY", kAvailableMemory, 1);
  char folder[] = "/tmp/textfx-load-fuzz-XXXXXX";
  if (!mkdtemp(folder)) Fault("no temporary folder");
  g_folder = folder;
  std::atexit([] {
    for (const char* extension : kExtensions) std::remove((g_folder + "/picture" + extension).c_str());
    rmdir(g_folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  const std::string path = g_folder + "/picture" + kExtensions[choice & 15];
  if (!WriteFile(path, data + 1, size - 1)) Fault("cannot write", path);

  // Into an empty image at the picture's size, into a kept 13 x 7 image, or
  // scaled to a size asked for.
  const int mode = choice >> 4 & 3;
  const bool resize = choice & 0x40;
  const int width = mode == 2 ? 1 + choice % 31 : 0, height = mode == 2 ? 1 + choice % 17 : 0;
  IMAGE image = mode == 1 ? IMAGE(13, 7) : IMAGE();
  for (int i = 0; i < image.width() * image.height(); ++i) image.pixels()[i] = COLORREF(i * 2654435761u) & 0xFFFFFF;
  const IMAGE before = image;
  const std::u16string name = kit::ToUtf16(path);

  const auto loaded = kit::LoadPictureScaled(&image, reinterpret_cast<LPCWSTR>(name.c_str()), width, height, resize);
  if (!loaded) {
    // Nothing of the image changes on a failure.
    if (image.width() != before.width() || image.height() != before.height()) Fault("a failure resized the image");
    const std::size_t bytes = std::size_t(image.width()) * std::size_t(image.height()) * sizeof(COLORREF);
    if (bytes && std::memcmp(image.pixels(), before.pixels(), bytes) != 0) Fault("a failure changed the pixels");
    return 0;
  }
  if (mode == 2 && (resize || before.width() == 0) && (image.width() != width || image.height() != height))
    Fault("the size asked for was not kept");
  if (mode == 1 && !resize && (image.width() != 13 || image.height() != 7)) Fault("the kept image was resized");
  if (image.width() <= 0 || image.height() <= 0) Fault("a picture loaded without pixels");
  const std::int64_t pixels = std::int64_t(image.width()) * image.height();
  if (pixels * 4 > std::atoll(kAvailableMemory)) Fault("more pixels than the memory allows");
  const COLORREF* p = std::as_const(image).pixels();
  for (std::int64_t i = 0; i < pixels; ++i)
    if (p[i] >> 24) Fault("a pixel with its top byte set");
  return 0;
}
