// SPDX-License-Identifier: MIT
// The picture text from file to file: the picture read a strip at a time, each
// strip drawn and written while the next ones are read.
//
// Three stages on one pool of workers (kit/workers.h): the reader, in row
// order on the caller's thread, which has a core of its own (a decode cannot
// be shared out, and it is the slowest stage, so it never waits for a worker
// to come free); the draw, a task per strip on the workers; the write, in row
// order, done by whichever worker finishes the strip that is due next, with
// the PNG writer's filter and deflate tasks joining the same workers. The
// strips live in a ring of buffers allocated once: the reader takes a free
// one, or waits (the only wait: every buffer is read ahead and not yet
// written), and a buffer is free again once its strip is written. Nothing
// wakes more than the one waiter, and nothing spins. With one worker (or in a
// forked child) the stages run in turn on the caller's thread.
#include "effects/picture_stream.h"
#include "effects/picture_stream_strips.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <semaphore>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "effects/picture_text_rows.h"
#include "kit/kit.h"
#include "kit/memory_budget.h"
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

// Every stage on the caller's thread, a strip at a time.
kit::ErrorOr<void> RunInTurn(kit::PictureRows& picture, const PictureTextRows& tiling, const Shape& shape,
                             COLORREF* pixels, const StripSink& write, const PictureProgress& progress) {
  for (int i = 0, done = 0; i < shape.strips; ++i) {
    const int rows = shape.rowsOf(i);
    if (auto read = picture.Read(pixels, shape.width, rows); !read) return read.release_error().At(kit::ErrorStep::Read);
    if (!DrawStrip(tiling, shape, pixels, i)) return NoMemoryToDraw();
    if (auto wrote = write(kit::picture::Strip{pixels, shape.width, rows}); !wrote)
      return wrote.release_error().At(kit::ErrorStep::Write);
    done += rows;
    if (progress) progress(done, shape.height);
  }
  return {};
}

// The ring of strip buffers and the in-order end of the job.
class Ring {
 public:
  Ring(const Shape& shape, COLORREF* buffers, int slots, const StripSink& write, const PictureProgress& progress)
      : shape_(shape), buffers_(buffers), slots_(slots), write_(write), progress_(progress), free_(slots),
        drawn_(std::size_t(slots), false) {}

  COLORREF* pixels(int strip) const {
    return buffers_ + std::size_t(strip % slots_) * std::size_t(shape_.width) * std::size_t(shape_.stripRows);
  }

  // A buffer for the next strip, once one is free; false when the job has
  // stopped meanwhile.
  bool Take() {
    free_.acquire();
    const std::lock_guard hold(lock_);
    if (failure_) {
      free_.release();
      return false;
    }
    return true;
  }

  // Strip `strip` is drawn (or `drawn` is false: memory ran out): written
  // now if it is due, with any drawn after it, or by the task of the one due
  // when that is done.
  void Drawn(int strip, bool drawn) {
    std::unique_lock hold(lock_);
    if (!drawn) StopWith(NoMemoryToDraw());
    if (failure_) {
      free_.release();
      return;
    }
    drawn_[std::size_t(strip % slots_)] = true;
    if (writing_) return;
    writing_ = true;
    while (!failure_ && next_ < shape_.strips && drawn_[std::size_t(next_ % slots_)]) {
      const int due = next_;
      drawn_[std::size_t(due % slots_)] = false;
      hold.unlock();
      const int rows = shape_.rowsOf(due);
      auto wrote = write_(kit::picture::Strip{pixels(due), shape_.width, rows});
      if (wrote && progress_) progress_(due * shape_.stripRows + rows, shape_.height);
      hold.lock();
      ++next_;
      free_.release();
      if (!wrote) StopWith(wrote.release_error().At(kit::ErrorStep::Write));
    }
    writing_ = false;
  }

  // Ends the job with `error` unless it has ended already.
  void Stop(kit::Error error) {
    const std::lock_guard hold(lock_);
    StopWith(std::move(error));
  }

  std::optional<kit::Error> failure() {
    const std::lock_guard hold(lock_);
    return failure_;
  }

 private:
  // The first failure counts. Strips drawn and not written give their buffers back.
  void StopWith(kit::Error error) {
    if (failure_) return;
    failure_ = std::move(error);
    for (std::size_t s = 0; s < drawn_.size(); ++s)
      if (drawn_[s]) {
        drawn_[s] = false;
        free_.release();
      }
  }

  const Shape& shape_;
  COLORREF* const buffers_;
  const int slots_;
  const StripSink& write_;
  const PictureProgress& progress_;
  std::counting_semaphore<> free_;
  std::mutex lock_;
  std::vector<bool> drawn_;
  int next_ = 0;  // the strip due to be written
  bool writing_ = false;
  std::optional<kit::Error> failure_;
};

// The reader on the caller's thread, the draw and the write on the other
// workers of an arena of the job's own.
kit::ErrorOr<void> RunOnWorkers(kit::PictureRows& picture, const PictureTextRows& tiling, const Shape& shape,
                                COLORREF* buffers, const StripSink& write, const PictureProgress& progress) {
  Ring ring(shape, buffers, shape.slots, write, progress);
  const bool anyThread = tiling.drawsOnAnyThread();
  // The strips read before a damaged one are still drawn and written.
  std::optional<kit::Error> damaged;
  try {
    tbb::task_arena arena(shape.workers, 1);
    tbb::task_group tasks;
    arena.execute([&] {
      for (int i = 0; i < shape.strips; ++i) {
        if (!ring.Take()) break;
        COLORREF* pixels = ring.pixels(i);
        if (auto read = picture.Read(pixels, shape.width, shape.rowsOf(i)); !read) {
          damaged = read.release_error().At(kit::ErrorStep::Read);
          break;
        }
        // Ink drawn through the kit is drawn here, one strip at a time.
        std::optional<bool> drawn;
        if (!anyThread) drawn = DrawStrip(tiling, shape, pixels, i);
        try {
          tasks.run([&, i, pixels, drawn] { ring.Drawn(i, drawn ? *drawn : DrawStrip(tiling, shape, pixels, i)); });
        } catch (const std::bad_alloc&) {
          // No task to be had: the strip is drawn and written here.
          ring.Drawn(i, drawn ? *drawn : DrawStrip(tiling, shape, pixels, i));
        }
      }
      tasks.wait();
    });
  } catch (const std::bad_alloc&) {
    ring.Stop(Failed(kit::ErrorStep::Draw, kit::ErrorKind::OutOfMemory));
  }
  if (auto failure = ring.failure()) return *failure;
  if (damaged) return *damaged;
  return {};
}

// The job as planned.
kit::ErrorOr<void> Stream(kit::PictureRows& picture, LPCWSTR text, bool wrap, const StripSink& write,
                          const Shape& shape, const PictureProgress& progress) {
  const PictureTextRows tiling(text, wrap, shape.width, shape.height);
  if (tiling.outOfMemory()) return NoMemoryToDraw();

  const std::size_t stripPixels = std::size_t(shape.width) * std::size_t(shape.stripRows);
  std::unique_ptr<COLORREF[]> buffers(new (std::nothrow) COLORREF[stripPixels * std::size_t(shape.slots)]);
  if (!buffers)
    return Failed(kit::ErrorStep::Draw, kit::ErrorKind::OutOfMemory);
  if (shape.workers > 1) return RunOnWorkers(picture, tiling, shape, buffers.get(), write, progress);
  // One worker for a picture of many strips (memory is short): in an arena
  // of one, so that the encoder, which joins the job's arena, codes on this
  // thread alone too. A small picture leaves the encoder its own choice, and
  // a forked child never touches the pool.
  if (shape.strips <= 2 || !kit::PoolAvailable()) return RunInTurn(picture, tiling, shape, buffers.get(), write, progress);
  try {
    tbb::task_arena alone(1, 1);
    return alone.execute([&] { return RunInTurn(picture, tiling, shape, buffers.get(), write, progress); });
  } catch (const std::bad_alloc&) {
    return RunInTurn(picture, tiling, shape, buffers.get(), write, progress);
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
