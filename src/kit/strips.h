// SPDX-License-Identifier: MIT
// The ordered-strip engine: strips filled in order, worked on side by side, handed out in order.
//
// Every stage of the program that goes through a picture a strip at a time
// runs on it: the picture job (read, draw, write), the PNG and TIFF writers
// (their strips coded side by side and written in order) and the JPEG bands
// decoded ahead of their reader. One thread, the feeder, fills the strips one
// after another, numbered from 0, each into one of a fixed set of slots
// (buffers the engine owns, made once and reused); each strip's work runs on
// the workers (kit/workers.h), several at once; and each strip is then
// handed out, in strip order, one at a time, by whichever thread finished
// the one that was due, after which its slot is free again. No more strips
// in a row are out at once than there are slots, and a strip takes the first
// free slot, so that a run that needs few buffers touches few. Where there
// is no hand-out stage the strips are taken in order by the feeder instead
// (Await, Release).
//
// No thread idles while work waits: a thread that waits (the feeder for a
// free slot or for a strip, anyone for the end) runs waiting work of any
// engine meanwhile, the decodes ahead of a reader first, and sleeps only when
// none is left; nothing spins. Each slot is told with the strip it holds, so
// that work meant for an earlier strip can never act on a reused slot. The
// first failure stops the run: no strip is worked on or handed out after it,
// and it is the one told, with the step it stopped. With one worker, or in a
// process forked from the one whose pool made the workers (whose pool is not
// to be touched), everything runs on the feeder's thread, in turn. What the
// strips hold never depends on how many workers there are.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/error.h"

namespace kit {

namespace strips {
struct Board;
}

class StripEngine {
 public:
  // A stage's work on strip `strip` in slot `slot`; its failure stops the run.
  using Stage = std::function<ErrorOr<void>(int strip, int slot)>;
  struct Stages {
    Stage work;     // on any thread, several strips at once
    Stage handOut;  // in strip order, one at a time; none: the feeder takes the strips (Await)
    // The steps their failures are told with (None: as they come).
    ErrorStep workStep = ErrorStep::None, handOutStep = ErrorStep::None;
  };
  // Ahead: work a reader is about to wait for (decoding ahead), taken before the rest.
  enum class Priority { Normal, Ahead };

  // `slots` of at least 1; `workers` 0 for kit::Workers(), else at most
  // that many threads take part (1: all on the feeder's thread).
  StripEngine(int slots, int workers, Stages stages, Priority priority = Priority::Normal);
  // Stops the run and waits for the work still running.
  ~StripEngine();
  StripEngine(const StripEngine&) = delete;
  StripEngine& operator=(const StripEngine&) = delete;

  int slots() const { return int(slots_.size()); }
  // Whether workers beside the feeder take part.
  bool parallel() const { return parallel_; }

  // The feeder's side. A slot for the next strip (numbered from 0) once one
  // is free, or -1 once the run has stopped.
  int Take();
  // The strip in the slot Take gave is filled: its work may begin.
  void Submit();
  // Once every strip submitted is handed out, or, after a failure, once
  // nothing runs any more: the run's first failure.
  ErrorOr<void> Finish();
  // Stops the run with `error` unless it has stopped already.
  void Stop(Error error);
  std::optional<Error> failure() const;

  // Taking the strips, where there is no hand-out stage. Waits until strip
  // `strip`'s work is done: its slot, or -1 once the run has stopped.
  int Await(int strip);
  // Takes strip `strip`'s work away if no thread has begun it: true, and
  // the caller does it (its slot is not to be used) and then releases it.
  bool Claim(int strip);
  // The feeder is done with strip `strip`: its slot is free.
  void Release(int strip);

  // Threads of the current arena beside the caller's that would take work
  // ahead of a reader now or after the strip they are on: not already on
  // such work, nor bound for the such work waiting.
  static int IdleWorkers();

 protected:
  // Stops the run and waits for the work still running (again: nothing).
  void Shutdown();

 private:
  friend struct strips::Board;
  enum class State { Free, Filling, Queued, Working, Done, Claimed };
  struct Slot {
    int strip = -1;
    State state = State::Free;
  };

  void Spawn();
  // The slot of a strip between its Take and its hand-out or release: the
  // strips then are fewer than the slots, and numbered one after another.
  int SlotOf(int strip) const { return slotOf_[std::size_t(strip % slots())]; }
  // The first strip taken and not yet handed out or released (next_ if none).
  int Oldest();
  void HandOut(std::unique_lock<std::mutex>& lock);
  void StopWith(Error error);

  std::vector<Slot> slots_;
  std::vector<int> slotOf_;  // strip s's slot at s % slots while it is out
  Stages stages_;
  Priority priority_;
  bool parallel_ = false;
  std::unique_ptr<strips::Board> own_;  // the engine's own board, where no workers take part
  strips::Board* board_;
  struct Runners;
  std::unique_ptr<Runners> runners_;
  int next_ = 0;       // the next strip to fill
  int oldest_ = 0;     // no strip below it is out
  int submitted_ = 0;  // strips submitted
  int out_ = 0;        // strips handed out (or, without a hand-out stage, released)
  int running_ = 0;    // work and hand-outs running
  bool handingOut_ = false;
  std::optional<Error> failure_;
};

// The engine with its buffers: slot i's buffer is buffer(i), made once by
// `make` before the run and kept to its end.
template <class Buffer>
class OrderedStrips : public StripEngine {
 public:
  template <class Make>
  OrderedStrips(int slots, int workers, Make make, Stages stages, Priority priority = Priority::Normal)
      : StripEngine(slots, workers, std::move(stages), priority) {
    buffers_.reserve(std::size_t(this->slots()));
    for (int i = 0; i < this->slots(); ++i) buffers_.push_back(make(i));
  }
  // No work may run once the buffers are gone.
  ~OrderedStrips() { Shutdown(); }
  Buffer& buffer(int slot) { return buffers_[std::size_t(slot)]; }

 private:
  std::vector<Buffer> buffers_;
};

}  // namespace kit
