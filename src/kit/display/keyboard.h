// The console key read: one key from the controlling terminal or from the
// graphics window, whichever comes first.
#pragma once

namespace kit {

// Returns the key's character code (the first byte of a UTF-8 character),
// 0 or 0xE0 for a key without a character, -1 when there is neither a
// terminal nor a window to read from.
int ReadConsoleKey();

// Called by the display backend for a key pressed in the window.
void PushWindowKey(int code);
// Whether a window feeds the queue (set by the backend once it is open).
void SetWindowKeysAvailable(bool available);

// Puts the terminal back as it was before a key read; safe to call from the
// display thread just before the process exits.
void RestoreTerminal();

// For tests: read from this terminal descriptor instead of /dev/tty (-1: none).
void UseTerminalForKeys(int fd);

// For the headless backend: `hook` runs once, as the next key read starts
// (when everything drawn before it, the menu, is in the framebuffer).
void RunBeforeNextKeyRead(void (*hook)());

}  // namespace kit
