// SPDX-License-Identifier: MIT
// The headless backend's script: what a test "user" does, one line each.
//
//   key 49            a key code pressed in the window as it opens (here '1')
//   text Hello 世界    the next input box is confirmed with this text (may be empty)
//   text16 d83d 0041  the same, given as UTF-16 units in hex (lone surrogates allowed)
//   answer ok|cancel  the next message box is answered so
//   file PATH|cancel  the next file dialog confirms PATH, or is cancelled
//   frame PATH        the window's pixels are written there as a PPM when the program idles
//   menu PATH         the same, when the program first reads a key (the menu)
//   log PATH          every dialog is recorded there, one line each
//
// The script is named by the TEXTFX_SCRIPT environment variable.
#pragma once

#include <deque>
#include <optional>
#include <string>

namespace kit::headless {

struct Script {
  std::deque<int> keys;
  std::deque<std::u16string> texts;
  std::deque<bool> answers;                      // true: OK
  std::deque<std::optional<std::string>> files;  // nullopt: cancel
  std::string framePath;
  std::string menuPath;
  std::string logPath;
};

// Parses the script text; unknown lines are an error (returned in `error`).
bool ParseScript(const std::string& text, Script* script, std::string* error);

}  // namespace kit::headless
