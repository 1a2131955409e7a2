// SPDX-License-Identifier: MIT
// Runs the program on the headless backend with a script and collects what
// it showed: the dialogs in order and the window's final pixels.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "win32/types.h"

struct HeadlessRun {
  int status = -1;                 // exit status of the program, 128 + the signal that ended it
  std::vector<std::string> log;    // one line per dialog, then "idle"
  std::vector<COLORREF> frame;     // 640 x 480, row after row (empty if none written)
  std::string folder;              // a temporary folder the script may use; removed by the destructor

  COLORREF at(int x, int y) const { return frame[std::size_t(y) * 640 + std::size_t(x)]; }
  ~HeadlessRun();
};

// `script` holds the user's part (see src/kit/display/headless/script.h); the frame
// and log lines are added. "$DIR" in it is replaced by the run's folder.
void RunHeadless(const std::string& script, HeadlessRun* run);

// The same in two steps, for a test that acts while the program runs:
// StartHeadless returns the program's process id (-1: not started), and
// FinishHeadless waits for it to end and collects what it showed.
pid_t StartHeadless(const std::string& script, HeadlessRun* run);
void FinishHeadless(pid_t pid, HeadlessRun* run);
