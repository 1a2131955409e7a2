// SPDX-License-Identifier: MIT
// The console key read: one key from the controlling terminal or from the
// graphics window, whichever comes first; and the feed through which a
// display backend gives it the window's keys.
#pragma once

namespace kit {

// The codes of the keys without a character, as the console gives them.
constexpr int kExtendedKey = 0xE0;  // arrows, Home, End, Insert, Delete, Page Up/Down
constexpr int kFunctionKey = 0;     // F1..F12

// Returns the key's character code (the first byte of a UTF-8 character),
// kFunctionKey or kExtendedKey for a key without a character, -1 when there
// is neither a terminal nor a window to read from.
int ReadConsoleKey();

// Turns the terminal's echo off for the rest of the run, so that nothing
// typed into it is shown, a key typed before the read included; what was
// typed and never read is discarded when the program ends, however it ends.
// Called as the window opens, and by a render once its text is read. The
// key read takes line mode and the signal keys off as well, for good.
// Nothing happens without a terminal or from a background job.
void SilenceTerminal();

// --- The key feed: what a display backend gives the read ----------------

// A key pressed in the window, as its console code.
void PushWindowKey(int code);
// Whether a window feeds the queue (set by the backend once it is open).
void SetWindowKeysAvailable(bool available);

// `hook` runs once, as the next key read starts (when everything drawn
// before it, the menu, is in the framebuffer).
void RunBeforeNextKeyRead(void (*hook)());

// The terminal descriptor the read uses instead of /dev/tty (-1: none).
void UseTerminalForKeys(int fd);

// Discards what was typed into the terminal and never read, and puts the
// terminal back as it was before the program changed it (at exit, and on an
// early end of the process).
void RestoreTerminal();

}  // namespace kit
