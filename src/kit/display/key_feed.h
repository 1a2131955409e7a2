// The key feed: how a display backend puts the window's keys into the
// console key read, and the terminal that read uses.
#pragma once

namespace kit {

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
