// SPDX-License-Identifier: MIT
// The picture text from file to file: the picture read a strip at a time, each
// strip drawn and written while the next ones decode.
//
// Three stages, the first and last in row order: the decoder reads strips
// into a ring of a few buffers on a thread of its own (a decode cannot be
// shared out); the program's thread draws each strip in place and hands it to
// the writer, whose tasks filter and compress on the other cores while the
// next strips decode. The decode is the slowest stage by far, so the draw
// stays on the program's thread: shared out it would gain nothing, and an
// OpenMP team idling between strips spun beside the writer's threads and made
// the whole job three times as slow. The decoder waits while every buffer is
// full, the program's thread while the next strip is not decoded: nothing
// spins, and what is held is the ring and the writer's strips, whatever the
// picture's height.
#include "effects/picture_stream.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "effects/effects.h"
#include "effects/picture_text_rows.h"
#include "kit/kit.h"

namespace {

// Picture bytes in a strip: far below any picture worth streaming, large
// enough that a strip's hand-offs cost little beside its work.
constexpr std::size_t kStripBytes = std::size_t(2) << 20;
// Strips in the ring: one being decoded, one being drawn and written, and
// room for the decoder to run ahead of a writer that is briefly slow.
constexpr int kStripsHeld = 4;

}  // namespace

kit::ErrorOr<void> DrawPictureTextStrips(kit::PictureRows& picture, LPCWSTR text, bool wrap,
                                         const StripSink& write, int stripRows) {
  const int width = picture.width(), height = picture.height();
  if (width <= 0 || height <= 0 || !text) return kit::Error::From(kit::ErrorKind::BadRequest, "no picture or no text");
  if (stripRows <= 0)
    stripRows = int(std::clamp<std::size_t>(kStripBytes / (std::size_t(width) * sizeof(COLORREF)), 1,
                                            std::size_t(height)));
  stripRows = std::min(stripRows, height);
  const PictureTextRows tiling(text, wrap, width, height);
  if (tiling.outOfMemory()) return kit::Error::From(kit::ErrorKind::OutOfMemory, "not enough memory to draw the text");

  const std::size_t stripPixels = std::size_t(width) * std::size_t(stripRows);
  std::unique_ptr<COLORREF[]> ring(new (std::nothrow) COLORREF[stripPixels * kStripsHeld]);
  if (!ring) return kit::Error::From(kit::ErrorKind::OutOfMemory, "not enough memory for the picture's strips");
  auto slot = [&](int strip) { return ring.get() + std::size_t(strip % kStripsHeld) * stripPixels; };
  const int strips = int((std::int64_t(height) + stripRows - 1) / stripRows);
  auto rowsOf = [&](int strip) { return std::min(stripRows, height - strip * stripRows); };

  std::mutex lock;
  std::condition_variable changed;
  int decoded = 0, written = 0;
  std::optional<kit::Error> damaged;
  bool stop = false;
  std::thread decoder([&] {
    for (int i = 0; i < strips; ++i) {
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return stop || i - written < kStripsHeld; });
        if (stop) return;
      }
      auto read = picture.Read(slot(i), width, rowsOf(i));
      {
        const std::lock_guard hold(lock);
        if (read)
          decoded = i + 1;
        else
          damaged = read.release_error();
      }
      changed.notify_all();
      if (damaged) return;
    }
  });
  auto end = [&] {
    {
      const std::lock_guard hold(lock);
      stop = true;
    }
    changed.notify_all();
    decoder.join();
  };

  for (int i = 0; i < strips; ++i) {
    {
      std::unique_lock hold(lock);
      changed.wait(hold, [&] { return damaged || decoded > i; });
      if (decoded <= i) {
        hold.unlock();
        end();
        return *damaged;
      }
    }
    COLORREF* pixels = slot(i);
    const int first = i * stripRows, rows = rowsOf(i);
    if (tiling.empty()) {
      // Nothing to tile with: the picture as it is.
      for (std::size_t p = 0, n = std::size_t(width) * std::size_t(rows); p < n; ++p) pixels[p] &= 0xFFFFFF;
    } else if (!tiling.Draw(pixels, width, pixels, width, width, first, first + rows, false)) {
      end();
      return kit::Error::From(kit::ErrorKind::OutOfMemory, "not enough memory to draw the text");
    }
    if (auto wrote = write(kit::picture::Strip{pixels, width, rows}); !wrote) {
      end();
      return wrote;
    }
    {
      const std::lock_guard hold(lock);
      written = i + 1;
    }
    changed.notify_all();
  }
  end();
  return {};
}

kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath,
                                         const kit::SaveSettings& settings, const RowsDone& rowsDone) {
  if (!text) return kit::Error::From(kit::ErrorKind::BadRequest, "no text");
  if (auto name = kit::CheckPictureName(outputPath, settings); !name) return name;

  if (kit::SavesByStrips(outputPath, settings)) {
    auto opened = kit::OpenPictureRows(picturePath);
    if (!opened) return opened.release_error();
    if (std::unique_ptr<kit::PictureRows> rows = opened.release_value()) {
      auto created = kit::CreatePictureFile(outputPath, rows->width(), rows->height(), settings);
      if (!created) return created.release_error();
      std::unique_ptr<kit::PictureFile> file = created.release_value();
      int done = 0;
      auto drawn = DrawPictureTextStrips(*rows, text, wrap, [&](const kit::picture::Strip& strip) -> kit::ErrorOr<void> {
        if (auto wrote = file->Write(strip); !wrote) return wrote;
        done += strip.rows;
        if (rowsDone) rowsDone(done, rows->height());
        return {};
      });
      if (drawn) return file->Commit();
      // A picture found damaged part way is told as such at once; the file
      // is removed as it is dropped.
      return drawn;
    }
  }

  IMAGE picture;
  if (auto loaded = kit::LoadPicture(&picture, picturePath); !loaded) return loaded;
  if (auto drawn = DrawPictureText(picture, text, &picture, wrap); !drawn) return drawn;
  return kit::SavePicture(outputPath, &picture, settings);
}
