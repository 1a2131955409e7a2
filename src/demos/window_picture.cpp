// SPDX-License-Identifier: MIT
#include "demos/window_picture.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "effects/effects.h"
#include "effects/picture_stream.h"
#include "kit/framebuffer.h"
#include "kit/picture/picture.h"
#include "kit/utf.h"

namespace {

// Picture bytes a strip of the checking decode takes.
constexpr std::size_t kStripBytes = std::size_t(2) << 20;

// `error` with the held copy's name in its detail told as the picture's own.
kit::Error AsThePicture(kit::Error error, const std::u16string& held, const std::u16string& path) {
  const std::string from = kit::ToUtf8(held), to = kit::ToUtf8(path);
  if (from.empty()) return error;
  for (std::size_t at = error.detail.find(from); at != std::string::npos; at = error.detail.find(from, at + to.size()))
    error.detail.replace(at, from.size(), to);
  return error;
}

// Decodes every row of `rows` (which checks all of the picture's data) and
// keeps its top-left part, at most the window's size, in `corner`. The
// rows' failure when the data turns out damaged part way (told at once, not
// read again); OutOfMemory when no strip could be had.
kit::ErrorOr<void> ReadCorner(kit::PictureRows& rows, IMAGE* corner) {
  const int width = rows.width(), height = rows.height();
  const int stripRows =
      int(std::clamp<std::size_t>(kStripBytes / (std::size_t(width) * sizeof(COLORREF)), 1, std::size_t(height)));
  std::unique_ptr<COLORREF[]> strip(new (std::nothrow) COLORREF[std::size_t(width) * std::size_t(stripRows)]);
  const int keepWidth = std::min(width, kit::kWindowWidth), keepHeight = std::min(height, kit::kWindowHeight);
  IMAGE kept(keepWidth, keepHeight);
  if (!strip || kept.width() != keepWidth)
    return kit::Error::From(kit::ErrorKind::OutOfMemory);
  for (int top = 0; top < height; top += stripRows) {
    const int count = std::min(stripRows, height - top);
    if (auto read = rows.Read(strip.get(), width, count); !read) return read.release_error();
    for (int y = top; y < std::min(top + count, keepHeight); ++y) {
      const COLORREF* from = strip.get() + std::size_t(y - top) * std::size_t(width);
      COLORREF* to = kept.row(y);
      for (int x = 0; x < keepWidth; ++x) to[x] = from[x] & 0xFFFFFF;
    }
  }
  *corner = std::move(kept);
  return {};
}

}  // namespace

kit::ErrorOr<void> WindowPicture::Open(LPCWSTR path, IMAGE* shown) {
  *this = WindowPicture();
  // Whether the picture is one the strip readers take; the others are loaded whole.
  {
    auto sniffed = kit::OpenPictureRows(path);
    if (!sniffed) return sniffed.release_error();
    if (!sniffed.value()) return kit::LoadPicture(shown, path);
  }
  auto read = kit::HeldFile::Read(path);
  if (!read) return read.release_error();
  kit::HeldFile bytes = read.release_value();
  // Without a copy to read again, the picture is loaded whole.
  if (!bytes.held()) return kit::LoadPicture(shown, path);

  const std::u16string own(path);
  auto opened = kit::OpenPictureRows(bytes.path());
  if (!opened) return AsThePicture(opened.release_error(), bytes.path(), own);
  std::unique_ptr<kit::PictureRows> rows = opened.release_value();
  if (rows) {
    IMAGE corner;
    if (auto decoded = ReadCorner(*rows, &corner); !decoded)
      return AsThePicture(decoded.release_error(), bytes.path(), own);
    bytes_ = std::move(bytes);
    path_ = own;
    width_ = rows->width();
    height_ = rows->height();
    *shown = std::move(corner);
    return {};
  }
  // A file changed since it was sniffed into one that no strip reader takes:
  // what the whole load makes of the bytes held is the judge.
  if (auto loaded = kit::LoadPicture(shown, bytes.path()); !loaded)
    return AsThePicture(loaded.release_error(), bytes.path(), own);
  return {};
}

kit::ErrorOr<void> WindowPicture::Draw(LPCWSTR text, bool wrap, IMAGE* shown) const {
  if (!held()) return DrawPictureText(*shown, text, shown, wrap);
  return DrawPictureTextCorner(*shown, width_, height_, text, shown, wrap);
}

kit::ErrorOr<void> WindowPicture::Save(LPCWSTR text, bool wrap, LPCWSTR output, const IMAGE* shown,
                                       const kit::SaveSettings& settings, const RowsDone& rowsDone) const {
  if (!held()) return kit::SavePicture(output, shown, settings);
  auto saved = RenderPictureTextFile(bytes_.path(), text, wrap, output, settings, rowsDone);
  if (!saved) return AsThePicture(saved.release_error(), bytes_.path(), path_);
  return {};
}
