// SPDX-License-Identifier: MIT
// What the window keeps of the picture key 2 opened: for a picture that can
// be read a strip at a time, the file's bytes and the part the window shows;
// for any other, the whole picture, as loaded.
#pragma once

#include "effects/picture_stream.h"
#include "kit/error.h"
#include "kit/held_file.h"
#include "kit/image.h"
#include "kit/picture/picture.h"
#include "win32/types.h"

class WindowPicture {
 public:
  // Reads the picture at `path` and checks all of it. A picture read a strip
  // at a time has its file's bytes held (so that the save makes the result of
  // this very picture, whatever happens to the file) and is decoded once,
  // leaving in `shown` its top-left part, at most the window's size; any
  // other picture is loaded whole into `shown`, with the memory check of the
  // whole load. LoadPicture's errors, told with `path`; `shown` is then
  // unchanged.
  kit::ErrorOr<void> Open(LPCWSTR path, IMAGE* shown);

  // `shown` as DrawPictureText leaves that part of the opened picture.
  kit::ErrorOr<void> Draw(LPCWSTR text, bool wrap, IMAGE* shown) const;

  // Writes the result to `output` with `settings`: the same bytes as the
  // whole picture loaded, drawn and saved. A picture held as bytes is
  // decoded, drawn and written again as one stream (its rows told to
  // `rowsDone`, as RenderPictureTextFile tells them); a whole one is `shown`
  // saved. SavePicture's errors, and those of reading the picture again.
  kit::ErrorOr<void> Save(LPCWSTR text, bool wrap, LPCWSTR output, const IMAGE* shown,
                          const kit::SaveSettings& settings = {}, const RowsDone& rowsDone = {}) const;

  // Whether the picture is held as its file's bytes (not whole).
  bool held() const { return bytes_.held(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  kit::HeldFile bytes_;
  std::u16string path_;
  int width_ = 0, height_ = 0;
};
