// SPDX-License-Identifier: MIT
// What must not outlive the process when it ends before its time: a window
// closed while main is busy, or a signal (SIGTERM, SIGHUP, SIGQUIT, SIGINT).
// Each part of the kit that leaves something behind (a half-written file,
// a terminal in raw mode) registers a function that puts it right; the end
// signals and the window's end run them all.
#pragma once

namespace kit {

// Registers `undo` to run on an early end. It must be async-signal-safe and
// may run on any thread, also while the code that registered it runs; it
// runs once per end and may find nothing to do. The first registration
// installs the handlers of the end signals (a signal that is ignored, as
// SIGHUP under nohup, stays ignored). Registering the same function twice
// registers it once. At most a handful of functions.
void RunOnEarlyEnd(void (*undo)());

// Runs the registered functions and ends the process with `status` at once
// (no static destructors, no atexit functions).
[[noreturn]] void EndProcessNow(int status);

// Runs the registered functions and ends the process as `signal` does by
// default (SIGPIPE: as a program whose reader has gone), whatever was made
// of the signal before.
[[noreturn]] void EndBySignal(int signal);

}  // namespace kit
