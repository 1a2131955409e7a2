// SPDX-License-Identifier: MIT
// The line a long step shows on a terminal, with the share of its rows done.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// "textfx: 载入图片、绘制并保存…", then the share of the rows done after it
// (" 42%"), redrawn in place with "\r" when the figure changes, at most once
// every kRedrawInterval. The end writes the plain line over it, so that the
// terminal keeps the step alone and what follows starts a line of its own.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  // `write` takes the bytes for the terminal; Begin writes `line`, the step's (ProgressWords).
  ProgressLine(std::string line, std::function<void(std::string_view)> write);

  void Begin();
  // `done` of `total` rows are done at `now`.
  void Advance(int done, int total, Clock::time_point now);
  // Ends the line; nothing more is written after.
  void End();

  bool open() const { return open_; }

 private:
  std::string line_;
  std::function<void(std::string_view)> write_;
  bool open_ = false;
  int shown_ = -1;  // the percentage on the line, -1 for none yet
  std::size_t shownBytes_ = 0;
  Clock::time_point shownAt_{};
};
