// SPDX-License-Identifier: MIT
// The ordered-strip engine on oneTBB's workers.
//
// The work waiting to be done, of every engine of the process, is listed on
// one board under one lock: the decodes ahead of a reader, then the rest, in
// the order they came. Each strip submitted puts one runner task on the pool
// (task_group::run), which takes whatever work is first on the board; a
// thread that waits takes from the board too and sleeps on the board's
// condition only while the board is empty. So the runners never wait for
// anything and work is never bound to the task that was started for it: a
// runner that finds the board empty just ends. The lock is held for a few
// hundred nanoseconds a strip; a strip's work takes milliseconds.
//
// A feeder that waits (for a free slot, for a strip) is the job's critical
// path: when the work it ran makes a strip due, it leaves the hand-out, which
// may take long (a write, another engine's strips), on the board for a runner
// and goes back to feeding; it takes a hand-out itself only when the board
// holds nothing else (every other thread may be waiting too, and the pool's
// runner tasks then have no thread to run on). Without workers (one, or a forked child) the
// engine has a board of its own that only its feeder takes from.
#include "kit/strips.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <new>

#include "kit/workers.h"

namespace kit {
namespace strips {

// A strip's work waiting to be done, or (strip -1) an engine's hand-out.
struct Item {
  StripEngine* engine;
  int strip;
};

struct Board {
  std::mutex lock;
  std::condition_variable changed;  // work was added or done, a slot came free, a run stopped
  std::deque<Item> ahead, normal;
  int running = 0;       // work running now
  int runningAhead = 0;  // of it, work a reader is about to wait for

  // The first work on the board; for a feeder (not `mayHandOut`), a
  // hand-out only when there is no other work: someone must do it, and the
  // threads that could may all be waiting.
  bool Pop(Item* item, bool mayHandOut) {
    for (const bool handOuts : {mayHandOut, true})
      for (std::deque<Item>* list : {&ahead, &normal})
        for (auto at = list->begin(); at != list->end(); ++at)
          if (handOuts || at->strip >= 0) {
            *item = *at;
            list->erase(at);
            return true;
          }
    return false;
  }

  void Remove(const StripEngine* engine) {
    for (std::deque<Item>* list : {&ahead, &normal})
      std::erase_if(*list, [engine](const Item& item) { return item.engine == engine; });
  }

  // Runs `item` with `lock` held on entry and exit. `mayHandOut`: whether
  // this thread may hand out the strips its work makes due.
  void Run(Item item, std::unique_lock<std::mutex>& lock, bool mayHandOut);

  // Until `done()`, running waiting work meanwhile.
  template <class Done>
  void WaitUntil(std::unique_lock<std::mutex>& lock, const Done& done, bool mayHandOut) {
    while (!done()) {
      Item item;
      if (Pop(&item, mayHandOut)) Run(item, lock, mayHandOut);
      else changed.wait(lock);
    }
  }

  // A runner's task: the first work on the board, if any is left.
  void RunOne() {
    std::unique_lock lock(this->lock);
    Item item;
    if (Pop(&item, true)) Run(item, lock, true);
  }
};

// The board of every engine whose work the pool shares; never destroyed
// (runners may outlive static objects' destruction at exit).
Board& Shared() {
  static Board* board = new Board;
  return *board;
}

}  // namespace strips

namespace {

Error StoppedHere() { return Error::From(ErrorKind::WriteFailed); }

ErrorOr<void> Call(const StripEngine::Stage& stage, int strip, int slot) {
  try {
    return stage(strip, slot);
  } catch (const std::bad_alloc&) {
    return Error::From(ErrorKind::OutOfMemory);
  }
}

Error Told(Error error, ErrorStep step) {
  if (step == ErrorStep::None) return error;
  return std::move(error).At(step);
}

}  // namespace

// The tasks that run the board's work, in the arena the engine's strips were
// first submitted in (held, so that it outlives them), or in an arena of the
// engine's own when it is to use fewer workers than that one has.
struct StripEngine::Runners {
  int workers = 1;
  std::optional<tbb::task_arena> arena;
  tbb::task_group tasks;
};

StripEngine::StripEngine(int slots, int workers, Stages stages, Priority priority)
    : slots_(std::size_t(std::max(1, slots))), slotOf_(slots_.size(), 0), stages_(std::move(stages)),
      priority_(priority) {
  if (workers <= 0) workers = Workers();
  if (workers > 1 && PoolAvailable()) {
    try {
      runners_ = std::make_unique<Runners>();
      runners_->workers = workers;
      parallel_ = true;
    } catch (const std::bad_alloc&) {
      runners_.reset();
    }
  }
  if (!parallel_) own_ = std::make_unique<strips::Board>();
  board_ = parallel_ ? &strips::Shared() : own_.get();
}

StripEngine::~StripEngine() { Shutdown(); }

void StripEngine::Shutdown() {
  {
    std::unique_lock lock(board_->lock);
    if (!failure_) StopWith(StoppedHere());
    board_->WaitUntil(lock, [this] { return running_ == 0 && !handingOut_; }, true);
  }
  if (!runners_) return;
  // The runners still queued find nothing of this engine's to do.
  try {
    if (runners_->arena) runners_->arena->execute([this] { runners_->tasks.wait(); });
    else runners_->tasks.wait();
  } catch (...) {
  }
  runners_.reset();
}

void StripEngine::Spawn() {
  // Under the board's lock, with this engine running or fed: runners_ stays.
  try {
    Runners& r = *runners_;
    if (!r.arena) {
      const int here = tbb::this_task_arena::max_concurrency();
      if (r.workers < here) r.arena.emplace(r.workers);
      else r.arena.emplace(tbb::task_arena::attach());
    }
    r.arena->execute([&r] { r.tasks.run([] { strips::Shared().RunOne(); }); });
  } catch (const std::bad_alloc&) {
    // No task to be had: the work stays on the board for the waiters.
  }
}

void strips::Board::Run(Item item, std::unique_lock<std::mutex>& lock, bool mayHandOut) {
  StripEngine& engine = *item.engine;
  if (item.strip < 0) {
    if (engine.failure_) return;
    ++engine.running_;
    engine.HandOut(lock);
    --engine.running_;
    changed.notify_all();
    return;
  }
  const int index = engine.SlotOf(item.strip);
  StripEngine::Slot& slot = engine.slots_[std::size_t(index)];
  // A stale item: its strip was taken back (Claim), its slot holds another
  // strip by now, or the run stopped.
  if (engine.failure_ || slot.strip != item.strip || slot.state != StripEngine::State::Queued) return;
  slot.state = StripEngine::State::Working;
  const bool ahead = engine.priority_ == StripEngine::Priority::Ahead;
  ++engine.running_;
  ++running;
  runningAhead += ahead;
  lock.unlock();
  ErrorOr<void> done = Call(engine.stages_.work, item.strip, index);
  lock.lock();
  --running;
  runningAhead -= ahead;
  if (!done) {
    engine.StopWith(Told(done.release_error(), engine.stages_.workStep));
  } else {
    slot.state = StripEngine::State::Done;
    if (engine.stages_.handOut) {
      if (mayHandOut || !engine.parallel_) {
        engine.HandOut(lock);
      } else if (!engine.handingOut_ && engine.out_ == item.strip) {
        normal.push_front(Item{&engine, -1});
        engine.Spawn();
      }
    }
  }
  --engine.running_;
  // The engine may be gone once the lock is let go.
  changed.notify_all();
}

void StripEngine::HandOut(std::unique_lock<std::mutex>& lock) {
  if (handingOut_) return;
  handingOut_ = true;
  while (!failure_ && out_ < submitted_) {
    const int strip = out_, index = SlotOf(strip);
    Slot& slot = slots_[std::size_t(index)];
    if (slot.strip != strip || slot.state != State::Done) break;
    lock.unlock();
    ErrorOr<void> done = Call(stages_.handOut, strip, index);
    lock.lock();
    slot = Slot{};
    ++out_;
    if (!done) StopWith(Told(done.release_error(), stages_.handOutStep));
    board_->changed.notify_all();
  }
  handingOut_ = false;
}

void StripEngine::StopWith(Error error) {
  if (failure_) return;
  failure_ = std::move(error);
  board_->Remove(this);
  board_->changed.notify_all();
}

int StripEngine::Take() {
  std::unique_lock lock(board_->lock);
  board_->WaitUntil(lock, [&] { return failure_ || next_ - Oldest() < slots(); }, false);
  if (failure_) return -1;
  // The first free slot: a run that needs few keeps to the same few buffers.
  int index = 0;
  while (slots_[std::size_t(index)].state != State::Free) ++index;
  slots_[std::size_t(index)] = Slot{next_, State::Filling};
  slotOf_[std::size_t(next_ % slots())] = index;
  return index;
}

int StripEngine::Oldest() {
  while (oldest_ < next_ && slots_[std::size_t(SlotOf(oldest_))].strip != oldest_) ++oldest_;
  return oldest_;
}

void StripEngine::Submit() {
  std::unique_lock lock(board_->lock);
  Slot& slot = slots_[std::size_t(SlotOf(next_))];
  if (failure_ || slot.strip != next_ || slot.state != State::Filling) return;
  slot.state = State::Queued;
  (priority_ == Priority::Ahead ? board_->ahead : board_->normal).push_back(strips::Item{this, next_});
  ++next_;
  ++submitted_;
  if (parallel_) Spawn();
  board_->changed.notify_all();
}

ErrorOr<void> StripEngine::Finish() {
  std::unique_lock lock(board_->lock);
  board_->WaitUntil(
      lock,
      [this] {
        if (failure_ || !stages_.handOut) return running_ == 0 && !handingOut_;
        return out_ == submitted_;
      },
      true);
  if (failure_) return *failure_;
  return {};
}

void StripEngine::Stop(Error error) {
  const std::lock_guard lock(board_->lock);
  StopWith(std::move(error));
}

std::optional<Error> StripEngine::failure() const {
  const std::lock_guard lock(board_->lock);
  return failure_;
}

int StripEngine::Await(int strip) {
  std::unique_lock lock(board_->lock);
  board_->WaitUntil(
      lock,
      [&] {
        const Slot& slot = slots_[std::size_t(SlotOf(strip))];
        return failure_ || (slot.strip == strip && slot.state == State::Done);
      },
      false);
  return failure_ ? -1 : SlotOf(strip);
}

bool StripEngine::Claim(int strip) {
  const std::lock_guard lock(board_->lock);
  Slot& slot = slots_[std::size_t(SlotOf(strip))];
  if (failure_ || slot.strip != strip || slot.state != State::Queued) return false;
  slot.state = State::Claimed;  // its item on the board finds it so and passes
  return true;
}

void StripEngine::Release(int strip) {
  const std::lock_guard lock(board_->lock);
  Slot& slot = slots_[std::size_t(SlotOf(strip))];
  if (slot.strip != strip || slot.state == State::Working) return;
  slot = Slot{};
  ++out_;
  board_->changed.notify_all();
}

int StripEngine::IdleWorkers() {
  if (!PoolAvailable()) return 0;
  const int threads = tbb::this_task_arena::max_concurrency();
  strips::Board& board = strips::Shared();
  const std::lock_guard lock(board.lock);
  // Work of the usual kind gives way: a thread that ends its strip takes
  // the work ahead of a reader first.
  return std::max(0, threads - 1 - board.runningAhead - int(board.ahead.size()));
}

}  // namespace kit
