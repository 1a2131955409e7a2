// The console key read: one key from the controlling terminal or from the
// graphics window, whichever comes first.
#pragma once

namespace kit {

// Returns the key's character code (the first byte of a UTF-8 character),
// 0 or 0xE0 for a key without a character, -1 when there is neither a
// terminal nor a window to read from.
int ReadConsoleKey();

}  // namespace kit
