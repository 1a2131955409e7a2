// SPDX-License-Identifier: MIT
// The picture text from file to file: the picture read a strip at a time, each
// strip drawn and written while the next ones are read.
//
// Three stages on the strip engine (kit/strips.h): the reader, in row order
// on the caller's thread (a decode cannot be shared out, and it is the
// slowest stage); the draw, side by side on the workers; the write, in row
// order, with the PNG writer's filter and deflate strips on the same workers.
// The reader, when every strip buffer is read ahead and not yet written,
// draws and encodes meanwhile. With one worker (or in a forked child) the
// stages run in turn on the caller's thread.
#include "effects/picture_stream.h"
#include "effects/picture_stream_strips.h"

#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "effects/picture_text_rows.h"
#include "kit/kit.h"
#include "kit/memory_budget.h"
#include "kit/strips.h"
#include "kit/workers.h"

namespace {

// Picture bytes in a strip: far below any picture worth streaming, large
// enough that a strip's hand-offs cost little beside its work.
constexpr std::size_t kStripBytes = std::size_t(2) << 20;
// What the job holds beside its strips whatever the number of workers: the
// decoder's and the encoder's own buffers and state, rounded up.
constexpr std::uint64_t kJobBaseBytes = std::uint64_t(8) << 20;

// A failure at `step`; a caller's mistake says what it was in `detail`.
kit::Error Failed(kit::ErrorStep step, kit::ErrorKind kind, const char* detail = "") {
  return kit::Error::From(kind, detail).At(step);
}


kit::Error NoMemoryToDraw() {
  return Failed(kit::ErrorStep::Draw, kit::ErrorKind::OutOfMemory);
}

// The job's shape: the picture cut into strips, and how many workers share it.
struct Shape {
  int width = 0, height = 0, stripRows = 0, strips = 0;
  int workers = 1, slots = 1;  // slots: strip buffers in the ring
  int rowsOf(int strip) const { return std::min(stripRows, height - strip * stripRows); }
};

// The strips and the workers for a `width` x `height` picture within the
// memory the process may take: every worker holds its strip in the ring and
// about as much again in the encoder's strips, beside its stack; the ring
// holds two more for the reader to run ahead. Fewer workers where memory is
// short, down to the caller's thread alone; TooLarge (the picture's step)
// when even that does not fit.
kit::ErrorOr<Shape> PlanJob(int width, int height, int stripRows) {
  Shape shape;
  shape.width = width;
  shape.height = height;
  if (stripRows <= 0)
    stripRows = int(std::clamp<std::size_t>(kStripBytes / (std::size_t(width) * sizeof(COLORREF)), 1,
                                            std::size_t(height)));
  shape.stripRows = std::min(stripRows, height);
  shape.strips = int((std::int64_t(height) + shape.stripRows - 1) / shape.stripRows);
  const std::uint64_t stripBytes = std::uint64_t(width) * std::uint64_t(shape.stripRows) * sizeof(COLORREF);
  const std::uint64_t least = kJobBaseBytes + 3 * stripBytes;  // one strip each in ring, encoder and decoder
  // The workers first: finding them leaves stacks cached for them, which
  // the memory figure then counts.
  const int cores = shape.strips > 2 ? kit::Workers() : 1;
  const std::uint64_t available = kit::picture::AvailableMemory();
  if (available < least)
    return Failed(kit::ErrorStep::Read, kit::ErrorKind::TooLarge);
  // A picture of a strip or two is read, drawn and written in turn: workers
  // would have nothing to overlap.
  if (shape.strips > 2) {
    const std::uint64_t perWorker = 2 * stripBytes + kit::kWorkerStackBytes;
    shape.workers = kit::WorkersFor(cores, cores, available - least, perWorker);
  }
  shape.slots = shape.workers == 1 ? 1 : std::min(shape.strips, shape.workers + 2);
  return shape;
}

// The strip's pixels drawn in place; false when memory ran out.
bool DrawStrip(const PictureTextRows& tiling, const Shape& shape, COLORREF* pixels, int strip) {
  const int first = strip * shape.stripRows, rows = shape.rowsOf(strip);
  if (tiling.empty()) {
    // Nothing to tile with: the picture as it is.
    for (std::size_t p = 0, n = std::size_t(shape.width) * std::size_t(rows); p < n; ++p) pixels[p] &= 0xFFFFFF;
    return true;
  }
  return tiling.Draw(pixels, shape.width, pixels, shape.width, shape.width, first, first + rows, false);
}

// A strip's buffer in the job, and whether the reader drew it already.
struct JobStrip {
  std::unique_ptr<COLORREF[]> pixels;
  std::optional<bool> drawn;
};

// The job on the strip engine (kit/strips.h): the reader fills the strips in
// order on the caller's thread, the draw works on them side by side, the
// write takes them in order. The strips read before a damaged one are still
// drawn and written.
kit::ErrorOr<void> RunStrips(kit::PictureRows& picture, const PictureTextRows& tiling, const Shape& shape,
                             const StripSink& write, const PictureProgress& progress) {
  const std::size_t stripPixels = std::size_t(shape.width) * std::size_t(shape.stripRows);
  kit::OrderedStrips<JobStrip>* self = nullptr;
  kit::OrderedStrips<JobStrip> strips(
      shape.slots, shape.workers, [&](int) { return JobStrip{std::unique_ptr<COLORREF[]>(new (std::nothrow) COLORREF[stripPixels]), {}}; },
      {[&](int strip, int slot) -> kit::ErrorOr<void> {
         JobStrip& s = self->buffer(slot);
         if (!(s.drawn ? *s.drawn : DrawStrip(tiling, shape, s.pixels.get(), strip))) return NoMemoryToDraw();
         return {};
       },
       [&](int strip, int slot) -> kit::ErrorOr<void> {
         const int rows = shape.rowsOf(strip);
         if (auto wrote = write(kit::picture::Strip{self->buffer(slot).pixels.get(), shape.width, rows}); !wrote)
           return wrote;
         if (progress) progress(strip * shape.stripRows + rows, shape.height);
         return {};
       },
       kit::ErrorStep::Draw, kit::ErrorStep::Write});
  self = &strips;
  for (int i = 0; i < strips.slots(); ++i)
    if (!strips.buffer(i).pixels)
      return Failed(kit::ErrorStep::Draw, kit::ErrorKind::OutOfMemory);
  // Ink drawn through the kit is drawn by the reader, one strip at a time.
  const bool anyThread = tiling.drawsOnAnyThread();
  std::optional<kit::Error> damaged;
  for (int i = 0; i < shape.strips; ++i) {
    const int slot = strips.Take();
    if (slot < 0) break;
    JobStrip& s = strips.buffer(slot);
    if (auto read = picture.Read(s.pixels.get(), shape.width, shape.rowsOf(i)); !read) {
      damaged = read.release_error().At(kit::ErrorStep::Read);
      break;
    }
    s.drawn.reset();
    if (!anyThread) s.drawn = DrawStrip(tiling, shape, s.pixels.get(), i);
    strips.Submit();
  }
  if (auto finished = strips.Finish(); !finished) return finished;
  if (damaged) return *damaged;
  return {};
}

// The job as planned.
kit::ErrorOr<void> Stream(kit::PictureRows& picture, LPCWSTR text, bool wrap, const StripSink& write,
                          const Shape& shape, const PictureProgress& progress) {
  const PictureTextRows tiling(text, wrap, shape.width, shape.height);
  if (tiling.outOfMemory()) return NoMemoryToDraw();

  // The job in an arena of its workers, which the encoder's strips join. A
  // forked child never touches the pool.
  if (shape.workers == 1 && (shape.strips <= 2 || !kit::PoolAvailable()))
    return RunStrips(picture, tiling, shape, write, progress);
  try {
    tbb::task_arena arena(shape.workers, 1);
    return arena.execute([&] { return RunStrips(picture, tiling, shape, write, progress); });
  } catch (const std::bad_alloc&) {
    return Failed(kit::ErrorStep::Draw, kit::ErrorKind::OutOfMemory);
  }
}

kit::ErrorOr<void> StreamToFile(kit::PictureRows& picture, LPCWSTR text, bool wrap, kit::PictureFile& file,
                                const Shape& shape, const PictureProgress& progress) {
  auto drawn = Stream(
      picture, text, wrap, [&](const kit::picture::Strip& strip) { return file.Write(strip); }, shape, progress);
  if (!drawn) return drawn;
  if (auto committed = file.Commit(); !committed) return committed.release_error().At(kit::ErrorStep::Write);
  return {};
}

kit::ErrorOr<Shape> PlanFor(const kit::PictureRows& picture, LPCWSTR text, int stripRows) {
  if (picture.width() <= 0 || picture.height() <= 0 || !text)
    return Failed(kit::ErrorStep::Read, kit::ErrorKind::BadRequest, "no picture or no text");
  return PlanJob(picture.width(), picture.height(), stripRows);
}

}  // namespace

kit::ErrorOr<void> DrawPictureTextStrips(kit::PictureRows& picture, LPCWSTR text, bool wrap,
                                         const StripSink& write, int stripRows, const PictureProgress& progress) {
  auto planned = PlanFor(picture, text, stripRows);
  if (!planned) return planned.release_error();
  return Stream(picture, text, wrap, write, planned.value(), progress);
}

namespace {

kit::ErrorOr<void> At(kit::ErrorStep step, kit::ErrorOr<void> result) {
  if (result) return result;
  return result.release_error().At(step);
}

}  // namespace

namespace {

// RenderPictureTextFile's steps; `step` follows them, for an allocation that
// fails in a library's code.
kit::ErrorOr<void> RenderSteps(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath,
                               const kit::SaveSettings& settings, const PictureProgress& progress,
                               kit::ErrorStep& step) {
  if (!text) return Failed(kit::ErrorStep::Draw, kit::ErrorKind::BadRequest, "no text");
  if (auto name = kit::CheckPictureName(outputPath, settings); !name)
    return At(kit::ErrorStep::Write, std::move(name));

  if (kit::SavesByStrips(outputPath, settings)) {
    step = kit::ErrorStep::Read;
    auto opened = kit::OpenPictureRows(picturePath);
    if (!opened) return opened.release_error().At(kit::ErrorStep::Read);
    if (std::unique_ptr<kit::PictureRows> rows = opened.release_value()) {
      // Refused for want of memory before the file is touched.
      auto planned = PlanFor(*rows, text, 0);
      if (!planned) return planned.release_error();
      step = kit::ErrorStep::Write;
      auto created = kit::CreatePictureFile(outputPath, rows->width(), rows->height(), settings);
      if (!created) return created.release_error().At(kit::ErrorStep::Write);
      std::unique_ptr<kit::PictureFile> file = created.release_value();
      step = kit::ErrorStep::Draw;
      // A picture found damaged part way is told as such at once; the file
      // is removed as it is dropped.
      return StreamToFile(*rows, text, wrap, *file, planned.value(), progress);
    }
  }

  IMAGE picture;
  step = kit::ErrorStep::Read;
  if (auto loaded = kit::LoadPicture(&picture, picturePath); !loaded) return At(kit::ErrorStep::Read, std::move(loaded));
  step = kit::ErrorStep::Draw;
  if (auto drawn = DrawPictureText(picture, text, &picture, wrap); !drawn) return At(kit::ErrorStep::Draw, std::move(drawn));
  step = kit::ErrorStep::Write;
  return At(kit::ErrorStep::Write, kit::SavePicture(outputPath, &picture, settings));
}

}  // namespace

kit::ErrorOr<void> RenderPictureTextFile(LPCWSTR picturePath, LPCWSTR text, bool wrap, LPCWSTR outputPath,
                                         const kit::SaveSettings& settings, const PictureProgress& progress) {
  kit::ErrorStep step = kit::ErrorStep::Read;
  try {
    return RenderSteps(picturePath, text, wrap, outputPath, settings, progress, step);
  } catch (const std::bad_alloc&) {
    // What was made is dropped on the way out (a file begun is removed).
    return Failed(step, kit::ErrorKind::OutOfMemory);
  }
}
