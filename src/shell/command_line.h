// SPDX-License-Identifier: MIT
// What the command line asks for: the window (no arguments), the help, the
// version, or a demo rendered without a window.
#pragma once

#include <optional>
#include <string>

struct Demo;

struct CommandLine {
  enum class Action { Window, Help, Version, Render, Wrong };
  Action action = Action::Window;

  // Render: the demo named after `render` (null for "menu": the menu
  // alone), and the options' values as given (bytes, not yet checked to be
  // UTF-8). A text or a picture of "-" means standard input (never both;
  // the picture also as /dev/stdin); an output of "-" or /dev/stdout
  // standard output, with a format.
  const Demo* demo = nullptr;
  std::optional<std::string> text;
  std::optional<std::string> picture;
  bool wrap = false;
  std::string output;
  bool pictureFromInput = false;
  bool outputToStandardOutput = false;
  // --format in lower case ("png", "jpg", ...), which chooses the format
  // whatever the output's name; --quality (1 to 100, 0 when not given), for
  // the formats that take one (JPEG, WebP).
  std::optional<std::string> format;
  int quality = 0;

  // Wrong: what is wrong, one line, the words given escaped.
  std::string error;
};

// The exit status of a wrong command line.
constexpr int kWrongCommandLineStatus = 2;

// Reads the arguments; never exits, prints nothing. Options and words may
// come in any order; "--" ends the options; a value is the next argument or
// follows "=" (--text=abc). A value option given twice keeps the last value.
// Short options as GLib reads them: -t, -p, -o (their value the next
// argument), -w, -h and -V, several in one argument (-wh), one that takes a
// value last (-wp photo.jpg).
CommandLine ParseCommandLine(int argc, char** argv);

// The help text (Chinese, several lines, ending in a newline).
std::string UsageText();

// What a wrong command line prints on stderr: its error, then where the help is.
std::string WrongCommandLineText(const CommandLine& line);
