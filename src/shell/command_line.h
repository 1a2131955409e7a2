// What the command line asks for: the window (no arguments), the help, the
// version, or a picture rendered without a window.
#pragma once

#include <optional>
#include <string>

struct CommandLine {
  enum class Action { Window, Help, Version, Render, Refuse };
  Action action = Action::Window;

  // Render: "gradient", "picture", "3d" or "menu", and the options' values
  // as given (bytes, not yet checked to be UTF-8). A text of "-" means
  // standard input.
  std::string effect;
  std::optional<std::string> text;
  std::optional<std::string> picture;
  bool wrap = false;
  std::string output;

  // Refuse: what is wrong, one line.
  std::string error;
};

// The exit status of a command line that is refused.
constexpr int kUsageStatus = 2;

// Reads the options with GLib's option parser; never exits, prints nothing.
CommandLine ParseCommandLine(int argc, char** argv);

// The help text (Chinese, several lines, ending in a newline).
const char* UsageText();
