// SPDX-License-Identifier: MIT
#include "shell/progress_line.h"

#include <algorithm>
#include <utility>

// Writes a step's line through a callback, redraws it with a percentage, and ends by blanking that
// figure. Begin has to come first: until it opens the line, Advance and End write nothing.
ProgressLine::ProgressLine(std::string line, std::function<void(std::string_view)> write)
    : line_(std::move(line)), write_(std::move(write)) {}

void ProgressLine::Begin() {
  if (open_) return;
  open_ = true;
  write_(line_);
}

void ProgressLine::Advance(int done, int total, Clock::time_point now) {
  if (!open_ || total <= 0 || done < 0) return;
  // Multiplying as long long keeps 30,000,000 of 60,000,000 rows from overflowing an int:
  // 3,000,000,000 / 60,000,000 gives 50.
  const int percent = int(std::min<long long>(done, total) * 100 / total);
  if (percent == shown_) return;
  // The first figure skips the wait, since shownAt_ holds no real time yet.
  if (shown_ >= 0 && now - shownAt_ < kRedrawInterval) return;
  std::string figure(1, ' ');
  figure += std::to_string(percent);
  figure += '%';
  write_("\r" + line_ + figure);
  shown_ = percent;
  shownBytes_ = figure.size();
  shownAt_ = now;
}

void ProgressLine::End() {
  if (!open_) return;
  open_ = false;
  // The figure is overwritten with spaces: any terminal takes those.
  write_(shown_ < 0 ? std::string("\n") : "\r" + line_ + std::string(shownBytes_, ' ') + "\n");
}
