// The console key read: one key from the controlling terminal or from the
// graphics window, whichever comes first.
#pragma once

namespace kit {

// Returns the key's character code (the first byte of a UTF-8 character),
// 0 or 0xE0 for a key without a character, -1 when there is neither a
// terminal nor a window to read from.
int ReadConsoleKey();

// Turns the terminal's echo off for the rest of the run, so that nothing
// typed into it is shown, a key typed before the read included; what was
// typed and never read is discarded when the program ends, however it ends.
// Called as the window opens, and by a render once its text is read. The
// key read takes line mode and the signal keys off as well, for good.
// Nothing happens without a terminal or from a background job.
void SilenceTerminal();

}  // namespace kit
